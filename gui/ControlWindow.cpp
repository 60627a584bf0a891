/*
 * Helpers that act directly on a control's CWnd and test m_hWnd first, so an item may call them
 * before its window is created.
 */
#include "gui/ControlWindow.h"

namespace controlwindow {

void moveTo(CWnd& wnd, const RECT& r, bool repaint)
{
    if (wnd.m_hWnd)
        wnd.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
}

void repaintNow(CWnd& wnd)
{
    if (wnd.m_hWnd) {
        wnd.Invalidate(TRUE);
        wnd.UpdateWindow();
    }
}

void show(CWnd& wnd, bool visible)
{
    if (wnd.m_hWnd)
        wnd.ShowWindow(visible ? SW_SHOW : SW_HIDE);
}

void setDisabledStyle(CWnd& wnd, bool enabled)
{
    if (!wnd.m_hWnd)
        return;
    if (enabled)
        wnd.ModifyStyle(WS_DISABLED, 0);
    else
        wnd.ModifyStyle(0, WS_DISABLED);
    // ModifyStyle sends no WM_ENABLE, so the control is invalidated to show its new state.
    wnd.Invalidate(TRUE);
}

} // namespace controlwindow
