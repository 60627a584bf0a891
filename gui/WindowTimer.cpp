/*
 * Turns the WM_TIMER messages of a hidden child window into onTimer calls on its owner. setTimer
 * creates the window on demand, ids records the running timers, and killTimer destroys the window
 * once that list is empty.
 */
#include "gui/WindowTimer.h"

#include "platform/gui/AfxApp.h"

#include <algorithm>

TimerWindow::~TimerWindow()
{
    if (m_hWnd)
        DestroyWindow();  // ends its timers with it
}

bool TimerWindow::setTimer(UINT id, UINT elapse)
{
    if (!m_hWnd) {
        CWnd* parent = AfxGetMainWnd() ? AfxGetMainWnd() : CWnd::GetDesktopWindow();
        if (!Create(nullptr, L"", WS_CHILD, RECT{0, 0, 0, 0}, parent, 0))
            return false;
    }
    auto running = std::find(ids.begin(), ids.end(), id);
    if (running != ids.end()) {
        if (elapse == 0) {
            killTimer(id);
            return false;
        }
        // Not through killTimer: with this as the only timer, it would destroy the window that
        // SetTimer needs below.
        KillTimer(id);
        ids.erase(running);
    }
    ids.push_back(id);
    if (elapse != 0 && SetTimer(id, elapse) != 0)
        return true;
    // Reached when elapse is 0 or SetTimer failed: id is not running.
    ids.pop_back();
    return false;
}

void TimerWindow::killTimer(UINT id)
{
    if (!m_hWnd)
        return;
    auto running = std::find(ids.begin(), ids.end(), id);
    if (running == ids.end())
        return;
    KillTimer(id);
    ids.erase(running);
    if (ids.empty())
        DestroyWindow();
}

void TimerWindow::OnTimer(UINT_PTR id)
{
    if (owner)
        owner->onTimer(static_cast<UINT>(id));
}

WindowTimer::WindowTimer() : window(new TimerWindow(this)) {}

WindowTimer::~WindowTimer()
{
    delete window;
}

void WindowTimer::onTimer(UINT) {}
