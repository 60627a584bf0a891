// Ending the program by signal: unattended, in bounded time.
#pragma once

#include <cstdint>

namespace platform::gui {

// From now on SIGTERM, SIGINT and SIGHUP (a terminal closed, a logout) end the program
// unattended (endUnattended on the GUI thread), as at the end of a session, when nobody may be
// there to answer a box; a signal that was ignored when the program started stays ignored
// (nohup's SIGHUP, the SIGINT of a job a shell started in the background). The signal handler
// only writes the signal's number to a pipe; a watcher thread begins the end (the card work's
// one bounded wait counts from the first signal) and wakes the GUI thread, which does the rest.
//
// One end, whatever comes next: a logout sends SIGTERM and SIGHUP at once, the terminal's and
// the shell's SIGHUP may both come, and the display goes too (the end by exit(),
// beginEndAfterExit), in any order; each of them after the first joins the end that runs. The
// holder's Ctrl+C (SIGINT) once the end runs cuts it short; so does the deadline: should the
// process still run END_DEADLINE_MS after the end began (a worker that the close waits for does
// not end), it ends then, after a line on the standard error, with status 0 after a signal, as
// under the exit policy for a worker left running, or the status given to exit(). An end cut
// short still takes the program's last steps (platform/ProgramEnd.h: no note of a driver's call
// it cut short, no temporary file left, the trace closed) and then ends the process at once,
// with status 128 + the signal's number after Ctrl+C.
//
// A child that a driver forks without exec inherits the handler: there a signal does what it
// does by default, and the program's end is not begun. Call it once, on the GUI thread; false
// when the pipes, the watcher or the handlers cannot be set up.
bool closeMainWindowOnSignals();

// The one bounded wait that the running card work gets after a termination signal, counted from
// the signal, and the time after which the process ends whatever still runs.
constexpr std::uint64_t CARD_WORK_WAIT_MS = 10000;
constexpr std::uint64_t END_DEADLINE_MS = 11500;

// What a termination signal does, on the GUI thread (tests call it directly): marks the program
// as ending unattended, ends every modal loop that runs with its cancelling answer, and closes
// the application's main window with WM_CLOSE (its shut-down runs as after a click on its close
// box), or ends the GUI loop when there is none. A dialog of the window layer gets the Cancel
// command, as from its Esc key (a message box without a Cancel button ends with OK when that is
// its only button, else with No or Abort); one that refuses it, such as a progress dialog
// whose worker still runs, stays until it ends by itself. Qt's own dialogs (the file dialog)
// are rejected. Every dialog that opens later ends the same way as soon as it runs.
void endUnattended();
// The end by exit() before the program's own (platform/ExitGuard.h: Qt on a lost display, a
// library) begins, on the thread that called it, without touching a window. Marks the program
// as ending unattended (the card work's one bounded wait counts from now; a signal from now on
// joins this end, Ctrl+C cuts it short), and no call of another thread runs on the GUI thread
// any more: the calls waiting for it are answered with 0, when the GUI thread is the one inside
// exit() (guiThreadGone) also those that have started there, as it never comes back to them.
// Should the process still run END_DEADLINE_MS after, it ends then with `status` (after a
// signal's end began first: with its status and at its deadline).
void beginEndAfterExit(bool guiThreadGone, int status);
// Whether the program ends unattended (any thread).
bool terminationRequested();
// The tick (platform::Ticks::nowMs) at which endUnattended ran first; 0 before.
std::uint64_t terminationTickMs();
// Milliseconds of a wait of `limit` that may still go: all of it while the program runs on;
// once it ends unattended, no more than is left of CARD_WORK_WAIT_MS after the signal.
std::uint64_t boundedByTermination(std::uint64_t limit);
// Tests: the program runs on again.
void forgetTerminationForTests();

} // namespace platform::gui
