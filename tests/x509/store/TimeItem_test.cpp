// The time source of a status proof and the comparison of a time with a validity period,
// under a fixed clock.
#include "x509/store/TimeItem.h"

#include "support/FixedClock.h"

#include <gtest/gtest.h>

namespace {

// FixedClock stands in for the system time, so the expected texts are exact. The blocks share this
// clock and advance it as they go, so the expected seconds depend on their order.
TEST(TimeItem, KindsDecideBetweenTheClockAndTheGivenText)
{
    FixedClock clock(FixedClock::fromUtc(2026, 3, 15, 14, 30, 0));

    TimeItem now;
    EXPECT_EQ(now.kind, TimeItem::NOW);
    EXPECT_FALSE(now.isSignTime());
    EXPECT_EQ(now.getTimeText(), "20260315143000Z");
    // A NOW source reads the clock on each call and keeps its kind: one second later the same
    // object gives 14:30:01 instead of 14:30:00.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(now.getTimeText(), "20260315143001Z");
    EXPECT_EQ(now.kind, TimeItem::NOW);

    TimeItem given(false, "20080101000000Z");
    EXPECT_EQ(given.kind, TimeItem::GIVEN_TIME);
    EXPECT_FALSE(given.isSignTime());
    EXPECT_EQ(given.getTimeText(), "20080101000000Z");
    EXPECT_EQ(given.getTimeText(), "20080101000000Z");

    // Without a text the source is fixed at its first use.
    TimeItem fixedLater(false, "");
    // The clock read 14:30:01 when fixedLater was built and reads 14:30:02 now. The expected
    // 143002 shows that the first read sets the time, not the construction.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(fixedLater.getTimeText(), "20260315143002Z");
    // A source still following the clock would now give 143102. The unchanged 143002 shows that
    // the first read was kept.
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(fixedLater.getTimeText(), "20260315143002Z");
    EXPECT_EQ(fixedLater.kind, TimeItem::GIVEN_TIME);

    TimeItem signing(true, "20070707070707Z");
    EXPECT_EQ(signing.kind, TimeItem::SIGN_TIME);
    EXPECT_TRUE(signing.isSignTime());
    EXPECT_EQ(signing.getTimeText(), "20070707070707Z");

    TimeItem changed;
    changed.setFile("20010101000000Z");
    EXPECT_TRUE(changed.isSignTime());
    // The later setter wins: setName replaces both the text and the sign-time kind that setFile
    // left.
    changed.setName("20020202000000Z");
    EXPECT_FALSE(changed.isSignTime());
    EXPECT_EQ(changed.kind, TimeItem::GIVEN_TIME);
    EXPECT_EQ(changed.getTimeText(), "20020202000000Z");

    const TimeItem copy = signing;
    EXPECT_EQ(copy.kind, TimeItem::SIGN_TIME);
    EXPECT_EQ(copy.name, "20070707070707Z");
}

// The result is -1 before the period, 0 within it and 1 after it. Both limits belong to the
// period.
TEST(CertStatusProofCompareTimes, PositionRelativeToThePeriod)
{
    const std::string nb = "20080101000000Z";
    const std::string na = "20090101000000Z";
    struct Case {
        const char* time;
        int expected;
    };
    // Offsets are converted to UTC before comparing: 01:00:00+01 is 00:00:00Z, exactly the start,
    // while 00:59:59+01 is still 2007. 19:00:00-05 on 31 December is exactly the end, and one
    // second more is past it.
    const Case cases[] = {
        {"20080101000000Z", 0},   {"20090101000000Z", 0},   {"20080601000000Z", 0},
        {"20071231235959Z", -1},  {"20090101000001Z", 1},   {"080101000000Z", 0},
        {"20080101010000+01", 0}, {"20080101005959+01", -1}, {"20081231190000-05", 0},
        {"20081231190001-05", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(certStatusProofcompareTimes(c.time, nb, na), c.expected) << c.time;
}

// Each block keeps its own clock in a scope, so one fixed time is gone before the next is set.
TEST(CertStatusProofCompareTimes, EmptyTimeIsNow)
{
    const std::string nb = "20080101000000Z";
    const std::string na = "20090101000000Z";
    {
        FixedClock clock(FixedClock::fromUtc(2008, 6, 1, 0, 0, 0));
        EXPECT_EQ(certStatusProofcompareTimes("", nb, na), 0);
    }
    {
        FixedClock clock(FixedClock::fromUtc(2007, 12, 31, 23, 59, 59));
        EXPECT_EQ(certStatusProofcompareTimes("", nb, na), -1);
    }
    {
        FixedClock clock(FixedClock::fromUtc(2009, 1, 1, 0, 0, 1));
        EXPECT_EQ(certStatusProofcompareTimes("", nb, na), 1);
    }
}

TEST(CertStatusProofCompareTimes, UnreadableLimitsPutEveryTimeOutside)
{
    // The clock and the time lie inside the readable limit, so that reading an unreadable one
    // as "now" would give 0.
    FixedClock clock(FixedClock::fromUtc(2008, 6, 1, 0, 0, 0));
    const std::string nb = "20080101000000Z";
    const std::string na = "20090101000000Z";
    const std::string unreadable[] = {"", "2009", "200901010000", "2009010100000xZ", "20091301000000Z",
                                      "20090101000000+9", std::string("\x02\x01", 2)};
    for (const std::string& limit : unreadable) {
        for (const char* time : {"", "20080601000000Z"}) {
            EXPECT_EQ(certStatusProofcompareTimes(time, nb, limit), 1) << limit << " / " << time;
            EXPECT_EQ(certStatusProofcompareTimes(time, limit, na), -1) << limit << " / " << time;
            // With both limits unreadable the start decides, so the answer is -1 and not 1.
            EXPECT_EQ(certStatusProofcompareTimes(time, limit, limit), -1) << limit << " / " << time;
        }
    }
}

} // namespace
