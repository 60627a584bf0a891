// WindowTimer: periodic callbacks on the GUI thread for an object that is not a window. It owns
// a hidden TimerWindow that exists only while at least one timer runs; every WM_TIMER comes back
// as onTimer(id). setTimer and killTimer must be called on the GUI thread.
#pragma once

#include "platform/gui/AfxWnd.h"

#include <vector>

class WindowTimer;

class TimerWindow : public CWnd {
public:
    explicit TimerWindow(WindowTimer* owner) : owner(owner) {}
    ~TimerWindow() override;

    // Starts (or restarts with the new period) timer `id`; elapse 0 stops it and answers false.
    bool setTimer(UINT id, UINT elapse);
    // Stops timer `id`; the window goes with the last running timer.
    void killTimer(UINT id);
    const std::vector<UINT>& runningTimers() const { return ids; }

protected:
    void OnTimer(UINT_PTR id) override;

private:
    WindowTimer* owner;
    std::vector<UINT> ids;
};

class WindowTimer {
public:
    WindowTimer();
    virtual ~WindowTimer();
    WindowTimer(const WindowTimer&) = delete;
    WindowTimer& operator=(const WindowTimer&) = delete;

    bool setTimer(UINT id, UINT elapse) { return window->setTimer(id, elapse); }
    void killTimer(UINT id) { window->killTimer(id); }
    virtual void onTimer(UINT id);
    // The hidden window (its HWND is null while no timer runs).
    const TimerWindow& timerWindow() const { return *window; }

private:
    TimerWindow* window;
};
