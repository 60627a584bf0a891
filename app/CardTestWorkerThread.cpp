/*
 * Runs one card-service call at a time on a separate thread and lets its owner poll the outcome.
 * What both sides touch sits in one State block, referenced by the worker object and by the
 * running thread, so either may go first. setMode has to come before start, because run copies
 * mode and service once at its beginning. The lock covers flag changes and copies, while the
 * service call itself runs unlocked, so polling does not wait for a card.
 */
#include "app/CardTestWorkerThread.h"

#include "cardservice/CardTestLogicAccessIfc.h"
#include "foundation/core/ContextCpp.h"
#include "platform/Sync.h"

#include <mutex>

struct CardTestWorkerThread::State {
    std::mutex lock;
    int mode = MODE_NONE;
    bool done = false;
    std::uint64_t stopwatchStart = platform::Ticks::nowMs();
    CardTestLogicAccessIfc* service = nullptr;
    // From start until the routine has let go of the service.
    bool inRun = false;
    // The GUI has given up on the run that goes on.
    bool givenUp = false;
    // A service handed over while the run goes on; freed by the thread.
    std::unique_ptr<CardTestLogicAccessIfc> abandoned;
};

CardTestWorkerThread::CardTestWorkerThread() : state(std::make_shared<State>()) {}

CardTestWorkerThread::~CardTestWorkerThread()
{
    if (thread.isThread()) {
        CTX_SCOPE("CardTestWorkerThread::~CardTestWorkerThread");
        ctxPrintf(ctx, "card worker still running: left to finish on its own");
        thread.terminateThread();  // lets go, never kills
    }
}

bool CardTestWorkerThread::start(CardTestLogicAccessIfc* service)
{
    CTX_SCOPE("CardTestWorkerThread::start");
    if (thread.isThread())
        return false;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->inRun)
            return false;
        // Set before the thread exists, so that an abandon or giveUp right after start already
        // finds the run.
        state->inRun = true;
        state->givenUp = false;
        state->service = service;
    }
    // The thread function takes a plain pointer, so the shared_ptr travels in a heap copy.
    // threadRoutine deletes that copy once the thread has begun; if it could not begin, the copy
    // still belongs to this function.
    auto* parameter = new std::shared_ptr<State>(state);
    if (!thread.beginThread(&CardTestWorkerThread::threadRoutine, parameter)) {
        delete parameter;
        std::lock_guard<std::mutex> guard(state->lock);
        // Without this, every later start would be refused for a run that never began.
        state->inRun = false;
        return false;
    }
    return true;
}

unsigned CardTestWorkerThread::threadRoutine(void* parameter)
{
    auto* held = static_cast<std::shared_ptr<State>*>(parameter);
    // From here this local reference keeps the state alive, even when the worker object is
    // destroyed during the run.
    std::shared_ptr<State> shared = *held;
    delete held;
    run(*shared);
    // Declared outside the locked block, so the service's destructor runs with the lock free.
    std::unique_ptr<CardTestLogicAccessIfc> abandoned;
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        // Picking up the service and clearing inRun share one lock. abandon therefore either sees
        // the run and leaves its service to be collected here, or sees none and frees it itself.
        abandoned = std::move(shared->abandoned);
        shared->service = nullptr;
        shared->inRun = false;
        shared->givenUp = false;
    }
    return 0;  // the abandoned service goes here, after its run
}

void CardTestWorkerThread::run(State& state)
{
    int mode = MODE_NONE;
    CardTestLogicAccessIfc* service = nullptr;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // A setMode during the run changes only what the next run does.
        mode = state.mode;
        service = state.service;
        state.done = false;
        state.stopwatchStart = platform::Ticks::nowMs();
    }
    // A null service or MODE_NONE calls nothing, yet the run still reports done below.
    if (service != nullptr) {
        if (mode == MODE_CARD_TEST)
            service->runCardTest();
        else if (mode == MODE_CARD_WORK)
            service->runCardWork();
        else if (mode == MODE_SET_UP_READERS)
            service->setUpReaders();
    }
    std::lock_guard<std::mutex> guard(state.lock);
    // Set before the thread ends, so takeDone can return true while start still refuses a new run.
    state.done = true;
}

bool CardTestWorkerThread::isRunning()
{
    return thread.isThread();
}

bool CardTestWorkerThread::takeDone()
{
    std::lock_guard<std::mutex> guard(state->lock);
    const bool done = state->done;
    // Read and cleared under one lock, so each finish is reported once: the first call gives true,
    // the next false.
    state->done = false;
    return done;
}

void CardTestWorkerThread::setMode(int mode)
{
    std::lock_guard<std::mutex> guard(state->lock);
    state->mode = mode;
    state->stopwatchStart = platform::Ticks::nowMs();
}

int CardTestWorkerThread::getMode()
{
    std::lock_guard<std::mutex> guard(state->lock);
    return state->mode;
}

void CardTestWorkerThread::restartTimer()
{
    std::lock_guard<std::mutex> guard(state->lock);
    state->stopwatchStart = platform::Ticks::nowMs();
}

unsigned CardTestWorkerThread::getElapsedMs()
{
    std::lock_guard<std::mutex> guard(state->lock);
    return static_cast<unsigned>(platform::Ticks::nowMs() - state->stopwatchStart);
}

bool CardTestWorkerThread::endThread(DWORD milliseconds)
{
    const std::uint64_t begin = platform::Ticks::nowMs();
    while (isRunning()) {
        // Checked before each sleep, so a limit of 0 asks once and never sleeps. With 50 the
        // checks fall at about 0, 20, 40 and 60 ms, and the wait gives up at the last.
        if (platform::Ticks::nowMs() - begin >= milliseconds) {
            CTX_SCOPE("CardTestWorkerThread::endThread");
            ctxPrintf(ctx, "card worker did not end within %u ms: left running", static_cast<unsigned>(milliseconds));
            return false;
        }
        platform::Ticks::sleep(20);
    }
    return true;
}

void CardTestWorkerThread::abandon(std::unique_ptr<CardTestLogicAccessIfc> service)
{
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->inRun)
        state->abandoned = std::move(service);
    // else: no run uses it; it goes when this function returns
}

void CardTestWorkerThread::giveUp()
{
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->inRun)
        state->givenUp = true;
}

bool CardTestWorkerThread::isGivenUp()
{
    std::lock_guard<std::mutex> guard(state->lock);
    return state->inRun && state->givenUp;
}
