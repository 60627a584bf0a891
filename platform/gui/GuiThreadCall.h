// A call that runs on the GUI thread and waits for its result, for threads the GUI thread never
// waits for (a progress dialog's worker, the mail thread): a message box such a thread needs is
// opened on the GUI thread while the thread waits for the answer.
//
//     const int answer = callOnGuiThread([&] { return box.DoModal(); });   // from the worker
//
// On the GUI thread the function runs directly. From any other thread it is queued to the GUI
// thread (in order with the other queued calls) and the caller blocks until it has returned;
// the GUI thread must be running a message loop (the application's or a modal one) meanwhile,
// and must never wait for the calling thread, or both wait for ever.
//
// Once the application's GUI loop has ended (CWinApp::Run), no call of another thread runs on
// the GUI thread any more: callOnGuiThread then returns 0 at once, and a caller still waiting
// for a call that has not started gets 0 then; such a call never runs.
#pragma once

#include <functional>

namespace platform::gui {

int callOnGuiThread(const std::function<int()>& call);

// True once the application's GUI loop has ended (async-signal-safe).
bool guiLoopEnded();

namespace detail {
// The application's GUI loop: begins (false) or has ended (true); at the end the calls still
// waiting are answered with 0.
void setGuiLoopEnded(bool ended);
// The GUI thread never turns its loop again (it is inside exit(), or the process ends through
// the exit guard, platform/ExitGuard.h): as at the loop's end, and the calls that have started
// there and wait for their result are answered with 0 too. Never touches a window.
void abandonGuiThreadCalls();
} // namespace detail

// Queues the call to the GUI thread, in order with the other queued calls, and returns at once
// (on the GUI thread too: the call runs when the event loop turns next). Whatever the call
// touches must still be there when it runs: hold it through what the call captures.
void postToGuiThread(std::function<void()> call);

} // namespace platform::gui
