// Ending the program by signal the way its close button ends it.
#pragma once

namespace platform::gui {

// From now on SIGTERM and SIGINT close the application's main window (AfxGetMainWnd) with
// WM_CLOSE on the GUI thread, so that its shut-down runs as after a click on its close box.
// The signal handler only writes a byte to a pipe that the GUI loop watches; the GUI thread
// posts the message. A signal while there is no main window ends the GUI loop. A second signal,
// or one after the GUI loop has ended (the program closes), ends the process at once with
// status 128 + the signal's number, without any clean-up. Call it once, on the GUI thread;
// false when the pipe or the handlers cannot be set up.
bool closeMainWindowOnSignals();

} // namespace platform::gui
