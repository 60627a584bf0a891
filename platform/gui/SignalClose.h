// Ending the program by signal: unattended, in bounded time.
#pragma once

#include <cstdint>

namespace platform::gui {

// From now on SIGTERM, SIGINT and SIGHUP (a terminal closed, a logout) end the program
// unattended (endUnattended on the GUI thread), as at the end of a session, when nobody may be
// there to answer a box. The signal handler only
// writes a byte to a pipe that the GUI loop watches; the GUI thread does the rest. A second
// signal, or one after the GUI loop has ended (the program closes), ends the process at once
// with status 128 + the signal's number, without any clean-up. Should the process still run
// END_DEADLINE_MS after the first signal (a worker that the close waits for does not end), it
// ends then with status 0, after a line on the standard error, as under the exit policy for a
// worker left running. Call it once, on the GUI thread; false when the pipe or the handlers
// cannot be set up.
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
// The process ends by exit() before the program's end (platform/ExitGuard.h: Qt on a lost
// display, a library): from the thread that called it, without touching a window. Marks the
// program as ending unattended (the card work's one bounded wait counts from now, a signal from
// now on ends the process at once), and no call of another thread runs on the GUI thread any
// more: the calls waiting for it are answered with 0, when the GUI thread is the one inside
// exit() (guiThreadGone) also those that have started there, as it never comes back to them.
// Should the process still run END_DEADLINE_MS after, it ends then with `status`, as it would
// after a termination signal.
void endWithoutWindows(bool guiThreadGone, int status);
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
