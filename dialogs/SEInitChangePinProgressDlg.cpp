/*
 * Shows the PIN initialisation as a numbered list and runs its steps on a worker thread while the
 * GUI thread draws. buildMiddle makes two label columns, marker and text, with the start button's
 * row in front, so shown step i stands in row i + 1. The worker started by startWork publishes the
 * row of the coming step, waits until onTimer has drawn it and then calls stepWork. Once running
 * is cleared, the next tick calls onWorkEnded for the closing message. Both threads share one
 * reference-counted state, so a worker can outlive the item.
 */
#include "dialogs/SEInitChangePinProgressDlg.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "dialogs/SEInitChangePinProgress.h"
#include "foundation/threads/CwlProtokoll.h"
#include "foundation/threads/CwlThInvocation.h"
#include "gui/DlgFont.h"
#include "gui/DlgMessageBox.h"
#include "gui/GroupBoxAS.h"
#include "gui/MUIFixedValues.h"
#include "gui/MfcUIManageIcons.h"
#include "gui/OVLabel.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/GuiThreadCall.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// OUT_CHARACTER_PRECIS of the font mapper.
constexpr BYTE outCharacterPrecision = 2;

SpaceItemXYHoldSize* space(double width, double height)
{
    return new SpaceItemXYHoldSize(width, height);
}

// The step logic of the card service behind the dialog's interface.
class StepsOfLogic : public SEInitProgressSteps {
public:
    StepsOfLogic(SEInitChangePinProgress& logic, std::shared_ptr<void> keepAlive)
        : logic(logic), keepAlive(std::move(keepAlive))
    {
    }
    int getVisibleStepCount() override { return logic.getVisibleStepCount(); }
    int getCurrentVisibleIndex() override { return logic.getCurrentVisibleIndex(); }
    bool getVisibleStepKind(int n, int& kind) override
    {
        const SEProgressStep* step = nullptr;
        // On failure kind keeps the caller's value; buildMiddle takes false as the end of the
        // list.
        if (!logic.getVisibleStep(n, step) || step == nullptr)
            return false;
        kind = step->kind;
        return true;
    }
    void getPinName(int n, UniString& name) override { logic.getPinName(n, name); }
    void getPinLengthText(int n, UniString& text) override { logic.getPinLengthText(n, text); }
    bool getTransportPin(SecretUniString& pin) override { return logic.getTransportPin(pin); }
    bool isCtApiReader() override { return logic.isCtApiReader(); }
    bool isAbortAllowed() override { return logic.isAbortAllowed(); }
    void stepWork(int& result) override { logic.stepWork(result); }
    UniString answerLostNames() override { return logic.answerLostNames(); }

private:
    // Only a reference: a caller that passes no keepAlive must itself keep the logic alive until
    // the worker has ended.
    SEInitChangePinProgress& logic;
    std::shared_ptr<void> keepAlive;
};

// A message box of the worker, opened on the GUI thread while the worker waits. Texts with the
// object-view mark-up ("$f(bold)ACHTUNG!$f") are rendered as such.
enum class Box { info, warning, yesNo };

bool showBox(Box kind, const UniString& text)
{
    // The lambda captures text by reference, which holds because the caller waits here until the
    // box is closed. Only the answer of the yes/no box is used, by work.
    return platform::gui::callOnGuiThread([&] {
               const bool markup = text.wstr().find(L"$f") != std::wstring::npos;
               switch (kind) {
               case Box::info: {
                   DlgInfoBox box;
                   box.formattedText = markup;
                   return box.showInfo(text) ? 1 : 0;
               }
               case Box::warning: {
                   DlgWarnBox box;
                   box.formattedText = markup;
                   return box.showWarning(text) ? 1 : 0;
               }
               case Box::yesNo: {
                   DlgYesNoBox box;
                   box.formattedText = markup;
                   return box.ask(UniString(getProgramName()), text, true) ? 1 : 0;
               }
               }
               return 0;
           }) != 0;
}

} // namespace

std::shared_ptr<SEInitProgressSteps> stepsOf(SEInitChangePinProgress& logic, std::shared_ptr<void> keepAlive)
{
    return std::make_shared<StepsOfLogic>(logic, std::move(keepAlive));
}

// ---------------------------------------------------------------------------------------------
// LabelColumn

void LabelColumn::build(DlgRaster& raster, double width, bool horizontal, int column, int row,
                        const std::vector<std::wstring>& texts, CFont* emphasis, CFont* normal,
                        const std::vector<bool>& secret)
{
    (void)width;
    // Labels are measured in the emphasis font and only then switched to the normal one, so a row
    // has room when it is emphasised later. maxWidth and maxHeight therefore hold the largest
    // emphasised size.
    normalFont = normal != nullptr ? normal : DlgFont::getSingleton()->getDialogFont();
    if (emphasis == nullptr) {
        // CreatePointFont counts tenths of a point, so this is 11 point. The font is created once
        // and reused by later builds.
        if (ownFont.m_hObject == nullptr)
            ownFont.CreatePointFont(110, L"Courier New");
        emphasis = &ownFont;
    }
    emphasisFont = emphasis;
    labels.clear();
    maxWidth = 0;
    maxHeight = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        RP<Label> label;
        // secret may be shorter than texts or empty; rows beyond its end count as not secret.
        if (i < secret.size() && secret[i]) {
            // Measured as one line: the measure of several lines traces its text.
            label = new Label(texts[i], calcTextSize(UniString(texts[i]), false, emphasisFont));
            label->setFont(emphasisFont);
            label->setSecret(true);
        } else {
            label = new Label(texts[i], 0, 0, emphasisFont);
        }
        const DlgSize size = label->getSize();
        maxWidth = std::max(maxWidth, size.width);
        maxHeight = std::max(maxHeight, size.height);
        labels.push_back(label);
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        labels[i]->setFont(normalFont);
        // A vertical list that starts at column 1, row 0 puts text 2 into column 1, row 2; a
        // horizontal one puts it into column 3, row 0.
        const int offset = static_cast<int>(i);
        if (horizontal)
            raster.setItem(column + offset, row, labels[i].get());
        else
            raster.setItem(column, row + offset, labels[i].get());
    }
}

void LabelColumn::setLabelSize(double width, double height)
{
    for (RP<Label>& label : labels)
        label->setSize(DlgSize{width, height});
}

// The label's font is the only record of which row is emphasised. A row out of range counts as not
// emphasised.
bool LabelColumn::isEmphasised(int row) const
{
    if (row < 0 || row >= rowCount())
        return false;
    return labels[static_cast<size_t>(row)]->getFont() == emphasisFont;
}

// Before the window exists only the label's own font changes; afterwards the control must be given
// it too, with TRUE for a redraw.
void LabelColumn::applyFont(Label& label, CFont* font)
{
    label.setFont(font);
    if (label.getCWnd() != nullptr && label.getCWnd()->m_hWnd != nullptr)
        label.getCWnd()->SetFont(font, TRUE);
}

// Rows that already have the right font are left alone, which saves redrawing. Row -1 with
// exclusive emphasises nothing and sets the whole column back to normal.
void LabelColumn::emphasiseRow(int row, bool exclusive)
{
    if (row >= 0 && row < rowCount() && !isEmphasised(row))
        applyFont(*labels[static_cast<size_t>(row)], emphasisFont);
    if (!exclusive)
        return;
    for (int i = 0; i < rowCount(); ++i)
        if (i != row && labels[static_cast<size_t>(i)]->getFont() != normalFont)
            applyFont(*labels[static_cast<size_t>(i)], normalFont);
}

// The text is written only if the row was not emphasised yet; an emphasised row keeps its old
// text. With exclusive, the other rows get the normal font and the text other, so (1, "->", true,
// "") moves the arrow from row 0 to row 1.
void LabelColumn::setRowText(int row, const std::wstring& text, bool exclusive, const std::wstring& other)
{
    if (row >= 0 && row < rowCount() && !isEmphasised(row)) {
        Label& label = *labels[static_cast<size_t>(row)];
        applyFont(label, emphasisFont);
        label.setText(text);
    }
    if (!exclusive)
        return;
    for (int i = 0; i < rowCount(); ++i) {
        if (i == row)
            continue;
        Label& label = *labels[static_cast<size_t>(i)];
        // Font and text must both match: right after build the rows have the normal font but still
        // carry the arrow that has to be cleared.
        if (label.getFont() == normalFont && label.getText() == other)
            continue;
        applyFont(label, normalFont);
        label.setText(other);
    }
}

// ---------------------------------------------------------------------------------------------
// The worker's state

struct SEInitChangePinProgressItem::Shared {
    // Guards the row numbers below while the worker runs; startWork sets them without it, before
    // the new thread exists.
    std::mutex stateLock;
    int visibleCount = 0;
    // The row onTimer drew last. The start value -2 matches no row the worker publishes, so a new
    // run waits for its first drawing.
    int displayedRow = -2;
    // The row of the step the worker wants to run next; onTimer ignores the start value -1.
    int workerRow = -1;
    std::atomic<int> finalResult{0};
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<DWORD> threadId{0};
    // Handed over by startWork, so a worker that outlives the item still holds its steps.
    std::shared_ptr<SEInitProgressSteps> steps;

    void work();
    static UINT routine(LPVOID parameter);
};

UINT SEInitChangePinProgressItem::Shared::routine(LPVOID parameter)
{
    // The thread's own reference: the state outlives an item that gave up waiting.
    std::unique_ptr<std::shared_ptr<Shared>> self(static_cast<std::shared_ptr<Shared>*>(parameter));
    Shared& state = **self;
    state.threadId = GetCurrentThreadId();
    state.work();
    // Comes last: a tick that reads false goes on to finalResult, which work has stored by now.
    state.running = false;
    return 0;
}

// Runs step after step until a result of 4 or more, a yes in the yes/no box or a stop request.
// result keeps its value between rounds, so a stop during the wait stores the code of the last
// step.
void SEInitChangePinProgressItem::Shared::work()
{
    CwlProtokollLibqor traceListener;
    cwlThreadListeners()->add(&traceListener);
    {
        // Lives in the inner block so that it ends while the listener is still registered.
        CwlThInvocation scope("SEInitChangePinProgressItem::work");
        int result = 0;
        for (;;) {
            bool ready = false;
            {
                std::lock_guard<std::mutex> lock(stateLock);
                // The index counts shown steps, while the rows have the start button's row in
                // front. With two shown steps the indices -1, 0 and 1 give rows 0, 1 and 2; index
                // 2, after the last step, stays at row 2 because there is no row 3.
                int v = steps->getCurrentVisibleIndex();
                if (v < visibleCount)
                    v = v + 1;
                workerRow = v;
                // The step waits until its row is marked on the screen, so the user sees what to
                // enter before the keypad asks for it. Without shown steps there is no wait.
                ready = v == -1 || visibleCount == 0 || displayedRow == v;
            }
            if (!ready) {
                Sleep(10);
                // Once the item is being destroyed, no tick draws the awaited row any more, so the
                // wait itself must watch for the stop request.
                if (stopRequested) {
                    finalResult = result;
                    break;
                }
                continue;
            }
            steps->stepWork(result);
            // Codes 4 to 8 end the run without a box here, since onWorkEnded shows their text.
            if (result >= SEInitChangePinProgress::resultTransportPinBlocked) {
                finalResult = result;
                break;
            }
            if (result != SEInitChangePinProgress::resultGoOn) {
                bool success = false;
                UniString text;
                getResultText(result, success, text);
                // Aborting is not allowed, so the user is only informed and the loop runs the same
                // step again.
                if (!steps->isAbortAllowed() && result == SEInitChangePinProgress::resultBrokenOffAfter) {
                    showBox(Box::info, UniString(getCardIfcMsg(SIP_ERR_USER_WARN_DESTROY_RETRY)));
                } else if (result == SEInitChangePinProgress::resultWrongTransportPin) {
                    showBox(Box::warning, text);
                } else if (showBox(Box::yesNo, text)) {
                    // Yes ends the run. Storing 0 instead of the code keeps onWorkEnded from
                    // showing a second message; after a no the step is repeated.
                    finalResult = 0;
                    break;
                }
            }
            // Tested between steps only, so a stop request does not break off a step that is under
            // way.
            if (stopRequested) {
                finalResult = result;
                break;
            }
        }
    }
    cwlThreadListeners()->remove(&traceListener);
}

// ---------------------------------------------------------------------------------------------
// SEInitChangePinProgressItem

SEInitChangePinProgressItem::SEInitChangePinProgressItem() : shared(std::make_shared<Shared>()) {}

SEInitChangePinProgressItem::~SEInitChangePinProgressItem()
{
    if (shared->running) {
        // Asked to stop, given the time, then left running: it holds its own state.
        shared->stopRequested = true;
        // Waits in slices of 10 ms, stopWait ms in total, and less when the worker ends sooner.
        for (DWORD waited = 0; waited < stopWait && shared->running; waited += 10)
            Sleep(10);
        if (shared->running) {
            CwlThInvocation scope("SEInitChangePinProgressItem::~SEInitChangePinProgressItem");
            traceMessage(&scope, "worker still running: left to end by itself");
        }
    }
}

void SEInitChangePinProgressItem::handle(DlgItem* sender)
{
    if (sender == nullptr)
        return;
    if (sender == cancelButton.get())
        onClose();
    else if (sender == startButton.get())
        startWork();
}

// Does nothing while a worker runs or before buildMiddle has set the steps. The state is reset
// here because the same Shared serves each run of the item.
void SEInitChangePinProgressItem::startWork()
{
    if (shared->running || !stepLogic)
        return;
    setTimer(timerId, timerMs);
    shared->steps = stepLogic;
    shared->visibleCount = stepLogic->getVisibleStepCount();
    shared->displayedRow = -2;
    shared->workerRow = -1;
    shared->finalResult = 0;
    shared->stopRequested = false;
    if (cancelButton)
        cancelButton->setEnabled(false);
    if (startButton)
        startButton->setEnabled(false);
    // Set here and not by the thread: a tick that came before the thread got going would otherwise
    // take the run for ended.
    shared->running = true;
    // The thread parameter is a plain pointer, so a shared_ptr on the heap carries the reference
    // across; routine takes it over and deletes it.
    auto* reference = new std::shared_ptr<Shared>(shared);
    CWinThread* thread = AfxBeginThread(&Shared::routine, reference, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread == nullptr || thread->ResumeThread() == static_cast<DWORD>(-1)) {
        // Never started: the run ends at the next tick with nothing done.
        if (thread == nullptr)
            delete reference;
        shared->running = false;
    }
}

void SEInitChangePinProgressItem::onTimer(UINT id)
{
    if (id != timerId)
        return;
    // The worker does not report its end itself; polling it here makes onWorkEnded run on the GUI
    // thread.
    if (!shared->running) {
        onWorkEnded();
        return;
    }
    int visibleCount = 0;
    int displayedRow = 0;
    int workerRow = 0;
    {
        // The values are copied under the lock and drawn without it, so drawing does not hold up
        // the worker.
        std::lock_guard<std::mutex> lock(shared->stateLock);
        visibleCount = shared->visibleCount;
        displayedRow = shared->displayedRow;
        workerRow = shared->workerRow;
    }
    // Valid rows run from 0 to visibleCount: the start button's row and one per shown step.
    if (workerRow != displayedRow && workerRow >= 0 && workerRow < visibleCount + 1) {
        markerColumn.setRowText(workerRow, L"->", true, L"");
        stepColumn.emphasiseRow(workerRow, true);
        // This releases the worker, so it must follow the drawing of both columns.
        std::lock_guard<std::mutex> lock(shared->stateLock);
        shared->displayedRow = workerRow;
    }
}

void SEInitChangePinProgressItem::onWorkEnded()
{
    // The timer goes first: the message box below runs its own message loop, in which further
    // ticks would call this method again.
    killTimer(timerId);
    stepColumn.emphasiseRow(-1, true);
    markerColumn.setRowText(-1, L"", true, L"");
    if (cancelButton)
        cancelButton->setEnabled(true);
    if (startButton)
        startButton->setEnabled(true);
    const int result = shared->finalResult;
    if (result == 0)
        return;
    bool success = false;
    UniString text;
    // The names are fetched for code 8 only. The steps may be used from this thread again because
    // the worker has ended.
    getResultText(result, success, text,
                  result == SEInitChangePinProgress::resultAnswerLost && stepLogic ? stepLogic->answerLostNames()
                                                                                   : UniString());
    showBox(success ? Box::info : Box::warning, text);
}

// Codes 1 to 7 select consecutive messages from SIP_ERR_USER_WARN_ABORT on, so code 3 takes the
// first number plus 2. Code 8 has messages of its own, with or without names. Another code leaves
// text unchanged.
void SEInitChangePinProgressItem::getResultText(int code, bool& success, UniString& text, const UniString& names)
{
    success = code == SEInitChangePinProgress::resultInitialised;
    if (code >= SEInitChangePinProgress::resultBrokenOffBefore && code <= SEInitChangePinProgress::resultInitialised)
        text = UniString(getCardIfcMsg(SIP_ERR_USER_WARN_ABORT + code - 1));
    else if (code == SEInitChangePinProgress::resultAnswerLost && names.wstr().empty())
        text = UniString(getCardIfcMsg(CARDIFC_PIN_ANSWER_LOST));
    else if (code == SEInitChangePinProgress::resultAnswerLost)
        text = UniString(wformat(getCardIfcMsg(CARDIFC_PINS_ANSWER_LOST).c_str(), names.wstr().c_str()));
}

// 0 does not mean success, which is 7: it also stands before and during a run and after the user
// chose to stop.
int SEInitChangePinProgressItem::getFinalResult() const
{
    return shared->finalResult;
}

bool SEInitChangePinProgressItem::isWorkerRunning() const
{
    return shared->running;
}

// Keeps the id of the last worker after it has ended; 0 before the first run.
DWORD SEInitChangePinProgressItem::workerThreadId() const
{
    return shared->threadId;
}

// steps must not be null, as it is used unchecked. The returned raster stays held by the member
// outerRaster.
DlgRaster* SEInitChangePinProgressItem::buildMiddle(double width, std::shared_ptr<SEInitProgressSteps> steps,
                                                    const DlgMargins& margins, bool withGroupBox)
{
    stepLogic = std::move(steps);
    outerRaster = new DlgRaster;
    outerRaster->margins = margins;
    const double inner = width - margins.left - margins.right;
    listRaster = new DlgRaster;
    if (withGroupBox) {
        outerRaster->addRow(groupBox.build(UniString(getCardIfcMsg(SIP_GRPLABEL)), inner));
        groupBox.getRaster()->addRow(listRaster.get());
    } else {
        outerRaster->addRow(listRaster.get());
    }
    // The columns keep only pointers to these fonts, so they are members, created once and reused
    // when the list is built again.
    if (markerFont.m_hObject == nullptr)
        markerFont.CreateFont(18, 0, 0, 0, 1000, 0, 0, 0, DEFAULT_CHARSET, outCharacterPrecision, 0, 0, 0, L"Arial");
    if (stepFont.m_hObject == nullptr)
        stepFont.CreateFont(18, 0, 0, 0, 1000, 0, 0, 0, DEFAULT_CHARSET, outCharacterPrecision, 0, 0, 0, L"Arial");

    SecretUniString transportPin;
    if (!stepLogic->getTransportPin(transportPin))
        transportPin.resize(-1);
    // At least two steps are asked for; the loop below ends at the first one that does not exist.
    const int n = std::max(stepLogic->getVisibleStepCount(), 2);

    // The introduction carries bold mark-up: drawn by the object view.
    RP<OVLabel> intro(new OVLabel(2, L"", inner, 0.5));
    intro->setText(getCardIfcMsg(SIP_LABEL));
    listRaster->addRow(intro.get());
    listRaster->addRow(space(0, 1));

    std::vector<std::wstring> stepTexts;
    std::vector<bool> secret;
    std::vector<std::wstring> markers;
    for (int i = 0; i < n; ++i) {
        int kind = 0;
        if (!stepLogic->getVisibleStepKind(i, kind))
            break;
        UniString name;
        stepLogic->getPinName(i, name);
        // The start button's row comes first, so shown step 0 carries the number 2 and step 1 the
        // number 3.
        std::wstring text = wformat(L"%i. ", i + 2);
        // The row shows the PIN itself only for the transport PIN step and only if it was read
        // from the card; otherwise it gives the expected length.
        const bool showsPin = kind == SEProgressStep::VerifyTransportPin && !transportPin.isEmpty();
        if (showsPin) {
            text += wformat(getCardIfcMsg(SIP_STEP_TR).c_str(), name.wstr().c_str());
            text += L" (";
            text.append(transportPin.w_str(), static_cast<size_t>(transportPin.length()));
            text += L") ";
        } else {
            UniString length;
            stepLogic->getPinLengthText(i, length);
            text += wformat(getCardIfcMsg(SIP_STEP_SIGCARDPINPUK).c_str(), name.wstr().c_str(), length.wstr().c_str());
        }
        stepTexts.push_back(text);
        secret.push_back(showsPin);
        markers.emplace_back(L"->");
        // The copy of the text in this frame is wiped with the row's.
        if (showsPin)
            std::fill(text.begin(), text.end(), L'\0');
    }
    // The start button's row goes in front of all three vectors: index i must mean the same row in
    // each.
    stepTexts.insert(stepTexts.begin(),
                     wformat(getCardIfcMsg(SIP_STEP_PRESSBUT).c_str(), getCardIfcMsg(SIP_OK_BUTTON).c_str()));
    secret.insert(secret.begin(), false);
    markers.insert(markers.begin(), L"->");

    RP<DlgRaster> list(new DlgRaster);
    // Built with the arrow in each row so that the column is measured wide enough for it;
    // setRowText with row -1 then clears them.
    markerColumn.build(*list, 3, false, 0, 0, markers, &markerFont, nullptr);
    markerColumn.setLabelSize(markerColumn.maxWidth, markerColumn.maxHeight + 0.2);
    markerColumn.setRowText(-1, L"", true, L"");
    stepColumn.build(*list, inner - 5, false, 1, 0, stepTexts, &stepFont, nullptr, secret);
    stepColumn.setLabelSize(stepColumn.maxWidth, stepColumn.maxHeight + 1.2);
    // The labels are made, so the copies in this vector, a shown transport PIN among them, are
    // overwritten.
    for (std::wstring& text : stepTexts)
        std::fill(text.begin(), text.end(), L'\0');
    // A gap of 5 pixels between the rows before the last two.
    for (int r = n - 1; r >= 1; --r) {
        // Inserting from the bottom up leaves the positions still to come unshifted. For n = 3 the
        // gaps go in at 2 and then at 1, which leaves the text rows at 0, 2, 4 and 5. The columns
        // count labels, not raster rows, so their row numbers stay valid.
        list->insertRowAt(r);
        list->setItem(0, r, space(0, 5.0 / dlgScale()));
    }
    // The list fills the inner width.
    const double listWidth = list->getSize().width;
    // A list 80 wide in an inner width of 100 gets an empty column of 20.
    if (listWidth < inner)
        list->addCol(space(inner - listWidth, 0));
    listRaster->addRow(list.get());
    markerColumn.setRowText(0, L"->", true, L"");
    stepColumn.emphasiseRow(0, true);
    return outerRaster.get();
}

DlgRaster* SEInitChangePinProgressItem::buildBottom(double width, const DlgMargins& margins)
{
    const DlgSize size = MUIFixedValues::getSingleton()->getButtonSizeMid();
    if (!events)
        events = new DlgCallHandlerIfc(this);
    buttonRaster = new DlgRaster;
    buttonRaster->margins = margins;
    const double inner = width - margins.left - margins.right;
    cancelButton = new Button(getDlgMsg(DLG_BUTTON_CANCEL), size);
    cancelButton->clickHandler = events.get();
    startButton = new Button(getCardIfcMsg(SIP_OK_BUTTON), size);
    startButton->clickHandler = events.get();
    startButton->setDefault();
    buttonRaster->addCol(cancelButton.get());
    // Pushes the buttons to the two edges: an inner width of 100 and buttons of 30 leave a gap of
    // 40. With too little room the gap is 0, not negative.
    buttonRaster->addCol(space(std::max(inner - 2 * size.width, 0.0), 0));
    buttonRaster->addCol(startButton.get());
    return buttonRaster.get();
}

// ---------------------------------------------------------------------------------------------
// SEInitChangePinProgressDlg

bool SEInitChangePinProgressDlg::show(double width, SEInitChangePinProgress& steps)
{
    return show(width, stepsOf(steps));
}

bool SEInitChangePinProgressDlg::show(double width, std::shared_ptr<SEInitProgressSteps> steps)
{
    setTitle(UniString(getProgramName()).wstr());
    setScrollable(true);
    setPlainKeys(true);
    setCloseDisabled(true);
    setAreaFlags(false, false, false, false);
    setIcon(MfcUIManageIcons::getSingleton()->getDialogIcon());
    setMiddle(buildMiddle(width, std::move(steps), DlgMargins{0.5, 0.5, 0.5, 0}, true));
    setBottom(buildBottom(width, DlgMargins{0.5, 0.5, 0.5, 0.5}));
    // Must follow buildBottom, which creates the button.
    focusWindow = startButton->getCWnd();
    return DoModalLeavingParent();
}

BOOL SEInitChangePinProgressDlg::OnInitDialog()
{
    const BOOL result = Dialog::OnInitDialog();
    if (stepLogic && stepLogic->isCtApiReader()) {
        RECT workArea{};
        RECT window{};
        // Moves the window to the top left corner of the work area and keeps its size; if the work
        // area cannot be read, it stays where it is.
        if (SystemParametersInfo(SPI_GETWORKAREA, 0, &workArea, 0)) {
            GetWindowRect(&window);
            MoveWindow(workArea.left, workArea.top, window.right - window.left, window.bottom - window.top, TRUE);
        }
    }
    return result;
}

void SEInitChangePinProgressDlg::onClose()
{
    EndDialog(0);
}

// The base class shows the closing message first, then the dialog closes. IDOK is used for failed
// and stopped runs too, so the outcome has to be read from getFinalResult.
void SEInitChangePinProgressDlg::onWorkEnded()
{
    SEInitChangePinProgressItem::onWorkEnded();
    EndDialog(IDOK);
}

// Refuses to cancel while the worker runs, since the card commands must not be broken off halfway.
bool SEInitChangePinProgressDlg::canCancel()
{
    return !isWorkerRunning() && Dialog::canCancel();
}
