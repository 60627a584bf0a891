/*
 * Runs a function on the GUI thread for another thread, which blocks until it has the int result.
 * The caller, the queued lambda and a process-wide set share one Pending record per call. Ending
 * the loop walks that set and answers waiting callers with 0.
 */
#include "platform/gui/GuiThreadCall.h"

#include "platform/gui/internal/Core.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace platform::gui {

namespace {

// Shared with the queued call: the caller may only leave once the call has signalled.
struct Pending {
    std::mutex mutex;
    std::condition_variable returned;
    bool started = false;
    bool done = false;
    int result = 0;
};

std::atomic<bool> loopEnded{false};

// The calls of other threads that wait now (their callers block on them).
std::mutex& waitingLock()
{
    // Never deleted, so it stays usable while exit() destroys static objects.
    static auto* lock = new std::mutex;
    return *lock;
}

std::set<std::shared_ptr<Pending>>& waiting()
{
    static auto* calls = new std::set<std::shared_ptr<Pending>>;
    return *calls;
}

} // namespace

int callOnGuiThread(const std::function<int()>& call)
{
    if (detail::onGuiThread())
        return call();
    auto pending = std::make_shared<Pending>();
    {
        // The flag check and the insert share one lock with endLoop, so a call is either refused
        // here or found in the set there.
        std::lock_guard<std::mutex> lock(waitingLock());
        if (loopEnded.load())
            return 0;
        waiting().insert(pending);
    }
    // Captures by value: a caller that endLoop answered may have returned before this runs.
    detail::runOnGuiThread([pending, call] {
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            if (pending->done)
                return;  // answered at the end of the GUI loop: the caller has gone on
            pending->started = true;
        }
        // Runs without the lock, so endLoop can take it meanwhile.
        const int result = call();
        std::lock_guard<std::mutex> lock(pending->mutex);
        pending->result = result;
        pending->done = true;
        pending->returned.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(pending->mutex);
        pending->returned.wait(lock, [&] { return pending->done; });
    }
    // The record's mutex is released by now; endLoop takes waitingLock first, and the reverse
    // nesting here could deadlock.
    std::lock_guard<std::mutex> lock(waitingLock());
    waiting().erase(pending);
    return pending->result;
}

bool guiLoopEnded()
{
    return loopEnded.load();
}

namespace detail {

namespace {
void endLoop(bool evenStarted)
{
    std::lock_guard<std::mutex> lock(waitingLock());
    loopEnded.store(true);
    for (const std::shared_ptr<Pending>& pending : waiting()) {
        std::lock_guard<std::mutex> guard(pending->mutex);
        // With evenStarted false, a call already running keeps its caller waiting for the real
        // result.
        if ((pending->started && !evenStarted) || pending->done)
            continue;
        pending->result = 0;
        pending->done = true;
        pending->returned.notify_all();
    }
}
} // namespace

void setGuiLoopEnded(bool ended)
{
    if (ended) {
        endLoop(false);
        return;
    }
    std::lock_guard<std::mutex> lock(waitingLock());
    loopEnded.store(false);
}

void abandonGuiThreadCalls()
{
    endLoop(true);
}

} // namespace detail

void postToGuiThread(std::function<void()> call)
{
    detail::runOnGuiThread(std::move(call));
}

} // namespace platform::gui
