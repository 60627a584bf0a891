#include "platform/gui/SignalClose.h"

#include "platform/Sync.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/GuiThreadCall.h"
#include "platform/gui/internal/Core.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

int wakeFds[2] = {-1, -1};
std::atomic<int> signalsSeen{0};
std::atomic<bool> terminating{false};
std::atomic<std::uint64_t> terminationTick{0};

extern "C" void wakeGuiThread(int signalNumber)
{
    // The program closes already (an earlier signal, or its GUI loop has ended): ends at once.
    if (signalsSeen.fetch_add(1) > 0 || platform::gui::guiLoopEnded())
        ::_exit(128 + signalNumber);
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[1], &byte, 1);
    errno = saved;
}

// Rejects every dialog of Qt's own (the file dialog) that shows while the program ends
// unattended, as soon as its loop runs.
class RejectLaterDialogs : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && platform::gui::terminationRequested()) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow())
                QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        }
        return false;
    }
};

// Ends the process when it still runs END_DEADLINE_MS after its end began (a termination
// signal, or an exit() before the program's own end).
void armDeadline(int status = 0)
{
    std::thread([status] {
        std::this_thread::sleep_for(std::chrono::milliseconds(platform::gui::END_DEADLINE_MS));
        static const char line[] = "the program did not end within the time after its end began: "
                                   "it ends now\n";
        [[maybe_unused]] const ssize_t n = ::write(2, line, sizeof line - 1);
        ::_exit(status);
    }).detach();
}

void onWake()
{
    char buffer[64];
    while (::read(wakeFds[0], buffer, sizeof buffer) > 0) {
    }
    if (!platform::gui::terminationRequested())
        armDeadline();
    platform::gui::endUnattended();
}

} // namespace

namespace platform::gui {

bool closeMainWindowOnSignals()
{
    if (wakeFds[0] >= 0)
        return true;
    detail::ensureApplication();
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakeFds[0] = wakeFds[1] = -1;
        return false;
    }
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { onWake(); });
    struct sigaction action {};
    action.sa_handler = wakeGuiThread;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGHUP, &action, nullptr) == 0;
}

void endUnattended()
{
    detail::ensureApplication();
    if (!terminating.exchange(true))
        terminationTick = Ticks::nowMs();
    static bool filtering = false;
    if (!filtering) {
        filtering = true;
        QApplication::instance()->installEventFilter(new RejectLaterDialogs(QApplication::instance()));
    }
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->reject();
    // The window layer's modal runs, the innermost (the last made) first.
    const std::vector<HWND> windows = detail::allTopLevels();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (detail::WindowRec* r = detail::rec(*it); r && r->modal && r->quitLoop && !r->endRequested)
            detail::cancelModalRun(r);
    CWnd* main = AfxGetMainWnd();
    if (main && main->m_hWnd)
        main->PostMessage(WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
}

void endWithoutWindows(bool guiThreadGone, int status)
{
    if (!terminating.exchange(true)) {
        terminationTick = Ticks::nowMs();
        armDeadline(status);  // a signal's end has armed its own
    }
    signalsSeen.fetch_add(1);
    if (guiThreadGone)
        detail::abandonGuiThreadCalls();
    else
        detail::setGuiLoopEnded(true);
}

bool terminationRequested()
{
    return terminating.load();
}

std::uint64_t terminationTickMs()
{
    return terminationTick.load();
}

std::uint64_t boundedByTermination(std::uint64_t limit)
{
    if (!terminating.load())
        return limit;
    const std::uint64_t end = terminationTick.load() + CARD_WORK_WAIT_MS;
    const std::uint64_t now = Ticks::nowMs();
    return now >= end ? 0 : std::min(limit, end - now);
}

void forgetTerminationForTests()
{
    terminating = false;
    terminationTick = 0;
    signalsSeen = 0;
}

} // namespace platform::gui
