// Windows belong to the GUI thread. The calls meant for other threads (SendMessageW,
// PostMessageW, SetWindowTextW, ShowWindow, EnableWindow, SetWindowPos, InvalidateRect ...)
// queue themselves to it; any other window-layer call that touches a window from another
// thread is a fault, reported with the name of the call.
#pragma once

namespace platform::gui {

// Called on the offending thread with the name of the call. Without one installed, a build
// with assertions (no NDEBUG) writes "window call <name> off the GUI thread" to stderr and
// aborts; a release build goes on.
using WrongThreadReport = void (*)(const char* call);
// Installs the report (null: the default); returns the previous one.
WrongThreadReport setWrongThreadReport(WrongThreadReport report);

} // namespace platform::gui
