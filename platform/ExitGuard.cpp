#include "platform/ExitGuard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

enum State { guardUnarmed, guardArmed, guardEnded, guardEnding };
std::atomic<int> state{guardUnarmed};
std::atomic<std::thread::id> mainThread{};

// Never destroyed: the handler may run after every static object has gone.
platform::ExitGuard::End& endFunction()
{
    static auto* end = new platform::ExitGuard::End();
    return *end;
}

extern "C" void onExit(int status, void*)
{
    int expected = guardArmed;
    if (!state.compare_exchange_strong(expected, guardEnding)) {
        // Another thread's exit() ends the process through the guard already: this thread
        // waits for it instead of destroying what that end still uses.
        if (expected == guardEnding)
            for (;;)
                ::pause();
        return;  // not armed, or the program's own end
    }
    if (const platform::ExitGuard::End& end = endFunction())
        end(status, std::this_thread::get_id() == mainThread.load());
    std::fflush(nullptr);
    ::_exit(status);
}

// Its destructor runs on a watched thread when that thread calls exit() (or main returns, or a
// worker's thread ends), before every exit handler: on an exit() it registers the handler then,
// as the last, so it runs first. Plain flags: nothing to free.
struct Trigger {
    bool watching = false;
    bool returned = false;  // the worker's body has returned: its thread ends, no exit()
    ~Trigger()
    {
        if (watching && !returned && state.load() == guardArmed)
            ::on_exit(onExit, nullptr);
    }
};
thread_local Trigger trigger;

} // namespace

namespace platform {

void ExitGuard::arm(End end)
{
    endFunction() = std::move(end);
    mainThread = std::this_thread::get_id();
    trigger.watching = true;
    state = guardArmed;
    ::on_exit(onExit, nullptr);
}

void ExitGuard::normalEnd()
{
    int expected = guardArmed;
    state.compare_exchange_strong(expected, guardEnded);
}

void ExitGuard::registerAgain()
{
    if (state.load() == guardArmed)
        ::on_exit(onExit, nullptr);
}

void ExitGuard::watchThread()
{
    trigger.watching = true;
    trigger.returned = false;
}

void ExitGuard::threadReturns()
{
    trigger.returned = true;
}

bool ExitGuard::ending()
{
    return state.load() == guardEnding;
}

void ExitGuard::disarmForTests()
{
    int expected = guardArmed;
    state.compare_exchange_strong(expected, guardUnarmed);
    expected = guardEnded;
    state.compare_exchange_strong(expected, guardUnarmed);
}

} // namespace platform
