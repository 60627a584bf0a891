/*
 * Exercises the recursive lock, thread ids, the performance counter and the tick count. The lock
 * and counter tests rely on short real sleeps, while the tick test pins the count so that sleeping
 * merely moves it. The pin is held outside the test, so it is cleared before the test ends.
 */
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(CriticalSection, OwnerMayEnterAgainAndOthersWait)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs); // recursive: must not deadlock

    std::atomic<bool> otherEntered{false};
    std::thread other([&] {
        EXPECT_FALSE(TryEnterCriticalSection(&cs));
        EnterCriticalSection(&cs);
        otherEntered = true;
        LeaveCriticalSection(&cs);
    });
    Sleep(20);
    EXPECT_FALSE(otherEntered);
    // Two enters need two leaves: this one drops the hold from two to one, so the other thread
    // stays blocked.
    LeaveCriticalSection(&cs);
    Sleep(20);
    EXPECT_FALSE(otherEntered); // still held once
    LeaveCriticalSection(&cs);
    other.join();
    EXPECT_TRUE(otherEntered);
    DeleteCriticalSection(&cs);
}

TEST(ThreadIds, DifferPerThreadAndStayStable)
{
    const DWORD mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(mine, GetCurrentThreadId());
    DWORD theirs = 0;
    // Joining first makes the write to theirs visible before it is compared.
    std::thread([&] { theirs = GetCurrentThreadId(); }).join();
    EXPECT_NE(theirs, mine);
    EXPECT_NE(GetCurrentProcessId(), 0u);
}

TEST(PerformanceCounter, AdvancesAtItsFrequency)
{
    LARGE_INTEGER freq, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&freq));
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    Sleep(5);
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // Multiplying before dividing keeps the milliseconds: at 10 MHz, 50000 ticks * 1000 / 10000000
    // gives 5. The bound of 4 allows for truncation.
    EXPECT_GE((b.QuadPart - a.QuadPart) * 1000 / freq.QuadPart, 4);
}

TEST(Ticks, AFixedCountMovesOnlyByItsSleepsAndAdvances)
{
    platform::Ticks::setNowForTests(5000);
    EXPECT_EQ(platform::Ticks::nowMs(), 5000u);
    const auto before = std::chrono::steady_clock::now();
    platform::Ticks::sleep(10000);  // no real 10 s
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(platform::Ticks::nowMs(), 15000u);
    platform::Ticks::advanceForTests(250);
    EXPECT_EQ(platform::Ticks::nowMs(), 15250u);
    platform::Ticks::setNowForTests(std::nullopt);
    const std::uint64_t real = platform::Ticks::nowMs();
    EXPECT_GE(real + 1, GetTickCount64() - 1000);
    platform::Ticks::advanceForTests(1000000);  // no effect on the real count
    EXPECT_LT(platform::Ticks::nowMs(), real + 1000000);
}
