/*
 * Answers the system time unless a fixed time is set; one mutex guards that value, so it can be
 * changed while other threads read.
 */
#include "platform/Clock.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace {
std::mutex clockMutex;
std::optional<Clock::time_point> fixedNow;
} // namespace

Clock::time_point Clock::now()
{
    std::lock_guard<std::mutex> lock(clockMutex);
    return fixedNow ? *fixedNow : std::chrono::system_clock::now();
}

void Clock::setNowForTests(std::optional<time_point> fixed)
{
    std::lock_guard<std::mutex> lock(clockMutex);
    fixedNow = fixed;
}

} // namespace platform
