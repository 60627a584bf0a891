/*
 * Runs a routine on an AfxBeginThread thread and stops it by request only. The thread pointer is
 * set by beginThread and cleared when the routine calls threadEnded; isThread and the waiting loop
 * of endThread test it. Pointer, id and stop request are shared between threads and used under the
 * lock. The worker class passes itself as the parameter and reports the end after its run().
 */
#include "gui/AfxThreadKQ04.h"

#include "foundation/core/ContextCpp.h"

AfxThreadKQ04::AfxThreadKQ04()
{
    createCriticalSection(lock);
}

AfxThreadKQ04::~AfxThreadKQ04()
{
    endThread(1000);
    enterCriticalSection(lock);
    leaveCriticalSection(lock);
    deleteCriticalSection(lock);
}

bool AfxThreadKQ04::beginThread(AFX_THREADPROC routine, void* param)
{
    CTX_SCOPE("AfxThreadKQ04::beginThread");
    bool started = false;
    enterCriticalSection(lock);
    if (!thread) {
        stopRequested = false;
        // Created suspended while the lock is held, so pointer and id are stored before the
        // routine runs and its threadEnded cannot come too early.
        thread = AfxBeginThread(routine, param, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
        if (thread) {
            id = thread->m_nThreadID;
            if (thread->ResumeThread() == static_cast<DWORD>(-1))
                thread = nullptr;
        }
        started = thread != nullptr;
    }
    leaveCriticalSection(lock);
    ctxPrintf(ctx, "%s", started ? "true" : "false");
    return started;
}

bool AfxThreadKQ04::endThread(DWORD milliseconds)
{
    enterCriticalSection(lock);
    stopRequested = true;
    leaveCriticalSection(lock);
    if (milliseconds == 0 || !isThread())
        return true;
    DWORD waited = 0;
    // The sleep is outside the lock, which the routine needs for isStopRequested and threadEnded.
    // With 20 ms the loop sleeps at 0, 10 and 20, so up to 30 ms in all.
    while (waited <= milliseconds && isThread()) {
        enterCriticalSection(lock);
        stopRequested = true;
        leaveCriticalSection(lock);
        Sleep(10);
        waited += 10;
    }
    return true;
}

bool AfxThreadKQ04::isThread()
{
    enterCriticalSection(lock);
    bool held = thread != nullptr;
    leaveCriticalSection(lock);
    return held;
}

bool AfxThreadKQ04::isStopRequested()
{
    enterCriticalSection(lock);
    bool requested = stopRequested;
    leaveCriticalSection(lock);
    return requested;
}

void AfxThreadKQ04::threadEnded()
{
    enterCriticalSection(lock);
    thread = nullptr;
    leaveCriticalSection(lock);
}

DWORD& AfxThreadKQ04::threadId(DWORD& out)
{
    enterCriticalSection(lock);
    if (id == 0 && thread)
        id = thread->m_nThreadID;
    out = id;
    leaveCriticalSection(lock);
    return out;
}

bool WorkerAfxThreadKQ04::start()
{
    return thread.beginThread(&WorkerAfxThreadKQ04::routine, this);
}

bool WorkerAfxThreadKQ04::endThread(DWORD milliseconds)
{
    bool result = thread.endThread(milliseconds);
    thread.terminateThread();
    return result;
}

UINT WorkerAfxThreadKQ04::routine(LPVOID parameter)
{
    auto* worker = static_cast<WorkerAfxThreadKQ04*>(parameter);
    worker->run();
    // Must stay last: once the pointer is cleared, a caller waiting in endThread goes on and may
    // destroy the worker.
    worker->thread.threadEnded();
    return 0;
}
