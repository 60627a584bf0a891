// Critical sections, thread and process ids, sleeping and the tick counters, in the
// Win32 shape the program's code uses.
#pragma once

#include "platform/Win32Types.h"

#include <cstdint>
#include <mutex>
#include <optional>

// A critical section is a recursive mutex: its owner may enter it again.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);

// The kernel's thread id of the calling thread (never 0).
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

void Sleep(DWORD milliseconds);

// Milliseconds since an arbitrary start, from the steady clock.
DWORD GetTickCount();
std::uint64_t GetTickCount64();

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    std::int64_t QuadPart;
};
// The performance counter counts nanoseconds of the steady clock.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace platform {

// Holds a critical section for the lifetime of the guard.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(LPCRITICAL_SECTION cs) : cs_(cs) { EnterCriticalSection(cs_); }
    ~CriticalSectionLock() { LeaveCriticalSection(cs_); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    LPCRITICAL_SECTION cs_;
};

// The tick source of the program's own timing rules ("more than n ms since", the waits of its
// polling loops): milliseconds of the steady clock, or a count a test fixes. While the count is
// fixed, sleep moves it on by the time asked and yields for one real millisecond instead of
// waiting, so a loop bounded by a time limit runs through at once and a test steps the time
// where it wants. Like Clock::setNowForTests, a hook for tests only.
//
//     const std::uint64_t begin = Ticks::nowMs();
//     while (busy() && Ticks::nowMs() - begin < 10000)
//         Ticks::sleep(100);
class Ticks {
public:
    static std::uint64_t nowMs();
    static void sleep(DWORD milliseconds);
    // Fixes the count at the given value; std::nullopt returns to the steady clock.
    static void setNowForTests(std::optional<std::uint64_t> fixedMs);
    // Moves a fixed count on (nothing while the count is not fixed).
    static void advanceForTests(std::uint64_t milliseconds);
};

} // namespace platform
