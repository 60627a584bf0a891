// PalvorinMfcGui: the PIN operations of the main window: the card-work stop before every GUI
// operation on the card service, the PIN change, unblock and initialisation of the PIN page
// with the report of its result, and the separated PIN initialisation.
//
// The card calls of a typed change or unblock, of a PIN-pad change on a reader that is not a
// PC/SC reader, and the whole separated PIN initialisation run in a thread of their own while
// the GUI thread keeps its events turning with the frame disabled, as under a modal dialog (the
// initialisation's dialogs come back to the GUI thread through callOnGuiThread); the PIN-pad
// change on a PC/SC reader runs in the worker of a progress dialog (progress action 6). Each
// operation holds a close of the frame until it has ended, its result boxes included. The PINs
// stay in SecretUniStrings. An operation starts only on the card as the card service knows it
// now: beside a run that does not end, or on a page older than the service's list (a run given
// up on that ended during the stop let go of the card's sessions), nothing is sent and the
// holder is told why. What keeps a card service busy is told here for every road that finds it
// so (the PIN page, the diagnosis, the readers page): a driver still in its first call, by its
// name, or else the card.
#include "app/CardTestWorkerThread.h"
#include "app/PalvorinMfcGui.h"
#include "cardservice/CardTestLogicAccessIfc.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "gui/DlgMessageBox.h"
#include "platform/DriverNotes.h"
#include "platform/Refusals.h"
#include "platform/Sync.h"
#include "platform/TextConv.h"
#include "platform/Workers.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/SignalClose.h"
#include "platform/gui/WinUser.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits on the GUI thread while its events keep turning (the timer does nothing meanwhile:
// the GUI operation flag is set).
void waitTurningEvents(DWORD milliseconds)
{
    const std::uint64_t begin = platform::Ticks::nowMs();
    for (;;) {
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
        const std::uint64_t waited = platform::Ticks::nowMs() - begin;
        if (waited >= milliseconds)
            return;
        platform::Ticks::sleep(static_cast<DWORD>(std::min<std::uint64_t>(10, milliseconds - waited)));
    }
}

// The PIN-pad row answers for the PC/SC reader kind (as in HWSlotParam).
constexpr int READER_KIND_PCSC = 1;

// The words for each road beside a card service that is still busy: where a card did not
// answer, and where a driver has not returned from its first call (%s: the driver).
struct BusyTexts {
    PalvorinMfcGui::BusyRoad road;
    const char* operation;  // what became of it, as the trace says
    std::wstring (*card)();
    int driver;
};
constexpr BusyTexts BUSY_TEXTS[] = {
    {PalvorinMfcGui::BusyRoad::readerSearch, "the reader search not run", [] { return getDlgMsg(DLG_READERS_SEARCH_BUSY); },
     DLG_READERS_SEARCH_BUSY_DRIVER},
    {PalvorinMfcGui::BusyRoad::readerList, "the changed reader list waits for it",
     [] { return getDlgMsg(DLG_READERS_LIST_PENDING); }, DLG_READERS_LIST_PENDING_DRIVER},
    {PalvorinMfcGui::BusyRoad::readerRetry, "the held driver not called again", [] { return getDlgMsg(DLG_READERS_RETRY_BUSY); },
     DLG_READERS_RETRY_BUSY_DRIVER},
    {PalvorinMfcGui::BusyRoad::pinOperation, "the PIN operation not started", [] { return getMsgText(ECERR_E_CARD_NO_ANSWER); },
     DLG_PIN_BUSY_DRIVER},
    {PalvorinMfcGui::BusyRoad::cardTest, "no card test started", [] { return getMsgText(ECERR_E_CARD_NO_ANSWER); },
     DLG_CARD_TEST_BUSY_DRIVER},
};

} // namespace

bool PalvorinMfcGui::stopCardWorkForGuiOperation()
{
    OperationScope operation(*this);
    guiOperationInProgress = true;
    if (!cardService)
        return true;
    for (int round = 0; round < 5 && cardService->isBusy(); ++round) {
        cardService->requestAbort();
        waitTurningEvents(100);
    }
    if (!cardService->isBusy())
        return true;
    runProgressAction(ACTION_STOP_WORK, UniString(getProgramName()), true);
    if (testButton)
        testButton->setText(getMsgText(CTT_TEST_BUTTON));
    return !cardService->isBusy();
}

void PalvorinMfcGui::tellCardServiceBusy(BusyRoad road)
{
    CTX_SCOPE("PalvorinMfcGui::tellCardServiceBusy");
    const BusyTexts* texts = BUSY_TEXTS;
    while (texts->road != road)
        ++texts;
    // A driver that hangs in its first call (a reader's set-up, the search's probe) keeps the
    // run that holds the card service: it is the one named, the one that went on longest first.
    // Without one, it is a card that did not answer.
    const std::vector<std::string> drivers = platform::DriverNotes::process().firstCallsRunning();
    std::wstring text;
    if (!drivers.empty()) {
        const std::string driver = platform::shownPath(drivers.front());
        ctxPrintf(ctx, "card service still busy (a run given up on, the driver %s in its first call): %s",
                  driver.c_str(), texts->operation);
        text = getDlgMsg(texts->driver);
        if (const std::size_t at = text.find(L"%s"); at != std::wstring::npos)
            text.replace(at, 2, platform::utf8ToWide(driver));
    } else {
        ctxPrintf(ctx, "card service still busy (a run given up on): %s", texts->operation);
        text = texts->card();
    }
    if (closeComing())
        return;
    DlgWarnBox box;
    box.warn(UniString(text));
}

bool PalvorinMfcGui::pageCardsCurrent()
{
    if (!cardService)
        return true;
    // Asked on a copy: the pages take the new list on the timer's next refresh, not inside the
    // page's own button.
    CTWReaderCardList now;
    now = readerCards;
    return !cardService->getReaderCardsIfChanged(now);
}

void PalvorinMfcGui::tellCardReadAnew(TraceContext* ctx)
{
    ctxPrintf(ctx, "the card service's cards changed since the page was shown: the PIN operation is not started");
    if (closeComing())
        return;
    DlgInfoBox box;
    box.showInfo(UniString(getDlgMsg(DLG_CARD_READ_ANEW)));
}

int PalvorinMfcGui::runOffGuiThread(const std::function<int()>& call)
{
    OperationScope operation(*this);
    // The frame by its handle: after the loop below only the handle is used, which the window
    // layer checks.
    CWnd* main = AfxGetMainWnd();
    HWND frame = main ? main->m_hWnd : nullptr;
    if (!frame && mainWindow)
        frame = mainWindow->m_hWnd;
    const BOOL wasDisabled = frame ? ::EnableWindow(frame, FALSE) : TRUE;

    struct Shared {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        int result = 0;
    };
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared, &call] {
        // A thread of the program's that calls the drivers: counted, and watched by the exit
        // guard (a driver's exit() on it ends the program before any static is destroyed).
        const platform::RunningWorker counted;
        const int result = call();
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->result = result;
        shared->done = true;
        shared->ended.notify_all();
    });
    for (;;) {
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
        std::unique_lock<std::mutex> guard(shared->lock);
        if (shared->ended.wait_for(guard, std::chrono::milliseconds(5), [&] { return shared->done; }))
            break;
    }
    worker.join();
    if (frame && ::IsWindow(frame) && !wasDisabled)
        ::EnableWindow(frame, TRUE);
    return shared->result;
}

void PalvorinMfcGui::onChangePin()
{
    CTX_SCOPE("PalvorinMfcGui::onChangePin");
    if (guiOperationInProgress)
        return;
    OperationScope operation(*this);
    const bool serviceFree = stopCardWorkForGuiOperation();
    const int readerIndex = readerCards.activeReader;
    const int signerIndex = pinSelection.getSelectedIndex();
    const CTWReaderCard* card =
        readerIndex >= 0 && readerIndex < readerCards.cards.size() ? readerCards.cards.at(readerIndex) : nullptr;
    if (notStartedAtTermination(ctx)) {
        // nothing sent
    } else if (!serviceFree) {
        tellCardServiceBusy(BusyRoad::pinOperation);
    } else if (!pageCardsCurrent()) {
        // A run that ended late let go of the card's sessions, or the card was read anew: the
        // page's session number names another session or none (and a PIN typed for the card
        // shown goes to no other).
        tellCardReadAnew(ctx);
    } else if (cardService && card && card->active && signerIndex >= 0 && signerIndex < card->signers.size() &&
               changePin.isActionReady()) {
        // The card service finds the signer by its session number.
        const int sessionNumber = card->signers.at(signerIndex)->keyInfo.sessionNumber;
        int retries = -1;
        int code = -1;
        // An initialisation: the PIN is still in its transport state (the card service then
        // initialises whatever is asked, typed or on the keypad, unless it unblocks).
        const CardSignerKeyInfo& key = card->signers.at(signerIndex)->keyInfo;
        bool initialisation = !key.pinInitialised;
        const UniString pinName = pinPageName(key);
        if (changePin.useSecurePinPad() && card->kind == READER_KIND_PCSC) {
            PinPadRecord& record = pinPadRecord;
            record.pinNumber = sessionNumber;
            record.readerIndex = readerIndex;
            record.signerIndex = signerIndex;
            record.retries = -1;
            record.result = 1;
            runProgressAction(ACTION_PIN_PAD_CHANGE, UniString(getProgramName()), true, 30.0);
            code = record.result;
            retries = record.retries;
        } else if (changePin.useSecurePinPad()) {
            code = runOffGuiThread([&] {
                return cardService->changePinOnPinPad(false, sessionNumber, readerIndex, signerIndex, retries);
            });
        } else {
            SecretUniString first;
            SecretUniString newPin;
            bool reset = false;
            bool ready = changePin.getChangePinValues(first, newPin);
            if (!ready) {
                reset = true;
                initialisation = false;
                ready = changePin.getResetPinValues(first, newPin);
            }
            if (ready)
                code = runOffGuiThread([&] {
                    return cardService->changePin(false, sessionNumber, readerIndex, signerIndex, reset, first, newPin,
                                                  retries);
                });
        }
        // A cut initialisation names the PIN it may have set.
        if (code == CARDIFC_PIN_ANSWER_LOST && initialisation)
            reportPinResult(CARDIFC_PINS_ANSWER_LOST, retries, pinName);
        else if (code >= 0)
            reportPinResult(code, retries);
    }
    changePin.clearPinEdits();
    guiOperationInProgress = false;
}

bool PalvorinMfcGui::notStartedAtTermination(TraceContext* ctx)
{
    if (!platform::gui::terminationRequested())
        return false;
    ctxPrintf(ctx, "the program ends: the PIN operation is not started");
    return true;
}

void PalvorinMfcGui::reportPinResult(int code, int retries, const UniString& pinNames)
{
    if (!platform::gui::terminationRequested())
        showPinResult(code, retries, pinNames);
    // Ending unattended, the boxes are not shown or ended unanswered: the result goes to the
    // trace, so that it tells which PIN the card holds (the code and its text, never a PIN).
    if (platform::gui::terminationRequested()) {
        CTX_SCOPE("PalvorinMfcGui::reportPinResult");
        ctxPrintf(ctx, "PIN result not answered (the program ends): code %d, %d tries left: %s", code, retries,
                  pinResultText(code, pinNames).getAnsiString().c_str());
    }
}

UniString PalvorinMfcGui::pinResultText(int code, const UniString& pinNames)
{
    if (code == CARDIFC_PINS_ANSWER_LOST)
        return UniString(wformat(getCardIfcMsg(code).c_str(), pinNames.wstr().c_str()));
    return UniString(getCardIfcMsg(code));
}

void PalvorinMfcGui::showPinResult(int code, int retries, const UniString& pinNames)
{
    const UniString text = pinResultText(code, pinNames);
    if (code == CARDIFC_PININIT_SUCCESS || code == CARDIFC_PINCHANGE_SUCCESS || code == CARDIFC_RESET_SUCCESS) {
        DlgInfoBox box;
        box.showInfo(text);
        return;
    }
    DlgWarnBox first;
    first.warn(text);
    // A lost answer: the tries the card tells afterwards may count the new PIN's, not the one typed.
    if (code == CARDIFC_PIN_ENTRY_TIMED_OUT || code == CARDIFC_ABORT_PRESSED || code == CARDIFC_PIN_ANSWER_LOST ||
        code == CARDIFC_PINS_ANSWER_LOST || code == CARDIFC_PUK_BLOCKED)
        return;
    // A wrong PUK tells the PUK's tries; any other result the PIN's.
    const bool puk = code == CARDIFC_WRONG_PUK;
    const int blockedText = puk ? CARDIFC_PUK_BLOCKED : CARDIFC_PIN_BLOCKED;
    if (retries == 0) {
        if (code != CARDIFC_PIN_BLOCKED) {
            DlgWarnBox blocked;
            blocked.warn(UniString(getCardIfcMsg(blockedText)));
        }
    } else if (retries > 0) {
        DlgWarnBox tries;
        tries.warn(UniString(getCardIfcMsg(puk ? CARDIFC_PUK_FBZ1 : CARDIFC_FBZ1) + std::to_wstring(retries) +
                             getCardIfcMsg(CARDIFC_FBZ_TRYS)));
    }
}

bool PalvorinMfcGui::canSeperatedPinInit(const CardSignerKeyInfo& key, UniString&, UniString&)
{
    const int index = readerCards.activeReader;
    if (index < 0 || index >= readerCards.cards.size())
        return false;
    return readerCards.cards.at(index)->pinInitPending && !key.pinInitialised;
}

void PalvorinMfcGui::runSeperatedPinInit(const CardSignerKeyInfo&, int mode)
{
    CTX_SCOPE("PalvorinMfcGui::runSeperatedPinInit");
    if (guiOperationInProgress)
        return;
    OperationScope operation(*this);
    const bool serviceFree = stopCardWorkForGuiOperation();
    const int readerIndex = readerCards.activeReader;
    const int signerIndex = pinSelection.getSelectedIndex();
    const CTWReaderCard* card =
        readerIndex >= 0 && readerIndex < readerCards.cards.size() ? readerCards.cards.at(readerIndex) : nullptr;
    if (notStartedAtTermination(ctx)) {
        // nothing sent
    } else if (!serviceFree) {
        tellCardServiceBusy(BusyRoad::pinOperation);
    } else if (!pageCardsCurrent()) {
        tellCardReadAnew(ctx);
    } else if (cardService && card && card->active && signerIndex >= 0 && signerIndex < card->signers.size()) {
        // The card service runs the whole initialisation with its own dialogs and messages; its
        // card commands go off the GUI thread, its dialogs come back to it.
        runOffGuiThread([&] { return cardService->seperatedPinInit(false, mode) ? 1 : 0; });
    }
    changePin.clearPinEdits();
    guiOperationInProgress = false;
}
