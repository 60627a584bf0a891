/*
 * The calling thread sits in a modal dialog loop while a worker thread runs the callback, and the
 * two meet in `shared`, `running` and `abortFlag`, which are read and written under `lock`. The
 * dialog side keeps `shown`, its own copy of the last state applied, and each timer tick compares
 * it with `shared` to find what to redraw. The same tick starts the worker, notices its end and
 * turns a cancel request into `abortFlag`. Stopping is cooperative: the callback has to poll
 * isAborted() and return by itself.
 */
#include "gui/MfcUIProgressStateThreadM.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "gui/MfcUIManageIcons.h"
#include "platform/gui/SignalClose.h"

using Locked = platform::CriticalSectionLock;

MfcUIProgressStateThreadM::MfcUIProgressStateThreadM(COLORREF c1, COLORREF c2) : colour1(c1), colour2(c2)
{
    createCriticalSection(lock);
}

MfcUIProgressStateThreadM::~MfcUIProgressStateThreadM()
{
    afxThread.endThread(1000);
    record.error = nullptr;
    // Passing through the lock once waits for a thread that still holds it, so that the section is
    // not deleted under its owner.
    enterCriticalSection(lock);
    leaveCriticalSection(lock);
    deleteCriticalSection(lock);
}

void MfcUIProgressStateThreadM::setState(const GuiProgressState& state)
{
    Locked guard(lock);
    shared = state;
}

bool MfcUIProgressStateThreadM::getState(GuiProgressState& state)
{
    Locked guard(lock);
    state = shared;
    return true;
}

void MfcUIProgressStateThreadM::setCloseCancels(bool flag)
{
    Locked guard(lock);
    shared.closeCancels = flag ? 1 : 0;
}

void MfcUIProgressStateThreadM::setVisible(bool flag)
{
    Locked guard(lock);
    shared.visible = flag ? 1 : 0;
}

bool MfcUIProgressStateThreadM::isVisible()
{
    Locked guard(lock);
    return shared.visible != 0;
}

// An empty text changes the flag but keeps a text set earlier: after (true, "Stop"), a call with
// (false, "") hides the button and leaves "Stop" stored for the next time it is shown.
void MfcUIProgressStateThreadM::setText(bool shownFlag, UniString text)
{
    Locked guard(lock);
    shared.stepFlag = shownFlag ? 1 : 0;
    if (!text.wstr().empty())
        shared.stepText = text;
    else if (shared.stepText.wstr().empty())
        shared.stepText = getDlgMsg(DLG_BUTTON_CANCEL);
}

// Nothing is drawn here. The next tick picks the value up, so 0.3 followed by 0.4 within one timer
// period reaches the dialog as a single change to 0.4.
void MfcUIProgressStateThreadM::setValue(double value)
{
    Locked guard(lock);
    shared.value = value;
}

bool MfcUIProgressStateThreadM::isAborted()
{
    Locked guard(lock);
    return abortFlag;
}

bool MfcUIProgressStateThreadM::isProgress()
{
    Locked guard(lock);
    return running;
}

void MfcUIProgressStateThreadM::setMessage(UniString text)
{
    Locked guard(lock);
    shared.message = text;
}

UniString MfcUIProgressStateThreadM::getMessage()
{
    Locked guard(lock);
    return shared.message;
}

// Gives 0 until the callback form of progressBegin has set currentThread. The returned reference
// is the caller's own variable.
DWORD& MfcUIProgressStateThreadM::workerThreadId(DWORD& id)
{
    id = 0;
    if (currentThread)
        currentThread->threadId(id);
    return id;
}

// The new object starts with zero colours and a default state; neither the colours nor the shared
// state of this one are carried over.
GuiProgressIfc* MfcUIProgressStateThreadM::clone()
{
    return new MfcUIProgressStateThreadM;
}

// Marks the object as busy without a dialog or a worker. Test and set happen under one lock, so of
// two threads calling at once one gets false. The old message and abort request are dropped, while
// the button text, value and visibility stay.
bool MfcUIProgressStateThreadM::progressBegin()
{
    CTX_SCOPE("MfcUIProgressStateThreadM::progressBegin");
    Locked guard(lock);
    if (running) {
        ctxPrintf(ctx, "isProgress () returned true");
        return false;
    }
    ctxPrintf(ctx, "begin Progress");
    running = true;
    shared.message = UniString();
    abortFlag = false;
    return true;
}

void MfcUIProgressStateThreadM::progressEnd()
{
    CTX_SCOPE("MfcUIProgressStateThreadO::progressEnd");
    // While the worker is still running the call changes nothing, so a callback that calls it does
    // not make the next tick close the dialog.
    if (currentThread && !currentThread->isThread()) {
        Locked guard(lock);
        running = false;
    }
}

UINT MfcUIProgressStateThreadM::AfxMfcUIThreadProc(LPVOID parameter)
{
    CTX_SCOPE("AfxMfcUIThreadProc");
    auto* info = static_cast<ThreadRecord*>(parameter);
    if (!info) {
        ctxPrintf(ctx, "lpParameter == NULL");
        return static_cast<UINT>(-1);
    }
    if (!info->thread) {
        ctxPrintf(ctx, "ti->thread == ");
        return static_cast<UINT>(-1);
    }
    // A missing callback is no failure: the procedure goes on to threadEnded(), so the side
    // waiting for the thread is still released.
    if (!info->callBack) {
        ctxPrintf(ctx, "ti->callBack == NULL");
    } else {
        ctxPrintf(ctx, "ti->callBack->callBack (ti->callBackInfo)");
        info->callBack->callBack(info->callBackInfo);
        // the chain moves to the calling thread after the dialog closed
        ErrorInfo* error = ctxDetachError(ctx);
        info->error = error;
    }
    // Comes after the error has been stored, because progressBegin reads record.error once
    // isThread() is false.
    info->thread->threadEnded();
    return 0;
}

// Blocks until the dialog has closed and the worker has ended. True means that the run took place,
// not that the callback succeeded; its errors arrive in the caller's context.
bool MfcUIProgressStateThreadM::progressBegin(ProgressCallBack* callBack, void* info)
{
    CTX_SCOPE("MfcUIProgressStateThreadM::progressBegin");
    ctxPrintf(ctx, "progressBegin () start");
    if (isProgress()) {
        ctxPrintf(ctx, "isThread () == true");
        return false;
    }
    // The worker is not started here but by the first timer tick, when the dialog window exists
    // and its message loop is running.
    startPending = true;
    {
        Locked guard(lock);
        running = true;
        abortFlag = false;
        if (shared.stepText.wstr().empty())
            shared.stepText = getDlgMsg(DLG_BUTTON_CANCEL);
        shown = shared;
    }
    // With 1 recorded as the state on screen, a shared visible of 0 shows up as a change at the
    // first comparison and leads to show(false).
    shown.visible = 1;

    DlgProgressD progress;
    dialog = &progress;
    progress.setIcon(MfcUIManageIcons::getSingleton()->getDialogIcon());
    progress.setUserInit(this);
    progress.setPlainKeys(true);
    progress.setCloseDisabled(true);
    progress.setTitle(getTitle().wstr());
    progress.init(getTitle(), shown.message);
    progress.setShowOnInit(false);
    progress.setCancelButton(shown.stepFlag != 0, shown.stepText);
    progress.setValue(shown.value);
    if (colour1 != 0 || colour2 != 0)
        progress.setFadeColours(colour1, colour2);

    GuiProgressHandler::getInstance()->add(this);
    currentThread = &afxThread;
    record.thread = &afxThread;
    record.callBack = callBack;
    record.callBackInfo = info;
    record.error = nullptr;

    dialogParent = nullptr;
    CWnd* top = findTopWindow();
    // dialogParent is set just for a window that this call has disabled itself. One that was
    // already disabled is left alone and is not enabled by mistake at the end.
    if (top && top->m_hWnd && top->IsWindowEnabled()) {
        top->EnableWindow(FALSE);
        dialogParent = top;
    }

    progress.doModal();

    killTimer(TIMER_ID);
    // The dialog can close before the worker is done. The worker uses `record` and this object, so
    // the call asks it to stop and waits, without a time limit, until it has gone.
    if (currentThread->isThread()) {
        {
            Locked guard(lock);
            abortFlag = true;
        }
        while (currentThread->isThread())
            Sleep(10);
    }
    GuiProgressHandler::getInstance()->remove(this);
    {
        Locked guard(lock);
        running = false;
    }
    // The parent is enabled before the dialog is hidden, so that Windows finds an enabled window
    // of this program to activate.
    if (dialogParent && dialogParent->m_hWnd)
        dialogParent->EnableWindow(TRUE);
    dialogParent = nullptr;
    progress.show(false);
    ctxPrintf(ctx, "progressBegin () end");
    if (record.error) {
        ctxSetError(ctx, record.error.get());
        record.error = nullptr;
    }
    dialog = nullptr;
    return true;
}

void MfcUIProgressStateThreadM::onInitDialog()
{
    setTimer(TIMER_ID, TIMER_PERIOD);
}

void MfcUIProgressStateThreadM::onTimer(UINT id)
{
    if (id != TIMER_ID || !dialog)
        return;
    if (startPending) {
        // Cleared before the attempt, so that a later tick cannot start a second worker in this
        // run.
        startPending = false;
        if (!afxThread.beginThread(&MfcUIProgressStateThreadM::AfxMfcUIThreadProc, &record)) {
            dialog->EndDialog(IDOK);
            return;
        }
    }
    if (!currentThread->isThread() || !isProgress()) {
        dialog->EndDialog(IDOK);
        return;
    }
    bool abortRequested = false;
    bool changed = false;
    // Both copies are taken under the lock and used after it is released, so the worker's setters
    // do not wait while the dialog redraws.
    GuiProgressState before;
    GuiProgressState after;
    {
        Locked guard(lock);
        if (dialog->takeCancelPressed())
            abortRequested = true;
        else if (shared.closeCancels && dialog->takeCloseRequest())
            abortRequested = true;
        // Ending unattended: the worker is asked to stop, as by the cancel button; the dialog
        // stays until it has.
        else if (platform::gui::terminationRequested())
            abortRequested = true;
        if (shared != shown) {
            before = shown;
            after = shared;
            shown = shared;
            changed = true;
        }
    }
    if (abortRequested) {
        Locked guard(lock);
        abortFlag = true;
    }
    if (changed)
        updateDialog(before, after);
    else
        dialog->tick();
}

void MfcUIProgressStateThreadM::updateDialog(const GuiProgressState& before, const GuiProgressState& after)
{
    // Flag and text go to the dialog in one call, so a change of either sends both.
    if (before.stepFlag != after.stepFlag || !(before.stepText == after.stepText))
        dialog->setCancelButton(after.stepFlag != 0, after.stepText);
    if (before.value != after.value)
        dialog->setValue(after.value);
    if (!(before.message == after.message))
        dialog->setMessage(after.message);
    // Visibility follows the other changes, so a dialog that becomes visible already carries the
    // new text and value.
    if (before.visible != after.visible)
        dialog->show(after.visible != 0);
    if (after.visible)
        dialog->refreshLayout();
}
