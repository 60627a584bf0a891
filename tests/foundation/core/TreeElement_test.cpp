// Display-tree nodes: texts, search by id, child access and deep copies.
#include "foundation/core/TreeElement.h"

#include <gtest/gtest.h>

TEST(StdTreeElement, TextsSearchChildrenAndDeepCopies)
{
    StdTreeElement root(L"Objects: ", L"3", 1);
    StdTreeElement* keys = root.addChild(new StdTreeElement(L"Keys", L"", 5));
    keys->addChild(new StdTreeElement(L"Key ", L"A", 7));
    StdTreeElement* certs = root.addChild(new StdTreeElement(L"Certificates", L"", 7));  // a second 7, later
    EXPECT_EQ(root.getText(), L"Objects: 3");
    EXPECT_STREQ(root.getTextChars(), L"Objects: 3");
    EXPECT_EQ(root.getChildCount(), 2);
    EXPECT_FALSE(certs->hasChildren());

    // depth first: the key under "Keys" is found before the later element with the same id
    TreeElement* found = nullptr;
    ASSERT_TRUE(root.findById(7, &found));
    EXPECT_EQ(found->getText(), L"Key A");
    EXPECT_TRUE(root.findById(1, &found));
    EXPECT_EQ(found, &root);
    EXPECT_FALSE(root.findById(99, &found));

    TreeElement* child = nullptr;
    EXPECT_TRUE(root.getChild(1, &child));
    EXPECT_EQ(child, certs);
    EXPECT_FALSE(root.getChild(2, &child));
    EXPECT_FALSE(root.getChild(-1, &child));
    EXPECT_EQ(root.childAt(5), nullptr);

    // a copy owns its own children and keeps flags, texts and icons
    auto* icon = reinterpret_cast<HICON>(static_cast<uintptr_t>(0x1234));
    keys->setIcons(icon, nullptr);
    keys->setExpanded(true);
    StdTreeElement copy = root;
    ASSERT_EQ(copy.getChildCount(), 2);
    EXPECT_NE(copy.childAt(0), keys);
    EXPECT_TRUE(copy.childAt(0)->isExpanded());
    HICON normal = nullptr;
    HICON open = reinterpret_cast<HICON>(static_cast<uintptr_t>(1));
    copy.childAt(0)->getIcons(&normal, &open);
    EXPECT_EQ(normal, icon);
    EXPECT_EQ(open, nullptr);
    copy.childAt(0)->childAt(0)->setValueText(L"B");
    EXPECT_EQ(keys->childAt(0)->getText(), L"Key A");
    // the base keeps edited labels and check marks out
    root.setText(L"ignored");
    root.setChecked(true);
    EXPECT_EQ(root.getText(), L"Objects: 3");
    EXPECT_FALSE(root.isChecked() || root.isCheckable() || root.canEditLabel());
}
