#include "platform/ExitGuard.h"

#include "platform/ProgramEnd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include <dlfcn.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <sys/mman.h>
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

// glibc's list of every stream (libio's _IO_list_all: the newest first, linked by _chain), looked
// up when the guard is armed; null where the C library has none.
std::FILE** everyStream = nullptr;

// A page that holds 1 in the program's memory and that the kernel hands every copy of the
// process zeroed (MADV_WIPEONFORK): a child that still reads 1 shares the program's memory. Null
// where the kernel cannot wipe it.
std::atomic<int>* sharedMark = nullptr;

void markTheProgramsMemory()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    void* page = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return;
    if (::madvise(page, static_cast<size_t>(size), MADV_WIPEONFORK) != 0) {
        ::munmap(page, static_cast<size_t>(size));
        return;
    }
    sharedMark = new (page) std::atomic<int>(1);
}

// How a child of the program's process was made, as far as it matters at its end.
enum class Child { copy, sharing, unknown };

Child whatChild()
{
    if (sharedMark == nullptr)
        return Child::unknown;
    return sharedMark->load() == 1 ? Child::sharing : Child::copy;
}

// Calls `act` for every stream that has a descriptor and output pending, taking no lock.
template <class Act>
void forEachStreamWithOutputPending(Act act)
{
    const auto pending = [](std::FILE* stream) { return ::fileno_unlocked(stream) >= 0 && ::__fpending(stream) > 0; };
    if (everyStream == nullptr) {
        for (std::FILE* stream : {stdout, stderr})
            if (pending(stream))
                act(stream);
        return;
    }
    for (std::FILE* stream = *everyStream; stream != nullptr; stream = stream->_chain)
        if (pending(stream))
            act(stream);
}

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

// A child of the program's process (platform/ExitGuard.h): the output its streams hold reaches
// their files, as with exit() in any program, and it ends; nothing of the program's runs.
[[noreturn]] void childEnds(int status)
{
    const Child child = whatChild();
    // The entry this exit() took off the handler list goes back first: in a child that shares the
    // program's memory, that list is the program's. (In a copy it is the child's own, and harmless:
    // the handler list's lock is free once a handler runs, and the entry goes into the slot that
    // has just been freed, so nothing is allocated.)
    if (child != Child::copy)
        ::on_exit(onExit, nullptr);
    if (child == Child::sharing) {
        // The program's threads run on and hold the streams' locks only for a while.
        std::fflush(nullptr);
    } else {
        // A thread that held a stream's lock when the child was made does not exist here.
        forEachStreamWithOutputPending([](std::FILE* stream) { ::fflush_unlocked(stream); });
    }
    ::_exit(status);
}

// In the child of a fork() (pthread_atfork), once the guard has been armed: the output pending in
// the streams copied into the child is the program process's, which writes it itself; the child
// starts without it, so that only its own output comes out of it.
extern "C" void dropTheProgramsPendingOutput()
{
    if (armedProcess.load() == 0)
        return;
    forEachStreamWithOutputPending([](std::FILE* stream) { ::__fpurge(stream); });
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
    static std::once_flag once;
    std::call_once(once, [] {
        everyStream = static_cast<std::FILE**>(::dlsym(RTLD_DEFAULT, "_IO_list_all"));
        markTheProgramsMemory();
        ::pthread_atfork(nullptr, nullptr, dropTheProgramsPendingOutput);
    });
    // No output of the program's waits in its standard output for a child to write again.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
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
