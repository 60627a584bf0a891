#include "foundation/threads/ThreadKQ04.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "platform/TraceAddress.h"
#include "platform/Workers.h"

#include <cstdint>
#include <future>
#include <system_error>
#include <thread>

// ---------------------------------------------------------------------------------------------
// Locks

void createCriticalSection(LPCRITICAL_SECTION& holder)
{
    holder = new CRITICAL_SECTION;
    InitializeCriticalSection(holder);
}

void deleteCriticalSection(LPCRITICAL_SECTION lock)
{
    if (lock == nullptr)
        return;
    DeleteCriticalSection(lock);
    delete lock;
}

void enterCriticalSection(LPCRITICAL_SECTION lock)
{
    EnterCriticalSection(lock);
}

void leaveCriticalSection(LPCRITICAL_SECTION lock)
{
    LeaveCriticalSection(lock);
}

// ---------------------------------------------------------------------------------------------
// ThreadKQ04

ThreadKQ04Ifc::~ThreadKQ04Ifc() = default;

// Shared by a thread object and the thread it started; the thread holds its own reference until
// its routine has returned, so letting go of a running thread frees nothing it uses.
struct ThreadKQ04::Run {
    const ThreadKQ04* owner = nullptr;  // compared only, never followed
    std::thread thread;
    std::atomic<bool> ended{false};     // the routine reported its end (or returned)
    std::atomic<bool> returned{false};  // the routine has returned; joining is immediate
};

namespace {

thread_local ThreadKQ04::Run* currentRun = nullptr;
std::atomic<int> runningThreads{0};

} // namespace

ThreadKQ04::ThreadKQ04() : lock(nullptr), id(0), stopRequested(0)
{
    createCriticalSection(lock);
}

ThreadKQ04::~ThreadKQ04()
{
    endThread(1000);
    terminateThread();
    enterCriticalSection(lock);
    leaveCriticalSection(lock);
    deleteCriticalSection(lock);
}

void ThreadKQ04::releaseRun()
{
    if (run->thread.joinable()) {
        if (run->returned.load())
            run->thread.join();
        else
            run->thread.detach();  // still on its way out, or still running: it keeps its reference
    }
    run.reset();
}

void ThreadKQ04::reapEndedRun()
{
    if (run && run->ended.load())
        releaseRun();
}

bool ThreadKQ04::beginThread(ThreadKQ04Routine routine, void* parameter)
{
    CTX_SCOPE("ThreadKQ04::beginThread");
    platform::CriticalSectionLock guard(lock);
    reapEndedRun();
    if (run) {
        ctxError(ctx, "beginThread (): failed handle != NULL");
        return false;
    }
    stopRequested = 0;

    auto fresh = std::make_shared<Run>();
    fresh->owner = this;
    bool created = false;
    if (routine != nullptr) {
        std::promise<DWORD> started;
        std::future<DWORD> startedId = started.get_future();
        ++runningThreads;
        try {
            fresh->thread = std::thread([fresh, routine, parameter, started = std::move(started)]() mutable {
                const platform::RunningWorker counted;
                currentRun = fresh.get();
                started.set_value(GetCurrentThreadId());
                routine(parameter);
                currentRun = nullptr;
                fresh->ended = true;
                --runningThreads;
                fresh->returned = true;
            });
            created = true;
        } catch (const std::system_error&) {
            --runningThreads;
        }
        if (created) {
            id = startedId.get();
            run = fresh;
        }
    }
    if (!created)
        ctxError(ctx, "_beginthreadex (): failed");
    ctxPrintf(ctx, "Thread Created / Routine %x Param %x Handle %x",
              platform::traceAddress32(reinterpret_cast<const void*>(routine)), platform::traceAddress32(parameter),
              created ? platform::traceAddress32(run.get()) : 0u);
    return created;
}

bool ThreadKQ04::endThread(DWORD milliseconds)
{
    CTX_SCOPE("ThreadKQ04::endThread");
    {
        platform::CriticalSectionLock guard(lock);
        stopRequested = 1;
    }
    if (milliseconds == 0 || !isThread())
        return true;
    std::uint64_t waited = 0;
    do {
        {
            platform::CriticalSectionLock guard(lock);
            stopRequested = 1;
        }
        Sleep(10);  // never under the lock
        waited += 10;
        if (waited > milliseconds) {
            ctxError(ctx, "thread didn't terminate after %d milliseconds", static_cast<int>(milliseconds));
            return false;
        }
        ctxPrintf(ctx, "WAIT %d / %d", static_cast<int>(waited), static_cast<int>(milliseconds));
    } while (isThread());
    return true;
}

void ThreadKQ04::terminateThread()
{
    CTX_SCOPE("ThreadKQ04::terminateThread");
    platform::CriticalSectionLock guard(lock);
    stopRequested = 1;
    reapEndedRun();
    if (!run)
        return;
    // Still running: it is reported and let go, never killed. It keeps the run record alive
    // until its routine returns.
    ctxPrintf(ctx, "%s", ctxCallPath(ctx));
    ctxPrintf(ctx, "ExitCode %x", static_cast<unsigned int>(stillActive));
    releaseRun();
    ctxPrintf(ctx, "Closed");
}

bool ThreadKQ04::isThread()
{
    platform::CriticalSectionLock guard(lock);
    reapEndedRun();
    return run != nullptr;
}

void ThreadKQ04::threadEnded()
{
    platform::CriticalSectionLock guard(lock);
    // On a thread of this object, the caller's own record: it may be a thread that was let go,
    // and the thread begun after it is still running.
    if (currentRun != nullptr && currentRun->owner == this)
        currentRun->ended = true;
    else if (run)
        run->ended = true;
}

DWORD& ThreadKQ04::threadId(DWORD& out)
{
    out = id.load();
    return out;
}

void ThreadKQ04::stopAndWaitForReturn()
{
    std::shared_ptr<Run> held;
    {
        platform::CriticalSectionLock guard(lock);
        stopRequested = 1;
        held = run;
    }
    if (!held || held.get() == currentRun)
        return;
    while (!held->returned.load())
        Sleep(10);  // never under the lock: the routine may take it
    platform::CriticalSectionLock guard(lock);
    if (run == held)
        releaseRun();
}

void ThreadKQ04::currentThreadEnded()
{
    if (currentRun != nullptr)
        currentRun->ended = true;
}

int ThreadKQ04::runningThreadCount()
{
    return runningThreads.load();
}

// ---------------------------------------------------------------------------------------------
// WorkerThreadKQ04

WorkerThreadKQ04::~WorkerThreadKQ04()
{
    if (!thread.isThread())
        return;
    // The derived members are gone while run() may still use them.
    CTX_SCOPE("WorkerThreadKQ04::~WorkerThreadKQ04");
    ctxError(ctx, "worker destroyed while its run() is still running: the derived destructor must call stopAndWait");
    errorAbort();
}

bool WorkerThreadKQ04::start()
{
    return thread.beginThread(&WorkerThreadKQ04::threadRoutine, this);
}

unsigned WorkerThreadKQ04::threadRoutine(void* parameter)
{
    TraceContextGuard scope("\"t04w\"");
    static_cast<WorkerThreadKQ04*>(parameter)->run();
    // Marks the end through the thread's own record: the worker object is not touched again.
    ThreadKQ04::currentThreadEnded();
    return 0;
}
