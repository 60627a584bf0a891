// Validity periods: each limit read once, in DER (the century of UTCTime years), the refusals of Validity::parse, the time
// left until notAfter under a fixed clock, the reader of limit texts, and the version tests.
#include "x509/cert/CertVersion.h"
#include "x509/cert/Validity.h"

#include "catalogs/ManageLanguage.h"
#include "foundation/text/Time.h"
#include "sim/certs/Der.h"
#include "support/BuilderDer.h"
#include "support/FixedClock.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace sd = simcerts::der;
using simcerts::Bytes;

// A limit that cannot be read holds the German catalog's "(nicht lesbar)".
class ValidityRead : public testing::Test {
protected:
    // Runs once before the first test of this suite. The expected text comes from the message
    // catalog, so with another language loaded the comparisons with "(nicht lesbar)" would fail.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

// Each limit is the one reading of its time: DER only, a UTCTime's year from 70 in the 1900s,
// below 70 in the 2000s; any other form cannot be read, and no instant lies in such a period.
TEST_F(ValidityRead, EachLimitIsTheOneReadingOfItsTime)
{
    CTX_SCOPE("ValidityTest");
    const std::string unreadable = "(nicht lesbar)";
    struct Case {
        const char* what;
        Bytes time;
        std::string expected;
    };
    // The years 70 and 69 stand on both sides of the century split: 1970 and 2069. The refused
    // forms break one DER rule at a time: 0x37 is the UTCTime tag 0x17 with the constructed bit,
    // 81 0D is a long length for 13 octets that fit the short form, and .50 ends in a zero where
    // .5 is accepted.
    const Case cases[] = {
        {"UTCTime 99", sd::utcTime("990101120000Z"), "19990101120000Z"},
        {"UTCTime 85", sd::utcTime("850101000000Z"), "19850101000000Z"},
        {"UTCTime 70", sd::utcTime("700101000000Z"), "19700101000000Z"},
        {"UTCTime 69", sd::utcTime("691231235959Z"), "20691231235959Z"},
        {"UTCTime 10", sd::utcTime("100101120000Z"), "20100101120000Z"},
        {"GeneralizedTime", sd::generalizedTime("19500101000000Z"), "19500101000000Z"},
        {"GeneralizedTime with a fraction", sd::generalizedTime("20500101000000.5Z"), "20500101000000.5Z"},
        {"UTCTime without seconds", sd::utcTime("9901011200Z"), unreadable},
        {"UTCTime with an offset", sd::utcTime("990101120000+0100"), unreadable},
        {"UTCTime of 30 February", sd::utcTime("100230120000Z"), unreadable},
        {"GeneralizedTime with an offset", sd::generalizedTime("20100101120000-05"), unreadable},
        {"GeneralizedTime without Z", sd::generalizedTime("20100101120000"), unreadable},
        {"GeneralizedTime with a fraction ending in 0", sd::generalizedTime("20100101120000.50Z"), unreadable},
        {"UTCTime constructed", sd::tlv(0x37, sd::utcTime("990101120000Z")), unreadable},
        {"UTCTime in a long length", sd::fromHex("17 81 0D 39 39 30 31 30 31 31 32 30 30 30 30 5A"), unreadable},
        {"INTEGER beside a time", sd::integerRaw({'4', '2'}), unreadable},
    };
    // Fixes the present for getRemainingMinutes, so the 0.0 expected below does not depend on the
    // day the test runs.
    FixedClock clock(FixedClock::fromUtc(2026, 3, 15, 14, 30, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Validity validity;
        // Every time is tried in both places, next to a readable partner. The partner also gets
        // the INTEGER case past the type test, which refuses a period only when neither child is a
        // time. parse returns true even with an unreadable limit, so callers must check the text
        // too.
        ASSERT_TRUE(validity.parse(ctx, toTree(sd::sequence({c.time, sd::generalizedTime("20991231235959Z")}))));
        EXPECT_EQ(validity.notBefore, c.expected);
        ASSERT_TRUE(validity.parse(ctx, toTree(sd::sequence({sd::utcTime("000101000000Z"), c.time}))));
        EXPECT_EQ(validity.notAfter, c.expected);
        if (c.expected == unreadable) {
            // The placeholder is stored where a time would stand, and isValidityTimeText is what
            // tells the two apart.
            EXPECT_FALSE(isValidityTimeText(validity.notAfter));
            EXPECT_EQ(validity.getRemainingMinutes(), 0.0);
        }
    }
}

TEST_F(ValidityRead, ParseRefusesOtherShapesAndKeepsTheTexts)
{
    CTX_SCOPE("ValidityTest");
    const Bytes time = sd::utcTime("080101000000Z");
    struct Case {
        Bytes encoding;
        const char* message;
    };
    // In order of the checks: the outer type, where a SET with the right children is refused too,
    // then the child count, then the types. The type message names both children, and the last two
    // cases need both to be wrong.
    const Case cases[] = {
        {sd::integer(1), "Validity keine SEQUENCE"},
        {sd::set({time, time}), "Validity keine SEQUENCE"},
        {sd::sequence({time, time, time}), "Validity falsche Anzahl von Childs (3)"},
        {sd::sequence({time}), "Validity falsche Anzahl von Childs (1)"},
        {sd::sequence({sd::integer(1), sd::integer(2)}), "Validity Falsche Object Typen (INTEGER/INTEGER)"},
        {sd::sequence({sd::octetString({0x32}), sd::null()}), "Validity Falsche Object Typen (OCTET_STRING/NULL)"},
    };
    for (const Case& c : cases) {
        Validity validity;
        // The texts are preset so that a refused parse which cleared or half filled them would be
        // noticed.
        validity.notBefore = "old before";
        validity.notAfter = "old after";
        EXPECT_FALSE(validity.parse(ctx, toTree(c.encoding))) << c.message;
        EXPECT_EQ(errorText(), c.message);
        EXPECT_EQ(validity.notBefore, "old before");
        EXPECT_EQ(validity.notAfter, "old after");
    }

    // One time value is enough for the type test; the other child is no time that can be read.
    Validity mixed;
    ASSERT_TRUE(mixed.parse(ctx, toTree(sd::sequence({time, sd::integerRaw({'4', '2'})}))));
    EXPECT_EQ(mixed.notBefore, "20080101000000Z");
    EXPECT_EQ(mixed.notAfter, "(nicht lesbar)");

    mixed.clear();
    EXPECT_TRUE(mixed.notBefore.empty());
    EXPECT_TRUE(mixed.notAfter.empty());
}

TEST(Validity, RemainingTimeUntilNotAfterByTheClock)
{
    FixedClock clock(FixedClock::fromUtc(2026, 3, 15, 14, 30, 0));
    Validity validity;
    validity.notAfter = "20260315153000Z";
    // From 14:30 to 15:30 UTC on the same day.
    EXPECT_DOUBLE_EQ(validity.getRemainingMinutes(), 60.0);
    EXPECT_DOUBLE_EQ(validity.getRemainingHours(), 1.0);

    validity.notAfter = "20260315143000+01";  // 13:30 UTC
    // The offset is taken off to reach UTC. An end in the past gives a negative value and is not
    // cut off at 0.
    EXPECT_DOUBLE_EQ(validity.getRemainingMinutes(), -60.0);

    clock.advance(std::chrono::seconds(90));
    validity.notAfter = "20260315153000Z";
    // The clock now stands at 14:31:30, so 58 and a half minutes are left; seconds count as
    // fractions of a minute.
    EXPECT_DOUBLE_EQ(validity.getRemainingMinutes(), 58.5);

    // An end that is no time gives 0, even where the time reader would take its digits.
    for (const char* unreadable : {"", "2026", "20261315153000Z", "2026031515300xZ", "42"}) {
        // No text, too few digits, month 13 and a letter among the seconds. Since 0 is also the
        // value for an end that is exactly now, the number alone does not show that the text was
        // unreadable.
        validity.notAfter = unreadable;
        EXPECT_EQ(validity.getRemainingMinutes(), 0.0) << unreadable;
        EXPECT_EQ(validity.getRemainingHours(), 0.0) << unreadable;
    }
}

TEST(Validity, LimitTextsMustBeWellFormedTimes)
{
    // This check is wider than the DER reading in Validity::parse: a text without Z and one with
    // an offset pass here, while parse stores neither. The offset may be hours alone or hours and
    // minutes, and 29 February passes in the leap year 2008.
    for (const char* good : {"20080101000000Z", "20080229235959Z", "20001231000000Z", "20080101000000",
                             "20080101000000.123Z", "20080101000000+01", "20080101000000-0130", "99991231235959Z"}) {
        EXPECT_TRUE(isValidityTimeText(good)) << good;
    }
    // Besides wrong lengths and stray characters, the calendar is checked: 2009 is no leap year,
    // nor is 1900, which is divisible by 100 but not by 400. Hour 24, minute 60 and second 60 are
    // out of range, as are an offset of 24 hours or 60 minutes. Z and an offset exclude each other
    // in either order.
    for (const char* bad : {"", "2009", "2009010100000Z", "0901010000Z", "090101000000Z", "20090101000000ZZ",
                            "2009010100000aZ", "2009-1-01000000Z", " 20090101000000Z", "20091301000000Z",
                            "20090001000000Z", "20090229000000Z", "19000229000000Z", "20090431000000Z",
                            "20090100000000Z", "20090101240000Z", "20090101006000Z", "20090101000060Z",
                            "20090101000000+1", "20090101000000+24", "20090101000000+0160", "20090101000000+01Z",
                            "20090101000000.Z", "20090101000000Z+01", "20090101000000 "}) {
        EXPECT_FALSE(isValidityTimeText(bad)) << bad;
    }
    EXPECT_FALSE(isValidityTimeText(std::string("20090101\0000000Z", 15)));

    CTX_SCOPE("ValidityTest");
    Time time;
    // The offset survives the round trip; the time is not converted to UTC. The refused text
    // afterwards leaves the earlier value in time, so the result must be checked before time is
    // used.
    ASSERT_TRUE(readValidityTime(ctx, "20080101120000+02", time));
    EXPECT_EQ(time.toAsn1String(), "20080101120000+02");
    EXPECT_FALSE(readValidityTime(ctx, "2008010112000xZ", time));
    EXPECT_EQ(errorText(), "Time is wrong (2008010112000xZ).");
    EXPECT_EQ(time.toAsn1String(), "20080101120000+02");
}

// The numbers are the encoded ones, 0 for version 1 and 2 for version 3. An empty list has no
// version at all and is not taken for version 1, and later entries are ignored: {0, 2} is not
// version 3.
TEST(CertVersion, FirstEntryOfTheListDecides)
{
    EXPECT_FALSE(isVersion1({}));
    EXPECT_FALSE(isVersion3({}));
    EXPECT_FALSE(hasVersion({}, 0));
    EXPECT_TRUE(isVersion1({0}));
    EXPECT_FALSE(isVersion3({0}));
    EXPECT_TRUE(isVersion3({2, 0}));
    EXPECT_FALSE(isVersion3({0, 2}));
    EXPECT_FALSE(isVersion1({1}));
    EXPECT_FALSE(isVersion3({1}));
}

} // namespace
