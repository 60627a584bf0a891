/*
 * Checks a fixed table of SHA-1 fingerprints kept as spaced hex text, numbered from 1 and split
 * into two groups. The first test settles the form and uniqueness of the entries; the others then
 * take entries by number, vary their case or spelling and look them up. A lookup yields the
 * entry's number, or 0 when the group has no such text.
 */
#include "foundation/core/RegulatorFingerprintList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace {

using List = RegulatorFingerprintList;

std::string upper(std::string text)
{
    // The unsigned char parameter matters: std::toupper is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

TEST(RegulatorFingerprintList, EntriesAreDistinctSha1Texts)
{
    EXPECT_EQ(List::entry(0), nullptr);
    EXPECT_EQ(List::entry(List::TOTAL_COUNT + 1), nullptr);
    std::set<std::string> seen;
    for (int n = 1; n <= List::TOTAL_COUNT; ++n) {
        const std::string e = List::entry(n);
        // 20 bytes of two digits plus 19 separating blanks give 59; the blanks sit at indexes 2,
        // 5, up to 56.
        ASSERT_EQ(e.size(), 59u) << n;
        for (std::size_t i = 0; i < e.size(); ++i) {
            if (i % 3 == 2)
                EXPECT_EQ(e[i], ' ') << n;
            else
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(e[i]))) << n;
        }
        // Lowered first, so two entries that differ only in letter case still count as duplicates.
        EXPECT_TRUE(seen.insert(lower(e)).second) << "duplicate entry " << n;
    }
    EXPECT_EQ(List::entry(1), std::string("31 C9 D2 E6 31 4D 0B CC 2C 1A 45 00 A6 6B 97 98 27 18 8E CD"));
    EXPECT_EQ(List::entry(19), std::string("f4 41 ce 96 ad 78 cf b3 37 03 4b c9 80 8b 63 6c 7a e2 c8 a5"));
    EXPECT_EQ(List::entry(35), std::string("C1 C0 70 2D BA C8 C0 EA 8F D5 31 61 0F FD 0C D4 01 21 E0 9F"));
}

TEST(RegulatorFingerprintList, EveryEntryIsFoundInItsOwnGroupOnly)
{
    for (int n = 1; n <= List::TOTAL_COUNT; ++n) {
        // Numbering runs on across the groups, so find returns the overall number, not a position
        // within the second group.
        const bool first = n <= List::FIRST_GROUP_COUNT;
        for (const std::string& text : {std::string(List::entry(n)), upper(List::entry(n)), lower(List::entry(n))}) {
            EXPECT_EQ(List::find(List::FIRST_GROUP, text), first ? n : 0) << text;
            EXPECT_EQ(List::find(List::SECOND_GROUP, text), first ? 0 : n) << text;
        }
    }
}

TEST(RegulatorFingerprintList, NearMissesAreNotFound)
{
    const std::string e19 = upper(List::entry(19));
    // Each text spoils one thing: the length, a digit or the blanks. Cutting to 56 characters, for
    // example, drops the last blank and byte.
    const std::string cases[] = {
        "",
        e19 + " ",
        " " + e19,
        e19.substr(0, 56),
        std::string(e19).replace(0, 1, "E"),
        std::string(e19).erase(2, 1),
        "F441CE96AD78CFB337034BC9808B636C7AE2C8A5",
    };
    for (const std::string& text : cases)
        EXPECT_EQ(List::find(List::SECOND_GROUP, text), 0) << "'" << text << "'";
}

TEST(RegulatorFingerprintList, MatchesComparesEachTextWithItsGroup)
{
    const std::string first = lower(List::entry(5));
    const std::string second = upper(List::entry(19));
    const std::string none = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // One matching side is enough, whatever the other holds.
    EXPECT_TRUE(List::matches(first, none));
    EXPECT_TRUE(List::matches(none, second));
    EXPECT_TRUE(List::matches(first, second));
    EXPECT_FALSE(List::matches(second, first)) << "the groups are not interchangeable";
    EXPECT_FALSE(List::matches(none, none));
}
