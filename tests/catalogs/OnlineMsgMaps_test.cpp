/*
 * Checks that looking up a number replaces the caller's string with the stored text or empties it,
 * and that both online lookups give nothing on either side of a catalog load.
 */
#include "catalogs/OnlineMsgMaps.h"

#include "catalogs/ManageLanguage.h"

#include <gtest/gtest.h>

#include <climits>

TEST(OnlineMsgMaps, MsgMapGetCopiesOrEmpties)
{
    const MsgEnumMap map = {{0, L"zero"}, {7, L"sieben"}, {INT_MAX, L"last"}, {-3, L""}};
    const struct {
        int id;
        std::wstring expected;
    } cases[] = {{0, L"zero"}, {7, L"sieben"}, {INT_MAX, L"last"}, {-3, L""}, {1, L""}, {INT_MIN, L""}};
    for (const auto& c : cases) {
        // Starts non-empty so that a lookup leaving the string alone for an unknown id would fail.
        std::wstring text = L"stale";
        msgMapGet(map, text, c.id);
        EXPECT_EQ(text, c.expected) << c.id;
    }
}

TEST(OnlineMsgMaps, AlwaysEmptyEvenAfterTheCatalogLoads)
{
    auto expectEmpty = [] {
        for (int id : {INT_MIN, -1, 0, 1, 2, 50, 1000, INT_MAX}) {
            std::wstring a = L"stale", b = L"stale";
            getOnlineMsgA(a, id, L"arg", 3, "narrow");
            getOnlineMsgB(b, id);
            EXPECT_EQ(a, L"") << id;
            EXPECT_EQ(b, L"") << id;
        }
    };
    expectEmpty();
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    // Confirms that the catalog did load; otherwise the second round would prove nothing new.
    ASSERT_EQ(getDlgMsg(0), L"&OK");
    expectEmpty();
    EXPECT_TRUE(onlineMsgMapA().empty());
    EXPECT_TRUE(onlineMsgMapB().empty());
    EXPECT_NE(&onlineMsgMapA(), &onlineMsgMapB());
}
