#include "platform/ExitGuard.h"

#include "platform/ProgramEnd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <stdio_ext.h>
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
// Whether the calling thread is a worker of the program's that the guard watches. Plain (no
// destructor): the handler reads it after exit() has run the thread's thread_local destructors.
thread_local bool watchedWorker = false;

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

extern "C" void onExit(int status, void*);

// How many entries of the handler every registration puts on top of the exit handlers. exit()
// takes one entry off under its lock and calls it with the lock let go (glibc's
// __run_exit_handlers): an exit() on another thread at that instant takes the next entry, before
// the handler has put its own back. With spares on top, that next entry is the handler too, for
// as many exit()s at the same instant as there are spares.
constexpr int handlerEntries = 8;

void registerHandler()
{
    for (int i = 0; i < handlerEntries; ++i)
        ::on_exit(onExit, nullptr);
}

// Whether the handler keeps its place on top: while armed, and while an end runs.
bool keepsItsPlace(int s)
{
    return s == guardArmed || endRuns(s);
}

// A child that a driver forked without exec: its own standard output and error reach their
// descriptors, as with exit() in any program; nothing else is flushed (the program's file
// streams hold the program's pending lines), nothing of the program's runs.
[[noreturn]] void childEnds(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

// In the child of a fork (pthread_atfork), while the guard holds: the program's pending standard
// output and error, copied into the child, are the program's, which writes them itself; the child
// starts without them, so that only its own output comes out of it.
extern "C" void forgetTheProgramsPendingOutput()
{
    if (!keepsItsPlace(state.load()))
        return;
    ::__fpurge(stdout);
    ::__fpurge(stderr);
}

extern "C" void onExit(int status, void*)
{
    // Another process: a child of a driver's (an exec that failed, a daemon's middle child, a
    // helper that answers through a pipe) ends at once with its status and its own output,
    // touching nothing of the program's: no file, no line, no driver called, no wait.
    if (::getpid() != armedProcess.load())
        childEnds(status);
    // First of all, this entry put back on top: an exit() that another thread calls from now on
    // meets the guard again, never a static destructor (the spares cover the instant until here).
    if (keepsItsPlace(state.load()))
        ::on_exit(onExit, nullptr);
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
        // process instead of running the next handler (a static destructor) under it.
        for (;;)
            ::pause();
    }
    endThread = std::this_thread::get_id();
    endStatus = status;
    if (const platform::ExitGuard::End& end = endFunction())
        end(status, std::this_thread::get_id() == mainThread.load() ? platform::ExitThread::main
                    : watchedWorker                                  ? platform::ExitThread::worker
                                                                     : platform::ExitThread::foreign);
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
        if (keepsItsPlace(state.load()))
            registerHandler();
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
    static std::once_flag forks;
    std::call_once(forks, [] { ::pthread_atfork(nullptr, nullptr, forgetTheProgramsPendingOutput); });
    registerHandler();
}

void ExitGuard::ownEndBegins(int status)
{
    int expected = guardArmed;
    if (!state.compare_exchange_strong(expected, guardOwnEnd))
        return;
    endThread = std::this_thread::get_id();
    endStatus = status;
    registerHandler();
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
    if (keepsItsPlace(state.load()))
        registerHandler();
}

void ExitGuard::watchThread()
{
    trigger.watching = true;
    trigger.returned = false;
    watchedWorker = true;
}

void ExitGuard::threadReturns()
{
    trigger.returned = true;
    watchedWorker = false;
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
