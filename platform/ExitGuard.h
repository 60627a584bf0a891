// The process's end by exit() before the program's own end: a library may call it at any time
// (Qt does when the X server or the Wayland compositor goes away; a reader driver may), from
// the GUI thread or from another thread. exit() then destroys the calling thread's
// thread_local objects, runs the exit handlers and destroys the static objects, the last made
// first: a driver loaded later goes before the program that loaded it, and the application
// object, made before main, would destroy its windows after the display has gone and close
// drivers whose own objects are gone. The guard turns such an exit into the program's
// unattended end, as after SIGTERM, and then ends the process with _exit(status), so that no
// static destructor runs:
//
//     platform::ExitGuard::arm([](int status, platform::ExitThread thread) { ... });  // first in main
//     ...
//     platform::ExitGuard::normalEnd();                                                // main returns
//
// The end is told which thread called exit(): the arming one, a watched worker of the program's,
// or one that is none of the program's own (a thread a library started), so that it can tell a
// driver's exit() on a thread of its own from the program's (app/MfcGuiApp.h).
//
// When it runs: first of every exit handler and static destructor when exit() is called on
// the thread that armed it (main's, the GUI thread) or on a worker thread of the program
// (platform/Workers.h: the card worker, a progress dialog's worker, where drivers are called):
// a thread_local trigger of that thread, whose destructor exit() runs before any handler,
// registers the handler then, so it is the last registered and runs first (a worker's trigger
// does nothing when its body returns). On a thread of a library's own, exit() runs that thread's
// thread_local destructors only; the handler registered when the guard was armed and again after
// every library load (registerAgain, platform/DynLib.h) then runs before those libraries' static
// destructors and the program's, only static objects made after the last registration going
// first (the GUI thread running on meanwhile). exit() takes the handlers off one at a time and
// calls each with its lock let go, so an exit() at the same instant on another thread takes the
// next one: every registration therefore puts the handler on top eight times, and each run of it
// first puts itself back, so that up to eight exit()s at the same instant all meet the guard.
//
// The exit status stays the one given to exit() (Qt gives 1 on a lost display): the process
// ends by itself, not by a signal.
//
// While an end runs (this one, or the program's own once ownEndBegins has said so), the guard
// stays first: an exit() on another thread then waits until that end has ended the process,
// with nothing destroyed under it (the handler is registered again when the end begins, and by
// a watched thread's trigger), and an exit() on the thread that runs the end (a driver's
// CT_close that calls it) takes the end's last steps there and ends the process with the end's
// status (platform/ProgramEnd.h): it neither waits for itself nor skips the temporary files, the
// notes and the trace.
//
// Only the process that armed the guard ends as the program. A child that a driver or a module
// forks without exec (a helper whose exec failed, a daemon's middle child, a helper that answers
// its driver through a pipe with printf and exit()) inherits the handler; an exit() there ends
// that child at once with its status, through _exit, its own standard output and error flushed
// to their descriptors as exit() does in any program. Nothing of the program's: the output the
// program had pending on them when the child was forked is dropped from the child's copy (the
// program writes it itself), no other stream flushed (the program's file streams hold the
// program's lines), no file of the program's removed, no line written, no driver called, no wait.
#pragma once

#include <functional>

namespace platform {

// The thread an exit() came on.
enum class ExitThread {
    main,     // the one that armed the guard (the GUI thread)
    worker,   // a worker of the program's, watched (platform/Workers.h) until its body returns
    foreign,  // none of the program's own: a thread that a library started (a driver's, Qt's)
};

class ExitGuard {
public:
    // The program's end on that road: `status` as given to exit(), `thread` the one that called
    // it. It runs once, on that thread; no window may be touched (the display may be gone, and
    // the GUI thread is either inside exit() or still running).
    using End = std::function<void(int status, ExitThread thread)>;

    // Arms the guard on the calling thread (main's, before the program's windows are made).
    static void arm(End end);
    // The program's own end begins on the calling thread (its GUI loop has ended) and ends with
    // `status`: an exit() inside it takes the last steps and ends the process; one on another
    // thread waits for this end. Nothing when the guard is not armed.
    static void ownEndBegins(int status);
    // The program ends its own way now (main returns): exit() runs as usual.
    static void normalEnd();
    // Registers the handler again (nothing when the guard is not armed): it then runs before
    // the exit handlers and static destructors registered until now. The loader calls it after
    // each library it has loaded.
    static void registerAgain();
    // The calling thread is watched like the arming one until threadReturns: an exit() it calls
    // runs the guard first (platform/Workers.h calls both for every worker of the program).
    static void watchThread();
    static void threadReturns();
    // Whether the process ends through the guard now (any thread).
    static bool ending();
    // Tests: the guard as before arm (the handlers registered stay, and do nothing).
    static void disarmForTests();
};

} // namespace platform
