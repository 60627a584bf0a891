// Locks and worker threads.
//
// Locks: every lock of the program is a CRITICAL_SECTION (recursive) created on the heap by its
// owner's constructor, held through a pointer and deleted by the owner's destructor after the
// owner has taken and released it once:
//
//     createCriticalSection(lock);            // constructor
//     enterCriticalSection(lock); ... leaveCriticalSection(lock);
//     enterCriticalSection(lock); leaveCriticalSection(lock); deleteCriticalSection(lock);
//
// Threads: ThreadKQ04 runs a routine in a new thread. Stopping is cooperative: endThread sets
// the stop request and polls every 10 ms until the routine has reported its end; the routine
// polls isStopRequested and returns early. Threads are never killed: terminateThread (and the
// destructor, after waiting 1000 ms) reports a thread that is still running and leaves it to
// finish on its own. What the thread object keeps for the running thread (its end flags and
// the system thread) is shared with the thread and lives until the thread has returned. The
// routine's own data, such as its parameter, must equally stay alive until the routine
// returns: a class that owns a thread stops it in its own destructor, before its members go
// (WorkerThreadKQ04::stopAndWait).
#pragma once

#include "platform/Sync.h"
#include "platform/Win32Types.h"

#include <atomic>
#include <memory>

// The lock wrappers.
void createCriticalSection(LPCRITICAL_SECTION& holder);
// Deletes the lock (a null pointer is ignored).
void deleteCriticalSection(LPCRITICAL_SECTION lock);
void enterCriticalSection(LPCRITICAL_SECTION lock);
void leaveCriticalSection(LPCRITICAL_SECTION lock);

// A thread object: begin, polite stop by request and polling, state queries.
class ThreadKQ04Ifc {
public:
    virtual ~ThreadKQ04Ifc();
    // Asks the thread to stop and waits up to the given time; true when it ended (or no wait
    // was asked for), false on timeout.
    virtual bool endThread(DWORD milliseconds) = 0;
    // Lets go of a thread that is still held (see ThreadKQ04::terminateThread).
    virtual void terminateThread() = 0;
    // True while a thread is held: from a successful begin until the routine reports its end.
    virtual bool isThread() = 0;
    // The stop request; the thread's work polls it.
    virtual bool isStopRequested() = 0;
    // Called by the routine as its last step: the thread counts as ended from now on.
    virtual void threadEnded() = 0;
    // Stores the id of the thread last started in `id` and returns it.
    virtual DWORD& threadId(DWORD& id) = 0;
};

// The routine's form: one pointer argument, unsigned result.
using ThreadKQ04Routine = unsigned (*)(void* parameter);

class ThreadKQ04 : public ThreadKQ04Ifc {
public:
    // Exit code reported for a thread that is still running.
    static constexpr DWORD stillActive = 0x103;

    ThreadKQ04();
    // endThread(1000), then terminateThread: a thread that did not end is reported and left
    // running, never killed.
    ~ThreadKQ04() override;
    ThreadKQ04(const ThreadKQ04&) = delete;
    ThreadKQ04& operator=(const ThreadKQ04&) = delete;

    // Starts a thread running routine(parameter); the thread's id is known when it returns.
    // False, with the error in the caller's error chain, while a thread is still held
    // ("beginThread (): failed handle != NULL") or when no thread can be created
    // ("_beginthreadex (): failed"). Clears the stop request.
    bool beginThread(ThreadKQ04Routine routine, void* parameter);

    // Sets the stop request. With 0 ms, or no thread held, true at once. Otherwise polls every
    // 10 ms; after more than `milliseconds` it records "thread didn't terminate after %d
    // milliseconds" and returns false, leaving the thread running.
    bool endThread(DWORD milliseconds) override;
    // Sets the stop request; a thread that has ended is joined, one still running is reported
    // (call path, "ExitCode %x" with stillActive) and let go, never killed. Afterwards no
    // thread is held.
    void terminateThread() override;
    bool isThread() override;
    bool isStopRequested() override { return stopRequested.load() != 0; }
    // The routine reports its end. On the thread this object started, it marks that thread's
    // own record and never needs the object again afterwards. The end is also marked
    // automatically when the routine returns.
    void threadEnded() override;
    DWORD& threadId(DWORD& id) override;

    // Sets the stop request and waits, without a time limit, until the routine of the thread
    // held has returned (polling every 10 ms, never under the lock). Nothing to wait for
    // without a thread, or on the held thread itself.
    void stopAndWaitForReturn();

    // For a routine: marks the calling thread as ended when a ThreadKQ04 started it, without
    // touching the thread object. Does nothing on any other thread.
    static void currentThreadEnded();
    // Number of threads started by thread objects whose routine has not returned yet.
    static int runningThreadCount();

    struct Run;  // what the object and its running thread share

private:
    // Under the lock: drops the run record once its thread has ended (joined when it has
    // returned, else let go).
    void reapEndedRun();
    void releaseRun();

    LPCRITICAL_SECTION lock;
    std::shared_ptr<Run> run;  // the "handle": null when no thread is held
    std::atomic<DWORD> id;
    std::atomic<BYTE> stopRequested;
};

// A base for classes that put their work in run() and run it in a thread of their own.
// run() uses the derived object's members, so it must have returned before the first of
// them is destroyed: every derived destructor calls stopAndWait() first.
//
//     CardWorker::~CardWorker() { stopAndWait(); }
//
// The base destructor checks it: destroying a worker whose run() has not returned is a fatal
// stop (error report, abort), never a free under a running thread.
class WorkerThreadKQ04 {
public:
    WorkerThreadKQ04() = default;
    virtual ~WorkerThreadKQ04();
    WorkerThreadKQ04(const WorkerThreadKQ04&) = delete;
    WorkerThreadKQ04& operator=(const WorkerThreadKQ04&) = delete;

    // Starts run() in a new thread.
    bool start();
    // Asks run() to stop and waits until it has returned, however long that takes (threads
    // are never killed). Not to be called from run() itself.
    void stopAndWait() { thread.stopAndWaitForReturn(); }
    bool endThread(DWORD milliseconds) { return thread.endThread(milliseconds); }
    bool isThread() { return thread.isThread(); }
    bool isStopRequested() { return thread.isStopRequested(); }
    ThreadKQ04& getThread() { return thread; }

    // The work, run in the worker's thread.
    virtual void run() = 0;

private:
    static unsigned threadRoutine(void* parameter);

    ThreadKQ04 thread;
};
