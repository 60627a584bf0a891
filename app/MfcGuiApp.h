// MfcGuiApp: the application object. One global instance (app/main.cpp) runs the program:
//
//   start   the copies an earlier run handed to the mail program removed when they are older
//           than a day (platform::removeOldHandedOverFiles), handleCommandLine (nothing: the
//           main GUI object reads the command line when it builds its windows),
//           createMainWindow (icon table, main GUI object, frame), createFrame, the frame
//           becomes the main window, showMainWindow (fitted to the work area, centred, shown)
//   loop    the GUI loop until the frame is destroyed (its close button, WM_CLOSE, or
//           SIGTERM/SIGINT/SIGHUP, which end every modal loop with its cancelling answer and
//           arrive as WM_CLOSE; platform/gui/SignalClose.h)
//   exit    beforeExit (nothing), the window layer's exit, releaseApplication: the main GUI
//           object deleted (with the one bounded wait for the card worker), the singletons
//           released in registration order, then the last steps of every end (lastSteps,
//           platform/ProgramEnd.h): the program's temporary files removed (installed
//           certificates, the support mail's attachment: platform::removeTemporaryFiles; the
//           mail program's copies stay for it, platform/TemporaryFiles.h), the notes of drivers'
//           first calls still running let go of, the trace closed last
//
// The exit policy, for every worker thread of the program (platform/Workers.h: the card worker,
// the mail thread, the workers of the progress dialogs, the thread of a PIN operation): threads
// are never killed, so when one still runs after the main GUI object has gone, nothing it may
// use is torn down. The last steps are taken (the trace's file is written unbuffered) and the
// process ends at once with its exit status (endProcess: _exit, so neither the singletons, the
// catalogs and the certificate store nor the static objects are destroyed under the running
// thread). Otherwise the exit runs as above.
//
// The end by exit() before the program's own (Qt's when the display goes away, a library's):
// main arms the exit guard (platform/ExitGuard.h) with endOnExit, which ends the program
// unattended without touching a window, as far as the road allows the steps above: the notes
// of the first calls that exit() ended kept (those running on the thread that called it, when
// that is the GUI thread or a worker of the program's: a driver that calls it in its first
// call; all that run, when a thread of a library's own called it: platform/DriverNotes.h), the
// card work's one bounded wait (10 s at most), the card service with its reader drivers
// released once no worker uses it (so a driver's CT_close still finds its own objects), then the same last steps; then the guard ends the process with
// _exit and the status given to exit(), so that no static destructor destroys a window after
// the display has gone or closes a driver after its own static objects have. When another
// thread called exit(), the GUI thread still runs: the card work and the card service are left
// to the process's end then. An exit() inside either end (a driver's CT_close that calls it)
// takes the last steps and ends the process with the end's status; an end cut short (its
// deadline, the holder's Ctrl+C again: platform/gui/SignalClose.h) takes them too.
//
// Nothing is saved at exit.
#pragma once

#include "platform/ExitGuard.h"
#include "platform/ProgramEnd.h"
#include "platform/gui/AfxApp.h"

#include <memory>
#include <string>

class MainWindow;
class MfcGuiMainWin;
class PalvorinMfcGui;

// The program's application interface, on top of the window layer's application.
class MainApp {
public:
    virtual ~MainApp() = default;
    virtual void handleCommandLine(const std::wstring& commandLine);
    virtual void showMainWindow() = 0;
    virtual void beforeExit();
    virtual void releaseApplication() = 0;
    // Creates the main GUI object and the frame; the frame's interface, or null.
    virtual MainWindow* createMainWindow() = 0;
};

class MfcGuiApp : public MainApp, public CWinApp {
public:
    // The icon of the program and its frame, and the state icons of lists and views.
    static constexpr int APP_ICON_ID = 128;
    static constexpr int FIRST_STATE_ICON_ID = 1001;
    static constexpr int LAST_STATE_ICON_ID = 1009;

    MfcGuiApp();
    ~MfcGuiApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // The end by exit() before the program's own (above); on the thread that called it.
    void endOnExit(int status, platform::ExitThread thread);
    // The last steps of every end (platform/ProgramEnd.h): the temporary files removed, the
    // notes of drivers' calls still running let go of, the trace closed.
    static void lastSteps(platform::EndRoad road);

    void showMainWindow() override;
    void releaseApplication() override;
    MainWindow* createMainWindow() override;

    PalvorinMfcGui* getMainGui() const { return gui.get(); }
    MfcGuiMainWin* getFrame() const { return frame; }

protected:
    // The main GUI object (tests hand it a scripted card service here).
    virtual std::unique_ptr<PalvorinMfcGui> makeMainGui();
    // Ends the process with the status at once (the exit policy above); output flushed first.
    // Tests replace it.
    virtual void endProcess(int status);

private:
    int exitStatus = 0;
    std::unique_ptr<PalvorinMfcGui> gui;
    MfcGuiMainWin* frame = nullptr;  // deletes itself with its window
};
