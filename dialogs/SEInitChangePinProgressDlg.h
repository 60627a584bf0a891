// The dialog in which the keypad part of the separated PIN initialisation runs. It lists the steps
// the user carries out on the reader's keypad, waits for "PIN initialisieren", then runs the
// steps of a prepared step logic on a worker thread while a 20 ms timer on the GUI thread marks
// the step the worker is at:
//
//     SEInitChangePinProgressDlg dialog;
//     dialog.show(38.0, steps);                 // GUI thread; returns when the run has ended
//     const bool done = steps.getLastResult() == SEInitChangePinProgress::resultInitialised;
//
// The worker starts a step's card work only after the GUI marked that step as current, so the
// user sees which PIN the reader asks for. Problems the user can answer (an entry broken off, a
// wrong transport PIN) are asked from the worker in message boxes that open on the GUI thread
// (callOnGuiThread); the step is then repeated or the run abandoned. At the end the dialog shows
// the final message and closes itself.
//
// Threads: the worker's state (rows, result, the step logic it runs) lives in a block the worker
// shares; the item's destructor asks a worker still running to stop, waits up to 5000 ms, and
// then leaves it running with that block, which the worker frees when it ends. Nothing is killed.
//
// Secrets: the transport PIN shown in the step of its entry is held in that row's label only,
// whose item is secret (never traced).
#pragma once

#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/Dialog.h"
#include "gui/DlgRaster.h"
#include "gui/GroupBoxRaster.h"
#include "gui/Label.h"
#include "gui/WindowTimer.h"

#include <memory>
#include <vector>

class SEInitChangePinProgress;
class SEProgressStep;

// What the dialog needs of the step logic (SEInitChangePinProgress, see stepsOf); tests give
// their own.
class SEInitProgressSteps {
public:
    virtual ~SEInitProgressSteps() = default;
    virtual int getVisibleStepCount() = 0;
    virtual int getCurrentVisibleIndex() = 0;
    // The kind of the n-th shown step (SEProgressStep::Kind); false when there is none.
    virtual bool getVisibleStepKind(int n, int& kind) = 0;
    virtual void getPinName(int n, UniString& name) = 0;
    virtual void getPinLengthText(int n, UniString& text) = 0;
    virtual bool getTransportPin(SecretUniString& pin) = 0;
    virtual bool isCtApiReader() = 0;
    virtual bool isAbortAllowed() = 0;
    // The worker's call: runs the current step.
    virtual void stepWork(int& result) = 0;
    // After a lost answer: the PINs the card may have taken (SEInitChangePinProgress::
    // answerLostNames); empty when they cannot be named.
    virtual UniString answerLostNames() { return UniString(); }
};

// The step logic behind the interface; keepAlive (may be null) is held as long as the adapter,
// which a worker left running holds until it ends.
std::shared_ptr<SEInitProgressSteps> stepsOf(SEInitChangePinProgress& logic, std::shared_ptr<void> keepAlive = nullptr);

// A column (or line) of labels of which one row at a time is emphasised in another font. Every
// label is measured in the emphasis font, so that emphasising a row later keeps the layout.
class LabelColumn {
public:
    LabelColumn() = default;
    LabelColumn(const LabelColumn&) = delete;
    LabelColumn& operator=(const LabelColumn&) = delete;

    // Labels for texts into raster at (column, row + i), or (column + i, row) when horizontal.
    // emphasis null: "Courier New" 11 points of its own; normal null: the dialog font. A text
    // whose secret flag is set gets a secret label.
    void build(DlgRaster& raster, double width, bool horizontal, int column, int row,
               const std::vector<std::wstring>& texts, CFont* emphasis, CFont* normal,
               const std::vector<bool>& secret = {});
    DlgSize getSize() const { return DlgSize{maxWidth, maxHeight}; }
    void setLabelSize(double width, double height);
    bool isEmphasised(int row) const;
    // row gets the emphasis font (a row out of range: none); exclusive: every other row the
    // normal font.
    void emphasiseRow(int row, bool exclusive);
    // row gets the emphasis font and text; exclusive: every other row the normal font and other.
    void setRowText(int row, const std::wstring& text, bool exclusive, const std::wstring& other);

    int rowCount() const { return static_cast<int>(labels.size()); }
    Label* label(int row) const { return labels.at(static_cast<size_t>(row)).get(); }

    CFont* normalFont = nullptr;
    CFont* emphasisFont = nullptr;
    CFont ownFont;
    std::vector<RP<Label>> labels;
    double maxWidth = 0;
    double maxHeight = 0;

private:
    void applyFont(Label& label, CFont* font);
};

class SEInitChangePinProgressItem : public DlgHandlerIfc, public WindowTimer {
public:
    static constexpr UINT timerId = 1;
    static constexpr UINT timerMs = 20;
    static constexpr DWORD stopWaitMs = 5000;

    SEInitChangePinProgressItem();
    ~SEInitChangePinProgressItem() override;

    // Cancel → onClose, start → startWork.
    void handle(DlgItem* sender) override;
    // Starts the worker (nothing while one runs).
    void startWork();
    void onTimer(UINT id) override;
    virtual void onClose() {}
    // The end of a run (GUI thread, from the timer): markers cleared, buttons enabled, the final
    // message unless the user gave up.
    virtual void onWorkEnded();

    // success = (code == 7); text: the card-interface message of codes 1 to 7, for 8 (a lost
    // answer) the one that names the PINs the card may have taken (names; without them the one
    // of a lost answer), else unchanged.
    static void getResultText(int code, bool& success, UniString& text, const UniString& names = UniString());

    DlgRaster* buildMiddle(double width, std::shared_ptr<SEInitProgressSteps> steps, const DlgMargins& margins,
                           bool withGroupBox);
    DlgRaster* buildBottom(double width, const DlgMargins& margins);

    int getFinalResult() const;
    bool isWorkerRunning() const;
    // The worker thread (0 before the start).
    DWORD workerThreadId() const;

    LabelColumn markerColumn;
    LabelColumn stepColumn;
    RP<Button> cancelButton;
    RP<Button> startButton;
    RP<DlgRaster> outerRaster;
    RP<DlgRaster> listRaster;
    RP<DlgRaster> buttonRaster;
    GroupBoxRaster groupBox;
    CFont stepFont;
    CFont markerFont;

    // How long the destructor waits for a running worker (tests shorten it).
    DWORD stopWait = stopWaitMs;

    // Shared with the worker (see the file comment).
    struct Shared;

protected:
    std::shared_ptr<SEInitProgressSteps> stepLogic;
    std::shared_ptr<Shared> shared;
    RP<DlgHandler> events;
};

class SEInitChangePinProgressDlg : public Dialog, public SEInitChangePinProgressItem {
public:
    // Builds the dialog over the steps and runs it modally: true when it ended after a run,
    // false when it was cancelled before the start.
    bool show(double width, std::shared_ptr<SEInitProgressSteps> steps);
    bool show(double width, SEInitChangePinProgress& steps);

    BOOL OnInitDialog() override;
    using Dialog::onClose;
    void onClose() override;
    void onWorkEnded() override;
    // Escape and the close box do nothing while the worker runs.
    bool canCancel() override;
};
