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
// makes without exec (a helper whose exec failed, a daemon's middle child, a helper that answers
// its driver through a pipe with printf and exit()), by fork(), _Fork(), a raw clone or vfork,
// inherits the handler; an exit() there ends that child at once with its status, through _exit,
// after the output the child left in its streams has reached their files, as exit() writes it in
// any program. Nothing of the program's is written a second time, removed, called or waited for:
//
//   - The program never leaves output waiting in a stream of its own, so that a copy of the
//     process has none of it to write again, however it was made: its standard output is
//     unbuffered once the guard is armed (standard error is), its trace is
//     (foundation/core/ContextCpp.cpp), and so is every stream it writes a file through (the one
//     checked open, platform/LockedFiles.h: openFileStream).
//   - In a child of fork(), whose handlers run, the output that any stream held when the child
//     was made (a library's buffered stream, too) is dropped from the child's copy: it is the
//     program process's, which writes it itself. After _Fork() or a clone nothing runs at the
//     child's start: what a library's own stream held then is written by the child as well, as by
//     exit() in any program.
//   - At its exit the child writes every stream that has a descriptor and output pending (glibc's
//     list of streams, looked up when the guard is armed; without it standard output and error),
//     without taking the streams' locks: a thread that held one when the child was made (another
//     thread's printf) does not exist in a child made by _Fork() or a clone, where no fork() has
//     reset the locks, and would never let it go. Memory and cookie streams have no file to reach.
//   - A child that shares the program's memory (vfork, a clone with CLONE_VM; known by a page that
//     the kernel hands every copy of the process zeroed, MADV_WIPEONFORK) runs with the program's
//     threads running on: it writes the streams under their locks, which live threads hold only
//     for a while, and first puts the guard's entry that its exit() took off the handler list back
//     on it, so that any number of such children leaves the program's list as it was. (Where the
//     kernel cannot wipe the page, every child puts the entry back, harmless in a copy, and writes
//     without the locks, never waiting.) (Its exit()
//     has run the thread_local destructors of the thread it came from, in the program's memory:
//     none of the program's frees anything, platform/ThreadObject.h; a watched thread's trigger
//     has registered the handler once more and is gone, so that thread's own later exit() meets
//     the handler where it was last registered.)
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

    // Arms the guard on the calling thread (main's, before the program's windows are made);
    // standard output is unbuffered from here on.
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
