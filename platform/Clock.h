// The system clock, settable by tests. Code that depends on "now" asks this clock.
#pragma once

#include <chrono>
#include <optional>

namespace platform {

class Clock {
public:
    using time_point = std::chrono::system_clock::time_point;

    // The current time, or the time a test has fixed.
    static time_point now();
    // Fixes "now" for tests; std::nullopt returns to the real clock.
    static void setNowForTests(std::optional<time_point> fixed);
};

} // namespace platform
