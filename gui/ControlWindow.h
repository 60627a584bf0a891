// What the control items do with their one window: each does nothing while the window does
// not exist.
#pragma once

#include "platform/gui/AfxWnd.h"

namespace controlwindow {

// Moves the window to the rectangle (left, top, width, height).
void moveTo(CWnd& wnd, const RECT& rect, bool repaint);
// Invalidates the whole window with background erase and updates it at once.
void repaintNow(CWnd& wnd);
void show(CWnd& wnd, bool visible);
// Removes or adds WS_DISABLED in the window style and invalidates it.
void setDisabledStyle(CWnd& wnd, bool enabled);

} // namespace controlwindow
