// The program's last steps, written once and taken by every road that ends the process:
//
//     platform::ProgramEnd::setLastSteps([](platform::EndRoad road) { ... });   // main, first
//     ...
//     platform::ProgramEnd::runLastSteps(platform::EndRoad::own);              // a road's end
//
// The roads: the program's own end (its GUI loop has ended: the close box, a signal's close),
// the end by exit() before the program's own (platform/ExitGuard.h: Qt on a lost display, a
// library), and an end cut short (the end's deadline has passed, or the holder's Ctrl+C came
// again: platform/gui/SignalClose.h). Each road first does what only it can (the card work's
// bounded wait, the card service released, the windows), then the last steps, which are the
// same on every road and never wait for a driver: the program's temporary files removed, the
// notes of drivers' first calls still running let go of (the end cut them short; a call that
// ended the program was kept before, DriverNotes::keepCallsAnExitEnded), the trace closed.
// A road that is itself cut short still takes them, so no end leaves a note of a call it ended
// or a temporary file behind:
//
//   - An exit() inside an end, on the thread that runs it (a driver's CT_close that calls it
//     while the card service is released): the guard runs the last steps there and then ends
//     the process (platform/ExitGuard.h); should they run already on that thread (an exit()
//     inside them), they are not begun again.
//   - Two roads at once (the deadline passes while the GUI thread takes the last steps): the
//     second waits until the first has taken them (a bounded wait: they never call a driver),
//     and does not take them again; nor does a road that comes after them (a deadline that
//     passes while static objects are destroyed after main has returned). Only the program's
//     own end takes them whenever it comes (tests end one application after another).
//
// Any thread; async-signal-unsafe (a signal's road runs on the signal watcher's thread).
#pragma once

#include <functional>

namespace platform {

enum class EndRoad { own, exitCall, cut };

class ProgramEnd {
public:
    using LastSteps = std::function<void(EndRoad road)>;

    // The last steps (the application's); kept for the life of the process, never destroyed.
    static void setLastSteps(LastSteps steps);
    // Takes the last steps on the calling thread unless they run already: on this thread (an
    // exit() inside them) it returns at once; on another it waits until they have been taken,
    // at most a few seconds. A road other than the own end returns at once once they have been
    // taken. Nothing when none were set.
    static void runLastSteps(EndRoad road);
    // Tests: no last steps set.
    static void forgetForTests();
};

} // namespace platform
