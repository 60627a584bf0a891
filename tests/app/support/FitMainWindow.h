// The main window at the size its content asks for, as the frame gives it: the host frame made
// large enough around it, the window's size fixed to the content and laid out at the dialog
// scale, at the frame's top left. For page pictures and layout checks of the main GUI object.
#pragma once

#include "gui/DlgItem.h"
#include "gui/MfcGuiWindow.h"
#include "platform/gui/AfxWnd.h"

inline void fitMainWindow(CWnd& frame, MfcGuiWindow& window)
{
    const DlgSize size = window.getItem()->getSize();
    const double scale = dlgScale();
    frame.MoveWindow(0, 0, static_cast<int>(size.width * scale) + 40, static_cast<int>(size.height * scale) + 60);
    window.setMinSize(size.width, size.height);
    window.setMaxSize(size.width, size.height);
    window.setSize(window.getSize());
    window.setPos(DlgPos{0, 0});
    window.resize(scale, true);
}
