// The worker threads that are running now. Threads are never killed: a worker that does not end
// is let go and ends on its own, and what it uses must outlive it. Every worker thread of the
// program counts itself here from its start until its routine has returned (ThreadKQ04's
// threads and the window layer's CWinThread), so that the program's exit can tell whether one
// still runs and then leave without tearing down what that one may use (app/MfcGuiApp.h).
//
//     const platform::RunningWorker counted;     // first thing of the thread's body
//     ...
//     if (platform::runningWorkers() > 0) ...    // at exit
#pragma once

namespace platform {

// Counts the thread for as long as it lives (its whole body), and has the exit guard watch it
// meanwhile (platform/ExitGuard.h: an exit() called on it runs the guard first).
class RunningWorker {
public:
    RunningWorker();
    ~RunningWorker();
    RunningWorker(const RunningWorker&) = delete;
    RunningWorker& operator=(const RunningWorker&) = delete;
};

// How many worker threads run now.
int runningWorkers();

} // namespace platform
