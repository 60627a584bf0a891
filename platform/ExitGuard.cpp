#include "platform/ExitGuard.h"

#include "platform/ProgramEnd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

enum State { guardUnarmed, guardArmed, guardOwnEnd, guardEnding, guardEnded };
std::atomic<int> state{guardUnarmed};
std::atomic<std::thread::id> mainThread{};
// The thread that runs the end (the program's own, or the one by exit()), and its status.
std::atomic<std::thread::id> endThread{};
std::atomic<int> endStatus{0};
// The process that armed the guard: a child that a driver forked without exec shares the
// program's memory image, handlers included, but nothing of its end.
std::atomic<pid_t> armedProcess{0};

// Never destroyed: the handler may run after every static object has gone.
platform::ExitGuard::End& endFunction()
{
    static auto* end = new platform::ExitGuard::End();
    return *end;
}

// An end runs: the guard stays first of the handlers, for an exit() on another thread that
// comes now (watched or not; the trigger of a watched thread registers it too).
bool endRuns(int s)
{
    return s == guardOwnEnd || s == guardEnding;
}

extern "C" void onExit(int status, void*)
{
    // Another process: a child of a driver's (an exec that failed, a daemon's middle child)
    // ends at once with its status, touching nothing of the program's: no file, no line, no
    // buffer of the program's flushed into a file of the program's, no driver called, no wait.
    if (::getpid() != armedProcess.load())
        ::_exit(status);
    int expected = guardArmed;
    if (!state.compare_exchange_strong(expected, guardEnding)) {
        if (!endRuns(expected))
            return;  // not armed, or the program's own end is over (main returned)
        if (endThread.load() == std::this_thread::get_id()) {
            // An exit() inside the end, on the thread that runs it (a driver's CT_close while
            // the card service is released): the end's last steps still come, then the process
            // ends with the end's status; the step that called exit() never comes back.
            platform::ProgramEnd::runLastSteps(platform::EndRoad::exitCall);
            ::_exit(endStatus.load());
        }
        // Another thread's exit() while the end runs: this thread waits for the end to end the
        // process instead of running the next handler (a static destructor) under it. The
        // handler is registered again first, so that a third exit() meets it too.
        ::on_exit(onExit, nullptr);
        for (;;)
            ::pause();
    }
    endThread = std::this_thread::get_id();
    endStatus = status;
    // First again for an exit() of a thread the guard does not watch (a library's own).
    ::on_exit(onExit, nullptr);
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
        if (!watching || returned)
            return;
        const int s = state.load();
        if (s == guardArmed || endRuns(s))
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
    armedProcess = ::getpid();
    trigger.watching = true;
    state = guardArmed;
    ::on_exit(onExit, nullptr);
}

void ExitGuard::ownEndBegins(int status)
{
    int expected = guardArmed;
    if (!state.compare_exchange_strong(expected, guardOwnEnd))
        return;
    endThread = std::this_thread::get_id();
    endStatus = status;
    ::on_exit(onExit, nullptr);
}

void ExitGuard::normalEnd()
{
    int expected = guardArmed;
    if (!state.compare_exchange_strong(expected, guardEnded)) {
        expected = guardOwnEnd;
        state.compare_exchange_strong(expected, guardEnded);
    }
}

void ExitGuard::registerAgain()
{
    const int s = state.load();
    if (s == guardArmed || endRuns(s))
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
    state = guardUnarmed;
    endThread = std::thread::id{};
}

} // namespace platform
