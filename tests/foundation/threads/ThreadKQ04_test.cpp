/*
 * Tests how threads are started, stopped and let go through ThreadKQ04, through the
 * WorkerThreadKQ04 base class with its run() method, and also the critical section wrappers. Most
 * routines get a Work object, by which the test holds the thread at a gate and sees how far it has
 * come. Stopping is cooperative: endThread raises a request and waits up to the given time, and a
 * thread that is too slow runs on. The count of running threads is shared by the process, so the
 * fixture waits for it to drop to 0 after each test.
 */
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/threads/ThreadKQ04.h"

#include "support/EnvOverride.h"
#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so a result of 1000 means that at least 1000 ms have passed.
long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// What a test routine works on; it outlives every thread that uses it.
struct Work {
    // Read by waitingRoutine only when honourStop is set, and by reportingRoutine at its end; the
    // thread object must still exist then.
    ThreadKQ04* thread = nullptr;
    std::atomic<bool> gate{false};         // the routine waits for it (ignoring stop requests)
    std::atomic<bool> honourStop{false};   // also leave the wait on a stop request
    std::atomic<int> sleepMs{0};           // or: just sleep this long
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<DWORD> seenId{0};
};

// Stores the id before started, so a test that has seen started may read seenId. A sleepMs above 0
// selects the timed path, where neither the gate nor a stop request is looked at.
unsigned waitingRoutine(void* parameter)
{
    auto* work = static_cast<Work*>(parameter);
    work->seenId = GetCurrentThreadId();
    work->started = true;
    if (work->sleepMs > 0) {
        Sleep(static_cast<DWORD>(work->sleepMs.load()));
    } else {
        // The order of the && matters: without honourStop the thread pointer is not touched, so
        // the loop can go on after the thread object has been deleted, as the destructor test
        // does.
        while (!work->gate && !(work->honourStop && work->thread->isStopRequested()))
            Sleep(1);
    }
    work->finished = true;
    return 0;
}

// Waits (bounded) until every thread started by a thread object has returned.
void waitForAllThreads()
{
    const auto start = Clock::now();
    while (ThreadKQ04::runningThreadCount() != 0 && millisecondsSince(start) < 20000)
        Sleep(5);
    ASSERT_EQ(ThreadKQ04::runningThreadCount(), 0);
}

class ThreadKQ04Test : public ::testing::Test {
protected:
    // Locals of the test body, such as its Work, are already destroyed when this runs, so a test
    // must let its threads finish before it returns. This wait keeps stragglers out of the next
    // test's count.
    void TearDown() override { waitForAllThreads(); }
};

TEST_F(ThreadKQ04Test, EndThreadWithZeroOnlyRequestsTheStop)
{
    ThreadKQ04 thread;
    Work work;
    work.thread = &thread;
    ASSERT_TRUE(thread.beginThread(&waitingRoutine, &work));
    EXPECT_TRUE(thread.isThread());
    EXPECT_FALSE(thread.isStopRequested());

    // With 0 the result true says only that the request was made; with a positive time it means
    // that the thread has ended.
    EXPECT_TRUE(thread.endThread(0));
    EXPECT_TRUE(thread.isStopRequested());
    EXPECT_TRUE(thread.isThread());  // returned without waiting: the routine ignores the request

    work.gate = true;
    EXPECT_TRUE(thread.endThread(5000));
    EXPECT_FALSE(thread.isThread());
    EXPECT_TRUE(work.finished);
}

TEST_F(ThreadKQ04Test, AThreadThatEndsInTimeIsWaitedFor)
{
    ThreadKQ04 thread;
    Work work;
    work.thread = &thread;
    // The routine ignores the request and ends by itself after about 35 ms, well within the 1000
    // ms given to endThread.
    work.sleepMs = 35;
    ASSERT_TRUE(thread.beginThread(&waitingRoutine, &work));
    DWORD id = 0;
    EXPECT_EQ(thread.threadId(id), id);
    // seenId is written by the new thread, so it can't be compared before started is set.
    while (!work.started)
        Sleep(1);
    EXPECT_EQ(id, work.seenId.load());
    EXPECT_NE(id, GetCurrentThreadId());

    CTX_SCOPE("Test::endsInTime");
    EXPECT_TRUE(thread.endThread(1000));
    EXPECT_TRUE(work.finished);
    EXPECT_FALSE(thread.isThread());
    EXPECT_TRUE(ctxNoErrorPending(ctx));
}

TEST_F(ThreadKQ04Test, AStubbornThreadTimesOutAndKeepsRunning)
{
    ThreadKQ04 thread;
    Work work;
    work.thread = &thread;
    ASSERT_TRUE(thread.beginThread(&waitingRoutine, &work));

    CTX_SCOPE("Test::stubborn");
    const auto start = Clock::now();
    EXPECT_FALSE(thread.endThread(1000));
    const long long waited = millisecondsSince(start);
    // The lower bound shows that the full time was waited; the upper one is wide, to leave room
    // for a slow machine.
    EXPECT_GE(waited, 1000);
    EXPECT_LT(waited, 30000);
    EXPECT_EQ(errorText(ctx), "thread didn't terminate after 1000 milliseconds");

    // Not killed: it is still held, and finishes its work when let through.
    EXPECT_TRUE(thread.isThread());
    EXPECT_FALSE(work.finished);
    work.gate = true;
    EXPECT_TRUE(thread.endThread(5000));
    EXPECT_TRUE(work.finished);
}

TEST_F(ThreadKQ04Test, SecondBeginWhileRunningIsRefused)
{
    ThreadKQ04 thread;
    Work first;
    first.thread = &thread;
    Work second;
    second.thread = &thread;
    second.sleepMs = 1;
    ASSERT_TRUE(thread.beginThread(&waitingRoutine, &first));

    CTX_SCOPE("Test::secondBegin");
    EXPECT_FALSE(thread.beginThread(&waitingRoutine, &second));
    EXPECT_EQ(errorText(ctx), "beginThread (): failed handle != NULL");
    EXPECT_FALSE(second.started);

    // The request raised here outlasts the thread; the next successful beginThread clears it, as
    // the checks on both sides of that call show.
    thread.endThread(0);
    first.gate = true;
    EXPECT_TRUE(thread.endThread(5000));
    EXPECT_TRUE(thread.isStopRequested());
    ASSERT_TRUE(thread.beginThread(&waitingRoutine, &second));
    EXPECT_FALSE(thread.isStopRequested());
    EXPECT_TRUE(thread.endThread(5000));
    EXPECT_TRUE(second.finished);
}

TEST_F(ThreadKQ04Test, ARoutineThatCannotStartIsReported)
{
    ThreadKQ04 thread;
    CTX_SCOPE("Test::noRoutine");
    EXPECT_FALSE(thread.beginThread(nullptr, nullptr));
    EXPECT_EQ(errorText(ctx), "_beginthreadex (): failed");
    EXPECT_FALSE(thread.isThread());
}

TEST_F(ThreadKQ04Test, RoutineThatPollsTheRequestEndsOnEndThread)
{
    ThreadKQ04 thread;
    Work work;
    work.thread = &thread;
    // The gate stays shut in this test, so the stop request is the only way out of the wait.
    work.honourStop = true;
    ASSERT_TRUE(thread.beginThread(&waitingRoutine, &work));
    EXPECT_TRUE(thread.endThread(5000));
    EXPECT_TRUE(work.finished);
}

// Calls threadEnded from inside the thread, after the wait, so the call arrives when the test
// opens the gate.
unsigned reportingRoutine(void* parameter)
{
    waitingRoutine(parameter);
    static_cast<Work*>(parameter)->thread->threadEnded();
    return 0;
}

// A thread that was let go and reports its end later must not end the thread begun after it.
TEST_F(ThreadKQ04Test, ALetGoThreadReportingItsEndLeavesTheNextThreadHeld)
{
    ThreadKQ04 thread;
    Work old;
    old.thread = &thread;
    ASSERT_TRUE(thread.beginThread(&reportingRoutine, &old));
    thread.terminateThread();  // let go, still running
    EXPECT_FALSE(thread.isThread());

    Work next;
    next.thread = &thread;
    ASSERT_TRUE(thread.beginThread(&waitingRoutine, &next));
    old.gate = true;
    // Two threads are counted here, the one let go and next. A count of 1 means that the old
    // routine has returned, and so has already called threadEnded.
    while (ThreadKQ04::runningThreadCount() != 1)
        Sleep(1);
    EXPECT_TRUE(old.finished);
    EXPECT_TRUE(thread.isThread());
    EXPECT_FALSE(next.finished);

    next.gate = true;
    EXPECT_TRUE(thread.endThread(5000));
    EXPECT_TRUE(next.finished);
}

// The destructor waits 1000 ms, reports the thread with its call path and exit code, and lets it
// run on; the thread later finishes without touching freed state.
TEST_F(ThreadKQ04Test, DestructorReportsAStubbornThreadAndLeavesItAlive)
{
    ScratchDir dir;
    // Must be in place before the delete, because the report is written while the destructor runs.
    auto trace = std::make_unique<TraceCapture>(dir / "trace.wri",
                                                "nohdr ThreadKQ04::endThread ThreadKQ04::terminateThread");
    Work work;
    auto* thread = new ThreadKQ04;
    work.thread = thread;
    ASSERT_TRUE(thread->beginThread(&waitingRoutine, &work));
    const auto start = Clock::now();
    delete thread;
    work.thread = nullptr;
    EXPECT_GE(millisecondsSince(start), 1000);

    EXPECT_FALSE(work.finished);
    EXPECT_EQ(ThreadKQ04::runningThreadCount(), 1);
    work.gate = true;
    waitForAllThreads();
    EXPECT_TRUE(work.finished);

    const std::vector<std::string> lines = trace->lines();
    trace.reset();
    // In this order (the error function may add lines of its own in between).
    const std::vector<std::string> expected = {"thread didn't terminate after 1000 milliseconds",
                                               "ThreadKQ04::terminateThread/", "ExitCode 103", "Closed"};
    // Matches prefixes in order: rfind(text, 0) == 0 holds only if the line starts with text.
    // Other lines are skipped, so when A and B are wanted, the lines A, x, B take next to 1, 1, 2.
    // A missing line leaves next below expected.size().
    std::size_t next = 0;
    for (const std::string& line : lines)
        if (next < expected.size() && line.rfind(expected[next], 0) == 0)
            ++next;
    EXPECT_EQ(next, expected.size()) << "missing: " << (next < expected.size() ? expected[next] : "");
}

class CountingWorker : public WorkerThreadKQ04 {
public:
    // The wait has to be in this destructor: once it is done, rounds and ranOn are destroyed, and
    // run() uses both.
    ~CountingWorker() override { endThread(5000); }
    void run() override
    {
        while (!isStopRequested() && rounds < 1000000) {
            ++rounds;
            Sleep(1);
        }
        ranOn = GetCurrentThreadId();
    }
    std::atomic<int> rounds{0};
    std::atomic<DWORD> ranOn{0};
};

TEST_F(ThreadKQ04Test, WorkerRunsInItsOwnThreadUntilAskedToStop)
{
    CountingWorker worker;
    ASSERT_TRUE(worker.start());
    EXPECT_FALSE(worker.start());
    while (worker.rounds < 3)
        Sleep(1);
    EXPECT_TRUE(worker.isThread());
    EXPECT_TRUE(worker.endThread(5000));
    EXPECT_FALSE(worker.isThread());
    DWORD id = 0;
    // The id can still be read after the thread has ended. ranOn is stored as run() leaves, so
    // this comparison must come after endThread.
    EXPECT_EQ(worker.getThread().threadId(id), worker.ranOn.load());
    EXPECT_NE(id, GetCurrentThreadId());
}

// A worker whose run() keeps using its own members after the stop request, for a while: its
// destructor must wait for all of it. Under AddressSanitizer a free under the running thread
// would be reported.
class SlowToStopWorker : public WorkerThreadKQ04 {
public:
    explicit SlowToStopWorker(std::atomic<bool>& finished) : finished(finished) {}
    ~SlowToStopWorker() override { stopAndWait(); }
    void run() override
    {
        running = true;
        // Without a pause, history keeps growing and reallocating, so its memory is in heavy use
        // when the destructor starts.
        while (!isStopRequested())
            history.push_back(static_cast<int>(history.size()));
        for (int i = 0; i < 30; ++i) { // 30 ms of work after the request
            history.push_back(i);
            Sleep(1);
        }
        finished = true;
    }
    std::atomic<bool> running{false};
    std::vector<int> history;
    // Refers to a flag of the test, which can still be read after the worker is gone.
    std::atomic<bool>& finished;
};

TEST_F(ThreadKQ04Test, DestroyingARunningWorkerWaitsForItsRun)
{
    std::atomic<bool> finished{false};
    auto* worker = new SlowToStopWorker(finished);
    ASSERT_TRUE(worker->start());
    const auto start = Clock::now();
    while (!worker->running && millisecondsSince(start) < 10000)
        Sleep(1);
    // If run() had not begun, the delete would have nothing to wait for and the test would show
    // nothing.
    ASSERT_TRUE(worker->running);
    delete worker;
    EXPECT_TRUE(finished);
    EXPECT_EQ(ThreadKQ04::runningThreadCount(), 0);
}

// A derived class without stopAndWait: its members are gone before the base destructor runs.
class ForgetfulWorker : public WorkerThreadKQ04 {
public:
    void run() override
    {
        started = true;
        // Does not look at the stop request, and the death test leaves the gate shut, so run() is
        // still going when the worker is deleted.
        while (!gate)
            Sleep(1);
    }
    std::atomic<bool> started{false};
    std::atomic<bool> gate{false};
};

TEST(WorkerThreadKQ04DeathTest, DestroyingAWorkerWhoseRunGoesOnIsFatal)
{
    ScratchDir reports;
    // The block runs in a child process, so its environment change does not reach this one. The
    // empty pattern accepts any error output; the message itself is looked for in the report file
    // that the child leaves in the scratch directory.
    EXPECT_DEATH(
        {
            EnvOverride data("XDG_DATA_HOME", reports.path());
            auto* worker = new ForgetfulWorker;
            worker->start();
            for (int ms = 0; ms < 10000 && !worker->started; ++ms) // run() under way, as in the program
                Sleep(1);
            delete worker;
        },
        "");
    EXPECT_NE(errorReportFiles(reports.path()).find("the derived destructor must call stopAndWait"),
              std::string::npos);
}

TEST(CriticalSection, WrappersCreateARecursiveLock)
{
    LPCRITICAL_SECTION lock = nullptr;
    createCriticalSection(lock);
    ASSERT_NE(lock, nullptr);
    enterCriticalSection(lock);
    enterCriticalSection(lock);  // recursive
    leaveCriticalSection(lock);
    leaveCriticalSection(lock);
    enterCriticalSection(lock);
    leaveCriticalSection(lock);
    deleteCriticalSection(lock);
    // A null lock must be accepted.
    deleteCriticalSection(nullptr);
}

} // namespace
