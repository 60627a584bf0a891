// The tree control over a StdTreeElement tree.
#include "gui/Tree.h"
#include "platform/gui/GuiTest.h"

#include "support/Host.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

namespace gt = platform::gui::test;

namespace {

void setIcons(StdTreeElement& element, HICON normal, HICON open)
{
    element.normalIcon = normal;
    element.openIcon = open;
}

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.open());
        iconA = LoadIconW(nullptr, IDI_APPLICATION);
        iconB = LoadIconW(nullptr, IDI_WARNING);
        ASSERT_TRUE(iconA && iconB && iconA != iconB);
        // root (A/B) > [ folder (A/B) > [ leaf (B/A) ], plain (no icons) ]
        root.setId(1);
        root.label = L"Card: ";
        root.text = L"root";
        setIcons(root, iconA, iconB);
        root.setExpanded(true);
        folder = root.addChild(L"", L"folder");
        folder->setId(2);
        setIcons(*folder, iconA, iconB);
        leaf = folder->addChild(L"", L"leaf");
        leaf->setId(3);
        setIcons(*leaf, iconB, iconA);
        plain = root.addChild(L"", L"plain");
        plain->setId(4);
    }
    void TearDown() override
    {
        tree = nullptr;
        host.DestroyWindow();
        gt::processEvents();
    }
    // The image index the tree answers for an item in the given state.
    int imageFor(TreeElement* element, UINT state)
    {
        NMTVDISPINFO info;
        info.item.hItem = tree->itemOf(element);
        info.item.state = state;
        tree->onGetDispInfo(&info);
        EXPECT_EQ(info.item.iImage, info.item.iSelectedImage);
        return info.item.iImage;
    }
    UINT stateOf(TreeElement* element)
    {
        return tree->getTreeCtrl()->GetItemState(tree->itemOf(element), TVIS_EXPANDED | TVIS_SELECTED);
    }

    Host host;
    HICON iconA = nullptr;
    HICON iconB = nullptr;
    StdTreeElement root;
    StdTreeElement* folder = nullptr;
    StdTreeElement* leaf = nullptr;
    StdTreeElement* plain = nullptr;
    RP<Tree> tree{new Tree(20, 10)};
};

TEST_F(TreeTest, ShownTreeIsGrabbed)
{
    guitest::RealFonts fonts;
    RP<Tree> shown(new Tree(20, 10));
    shown->setRoot(&root);
    ASSERT_TRUE(shown->create(&host));
    shown->resize(dlgScale(), true);
    gt::processEvents();
    // A tree has no texts of the kinds the fit check measures; it must not overlap anything.
    EXPECT_FALSE(gt::childrenOf(host.m_hWnd, true).empty());
    guitest::saveScreenshot(host.m_hWnd, "gui", "Tree");
}

TEST_F(TreeTest, RootSetBeforeCreationIsShownWithItsTextsSelectionAndExpansion)
{
    tree->setRoot(&root);
    EXPECT_EQ(tree->getTreeCtrl(), nullptr);
    ASSERT_TRUE(tree->create(&host));
    EXPECT_FALSE(tree->create(&host));  // a second creation is refused
    CTreeCtrl* view = tree->getTreeCtrl();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetCount(), 4u);
    EXPECT_EQ(view->GetItemText(view->GetRootItem()), L"Card: root");
    EXPECT_EQ(view->GetItemText(tree->itemOf(plain)), L"plain");
    EXPECT_EQ(tree->elementOf(tree->itemOf(leaf)), leaf);
    // the root is selected and scrolled to the top; the expanded flags are applied
    EXPECT_EQ(view->GetSelectedItem(), view->GetRootItem());
    EXPECT_EQ(view->GetFirstVisibleItem(), view->GetRootItem());
    EXPECT_EQ(tree->getCurrent(), &root);
    EXPECT_TRUE(stateOf(&root) & TVIS_EXPANDED);
    EXPECT_FALSE(stateOf(folder) & TVIS_EXPANDED);
    // selectElementById reaches a nested element
    tree->selectElementById(3);
    EXPECT_EQ(view->GetSelectedItem(), tree->itemOf(leaf));
    EXPECT_EQ(tree->getCurrent(), leaf);
}

TEST_F(TreeTest, ImagesFollowTheStateAndSharedIconsUseOneImage)
{
    ASSERT_TRUE(tree->create(&host));
    tree->setRoot(&root);
    // A and B are registered once each although three elements use them
    EXPECT_EQ(tree->imageCount(), 2);
    EXPECT_EQ(tree->imageIndexOf(iconA), 0);
    EXPECT_EQ(tree->imageIndexOf(iconB), 1);
    EXPECT_NE(tree->getTreeCtrl()->GetImageList(TVSIL_NORMAL), nullptr);
    // a node with children: normal while collapsed, open while expanded (selection does not count)
    EXPECT_EQ(imageFor(folder, TVIS_SELECTED), 0);
    EXPECT_EQ(imageFor(folder, TVIS_EXPANDED), 1);
    // a leaf: open while selected
    EXPECT_EQ(imageFor(leaf, 0), 1);
    EXPECT_EQ(imageFor(leaf, TVIS_SELECTED), 0);
    // no icons: image 0, the first registered icon
    EXPECT_EQ(imageFor(plain, TVIS_SELECTED), 0);

    // a tree without icons builds an empty image list that is not attached
    StdTreeElement bare(L"", L"bare");
    bare.addChild(L"", L"child");
    tree->setRoot(&bare);
    EXPECT_EQ(tree->imageCount(), 0);
    EXPECT_EQ(tree->getTreeCtrl()->GetImageList(TVSIL_NORMAL), nullptr);
    TVITEMW item;
    item.hItem = tree->itemOf(bare.children.at(0));
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ASSERT_TRUE(tree->getTreeCtrl()->GetItem(&item));
    EXPECT_EQ(item.iImage, 0);
    EXPECT_EQ(item.iSelectedImage, 0);
}

TEST_F(TreeTest, CollapsingByTheUserIsWrittenBackAndSurvivesARebuild)
{
    tree->setRoot(&root);
    ASSERT_TRUE(tree->create(&host));
    CTreeCtrl* view = tree->getTreeCtrl();
    view->SetFocus();
    gt::pressKey(view->m_hWnd, VK_LEFT);  // collapses the selected root
    gt::processEvents();
    EXPECT_FALSE(root.isExpanded());
    tree->setRoot(&root);
    EXPECT_FALSE(stateOf(&root) & TVIS_EXPANDED);
    // the element tree may be replaced by a copy: the copy carries the flags and children
    root.setExpanded(true);
    StdTreeElement copy(root);
    copy.children.at(0)->setExpanded(true);
    tree->setRoot(&copy);
    EXPECT_TRUE(stateOf(&copy) & TVIS_EXPANDED);
    EXPECT_TRUE(stateOf(copy.children.at(0)) & TVIS_EXPANDED);
    EXPECT_FALSE(folder->isExpanded());  // the original's children are not shared
    EXPECT_NE(copy.children.at(0)->children.at(0), leaf);
}

} // namespace
