// What the first-frame benchmark (bench/first_frame) needs of the window layer: a bare Qt
// widgets window as the yardstick, and the moment any window has painted its first frame.
#pragma once

#include <functional>

namespace platform::gui {

// The bare Qt widgets windows: a small one (a label, a line edit, a list and two buttons in
// layouts), and the program's main window as it first shows (logo bar, the sheet's six tabs
// with the certificate page, busy bar, close button, at the program's size), both built of
// plain Qt widgets, without the window layer.
enum class BareWindow { Small, MainWindow };

// Builds the bare window, shows it and runs the event loop until it has painted its first
// frame. Milliseconds from the call to that moment; negative when it did not paint within
// the time limit. The window is gone afterwards.
double bareWindowFirstFrameMs(int timeoutMs, BareWindow which = BareWindow::Small);

// From its construction on, watches for the first paint of any window; once that paint is
// done (its frame drawn and handed on), calls the function once on the GUI thread.
class FirstPaintWatch {
public:
    explicit FirstPaintWatch(std::function<void()> onFirstFrame = nullptr);
    ~FirstPaintWatch();
    FirstPaintWatch(const FirstPaintWatch&) = delete;
    FirstPaintWatch& operator=(const FirstPaintWatch&) = delete;

    bool seen() const;
    // Milliseconds from the construction to the end of the first paint; negative before.
    double firstFrameMs() const;
    // Runs events until the first frame was painted or the time limit passed; seen().
    bool wait(int timeoutMs);

private:
    struct State;
    State* state;
};

// The whole-process figure of the benchmark. When the environment variable
// PALVORIN_FIRST_FRAME_REPORT names a file, the process ends (exit status 0) right after its
// first frame is painted, having written to that file one line: the moment of that frame on
// the CLOCK_MONOTONIC clock in nanoseconds, the resident memory in KiB, and the width and
// height of the window that painted it. Nothing happens
// without the variable. Makes the Qt application when there is none yet.
void exitAtFirstFrameWhenAsked();

// A whole bare Qt widgets program: a plain QApplication and a bare window above, run until it
// is closed, or with PALVORIN_FIRST_FRAME_REPORT set until its first frame. Its exit code.
// The main window takes the style and font the window layer gives the program.
int bareWindowProgram(int argc, char** argv, BareWindow which = BareWindow::Small);

} // namespace platform::gui
