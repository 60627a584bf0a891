// CardTestWorkerThread: the card worker. One thread at a time runs the card test (mode 1), one
// run of the background card work (mode 2) or one set-up of the readers (mode 3, the holder's
// "try again" of a held driver) through the card service; the main window's timer starts it,
// polls it and takes its result over.
//
//     worker.setMode(CardTestWorkerThread::MODE_CARD_WORK);
//     worker.start(service);                 // false while the last run still goes on
//     ...                                    // timer ticks:
//     if (worker.takeDone()) takeOver(); else if (worker.isRunning()) ...
//
// Mode, done flag and stopwatch are kept under a lock of their own, held only for these short
// reads and writes, never across a card-service call. The stopwatch reads the tick source
// (platform::Ticks), so tests can fix it.
//
// Threads are never killed. endThread only waits; a run that does not end stays running, and a
// new run never starts beside it. When the GUI gives up on such a run (giveUp), it is left as
// it is to finish on its own: nothing asks about it any more, and it is taken over like any
// other once it has returned. What a run uses (this object's state and the card service)
// lives until it returns: the state is shared with the thread, and the owner of the card
// service hands it over with abandon() when it goes while a run still goes on; the thread frees
// it once its run has returned. Destroying the worker waits for nothing.
#pragma once

#include "foundation/threads/ThreadKQ04.h"
#include "platform/Win32Types.h"

#include <memory>

class CardTestLogicAccessIfc;

class CardTestWorkerThread {
public:
    static constexpr int MODE_NONE = 0;
    static constexpr int MODE_CARD_TEST = 1;
    static constexpr int MODE_CARD_WORK = 2;
    static constexpr int MODE_SET_UP_READERS = 3;

    // Mode 0, not done, stopwatch started.
    CardTestWorkerThread();
    // Lets a run that still goes on finish on its own (see above).
    ~CardTestWorkerThread();
    CardTestWorkerThread(const CardTestWorkerThread&) = delete;
    CardTestWorkerThread& operator=(const CardTestWorkerThread&) = delete;

    // Starts a run over the service in a new thread. False while a run still goes on (or when no
    // thread can be made).
    bool start(CardTestLogicAccessIfc* service);
    // From start until the run has returned.
    bool isRunning();
    // The done flag, cleared.
    bool takeDone();
    // Sets the mode of the next run and restarts the stopwatch.
    void setMode(int mode);
    int getMode();
    void restartTimer();
    unsigned getElapsedMs();
    // Waits up to the given time (on the tick source) for the run to return; true when none
    // goes on any more. Never kills it.
    bool endThread(DWORD milliseconds);
    // Hands over the card service of a run that still goes on: freed by the thread when its run
    // has returned, at once when none goes on.
    void abandon(std::unique_ptr<CardTestLogicAccessIfc> service);
    // Marks the run that goes on as given up; nothing when none goes on.
    void giveUp();
    // True from giveUp until that run has returned.
    bool isGivenUp();

    // The thread body: takes the mode, runs the card test, the card work or the readers' set-up,
    // sets the done flag.
    struct State;
    static void run(State& state);

private:
    static unsigned threadRoutine(void* parameter);

    std::shared_ptr<State> state;
    ThreadKQ04 thread;
};
