// MfcUIProgressStateThreadM: runs one long action in a worker thread under a modal progress
// dialog (DlgProgressD). The worker reports through the GuiProgressIfc setters (message,
// visibility, cancel button, width value) and polls isAborted; the dialog copies the shared
// state on its 150 ms timer and steps its animation when nothing changed. When the worker ends,
// the dialog closes, the worker's error chain moves to the calling thread and progressBegin
// returns. In the state record, stepFlag / stepText are the cancel button's shown flag and text
// (setText).
#pragma once

#include "foundation/core/ErrorInfo.h"
#include "foundation/threads/GuiProgressIfc.h"
#include "gui/AfxThreadKQ04.h"
#include "gui/DlgProgressD.h"
#include "gui/WindowTimer.h"

class MfcUIProgressStateThreadM : public WindowTimer, public GuiProgressIfc, public DlgProgressUserInitIfc {
public:
    static constexpr UINT TIMER_ID = 17;
    static constexpr UINT TIMER_PERIOD = 150;

    // Both colours go to the dialog's fade band when either is non-zero.
    explicit MfcUIProgressStateThreadM(COLORREF colour1 = 0, COLORREF colour2 = 0);
    ~MfcUIProgressStateThreadM() override;

    void setState(const GuiProgressState& state) override;
    bool getState(GuiProgressState& state) override;
    void setCloseCancels(bool flag) override;
    void setVisible(bool flag) override;
    bool isVisible() override;
    // The cancel button: shown flag, and its text when not empty (empty on a fresh object:
    // the catalog's cancel text).
    void setText(bool shown, UniString text) override;
    void setCancelButton(bool shown, const UniString& text) { setText(shown, text); }
    void setValue(double value) override;
    bool isAborted() override;
    bool progressBegin() override;
    bool progressBegin(ProgressCallBack* callBack, void* info) override;
    void progressEnd() override;
    bool isProgress() override;
    void setMessage(UniString text) override;
    UniString getMessage() override;
    DWORD& workerThreadId(DWORD& id) override;
    bool isThreaded() override { return true; }
    GuiProgressIfc* clone() override;

    void onInitDialog() override;  // starts the 150 ms timer
    void onTimer(UINT id) override;

    // The dialog of the running call (null outside progressBegin).
    DlgProgressD* getDialog() const { return dialog; }

    // What the thread procedure receives.
    struct ThreadRecord {
        ProgressCallBack* callBack = nullptr;
        void* callBackInfo = nullptr;
        ThreadKQ04Ifc* thread = nullptr;
        RP<ErrorInfo> error;
    };
    static UINT AfxMfcUIThreadProc(LPVOID parameter);

private:
    void updateDialog(const GuiProgressState& before, const GuiProgressState& after);

    AfxThreadKQ04 afxThread;
    ThreadKQ04Ifc* currentThread = nullptr;
    ThreadRecord record;
    bool abortFlag = false;
    bool running = false;
    bool startPending = false;
    COLORREF colour1;
    COLORREF colour2;
    CWnd* dialogParent = nullptr;
    DlgProgressD* dialog = nullptr;
    GuiProgressState shared;
    GuiProgressState shown;
    LPCRITICAL_SECTION lock = nullptr;
};
