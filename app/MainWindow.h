// MainWindow: what the application asks of its main frame, and MainWindowF, the frame class
// that builds its creation parameters in one overridable step.
//
// createFrame builds the title and creates the window; getFrameWnd gives the frame as a
// window. MainWindowF's PreCreateWindow runs the frame's own PreCreateWindow and then
// adjustCreateStruct, whose base version sets the extended style to exactly
// WS_EX_CONTROLPARENT and the style to exactly WS_SYSMENU; the result is the frame's.
#pragma once

#include "platform/gui/AfxWnd.h"

class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual void createFrame() = 0;
    virtual CWnd* getFrameWnd() = 0;
};

class MainWindowF : public CFrameWnd, public MainWindow {
public:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    virtual void adjustCreateStruct(CREATESTRUCT& cs);
    CWnd* getFrameWnd() override { return this; }
};
