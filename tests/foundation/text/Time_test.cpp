/*
 * Checks how Time parses ASN.1 time texts, formats them again, and calculates with them. Most
 * tests parse a text into separate calendar fields plus a zone in hours, then compare the fields,
 * a formatted text or a difference in seconds. Conversion to GMT subtracts the zone and may carry
 * through day, month and year. The hour word and the clock override are static settings, so a test
 * that changes one puts it back before it ends.
 */
#include "foundation/text/Time.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/UniString.h"
#include "platform/Clock.h"
#include "platform/Sync.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

struct Fields {
    // The zone is in whole hours, positive for a plus sign: "+0130" gives 1 and "-03" gives -3.
    int year, month, day, hour, minute, second, zone;
};

// The text is just a label for failure messages; without it a mismatch inside a table loop would
// not show which case it came from.
void expectFields(const Time& t, const Fields& f, const std::string& text)
{
    EXPECT_EQ(t.year, f.year) << text;
    EXPECT_EQ(t.month, f.month) << text;
    EXPECT_EQ(t.day, f.day) << text;
    EXPECT_EQ(t.hour, f.hour) << text;
    EXPECT_EQ(t.minute, f.minute) << text;
    EXPECT_EQ(t.second, f.second) << text;
    EXPECT_EQ(t.zone, f.zone) << text;
}

// Uses EXPECT_TRUE because the fatal ASSERT macros work only in functions that return void. After
// a failed parse the caller still gets the Time, and the test goes on.
Time parsed(const char* text)
{
    Time t;
    EXPECT_TRUE(t.setTime(text)) << text;
    return t;
}

} // namespace

TEST(Time, ParsesAsn1TimeTexts)
{
    struct Case {
        const char* text;
        Fields fields;
    };
    const Case cases[] = {
        // UTCTime: two-digit years below 70 are 20xx, from 70 on 19xx.
        {"700101000000Z", {1970, 1, 1, 0, 0, 0, 0}},
        {"691231235959Z", {2069, 12, 31, 23, 59, 59, 0}},
        {"500101000000Z", {2050, 1, 1, 0, 0, 0, 0}},
        {"991231235959Z", {1999, 12, 31, 23, 59, 59, 0}},
        {"260315143000", {2026, 3, 15, 14, 30, 0, 0}},        // 12 characters, no zone
        {"260315143000+0130", {2026, 3, 15, 14, 30, 0, 1}},   // offset minutes ignored
        {"260315143000-03", {2026, 3, 15, 14, 30, 0, -3}},
        // GeneralizedTime.
        {"20260315143000Z", {2026, 3, 15, 14, 30, 0, 0}},
        {"20260315143000+0100", {2026, 3, 15, 14, 30, 0, 1}},
        {"20260315143000-05", {2026, 3, 15, 14, 30, 0, -5}},
        {"20260315143000.250Z", {2026, 3, 15, 14, 30, 0, 0}},  // fraction ignored
        {"20500701120000", {2050, 7, 1, 12, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Time t;
        ASSERT_TRUE(t.setTime(c.text)) << c.text;
        expectFields(t, c.fields, c.text);
    }
}

TEST(Time, ShortTextFailsAndKeepsFields)
{
    CTX_SCOPE("TimeTest");
    Time t = parsed("20260315143000Z");
    // Eleven digits and a Z make twelve characters, as long as the accepted "260315143000", so the
    // length alone does not make a text valid.
    EXPECT_FALSE(t.setTime("26031514300Z"));
    EXPECT_EQ(errorText(ctx), "Time is wrong (26031514300Z).");
    expectFields(t, {2026, 3, 15, 14, 30, 0, 0}, "unchanged");
    EXPECT_FALSE(t.setTime(""));
}

TEST(Time, FormatsGeneralizedTime)
{
    EXPECT_EQ(formatAsn1Time(2026, 3, 15, 14, 30, 0, 0), "20260315143000Z");
    // A zone of zero is written as Z, any other zone tested here as a sign and two digits, without
    // minutes.
    EXPECT_EQ(formatAsn1Time(2026, 3, 15, 14, 30, 0, -5), "20260315143000-05");
    EXPECT_EQ(formatAsn1Time(2026, 3, 15, 14, 30, 0, 1), "20260315143000+01");
    // The short form comes back with a four-digit year, so parsing and formatting do not always
    // return the same text.
    EXPECT_EQ(parsed("260315143000Z").toAsn1String(), "20260315143000Z");
    EXPECT_EQ(parsed("20260315143000-05").toAsn1String(), "20260315143000-05");
    EXPECT_TRUE(parsed("991231235959Z").toAsn1UniString() == L"19991231235959Z");
    Time cleared = parsed("991231235959Z");
    cleared.clear();
    expectFields(cleared, {0, 0, 0, 0, 0, 0, 0}, "cleared");
    EXPECT_EQ(cleared.dump(), "yea=0, mon=0, day=0, hou=0, min=0, sec=0, z=0");
}

TEST(Time, DisplayTexts)
{
    // The source is static and shared between tests. With none set, the hour word is empty.
    Time::setHourWordSource(nullptr);
    struct Case {
        const char* in;
        bool hourWord;
        const char* out;
    };
    // Z or a missing zone is shown as GMT, an offset as its hours in brackets. An empty hour word
    // still keeps its separating blank, hence the two blanks in some results.
    const Case cases[] = {
        {"260315143000Z", false, "2026-03-15, 14:30:00 GMT"},
        {"260315143000Z", true, "2026-03-15, 14:30:00  GMT"}, // no catalog: the hour word is empty
        {"991231235959Z", false, "1999-12-31, 23:59:59 GMT"},
        {"20260315143000+01", false, "2026-03-15, 14:30:00 (+01)"},
        {"20260315143000-0500", true, "2026-03-15, 14:30:00  (-05)"},
        {"20260315143000Z", false, "2026-03-15, 14:30:00 GMT"},
        {"20260315143000", false, "2026-03-15, 14:30:00 GMT"},   // 14 characters, no zone
        {"260315143000", false, "2026-03-15, 14:30:00 GMT"},     // 12 characters, no zone
        // Unknown forms come back unchanged.
        {"", false, ""},
        {"2603151430Z", false, "2603151430Z"},                   // marker at 10, length 11
        {"20260315143000+1", false, "20260315143000+1"},         // zone too short
        {"2026031514Z", false, "2026031514Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Time::asn1Time2guiTime(c.in, c.hourWord), c.out) << c.in;

    Time::setHourWordSource([] { return std::string("o'clock"); });
    EXPECT_EQ(Time::asn1Time2guiTime("260315143000Z", true), "2026-03-15, 14:30:00 o'clock GMT");
    Time::setHourWordSource(nullptr);
}

TEST(Time, ShortGmt)
{
    EXPECT_EQ(Time::time2ShortGMT("20260315143000Z"), "260315143000Z");
    // Half past midnight at +01 is 23:30 GMT on the day before, so the day, the month and the year
    // all change.
    EXPECT_EQ(Time::time2ShortGMT("20260101003000+01"), "251231233000Z");
    EXPECT_EQ(Time::time2ShortGMT("260315143000Z"), "260315143000Z");  // already short
    EXPECT_EQ(Time::time2ShortGMT(""), "");
    EXPECT_TRUE(isShortGMT("260315143000Z"));
    // Ten digits without seconds or Z also count as short.
    EXPECT_TRUE(isShortGMT("2603151430"));
    EXPECT_FALSE(isShortGMT("20260315143000Z"));
}

TEST(Time, UtcConversionCarriesThroughTheCalendar)
{
    Time t;
    // The seconds are not set here; the expected 0 relies on a new Time starting with zeros.
    t.year = 2026; t.month = 1; t.day = 1; t.hour = 0; t.minute = 30; t.zone = 1;
    Time utc;
    t.getTimeWithOutZone(utc);
    expectFields(utc, {2025, 12, 31, 23, 30, 0, 0}, "new year");

    Time leap = parsed("20240228220000-05");
    // Source and result are the same object, so writing the result must not spoil fields still to
    // be read. 22:00 at -05 is 27:00 GMT, that is 03:00 on 29 February.
    leap.getTimeWithOutZone(leap);  // in place
    expectFields(leap, {2024, 2, 29, 3, 0, 0, 0}, "leap day");

    Time plain = parsed("20230228220000-05");
    plain.getTimeWithOutZone(plain);
    expectFields(plain, {2023, 3, 1, 3, 0, 0, 0}, "no leap day");
}

TEST(Time, DifferencesTakeZonesIntoAccount)
{
    const Time a = parsed("20260315143000+01");
    const Time b = parsed("20260315133000Z");
    // 14:30 at +01 and 13:30 GMT are the same instant, so neither is before or after the other.
    EXPECT_EQ(a.secDifference(b), 0.0);
    EXPECT_FALSE(a.isBefore(b));
    EXPECT_FALSE(a.isAfter(b));

    const Time later = parsed("20260315133001Z");
    // The result is this time minus the argument, so it is positive when this time is later.
    EXPECT_EQ(later.secDifference(b), 1.0);
    EXPECT_TRUE(b.isBefore(later));
    EXPECT_TRUE(later.isAfter(b));

    // Beyond 2038 and across leap years.
    EXPECT_EQ(parsed("20500101000000Z").secDifference(parsed("700101000000Z")), 2524608000.0);
    // 80 years with 20 leap days are 29,220 days, or 2,524,608,000 seconds, more than a signed
    // 32-bit number holds. Both methods must agree on it.
    EXPECT_EQ(parsed("20500101000000Z").secDifferenceOld(parsed("700101000000Z")), 2524608000.0);
    EXPECT_EQ(parsed("20250101000000Z").secDifference(parsed("20240101000000Z")), 31622400.0);
}

TEST(Time, FromSecondsAndNow)
{
    Time t;
    // The cast selects the overload for seconds; a plain 0 could also convert to a null text
    // pointer.
    ASSERT_TRUE(t.setTime(std::int64_t{0}));
    expectFields(t, {1970, 1, 1, 0, 0, 0, 0}, "epoch");
    // 2100-03-01: a two-digit year would turn it into 2000.
    ASSERT_TRUE(t.setTime(std::int64_t{4107542400}));
    expectFields(t, {2100, 3, 1, 0, 0, 0, 0}, "2100");

    // 1773585000 seconds after the epoch is 2026-03-15 14:30:00 GMT.
    platform::Clock::setNowForTests(std::chrono::system_clock::time_point(std::chrono::seconds(1773585000)));
    ASSERT_TRUE(t.setNow());
    platform::Clock::setNowForTests(std::nullopt);
    expectFields(t, {2026, 3, 15, 14, 30, 0, 0}, "now");

    CTX_SCOPE("TimeTest");
    // About 12.7 million years. Unlike a text that cannot be parsed, which keeps the old fields, a
    // failed conversion from seconds clears them.
    EXPECT_FALSE(t.setTime(std::int64_t{400000000000000}));
    EXPECT_EQ(errorText(ctx), "invalid time 400000000000000");
    expectFields(t, {0, 0, 0, 0, 0, 0, 0}, "cleared");
}

TEST(Time, CalendarHelpers)
{
    EXPECT_TRUE(isLeapYear(2000));
    EXPECT_TRUE(isLeapYear(2024));
    EXPECT_FALSE(isLeapYear(1900));
    EXPECT_FALSE(isLeapYear(2023));
    EXPECT_EQ(secondsOfYear(2024), 31622400);
    EXPECT_EQ(secondsOfYear(2023), 31536000);
    EXPECT_EQ(sumSecondsOfYears(2023, 2), 31622400LL + 31536000LL);  // 2024 and 2025
    EXPECT_EQ(sumSecondsOfYears(2023, 0), 0);
    // A count of zero or less gives 0.
    EXPECT_EQ(sumSecondsOfYears(2023, -3), 0);

    struct tm broken {};
    // tm_year counts from 1900, so 150 is 2050, 13 years past 2037. The function returns the 13
    // and lowers the caller's field to 137, which is 2037; earlier years stay as they are.
    broken.tm_year = 150;
    EXPECT_EQ(yearsAbove2037(broken), 13);
    EXPECT_EQ(broken.tm_year, 137);
    broken.tm_year = 100;
    EXPECT_EQ(yearsAbove2037(broken), 0);
    EXPECT_EQ(broken.tm_year, 100);
}

TEST(PerformanceTimer, CountsMilliseconds)
{
    PerformanceTimer timer;
    Sleep(20);
    // Only a lower limit can be checked, since the system may wake the thread later than asked.
    EXPECT_GE(timer.elapsedMs(), 20u);
    EXPECT_NE(timer.elapsedMs(), 0xEFFFFFFFu);
}
