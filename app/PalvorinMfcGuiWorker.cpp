// PalvorinMfcGui: the card worker and the 75 ms timer, the progress actions, the take-over of a
// worker run, closing, the test button, the protocol output of the card service and the
// renewal callbacks.
//
// Threads: the timer, the item handler and shutDown run on the GUI thread; the progress actions
// in the worker of a modal progress dialog (MfcUIProgressStateThreadM), whose widget changes and
// questions go to the GUI thread through callOnGuiThread (the GUI thread is inside the dialog's
// loop meanwhile and never waits for that worker); the card service's protocol output on the
// card worker, queued in order to the GUI thread without waiting. Waits and time limits read
// platform::Ticks.
#include "app/CardTestWorkerThread.h"
#include "app/PalvorinMfcGui.h"
#include "cardservice/CardTestLogicAccessIfc.h"
#include "cardservice/MainGuiOutput.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "catalogs/RefusalTexts.h"
#include "dialogs/PinInputZAN.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/threads/GuiProgressIfc.h"
#include "gui/DlgMessageBox.h"
#include "gui/MfcUIProgressStateThreadM.h"
#include "platform/DriverNotes.h"
#include "platform/Refusals.h"
#include "platform/Sync.h"
#include "platform/Workers.h"
#include "platform/gui/GuiThreadCall.h"
#include "platform/gui/SignalClose.h"
#include "platform/gui/WinUser.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sets the flag for as long as it lives (every way out of the scope clears it).
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag(flag) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
};

// The protocol output of the card service, from the card worker to the GUI thread, in order.
// Shared with the queued drains, so a drain that runs after the main GUI object has gone
// finds no target and does nothing.
struct OutputQueue {
    enum Kind { TEXT, LINE, CLEAR };
    std::mutex lock;
    std::vector<std::pair<Kind, std::string>> pending;
    bool drainPosted = false;
    // Set when the running run is given up on: what it writes from then on goes to the trace
    // only, so the protocol ends with the line that says the card did not answer. Cleared when
    // the next run starts (the given-up one has returned by then).
    bool traceOnly = false;
    // GUI thread only.
    PalvorinMfcGui* target = nullptr;
};

void applyOutput(PalvorinMfcGui& gui, OutputQueue::Kind kind, const std::string& text)
{
    EditP05* field = gui.getProtocolField();
    if (!field)
        return;
    switch (kind) {
    case OutputQueue::TEXT:
        field->appendText(UniString(text.c_str()).wstr());
        break;
    case OutputQueue::LINE:
        field->appendLine(UniString(text.c_str()).wstr());
        break;
    case OutputQueue::CLEAR:
        // A run builds the protocol anew: the last one is gone from the page, and no longer
        // the diagnosis that can be saved or mailed until this run has ended.
        gui.setProtocol(UniString());
        field->setText(L"");
        break;
    }
}

// The texts and lines of one drain go in as one append (a line is preceded by a line break
// unless the field is empty), not one each.
void drainOutput(const std::shared_ptr<OutputQueue>& queue)
{
    std::vector<std::pair<OutputQueue::Kind, std::string>> taken;
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        taken.swap(queue->pending);
        queue->drainPosted = false;
    }
    PalvorinMfcGui* gui = queue->target;
    if (!gui || taken.empty())
        return;
    EditP05* field = gui->getProtocolField();
    bool fieldEmpty = !field || field->isEmpty();
    std::wstring joined;
    const auto flush = [&] {
        if (!joined.empty() && field)
            field->appendText(joined);
        joined.clear();
    };
    for (const auto& [kind, text] : taken) {
        if (kind == OutputQueue::CLEAR) {
            flush();
            applyOutput(*gui, kind, text);
            fieldEmpty = true;
            continue;
        }
        if (kind == OutputQueue::LINE && !(fieldEmpty && joined.empty()))
            joined += L"\r\n";
        joined += UniString(text.c_str()).wstr();
        fieldEmpty = fieldEmpty && joined.empty();
    }
    flush();
}

std::wstring startHint()
{
    UniString hint;
    hint.format(UniString(getMsgText(CTT_START_TEST_INFO_LABEL)).getAnsiString().c_str(),
                UniString(getMsgText(CTT_TEST_BUTTON)).getAnsiString().c_str());
    return hint.wstr();
}

// Runs the function on the GUI thread and waits for it (directly when called there).
void onGuiThread(const std::function<void()>& call)
{
    platform::gui::callOnGuiThread([&call] {
        call();
        return 0;
    });
}

struct CardServiceStatus {
    bool busy = false;
    int type = 0;
    unsigned sinceLoginMs = 0;
    unsigned sinceProgressMs = 0;
    bool connecting = false;
};

CardServiceStatus statusOf(CardTestLogicAccessIfc& service)
{
    CardServiceStatus status;
    status.busy = service.getStatus(status.type, status.sinceLoginMs, status.sinceProgressMs, status.connecting);
    return status;
}

} // namespace

// What the card worker side of the main GUI object keeps: the worker, the progress worker with
// the action to run, the PIN-pad exchange record, and the objects through which the card
// service and the PIN page reach the main GUI object.
class PalvorinMfcGui::CardWork : public ProgressCallBack, public CSCPZANSeperatedPinInitIfc, public MainGuiOutputIfc {
public:
    explicit CardWork(PalvorinMfcGui* gui) : gui(gui), queue(std::make_shared<OutputQueue>())
    {
        queue->target = gui;
        setMainGuiOutput(this);
        gui->changePin.setSeperatedPinInitIfc(this);
    }
    ~CardWork() override { detachOutput(); }

    bool callBack(void* info) override { return gui->callBack(info); }
    bool canSeperatedPinInit(const CardSignerKeyInfo& key, UniString& labelText, UniString& buttonText) override
    {
        return gui->canSeperatedPinInit(key, labelText, buttonText);
    }
    void runSeperatedPinInit(const CardSignerKeyInfo& key, int mode) override { gui->runSeperatedPinInit(key, mode); }

    // The sink of the card service, called on the card worker: queued, never waiting.
    void addProtokollText(const char* text) override { push(OutputQueue::TEXT, text); }
    void addProtokollLine(const char* text) override { push(OutputQueue::LINE, text); }
    void clearProtokoll() override { push(OutputQueue::CLEAR, ""); }
    // The main window has no text-drawing area.
    void addTextDrawLines(const char*) override {}

    // GUI thread: what is queued goes into the protocol field now.
    void flushOutput() { drainOutput(queue); }

    // GUI thread: the run that still goes on after the program has waited for it is given up.
    // It is left as it is (never killed, nothing it uses freed) to finish on its own, with the
    // card service's gate, so every other access is refused meanwhile; nothing asks about it any
    // more, and the timer takes it over once it has returned. After a card test the protocol
    // says that the card did not answer.
    void giveUpRun()
    {
        if (!worker.isRunning() || worker.isGivenUp())
            return;
        worker.giveUp();
        CTX_SCOPE("PalvorinMfcGui::giveUpRun");
        ctxPrintf(ctx, "card access without an end: given up, left to finish on its own");
        // What it wrote so far stays in the protocol; what it writes from now on does not.
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            queue->traceOnly = true;
        }
        flushOutput();
        if (worker.getMode() != CardTestWorkerThread::MODE_CARD_TEST)
            return;
        if (EditP05* field = gui->getProtocolField())
            field->appendLine(getMsgText(ECERR_E_CARD_NO_ANSWER));
    }
    // Before a run starts (the one given up on has returned): its output goes to the protocol.
    void acceptOutput()
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        queue->traceOnly = false;
    }
    // GUI thread: no more output; waits until no call of the card service into the sink is in
    // flight (none of them waits for the GUI thread).
    void detachOutput()
    {
        if (outputAttached) {
            outputAttached = false;
            MainGuiOutputIfc* previous = setMainGuiOutput(nullptr);
            if (previous != this)
                setMainGuiOutput(previous);
        }
        queue->target = nullptr;
        gui->changePin.setSeperatedPinInitIfc(nullptr);
    }

    // Sets the running progress dialog's title and message (progress worker).
    void setProgressTexts(const UniString& title, const UniString& message)
    {
        progress.setTitle(title);
        progress.setMessage(message);
        MfcUIProgressStateThreadM* shown = display;
        if (!shown)
            return;
        onGuiThread([shown, &title] {
            if (DlgProgressD* dialog = shown->getDialog())
                dialog->setWindowTitle(title);
        });
    }

    PalvorinMfcGui* gui;
    CardTestWorkerThread worker;
    GuiProgressWorkerStd progress;
    MfcUIProgressStateThreadM* display = nullptr;
    int progressAction = 0;

private:
    void push(OutputQueue::Kind kind, const char* text)
    {
        bool post = false;
        bool traceOnly = false;
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            traceOnly = queue->traceOnly;
            if (!traceOnly)
                queue->pending.emplace_back(kind, text ? text : "");
            if (!traceOnly && !queue->drainPosted)
                post = queue->drainPosted = true;
        }
        if (traceOnly) {
            CTX_SCOPE("PalvorinMfcGui::CardWork");
            if (kind == OutputQueue::CLEAR)
                ctxPrintf(ctx, "run given up on, protocol emptied: trace only");
            else
                ctxPrintf(ctx, "run given up on, protocol %s: %s", kind == OutputQueue::LINE ? "line" : "text",
                          text ? text : "");
            return;
        }
        if (post) {
            std::shared_ptr<OutputQueue> held = queue;
            platform::gui::postToGuiThread([held] { drainOutput(held); });
        }
    }

    std::shared_ptr<OutputQueue> queue;
    bool outputAttached = true;
};

void PalvorinMfcGui::CardWorkDeleter::operator()(CardWork* work) const
{
    PalvorinMfcGui* gui = work->gui;
    work->detachOutput();
    if (work->worker.isRunning() && gui->cardService) {
        // The one wait for the card worker when the program closes (the window has gone
        // already): abort requests for up to 10 s, as in the stop of the card work; ending
        // unattended, no longer than 10 s after the termination signal.
        CTX_SCOPE("PalvorinMfcGui::CardWorkDeleter");
        const std::uint64_t begin = platform::Ticks::nowMs();
        const std::uint64_t limit = platform::gui::boundedByTermination(10000);
        while (work->worker.isRunning() && platform::Ticks::nowMs() - begin < limit) {
            gui->cardService->requestAbort();
            platform::Ticks::sleep(20);
        }
        // A run that does not end keeps the card service: the thread frees it when it returns.
        if (work->worker.isRunning()) {
            ctxPrintf(ctx, "card worker did not end within %llu ms: left running with the card service",
                      static_cast<unsigned long long>(limit));
            work->worker.abandon(std::move(gui->cardService));
        }
    }
    delete work;
}

void PalvorinMfcGui::endWithoutWindows()
{
    CTX_SCOPE("PalvorinMfcGui::endWithoutWindows");
    // The deleter holds the one wait; a run that does not end takes the card service with it.
    cardWorkState.reset();
    ctxPrintf(ctx, "card work ended");
    if (!cardService)
        return;
    // A worker's thread counts until its routine has returned, a moment after the run.
    const std::uint64_t begin = platform::Ticks::nowMs();
    while (platform::runningWorkers() > 0 && platform::Ticks::nowMs() - begin < 200)
        platform::Ticks::sleep(10);
    if (platform::runningWorkers() > 0) {
        ctxPrintf(ctx, "%d worker(s) still running: the card service stays", platform::runningWorkers());
        return;
    }
    cardService.reset();
    ctxPrintf(ctx, "card service released");
}

PalvorinMfcGui::CardWork& PalvorinMfcGui::cardWork()
{
    if (!cardWorkState)
        cardWorkState.reset(new CardWork(this));
    return *cardWorkState;
}

CardTestWorkerThread& PalvorinMfcGui::getCardWorker()
{
    return cardWork().worker;
}

void PalvorinMfcGui::runProgressAction(int action, const UniString& title, bool userFlag, double value)
{
    CTX_SCOPE("PalvorinMfcGui::runProgressAction");
    OperationScope operation(*this);
    CardWork& work = cardWork();
    MfcUIProgressStateThreadM progress(busyColour1, busyColour2);
    progress.setTitle(title);
    progress.setCloseCancels(false);
    progress.setText(false, UniString());
    progress.setValue(value);
    (void)userFlag;  // this progress dialog has no user flag
    ctxPrintf(ctx, "action %d", action);
    work.progressAction = action;
    work.display = &progress;
    work.progress.setProgress(&progress);
    work.progress.progressBegin(&work, nullptr);
    work.progress.setProgress(nullptr);
    work.display = nullptr;
}

bool PalvorinMfcGui::callBack(void*)
{
    switch (cardWork().progressAction) {
    case ACTION_START_TEST:
        startCardTest();
        break;
    case ACTION_ABORT_TEST:
        abortCardTest();
        break;
    case ACTION_STOP_WORK:
        stopCardWork();
        break;
    case ACTION_SEARCH_READERS:
        searchReadersWork();
        break;
    case ACTION_RENEW_CERTIFICATE:
        updateCertificateWork();
        break;
    case ACTION_PIN_PAD_CHANGE: {
        PinPadRecord& record = pinPadRecord;
        record.result = cardService ? cardService->changePinOnPinPad(true, record.pinNumber, record.readerIndex,
                                                                      record.signerIndex, record.retries)
                                    : 1;
        break;
    }
    default:
        break;
    }
    return true;
}

bool PalvorinMfcGui::startRefusalsNoted()
{
    if (!startRefusalsHeld)
        return true;
    const std::uint64_t now = platform::Ticks::nowMs();
    if (startRefusalsSince == 0)
        startRefusalsSince = now;
    // The card work sets the stored readers up; on the pages where none starts it waits for a
    // card test, which is no part of the start.
    const int page = sheet->getActivePage();
    const bool noCardWork = page == sheetIndex(PAGE_DIAGNOSIS) || page == sheetIndex(PAGE_READERS);
    if (cardService->readersSetUp() || noCardWork || now - startRefusalsSince > 20000)
        startRefusalsHeld = false;
    return !startRefusalsHeld;
}

void PalvorinMfcGui::tellRefusals()
{
    if (!startRefusalsNoted())
        return;
    // The readers page shows a reader whose library was not loaded as such, and one a later
    // round loaded as at work again; likewise a driver tried again, once it has been called.
    const unsigned long long version = platform::libraryRefusalsVersion();
    const unsigned long long driverChanges = platform::DriverNotes::process().changes();
    if (version != shownLibraryRefusals || driverChanges != shownDriverChanges) {
        shownLibraryRefusals = version;
        shownDriverChanges = driverChanges;
        const ObjList<HWSlotParam> shown = readerSelect.getReaders();
        readerSelect.setReaders(shown);
    }
    const std::vector<platform::Refusal> refusals = platform::takeRefusals();
    if (!startRefusalsTraced) {
        startRefusalsTraced = true;
        CTX_SCOPE("PalvorinMfcGui::tellRefusals");
        ctxPrintf(ctx, "the start's box: %zu refusal(s)", refusals.size());
    }
    if (refusals.empty()) {
        driversWaitForBox = false;  // told before in this process, or nothing to tell
        return;
    }
    CTX_SCOPE("PalvorinMfcGui::tellRefusals");
    for (const platform::Refusal& refusal : refusals)
        ctxPrintf(ctx, "told the holder: %s", platform::refusalTraceLine(refusal).c_str());
    DlgWarnBox box;
    box.wholeLines = refusalCommands(refusals);
    box.warn(UniString(refusalsText(refusals)));
    driversWaitForBox = false;
}

bool PalvorinMfcGui::driversMayRun()
{
    if (driversWaitForBox && !closing && !closeComing())
        tellRefusals();
    return !driversWaitForBox;
}

void PalvorinMfcGui::onTimer()
{
    if (inTimerTick || guiOperationInProgress)
        return;
    if (!cardService || !sheet)
        return;
    createOtherPages();
    const FlagScope tick(inTimerTick);
    OperationScope operation(*this);
    endTrying();
    if (!closing && !closeComing())
        tellRefusals();
    CardWork& work = cardWork();
    CardTestWorkerThread& worker = work.worker;
    if (worker.takeDone()) {
        processCardWorkResult();
    } else if (worker.isRunning()) {
        const CardServiceStatus status = statusOf(*cardService);
        // A run given up on is not asked about again. A close that waits for the tick stops the
        // card work itself, with its one bounded wait: nothing is asked then.
        if (!worker.isGivenUp() && status.busy && status.sinceProgressMs > 10000 && worker.getElapsedMs() > 5000 &&
            !closeComing()) {
            CTX_SCOPE("PalvorinMfcGui::onTimer");
            ctxPrintf(ctx, "card access without progress: asked whether to end it");
            DlgYesNoBox box;
            const bool yes = box.ask(UniString(getMsgText(CTT_DLGWARN_ABORT_ACCESS_TITLE)),
                                     UniString(getMsgText(CTT_DLGWARN_ABORT_ACCESS_MSG)), false);
            ctxPrintf(ctx, "answer: %s", yes ? "yes" : "no");
            if (closeComing()) {
                // Closed while the question was open (the close box, or a termination signal,
                // which ends the question): the close stops the card work with its one bounded
                // wait; the abort's wait would only hold the close for as long again.
                ctxPrintf(ctx, "card access without progress: the close stops it");
            } else if (yes) {
                runProgressAction(status.type == 2 ? ACTION_STOP_WORK : ACTION_ABORT_TEST,
                                  UniString(getProgramName()), true);
            }
            worker.restartTimer();
        }
        if (status.type == 1) {
            // (a card test given up on, also by the offer just now, has ended for the page)
            if (busyBar && !worker.isGivenUp())
                busyBar->nextStep();
        } else if (status.type == 2) {
            if (sheet->getActivePage() == sheetIndex(PAGE_DIAGNOSIS)) {
                cardService->requestAbort();
            } else {
                if (status.connecting && busyBar)
                    busyBar->nextStep();
                refreshPages(false);
            }
        }
    } else if (!closing && !closeComing()) {
        if (readerListPending && !cardService->isBusy()) {
            // The list changed while a run given up on kept the service: handed over now.
            readerListPending = false;
            CTX_SCOPE("PalvorinMfcGui::onTimer");
            ctxPrintf(ctx, "card service free again: the reader list changed meanwhile is handed over");
            cardService->setReaderList(configuredReaders);
        }
        if (defaultNeeded) {
            defaultNeeded = 0;
            writeDefaultReaderConfig();
        }
        // No card work starts for a frame that goes (its box may have been open meanwhile).
        const int page = sheet->getActivePage();
        if (page != sheetIndex(PAGE_DIAGNOSIS) && page != sheetIndex(PAGE_READERS) && !closeComing() &&
            !driversWaitForBox) {
            work.acceptOutput();
            worker.setMode(CardTestWorkerThread::MODE_CARD_WORK);
            worker.start(cardService.get());
        }
    }
}

void PalvorinMfcGui::onTestButton()
{
    if (!cardService)
        return;
    OperationScope operation(*this);
    if (!driversMayRun())
        return;
    CardTestWorkerThread& worker = cardWork().worker;
    if (worker.isRunning()) {
        const CardServiceStatus status = statusOf(*cardService);
        if (!status.busy)
            return;
        // A card test given up on is no test of the page's any more: the new one waits for it.
        if (status.type == 1 && !worker.isGivenUp()) {
            cardService->requestAbort();
            if (testButton)
                testButton->setEnabled(false);
            return;
        }
    }
    runProgressAction(ACTION_START_TEST, UniString(), true);
}

void PalvorinMfcGui::startCardTest()
{
    CTX_SCOPE("PalvorinMfcGui::startCardTest");
    CardWork& work = cardWork();
    CardTestWorkerThread& worker = work.worker;
    const std::uint64_t begin = platform::Ticks::nowMs();
    if (worker.isRunning()) {
        work.setProgressTexts(UniString(getMsgText(CTT_PREPARE_TEST_TITLE)), UniString(getMsgText(CTT_PREPARE_TEST_MSG)));
        cardService->requestAbort();
        while (platform::Ticks::nowMs() - begin < 2000 && worker.isRunning())
            platform::Ticks::sleep(100);
        if (worker.isRunning()) {
            cardService->requestAbort();
            worker.endThread(static_cast<DWORD>(platform::gui::boundedByTermination(10000)));
            cardService->logoutAccess();
        }
    }
    // A run that did not end keeps the card service; no test starts beside it, and the timer
    // takes that run over when it ends. The holder is told what keeps the service busy: a driver
    // still in its first call, or else the card, which does not answer.
    if (worker.isRunning()) {
        ctxPrintf(ctx, "card worker still running: no card test started");
        onGuiThread([this, &work] {
            work.giveUpRun();
            tellCardServiceBusy(BusyRoad::cardTest);
        });
        return;
    }
    work.acceptOutput();
    worker.setMode(CardTestWorkerThread::MODE_CARD_TEST);
    if (!worker.start(cardService.get()))
        return;
    onGuiThread([this] {
        if (testButton)
            testButton->setText(getMsgText(CTT_BUT_ABORTTEST));
        if (sendButton)
            sendButton->setEnabled(false);
        if (saveButton)
            saveButton->setEnabled(false);
        if (sheet)
            sheet->enableTabControl(false);
    });
}

// After "Ja" to the question about a card test without progress: the test is asked to abort and
// waited for, 10 s at most. A close or a termination ends the wait: the close has its own, the
// one bounded wait when the main GUI object goes, which this wait would only precede. A run that
// has not ended then is given up and the page is free again. The question is not asked a second
// time: the holder has answered it, and nothing is killed that would want another word.
void PalvorinMfcGui::abortCardTest()
{
    CardWork& work = cardWork();
    work.setProgressTexts(UniString(getMsgText(CTT_PREPARE_TEST_TITLE)), UniString(getMsgText(CTT_PREPARE_TEST_MSG)));
    cardService->requestAbort();
    const std::uint64_t begin = platform::Ticks::nowMs();
    while (work.worker.isRunning() && platform::Ticks::nowMs() - begin < 10000 && !closeComing())
        platform::Ticks::sleep(100);
    // A run that has ended is taken over by the timer.
    if (!work.worker.isRunning())
        return;
    onGuiThread([this, &work] {
        work.giveUpRun();
        processCardWorkResult();
    });
}

void PalvorinMfcGui::stopCardWork()
{
    CardWork& work = cardWork();
    work.setProgressTexts(UniString(getMsgText(CTT_TERMINATE_WORK_TITLE)),
                          UniString(getMsgText(CTT_TERMINATE_WORK_MSG)));
    cardService->requestAbort();
    const std::uint64_t begin = platform::Ticks::nowMs();
    // A close ends the wait too: it waits for the run itself, once.
    while (cardService->isBusy() && work.worker.isRunning() && platform::Ticks::nowMs() - begin < 10000 &&
           platform::gui::boundedByTermination(10000) > 0 && !closeComing()) {
        cardService->requestAbort();
        platform::Ticks::sleep(100);
    }
    work.worker.endThread(100);
    onGuiThread([this, &work] {
        work.giveUpRun();
        processCardWorkResult();
    });
}

void PalvorinMfcGui::searchReadersWork()
{
    CardWork& work = cardWork();
    work.setProgressTexts(UniString(getMsgText(CTT_TITLE_SCAN_READERS)), UniString());
    searchServed = cardService->searchReaders(work.display, foundReaders);
    for (HWSlotParam* reader : foundReaders)
        reader->active = true;
}

void PalvorinMfcGui::updateCertificateWork()
{
    cardWork().setProgressTexts(UniString(getMsgText(CTT_CUPDATE_TITLE)), UniString(getMsgText(CTT_CUPDATE_TITLE)));
    // The card service offers no renewal request: it never renews, so the pages stay as they
    // are (a renewal would refresh them keeping the renewal log).
}

bool PalvorinMfcGui::cardWorkerFree()
{
    CardTestWorkerThread& worker = cardWork().worker;
    if (worker.isRunning() && (worker.isGivenUp() || !worker.endThread(2000)))
        return false;
    // The run that ended is taken over first, as the timer would.
    if (worker.takeDone())
        processCardWorkResult();
    return true;
}

bool PalvorinMfcGui::startReaderSetUp()
{
    CardWork& work = cardWork();
    if (!cardService || work.worker.isRunning())
        return false;
    work.acceptOutput();
    work.worker.setMode(CardTestWorkerThread::MODE_SET_UP_READERS);
    return work.worker.start(cardService.get());
}

void PalvorinMfcGui::processCardWorkResult()
{
    CardWork& work = cardWork();
    work.flushOutput();
    if (cardService)
        cardService->logoutAccess();
    if (!testButton)
        return;
    const std::wstring text = protocolField ? protocolField->getText() : std::wstring();
    UniString protocol = protocolText;
    if (!text.empty() && text != startHint()) {
        m_testCertificate.resize(0);
        protocol = UniString(text);
        CTWReaderCardList result;
        if (cardService)
            cardService->getTestResult(result);
        for (const CTWReaderCard* card : result.cards) {
            if (card->signers.size() < 2)
                continue;
            const ByteBuffer& bytes = card->signers.at(1)->keyInfo.certificateBytes;
            X509Certificate certificate;
            if (certificate.parse(bytes, false)) {
                m_testCertificate = bytes;
                break;
            }
        }
    }
    testButton->setText(getMsgText(CTT_TEST_BUTTON));
    testButton->setEnabled(true);
    setProtocol(protocol);
    if (sheet)
        sheet->enableTabControl(true);
}

void PalvorinMfcGui::shutDown()
{
    CTX_SCOPE("PalvorinMfcGui::shutDown");
    CardWork& work = cardWork();
    work.detachOutput();
    closing = true;
    if (!cardService)
        return;
    cardService->requestAbort();
    // The window goes at once: a run that still goes on is waited for (once, bounded) when the
    // main GUI object goes, after the GUI loop.
    if (work.worker.isRunning())
        ctxPrintf(ctx, "card worker still running: asked to abort");
}

void PalvorinMfcGui::startCertUpdate()
{
    if (guiOperationInProgress || !cardService)
        return;
    OperationScope operation(*this);
    stopCardWorkForGuiOperation();
    if (sheet)
        sheet->enableTabControl(false);
    if (renewalLogField)
        renewalLogField->setText(L"");
    runProgressAction(ACTION_RENEW_CERTIFICATE, UniString(getMsgText(CTT_CUPDATE_TITLE)), false);
    if (sheet)
        sheet->enableTabControl(true);
    guiOperationInProgress = false;
}

bool PalvorinMfcGui::askPin(const UniString& pinName, SecretUniString& pin, int minimum, int maximum)
{
    // The PIN's name goes in as text, never as a format.
    std::wstring text = getMsgText(CTT_CUPDATE_PINDLG_TEXT);
    const size_t mark = text.find(L"%ls");
    if (mark != std::wstring::npos)
        text.replace(mark, 3, pinName.wstr());
    const UniString title(getMsgText(CTT_CUPDATE_PINDLG_TITLE));
    return platform::gui::callOnGuiThread([&] {
               return showPinVerifyDialog(UniString(), title, UniString(), UniString(text), UniString(), pin, minimum,
                                          maximum, 25)
                          ? 1
                          : 0;
           }) != 0;
}

void PalvorinMfcGui::addText(const UniString& text)
{
    if (renewalLogField)
        renewalLogField->appendText(text.wstr());
}

void PalvorinMfcGui::addLine(const UniString& text)
{
    if (!renewalLogField)
        return;
    renewalLogField->appendText(text.wstr());
    renewalLogField->appendText(L"\r\n");
}
