/*
 * Checks how UTF-16 catalog text is cut into key and text pairs, and how those pairs fill three
 * kinds of target: a numbered map, an identifier table and a dialog table. Case tables feed
 * parameterised tests, which turn a string literal into a section with sectionUnits and compare
 * the whole result. scanPairs shows the bare scan; the later tests go through scanSection, where
 * the type of the target decides which entry of a repeated key counts. Tests share no state, since
 * the target is built afresh for each one.
 */
#include "catalogs/CatalogScanner.h"
#include "catalogs/DlgMsgTable.h"
#include "fixtures/FixtureCatalogs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

// The callback takes no arguments, so it reads the current entry from the scanner itself. Pairs
// come out in the order of the callbacks, and a repeated key would give two pairs, because nothing
// is merged here.
Pairs scanPairs(const wchar_t* prefix, std::u16string_view text)
{
    // Declared before the scanner, the section is destroyed after it and so exists for the whole
    // scan.
    const CatalogSection section = sectionUnits(text);
    CatalogScanner scanner(prefix, section);
    Pairs pairs;
    scanner.scan([&] { pairs.emplace_back(scanner.key(), scanner.text()); });
    return pairs;
}

// The view points at a string literal, which lives as long as the program. An empty expected list
// means that the callback must not run at all.
struct ScanCase {
    const char* name;
    std::u16string_view section;
    Pairs expected;
};

class ScanRules : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanRules, GivesTheExpectedPairs)
{
    const ScanCase& c = GetParam();
    // gtest numbers the cases by default, so the streamed name is what tells a reader of the log
    // which rule broke.
    EXPECT_EQ(scanPairs(L"msg", c.section), c.expected) << c.name;
}

// Quotes, not line ends, delimit a text. After msg[A]=abc; the scan runs on to the quote that
// opens "b", so A gets b and the entry of B is used up. In xmsgfoo bar[A] the prefix matches
// inside the word and the next bracket supplies the key. A closing quote needs one more unit
// behind it: msg[A]="a" gives nothing, but with a semicolon added it gives A and a.
const ScanCase scanCases[] = {
    {"plain", u"msg[A]=\"a\";\r\nmsg[B]=\"b\";\r\n", {{L"A", L"a"}, {L"B", L"b"}}},
    {"blanks around the equals sign", u"msg[A] = \"a\";\r\nmsg[B] =\t\"b\";\r\n", {{L"A", L"a"}, {L"B", L"b"}}},
    {"quoted key", u"msg[\"A\"]=\"a\";\r\n", {{L"A", L"a"}}},
    {"key with blanks and other units", u"msg[2 5 29 15]=\"k\";\r\nmsg[a=b]=\"c\";\r\n",
     {{L"2 5 29 15", L"k"}, {L"a=b", L"c"}}},
    {"missing semicolon", u"msg[A]=\"a\"\r\nmsg[B]=\"b\";\r\n", {{L"A", L"a"}, {L"B", L"b"}}},
    {"escaped quote goes on", u"msg[A]=\"say \\\"hi\\\" now\";\r\n", {{L"A", L"say \"hi\" now"}}},
    {"known escapes", u"msg[A]=\"1\\\\2\\n3\\r4\\t5\";\r\n", {{L"A", L"1\\2\n3\r4\t5"}}},
    {"unknown escape drops both units", u"msg[A]=\"eine \\'%s\\' Karte\";\r\n", {{L"A", L"eine %s Karte"}}},
    {"text spans lines", u"msg[A]=\"one\r\ntwo\";\r\n", {{L"A", L"one\r\ntwo"}}},
    {"prefix inside a text starts no entry", u"msg[A]=\"see msg[B]=x\";\r\nmsg[C]=\"c\";\r\n",
     {{L"A", L"see msg[B]=x"}, {L"C", L"c"}}},
    {"comment without prefix is skipped", u"// comment line\r\nmsg[A]=\"a\";\r\n", {{L"A", L"a"}}},
    {"commented-out entry is read", u"//msg[A]=\"a\";\r\n", {{L"A", L"a"}}},
    {"prefix inside a word", u"xmsgfoo bar[A]=\"a\";\r\n", {{L"A", L"a"}}},
    {"empty text", u"msg[A]=\"\";\r\n", {{L"A", L""}}},
    {"text without quotes takes the next entry's text", u"msg[A]=abc;\r\nmsg[B]=\"b\";\r\n", {{L"A", L"b"}}},
    {"no closing quote: entry lost, nothing after", u"msg[A]=\"a\";\r\nmsg[B]=\"b;\r\nmsg[C]=c;\r\n",
     {{L"A", L"a"}}},
    {"closing quote as last unit is never read", u"msg[A]=\"a\"", {}},
    {"closing quote before the last unit", u"msg[A]=\"a\";", {{L"A", L"a"}}},
    {"missing closing bracket ends the scan", u"msg[A]=\"a\";\r\nmsg[B=\"b\";\r\n", {{L"A", L"a"}}},
    {"no bracket after the prefix ends the scan", u"msg[A]=\"a\";\r\nmsg", {{L"A", L"a"}}},
    {"other prefix is not read", u"oid[1 2]=\"x\";\r\n", {}},
    {"empty section", u"", {}},
    {"section shorter than the prefix", u"ms", {}},
};

INSTANTIATE_TEST_SUITE_P(Catalog, ScanRules, testing::ValuesIn(scanCases));

// The surplus of a long key or text is dropped but still read past: 1500 - 1023 = 477 key units
// and 5000 - 4095 = 905 text units vanish, and the entry of B behind them comes out whole.
TEST(CatalogScanner, CutsOverlongKeysAndTexts)
{
    std::u16string longKey(1500, u'K');
    std::u16string longText(5000, u't');
    const std::u16string section = u"msg[" + longKey + u"]=\"" + longText + u"\";\r\nmsg[B]=\"b\";\r\n";
    const Pairs pairs = scanPairs(L"msg", section);
    // Stops the test on a wrong count, because the lines below index both pairs.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, std::wstring(1023, L'K'));
    EXPECT_EQ(pairs[0].second, std::wstring(4095, L't'));
    EXPECT_EQ(pairs[1], std::make_pair(std::wstring(L"B"), std::wstring(L"b")));
}

// Numbered families: the value that equals the key is replaced; the first entry of a key wins.
struct EnumCase {
    const char* name;
    std::u16string_view section;
    MsgEnumMap expected;
};

class EnumFill : public testing::TestWithParam<EnumCase> {};

TEST_P(EnumFill, FillsByKey)
{
    const EnumCase& c = GetParam();
    // The fill searches the values for the key, so the map has to start out holding the key names.
    // A number whose key is not in the section simply keeps its name.
    MsgEnumMap map{{0, L"K_A"}, {1, L"K_B"}, {2, L"K_C"}};
    CatalogScanner::scanSection(L"msg", sectionUnits(c.section), map);
    EXPECT_EQ(map, c.expected) << c.name;
}

// The case where a text equals a key runs like this: K_B puts "K_A" into number 1, so numbers 0
// and 1 both hold K_A. The next K_A entry replaces the lower number with x, and the one after it
// finds number 1 and writes y.
const EnumCase enumCases[] = {
    {"in order", u"msg[K_A]=\"a\";msg[K_B]=\"b\";msg[K_C]=\"c\";\r\n", {{0, L"a"}, {1, L"b"}, {2, L"c"}}},
    {"out of order", u"msg[K_C]=\"c\";msg[K_A]=\"a\";msg[K_B]=\"b\";\r\n", {{0, L"a"}, {1, L"b"}, {2, L"c"}}},
    {"first entry wins", u"msg[K_B]=\"first\";msg[K_B]=\"second\";\r\n", {{0, L"K_A"}, {1, L"first"}, {2, L"K_C"}}},
    {"unknown key dropped, missing key keeps its name", u"msg[K_X]=\"x\";msg[K_A]=\"a\";\r\n",
     {{0, L"a"}, {1, L"K_B"}, {2, L"K_C"}}},
    {"keys are case-sensitive", u"msg[k_a]=\"a\";\r\n", {{0, L"K_A"}, {1, L"K_B"}, {2, L"K_C"}}},
    {"a text equal to a key is replaced by a later entry of that key",
     u"msg[K_B]=\"K_A\";msg[K_A]=\"x\";msg[K_A]=\"y\";\r\n", {{0, L"x"}, {1, L"y"}, {2, L"K_C"}}},
    {"empty section keeps the key names", u"", {{0, L"K_A"}, {1, L"K_B"}, {2, L"K_C"}}},
};

INSTANTIATE_TEST_SUITE_P(Catalog, EnumFill, testing::ValuesIn(enumCases));

// Keys are compared as written, so the identifier with two blanks is stored under its own
// spelling. The commented-out line is read too, but loses to the entry above it. In the last line
// "oid" occurs inside the text, yet no bracket follows, so no entry comes of it.
TEST(CatalogScanner, OidNamesFirstEntryWins)
{
    OidNameTable map;
    CatalogScanner::scanSection(L"oid",
                                sectionUnits(u"// names\r\n\r\n"
                                             u"oid[2 5 29 15]=\"Key Usage\";\r\n"
                                             u"oid[2 5 4 10]=\"Organisation\";\r\n"
                                             u"//oid[2 5 4 10]=\"id-at-organizationName\";\r\n"
                                             u"oid[2 5 29 15]=\"keyUsage\";\r\n"
                                             u"oid[2  5 4 3]=\"Two blanks\";\r\n"
                                             u"msg[1 2]=\"not an oid entry\";\r\n"),
                                map);
    const OidNameTable expected{{"2 5 29 15", L"Key Usage"}, {"2 5 4 10", L"Organisation"}, {"2  5 4 3", L"Two blanks"}};
    EXPECT_EQ(map, expected);
}

TEST(CatalogScanner, OidNameOfAnEmptySectionStaysEmpty)
{
    OidNameTable map;
    CatalogScanner::scanSection(L"oid", CatalogSection(), map);
    EXPECT_TRUE(map.empty());
}

// The dialog table: the last entry of a key wins, and entries the catalog misses show their key.
class DialogTableFill : public testing::Test {
protected:
    // The fourth row stays without a key, so the tests can tell an entry the catalog misses from a
    // row that has no name to show.
    void SetUp() override
    {
        table.resize(4);
        table.at(0).key = L"D_A";
        table.at(1).key = L"D_B";
        table.at(2).key = L"D_C";
        // entry 3 has no key
    }
    DlgMsgTable table;
};

TEST_F(DialogTableFill, LastEntryWinsAndMissingKeysShowTheirName)
{
    CatalogScanner::scanSection(L"msg",
                                sectionUnits(u"msg[D_C]=\"c\";msg[D_A]=\"first\";msg[D_X]=\"x\";msg[D_A]=\"last\";\r\n"),
                                table);
    EXPECT_EQ(table.getText(0), L"last");
    EXPECT_EQ(table.getText(1), L"D_B");
    EXPECT_EQ(table.getText(2), L"c");
    EXPECT_EQ(table.getText(3), L"");
    // Row 0 was matched twice and found is still 1, so it works as a flag and not as a counter.
    EXPECT_EQ(table.at(0).found, 1);
    EXPECT_EQ(table.at(1).found, 0);
    EXPECT_EQ(table.at(0).key, L"D_A"); // the key never changes
}

// Falling back to the key name needs a section with content. With an empty one the dialog texts
// stay empty, unlike the numbered map, which keeps its key names.
TEST_F(DialogTableFill, EmptySectionLeavesEmptyTexts)
{
    CatalogScanner::scanSection(L"msg", CatalogSection(), table);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(table.getText(i), L"") << i;
}

TEST_F(DialogTableFill, HintSearchWrapsAndOutOfRangeGivesEmpty)
{
    // The search starts at row 3, which has no key, wraps to row 0 and matches D_B in row 1. The
    // hint then moves to the row after the match, 2, which makes entries in table order quick to
    // place.
    int hint = 3;
    table.setText(hint, L"D_B", L"b");
    EXPECT_EQ(hint, 2);
    hint = 99; // outside the table: starts at 0
    table.setText(hint, L"D_A", L"a");
    EXPECT_EQ(hint, 1);
    // A key that no row has leaves the hint where it was and changes no text.
    table.setText(hint, L"D_NONE", L"n");
    EXPECT_EQ(hint, 1);
    EXPECT_EQ(table.getText(0), L"a");
    EXPECT_EQ(table.getText(1), L"b");
    EXPECT_EQ(table.getText(-1), L"");
    EXPECT_EQ(table.getText(4), L"");
}

} // namespace
