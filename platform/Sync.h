// Critical sections, thread and process ids, sleeping and the tick counters, in the
// Win32 shape the program's code uses.
#pragma once

#include "platform/Win32Types.h"

#include <mutex>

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

} // namespace platform
