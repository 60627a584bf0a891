/*
 * Lets adjustCreateStruct run after the base class, so its styles replace whatever the base has
 * set.
 */
#include "app/MainWindow.h"

BOOL MainWindowF::PreCreateWindow(CREATESTRUCT& cs)
{
    const BOOL result = CFrameWnd::PreCreateWindow(cs);
    adjustCreateStruct(cs);
    return result;
}

void MainWindowF::adjustCreateStruct(CREATESTRUCT& cs)
{
    cs.dwExStyle = WS_EX_CONTROLPARENT;
    cs.style = static_cast<LONG>(WS_SYSMENU);
}
