// The program palvorin: the application object, made before main runs, and the start.
#include "app/MfcGuiApp.h"
#include "app/ProgramGlobals.h"
#include "platform/ExitGuard.h"
#include "platform/gui/FirstFrame.h"
#include "platform/gui/SignalClose.h"

#include <cstdio>
#include <cstdlib>

namespace {

MfcGuiApp theApplication;

bool set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

int main(int argc, char** argv)
{
    initProgramGlobals();
    // Without a display the window system would abort the program; say what to do instead.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "palvorin: no display (DISPLAY is not set); run it on a desktop, or use: xvfb-run -a %s\n",
                     argc > 0 ? argv[0] : "palvorin");
        return 1;
    }
    // The start benchmark's report (only when its environment variable asks for it).
    platform::gui::exitAtFirstFrameWhenAsked();
    platform::gui::closeMainWindowOnSignals();
    // An exit() before the end below (Qt's when the display goes away, a library's) ends the
    // program as SIGTERM does, without windows, and leaves no static destructor to run
    // (app/MfcGuiApp.h, platform/ExitGuard.h).
    platform::ExitGuard::arm([](int status, platform::ExitThread thread) { theApplication.endOnExit(status, thread); });
    const int status = AfxWinMain(argc, argv);
    platform::ExitGuard::normalEnd();
    return status;
}
