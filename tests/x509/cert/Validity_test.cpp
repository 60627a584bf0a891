// Validity periods: the century of UTCTime years, the refusals of Validity::parse, the time
// left until notAfter under a fixed clock, the reader of limit texts, and the version tests.
#include "x509/cert/CertVersion.h"
#include "x509/cert/Validity.h"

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

TEST(Validity, UtcTimeYearsGetTheirCentury)
{
    for (const auto& [year, expected] : {std::pair<std::string, std::string>{"99", "1999"}, {"90", "1990"},
                                         {"10", "2010"}, {"85", "2085"}, {"89", "2089"}, {"49", "2049"},
                                         {"50", "2050"}, {"00", "2000"}, {"", "20"}}) {
        std::string text = year;
        addCentury(text);
        EXPECT_EQ(text, expected) << year;
    }

    CTX_SCOPE("ValidityTest");
    struct Case {
        Bytes notBefore;
        Bytes notAfter;
        const char* expectedBefore;
        const char* expectedAfter;
    };
    const Case cases[] = {
        {sd::utcTime("990101120000Z"), sd::utcTime("100101120000Z"), "19990101120000Z", "20100101120000Z"},
        // 85 is 2085, so this period ends before it starts.
        {sd::utcTime("850101000000Z"), sd::utcTime("950101000000Z"), "20850101000000Z", "19950101000000Z"},
        {sd::utcTime("490630000000Z"), sd::utcTime("500630000000Z"), "20490630000000Z", "20500630000000Z"},
        {sd::generalizedTime("19500101000000Z"), sd::generalizedTime("20500101000000.5Z"), "19500101000000Z",
         "20500101000000.5Z"},
        {sd::utcTime("990101120000+0100"), sd::generalizedTime("20100101120000-05"), "19990101120000+0100",
         "20100101120000-05"},
    };
    for (const Case& c : cases) {
        Validity validity;
        ASSERT_TRUE(validity.parse(ctx, toTree(sd::sequence({c.notBefore, c.notAfter})))) << c.expectedBefore;
        EXPECT_EQ(validity.notBefore, c.expectedBefore);
        EXPECT_EQ(validity.notAfter, c.expectedAfter);
    }
}

TEST(Validity, ParseRefusesOtherShapesAndKeepsTheTexts)
{
    CTX_SCOPE("ValidityTest");
    const Bytes time = sd::utcTime("080101000000Z");
    struct Case {
        Bytes encoding;
        const char* message;
    };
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
        validity.notBefore = "old before";
        validity.notAfter = "old after";
        EXPECT_FALSE(validity.parse(ctx, toTree(c.encoding))) << c.message;
        EXPECT_EQ(errorText(), c.message);
        EXPECT_EQ(validity.notBefore, "old before");
        EXPECT_EQ(validity.notAfter, "old after");
    }

    // One time value is enough for the type test; the other child's octets become its text.
    Validity mixed;
    ASSERT_TRUE(mixed.parse(ctx, toTree(sd::sequence({time, sd::integerRaw({'4', '2'})}))));
    EXPECT_EQ(mixed.notBefore, "20080101000000Z");
    EXPECT_EQ(mixed.notAfter, "42");

    mixed.clear();
    EXPECT_TRUE(mixed.notBefore.empty());
    EXPECT_TRUE(mixed.notAfter.empty());
}

TEST(Validity, RemainingTimeUntilNotAfterByTheClock)
{
    FixedClock clock(FixedClock::fromUtc(2026, 3, 15, 14, 30, 0));
    Validity validity;
    validity.notAfter = "20260315153000Z";
    EXPECT_DOUBLE_EQ(validity.getRemainingMinutes(), 60.0);
    EXPECT_DOUBLE_EQ(validity.getRemainingHours(), 1.0);

    validity.notAfter = "20260315143000+01";  // 13:30 UTC
    EXPECT_DOUBLE_EQ(validity.getRemainingMinutes(), -60.0);

    clock.advance(std::chrono::seconds(90));
    validity.notAfter = "20260315153000Z";
    EXPECT_DOUBLE_EQ(validity.getRemainingMinutes(), 58.5);

    // An end that is no time gives 0, even where the time reader would take its digits.
    for (const char* unreadable : {"", "2026", "20261315153000Z", "2026031515300xZ", "42"}) {
        validity.notAfter = unreadable;
        EXPECT_EQ(validity.getRemainingMinutes(), 0.0) << unreadable;
        EXPECT_EQ(validity.getRemainingHours(), 0.0) << unreadable;
    }
}

TEST(Validity, LimitTextsMustBeWellFormedTimes)
{
    for (const char* good : {"20080101000000Z", "20080229235959Z", "20001231000000Z", "20080101000000",
                             "20080101000000.123Z", "20080101000000+01", "20080101000000-0130", "99991231235959Z"}) {
        EXPECT_TRUE(isValidityTimeText(good)) << good;
    }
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
    ASSERT_TRUE(readValidityTime(ctx, "20080101120000+02", time));
    EXPECT_EQ(time.toAsn1String(), "20080101120000+02");
    EXPECT_FALSE(readValidityTime(ctx, "2008010112000xZ", time));
    EXPECT_EQ(errorText(), "Time is wrong (2008010112000xZ).");
    EXPECT_EQ(time.toAsn1String(), "20080101120000+02");
}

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
