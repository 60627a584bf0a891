#include "app/MfcGuiApp.h"

#include "app/MfcGuiMainWin.h"
#include "app/PalvorinMfcGui.h"
#include "foundation/core/CleanUpSingleton.h"
#include "foundation/core/ContextCpp.h"
#include "gui/MfcUIManageIcons.h"
#include "platform/DriverNotes.h"
#include "platform/ExitGuard.h"
#include "platform/ProgramEnd.h"
#include "platform/TemporaryFiles.h"
#include "platform/Workers.h"
#include "platform/gui/SignalClose.h"

#include <cstdio>
#include <unistd.h>

void MainApp::handleCommandLine(const std::wstring&) {}

void MainApp::beforeExit() {}

MfcGuiApp::MfcGuiApp()
{
    platform::ProgramEnd::setLastSteps(&MfcGuiApp::lastSteps);
}

MfcGuiApp::~MfcGuiApp()
{
    if (frame)
        frame->setDeleteNotice(nullptr);
}

std::unique_ptr<PalvorinMfcGui> MfcGuiApp::makeMainGui()
{
    return std::make_unique<PalvorinMfcGui>();
}

MainWindow* MfcGuiApp::createMainWindow()
{
    MfcUIManageIcons* icons = MfcUIManageIcons::getSingleton();
    icons->setDefaultIcon(4, APP_ICON_ID);
    std::array<int, MfcUIManageIcons::TABLE_IDS> table{};
    for (int id = FIRST_STATE_ICON_ID; id <= LAST_STATE_ICON_ID; ++id)
        table[static_cast<size_t>(id - FIRST_STATE_ICON_ID)] = id;
    icons->setIconTable(4, table);

    gui = makeMainGui();
    if (!gui)
        return nullptr;
    frame = new MfcGuiMainWin(gui.get());
    frame->setDeleteNotice(&frame);
    return frame;
}

BOOL MfcGuiApp::InitInstance()
{
    // The copies an earlier run handed to the mail program, once no mail program can still
    // want them.
    platform::removeOldHandedOverFiles();
    handleCommandLine(m_lpCmdLine);
    MainWindow* window = createMainWindow();
    if (!window)
        return FALSE;
    window->createFrame();
    // A frame whose creation failed has deleted itself: the program ends without a window.
    if (!frame || !frame->m_hWnd)
        return FALSE;
    m_pMainWnd = window->getFrameWnd();
    showMainWindow();
    return CWinApp::InitInstance();
}

void MfcGuiApp::showMainWindow()
{
    if (!frame || !frame->m_hWnd)
        return;
    gui->fitToWorkArea(frame);
    frame->CenterWindow(CWnd::GetDesktopWindow());
    frame->ShowWindow(SW_SHOWNORMAL);
}

int MfcGuiApp::ExitInstance()
{
    beforeExit();
    exitStatus = CWinApp::ExitInstance();
    releaseApplication();
    return exitStatus;
}

void MfcGuiApp::releaseApplication()
{
    // From here on an exit() inside the end (a driver's CT_close) takes the last steps and ends
    // with this status; one on another thread waits for this end.
    platform::ExitGuard::ownEndBegins(exitStatus);
    bool workersLeft = false;
    {
        CTX_SCOPE("MainApp::releaseApplication");
        // Deleting the main GUI object holds the one bounded wait for the card worker.
        gui.reset();
        ctxPrintf(ctx, "main GUI object deleted");
        const int running = platform::runningWorkers();
        workersLeft = running > 0;
        if (workersLeft) {
            ctxPrintf(ctx, "%d worker(s) still running: the process ends with status %d, nothing released", running,
                      exitStatus);
        } else {
            CleanUpSingleton::cleanUpAll();
            ctxPrintf(ctx, "singletons released");
        }
    }
    // Either way out: the end through _exit releases nothing that would remove them.
    platform::ProgramEnd::runLastSteps(platform::EndRoad::own);
    if (workersLeft)
        endProcess(exitStatus);
}

void MfcGuiApp::endOnExit(int status, platform::ExitThread thread)
{
    const bool onGuiThread = thread == platform::ExitThread::main;
    {
        CTX_SCOPE("MainApp::endOnExit");
        ctxPrintf(ctx, "exit(%d) on %s before the program's end: it ends unattended, no window touched", status,
                  onGuiThread                                ? "the GUI thread"
                  : thread == platform::ExitThread::worker ? "a worker of the program's"
                                                           : "a thread of a library's own");
        // A driver that calls exit() in its first call, or lets a thread of its own call it then,
        // has ended the program.
        platform::DriverNotes::process().keepCallsAnExitEnded(thread != platform::ExitThread::foreign);
        platform::gui::beginEndAfterExit(onGuiThread, status);
        // The GUI thread is inside exit() and never comes back: nothing else touches the main
        // GUI object now. Its windows stay as they are (the display may have gone).
        if (onGuiThread && gui)
            gui->endWithoutWindows();
    }
    platform::ProgramEnd::runLastSteps(platform::EndRoad::exitCall);
}

void MfcGuiApp::lastSteps(platform::EndRoad road)
{
    {
        CTX_SCOPE(road == platform::EndRoad::own        ? "MainApp::releaseApplication"
                  : road == platform::EndRoad::exitCall ? "MainApp::endOnExit"
                                                        : "MainApp::endCutShort");
        if (road == platform::EndRoad::cut)
            ctxPrintf(ctx, "the end is cut short: the last steps now");
        platform::removeTemporaryFiles();
        // A driver still in its first call hangs, or the end cut it short: it did not end the
        // program, and is called again at the next start.
        platform::DriverNotes::process().endRunningCalls();
        ctxPrintf(ctx, "trace closed");
    }
    // The manager is retired, never freed: a thread still writing meanwhile writes nowhere.
    ContextCpp::releaseInstance(nullptr);
}

void MfcGuiApp::endProcess(int status)
{
    std::fflush(nullptr);
    ::_exit(status);
}
