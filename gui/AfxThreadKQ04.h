// Threads on the window layer's AfxBeginThread: AfxThreadKQ04 (a ThreadKQ04Ifc whose thread is
// created suspended and then resumed) and WorkerAfxThreadKQ04, a worker base that puts its work
// in run(). Stopping is cooperative: endThread asks and polls every 10 ms; nothing is killed.
#pragma once

#include "foundation/threads/ThreadKQ04.h"
#include "platform/gui/AfxApp.h"

class AfxThreadKQ04 : public ThreadKQ04Ifc {
public:
    AfxThreadKQ04();
    ~AfxThreadKQ04() override;  // endThread(1000)
    AfxThreadKQ04(const AfxThreadKQ04&) = delete;
    AfxThreadKQ04& operator=(const AfxThreadKQ04&) = delete;

    // Starts `routine(param)` when no thread is held; false otherwise or when it cannot start.
    bool beginThread(AFX_THREADPROC routine, void* param);
    // Asks the thread to stop and waits up to `milliseconds` (10 ms steps); always true.
    bool endThread(DWORD milliseconds) override;
    void terminateThread() override {}
    bool isThread() override;
    bool isStopRequested() override;
    // The routine's last step: the thread is forgotten (it deletes its own object).
    void threadEnded() override;
    DWORD& threadId(DWORD& id) override;

private:
    LPCRITICAL_SECTION lock = nullptr;
    CWinThread* thread = nullptr;
    DWORD id = 0;
    bool stopRequested = false;
};

class WorkerAfxThreadKQ04 {
public:
    WorkerAfxThreadKQ04() = default;
    virtual ~WorkerAfxThreadKQ04() = default;
    WorkerAfxThreadKQ04(const WorkerAfxThreadKQ04&) = delete;
    WorkerAfxThreadKQ04& operator=(const WorkerAfxThreadKQ04&) = delete;

    bool start();
    bool endThread(DWORD milliseconds);
    bool isThread() { return thread.isThread(); }
    bool isStopRequested() { return thread.isStopRequested(); }
    void threadEnded() { thread.threadEnded(); }

protected:
    virtual void run() = 0;

private:
    static UINT routine(LPVOID parameter);
    AfxThreadKQ04 thread;
};
