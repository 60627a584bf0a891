#include "platform/gui/SignalClose.h"

#include "platform/gui/AfxApp.h"
#include "platform/gui/GuiThreadCall.h"
#include "platform/gui/internal/Core.h"

#include <QApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int wakeFds[2] = {-1, -1};
std::atomic<int> signalsSeen{0};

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

void onWake()
{
    char buffer[64];
    while (::read(wakeFds[0], buffer, sizeof buffer) > 0) {
    }
    CWnd* main = AfxGetMainWnd();
    if (main && main->m_hWnd)
        main->PostMessage(WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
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
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace platform::gui
