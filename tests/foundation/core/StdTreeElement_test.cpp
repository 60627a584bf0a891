// The tree of display texts: lookup by id through the subtree, bounds of getChild, deep copies.
#include "foundation/core/StdTreeElement.h"

#include <gtest/gtest.h>

TEST(StdTreeElement, FindsByIdDepthFirstAndCopiesDeeply)
{
    StdTreeElement root(L"PKCS#15 ", L"Anwendung");
    StdTreeElement* group = root.addChild(L"Tokeninfo");
    group->addChild(L"Version: ", L"0")->setId(7);
    root.addChild(L"Leer")->setId(7);

    EXPECT_EQ(root.getText(), L"PKCS#15 Anwendung");
    EXPECT_STREQ(root.getTextChars(), L"PKCS#15 Anwendung");
    TreeElement* found = nullptr;
    ASSERT_TRUE(root.findById(7, &found));
    EXPECT_EQ(found->getText(), L"Version: 0");  // the first match, depth first
    EXPECT_FALSE(root.findById(8, &found));
    TreeElement* child = nullptr;
    EXPECT_TRUE(root.getChild(1, &child));
    EXPECT_FALSE(root.getChild(2, &child));
    EXPECT_FALSE(root.getChild(-1, &child));

    StdTreeElement copy = root;
    group->children.at(0)->text = L"1";
    ASSERT_EQ(copy.getChildCount(), 2);
    EXPECT_EQ(copy.children.at(0)->children.at(0)->getText(), L"Version: 0");
}
