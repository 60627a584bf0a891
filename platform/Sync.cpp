/*
 * Maps Win32-style locking, ids, sleeping and tick counters onto the C++ library and Linux calls.
 * Ticks adds a switchable time source: two process-wide atomics hold the flag and the fixed count,
 * and while the flag is clear it falls through to GetTickCount64 and Sleep.
 */
#include "platform/Sync.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

// The mutex is built and destroyed with its struct, so these two have nothing to do.
void InitializeCriticalSection(LPCRITICAL_SECTION) {}
void DeleteCriticalSection(LPCRITICAL_SECTION) {}
void EnterCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.lock(); }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.unlock(); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }

DWORD GetCurrentThreadId()
{
    // One system call per thread; later calls read the cached id.
    thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::uint64_t GetTickCount64()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned differences stay right across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    using namespace std::chrono;
    if (!count)
        return FALSE;
    count->QuadPart = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency)
        return FALSE;
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

namespace {
std::atomic<bool> ticksFixed{false};
std::atomic<std::uint64_t> fixedTicks{0};
} // namespace

namespace platform {

std::uint64_t Ticks::nowMs()
{
    return ticksFixed.load() ? fixedTicks.load() : GetTickCount64();
}

void Ticks::sleep(DWORD milliseconds)
{
    if (!ticksFixed.load()) {
        Sleep(milliseconds);
        return;
    }
    fixedTicks.fetch_add(milliseconds);
    Sleep(1);
}

void Ticks::setNowForTests(std::optional<std::uint64_t> fixedMs)
{
    // The count is stored before the flag, so a thread that sees the flag newly set also finds the
    // new count.
    if (fixedMs)
        fixedTicks.store(*fixedMs);
    ticksFixed.store(fixedMs.has_value());
}

void Ticks::advanceForTests(std::uint64_t milliseconds)
{
    if (ticksFixed.load())
        fixedTicks.fetch_add(milliseconds);
}

} // namespace platform
