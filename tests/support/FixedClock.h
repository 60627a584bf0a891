// Fixes the platform clock for the life of the object, then returns it to the real clock.
//
//     FixedClock clock(fromUtc(2008, 1, 1, 0, 0, 0));
//     ... Time::setNow() gives 2008-01-01 00:00:00 ...
//     clock.advance(std::chrono::seconds(90));
#pragma once

#include "platform/Clock.h"

#include <chrono>

class FixedClock {
public:
    using time_point = platform::Clock::time_point;

    explicit FixedClock(time_point now) : now_(now) { platform::Clock::setNowForTests(now_); }
    ~FixedClock() { platform::Clock::setNowForTests(std::nullopt); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void advance(std::chrono::seconds by)
    {
        now_ += by;
        platform::Clock::setNowForTests(now_);
    }
    time_point now() const { return now_; }

    // A UTC calendar time as a clock value.
    static time_point fromUtc(int year, unsigned month, unsigned day, int hour, int minute, int second)
    {
        const std::chrono::sys_days date = std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
        return time_point(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
               std::chrono::seconds(second);
    }

private:
    time_point now_;
};
