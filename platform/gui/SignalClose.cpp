#include "platform/gui/SignalClose.h"

#include "platform/ProgramEnd.h"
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
#include <mutex>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The signal handler writes the signal's number to the watcher's pipe; the watcher (a thread of
// its own) begins the end and keeps its deadline, and wakes the GUI thread through the second
// pipe, which the GUI loop watches.
int signalFds[2] = {-1, -1};
int guiFds[2] = {-1, -1};
std::atomic<pid_t> programProcess{0};
std::atomic<bool> terminating{false};
std::atomic<std::uint64_t> terminationTick{0};
// The end's deadline (steady milliseconds, 0 while none runs: the real time, whatever clock a
// test sets for the ticks) and the status the process ends with then.
std::atomic<std::uint64_t> deadlineTick{0};
std::atomic<int> deadlineStatus{0};
std::mutex watcherLock;
bool watcherRuns = false;

// What the watcher reads besides a signal's number: the end by exit() began.
constexpr char EXIT_BEGAN = 0;

extern "C" void onTerminationSignal(int signalNumber)
{
    const int saved = errno;
    if (::getpid() != programProcess.load()) {
        // A child that a driver forked without exec inherited this handler, not the program:
        // the signal does there what it does by default (delivered once this handler returns).
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(signalNumber, &byDefault, nullptr);
        ::raise(signalNumber);
        errno = saved;
        return;
    }
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(signalFds[1], &byte, 1);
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

std::uint64_t steadyMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count()) +
           1;  // never 0
}

// The program ends unattended from now on (the first of a signal and an exit() before the
// program's end); true for the first.
bool beginTermination()
{
    if (terminating.exchange(true))
        return false;
    terminationTick = platform::Ticks::nowMs();
    return true;
}

// An end cut short: the end's deadline has passed, or the holder's Ctrl+C came again. The last
// steps still come (the notes of the calls this end cut short, the temporary files, the
// trace), then the process ends at once.
[[noreturn]] void cutShort(int status)
{
    platform::ProgramEnd::runLastSteps(platform::EndRoad::cut);
    ::_exit(status);
}

void onSignalSeen(int signalNumber)
{
    if (beginTermination()) {
        deadlineStatus = 0;
        deadlineTick = steadyMs() + platform::gui::END_DEADLINE_MS;
        if (guiFds[1] >= 0) {
            const char byte = static_cast<char>(signalNumber);
            [[maybe_unused]] const ssize_t n = ::write(guiFds[1], &byte, 1);
        }
        return;
    }
    // The end runs already. A logout sends SIGTERM and SIGHUP together, the terminal's and the
    // shell's SIGHUP may both come, and the display goes too, in any order: they all join the
    // one end. Ctrl+C again is the holder's: the end is cut short.
    if (signalNumber == SIGINT)
        cutShort(128 + signalNumber);
}

void watch()
{
    for (;;) {
        int timeout = -1;
        if (const std::uint64_t deadline = deadlineTick.load(); deadline != 0) {
            const std::uint64_t now = steadyMs();
            if (now >= deadline) {
                static const char line[] = "the program did not end within the time after its end began: "
                                           "it ends now\n";
                [[maybe_unused]] const ssize_t n = ::write(2, line, sizeof line - 1);
                cutShort(deadlineStatus.load());
            }
            timeout = static_cast<int>(std::min<std::uint64_t>(deadline - now, 1000));
        }
        pollfd watched{signalFds[0], POLLIN, 0};
        if (::poll(&watched, 1, timeout) <= 0)
            continue;
        char bytes[64];
        const ssize_t n = ::read(signalFds[0], bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i)
            if (bytes[i] != EXIT_BEGAN)
                onSignalSeen(bytes[i]);
    }
}

// The signals' pipe and its watcher, once.
bool startWatcher()
{
    const std::lock_guard<std::mutex> guard(watcherLock);
    if (watcherRuns)
        return true;
    if (::pipe2(signalFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalFds[0] = signalFds[1] = -1;
        return false;
    }
    programProcess = ::getpid();
    try {
        std::thread(watch).detach();
    } catch (const std::system_error&) {
        return false;
    }
    watcherRuns = true;
    return true;
}

void onWake()
{
    char buffer[64];
    while (::read(guiFds[0], buffer, sizeof buffer) > 0) {
    }
    platform::gui::endUnattended();
}

} // namespace

namespace platform::gui {

bool closeMainWindowOnSignals()
{
    if (guiFds[0] >= 0)
        return true;
    detail::ensureApplication();
    if (!startWatcher())
        return false;
    if (::pipe2(guiFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        guiFds[0] = guiFds[1] = -1;
        return false;
    }
    auto* notifier = new QSocketNotifier(guiFds[0], QSocketNotifier::Read, QApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { onWake(); });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        // A signal ignored when the program started stays ignored: nohup's SIGHUP, a
        // background job's SIGINT.
        struct sigaction before {};
        if (::sigaction(signalNumber, nullptr, &before) != 0)
            return false;
        if (before.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            return false;
    }
    return true;
}

void endUnattended()
{
    detail::ensureApplication();
    beginTermination();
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

void beginEndAfterExit(bool guiThreadGone, int status)
{
    if (beginTermination()) {  // a signal's end keeps its own deadline and status
        deadlineStatus = status;
        deadlineTick = steadyMs() + END_DEADLINE_MS;
        if (startWatcher()) {
            const char byte = EXIT_BEGAN;  // the watcher looks at the deadline now
            [[maybe_unused]] const ssize_t n = ::write(signalFds[1], &byte, 1);
        }
    }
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
    deadlineTick = 0;
    terminating = false;
    terminationTick = 0;
}

} // namespace platform::gui
