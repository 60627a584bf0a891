// PalvorinMfcGui: the main GUI object behind the main window. It builds the window's item tree
// inside the frame (logo bar, the property sheet with its six pages, the busy bar and the close
// button), answers the window's buttons, refreshes the pages from the card service's published
// reader-card list, and keeps the configured reader list, the readers a search found, the proxy
// record and the default-needed flag. The list and the proxy record live in the reader
// configuration file:
//
//     $XDG_CONFIG_HOME/Palvorin/cardreader.ini      (folder made with mode 0700)
//     $XDG_CONFIG_HOME/Palvorin/cardreader.pwd      the proxy password, mode 0600
//
// Both files are replaced as a whole (a new file beside the old one, renamed over it), so a
// failed write leaves the old file as it was; they are made with mode 0600. A read-only
// cardreader.ini is read but never replaced. Writers (two instances of the program) take turns
// under an advisory lock on cardreader.ini.lock beside them. The text of cardreader.ini is
// ReaderConfigFile's.
//
// They are the user's alone, by the rule of the program's files (platform/ProgramFolder.h): the
// folder is reached step by step and made 0700 (an existing one of the user's that is open to
// others too), and a folder of another user, one others can still write, one on the way that
// others can write, or a link another user could have made, is refused, for reading and
// writing. The two files are opened in that folder without following a link, read from the
// descriptor that was checked, and a file of another user or one others can write is refused.
// A folder or file of root's (an administrator's) that nobody else can write counts as the
// user's own. A refusal is traced and told to the holder, and the program goes on with its
// defaults (the default reader list, no proxy), which it does not save over the refused
// configuration until it starts again.
// GUI thread only.
#pragma once

#include "app/PLVRCertSelectCardInfoZAN.h"
#include "app/PLVRDlgPropertySheet.h"
#include "app/PalvorinChangePin.h"
#include "app/PalvorinMainGuiIfc.h"
#include "app/PalvorinReaderSelect.h"
#include "app/ReaderConfigFile.h"
#include "app/SupportMailJob.h"
#include "cardservice/CTWReaderCard.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/StdTreeElement.h"
#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgRaster.h"
#include "gui/EditP05.h"
#include "gui/FadeStateItem.h"
#include "gui/MfcGuiWindow.h"
#include "gui/Tree.h"
#include "platform/Win32Types.h"
#include "readers/HWSlotParam.h"
#include "views/CertSelectZAN.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace platform {
class ProgramFolder;
}
class CardTestLogicAccessIfc;
struct TraceContext;
class CardTestWorkerThread;
class CWnd;
class DlgPropertyPage;
class OnlinePropertiesPages;
class PalvorinLogoWin;

class PalvorinMfcGui : public DlgHandlerIfc, public PalvorinMainGuiIfc {
public:
    static constexpr const char* CONFIG_FILE_NAME = "cardreader.ini";
    static constexpr const char* PASSWORD_FILE_NAME = "cardreader.pwd";
    // The built-in certificates: resources of type "certs" with these ids.
    static constexpr unsigned FIRST_BUILTIN_CERT_ID = 201;
    static constexpr unsigned LAST_BUILTIN_CERT_ID = 277;
    // Pages of the sheet (without the renewal page).
    enum Page { PAGE_CERTS = 0, PAGE_PIN = 1, PAGE_DIAGNOSIS = 2, PAGE_CARD_OBJECTS = 3, PAGE_READERS = 4, PAGE_INFO = 5 };

    // No window, no file, no card access.
    PalvorinMfcGui();
    ~PalvorinMfcGui() override;
    PalvorinMfcGui(const PalvorinMfcGui&) = delete;
    PalvorinMfcGui& operator=(const PalvorinMfcGui&) = delete;

    // The process-wide main GUI object, from createWindows on; null before.
    static PalvorinMfcGui* getMainGui();

    // Hands in the card service before createWindows (tests hand in a scripted one); without
    // it, createWindows makes the card service's facade.
    void setCardService(std::unique_ptr<CardTestLogicAccessIfc> service);
    CardTestLogicAccessIfc* getCardService() const { return cardService.get(); }

    // Builds the main window as a child of the frame with the page it opens on. commandLine is
    // the application's command line: holding "test" in any case, the diagnosis page opens.
    // The other pages get their windows in createOtherPages, which the frame calls once its
    // first frame is on the screen, so that the window shows without waiting for them.
    void createWindows(CWnd* frame, const UniString& commandLine);
    // Gives every page that has no window yet its window (hidden). Once done, it does nothing;
    // the timer tick and the button handler call it first, so nothing finds a page without
    // its window after the first of them.
    void createOtherPages();
    bool otherPagesPending() const { return pagesPending; }
    void buildLayout();
    // Deletes every file whose name ends in "txt" in the report folder (the folder of
    // cardreader.ini). Always true.
    bool deleteOldReports();
    // Files the built-in certificates (resources "certs" 201..277) in the certificate store;
    // a missing or empty resource is skipped, one that does not parse with a trace line.
    // Returns how many were filed. createWindows has the store do this at its first use
    // (X509Manager::fillAtFirstUse), not at start.
    static int loadBuiltinCertificates();

    void handle(DlgItem* sender) override;
    void onPageChanged();
    // The sheet's index of a page: with the certificate-renewal page (third) the pages from
    // the diagnosis page on move one up.
    int sheetIndex(Page page) const;

    // Takes the card service's reader-card list when it changed and fills the pages from it:
    // the certificate lists of both certificate pages, the card-objects tree, the PIN page; a
    // signer with an uninitialised PIN brings the PIN page to the front with a notice.
    // keepRenewalProtocol: leave the renewal page's protocol as it is.
    void refreshPages(bool keepRenewalProtocol);
    // The card name of the current reader card; empty without a card.
    UniString getCurrentCardName() const;

    // PalvorinMainGuiIfc: the PIN change (PalvorinMfcGuiPin.cpp) and the operations of the
    // readers page (PalvorinMfcGuiReaders.cpp).
    void onChangePin() override;
    void onActivateReader() override;
    void onDeactivateReader() override;
    void onAddReader() override;
    void onRemoveReader() override;
    void onSearchReaders() override;
    void onRetryReader() override;

    // The main window's items, for the frame and for tests.
    MfcGuiWindow* getMainWindow() const { return mainWindow.get(); }
    PLVRDlgPropertySheet* getSheet() const { return sheet.get(); }
    PalvorinLogoWin* getLogo() const { return logo.get(); }
    FadeStateItem* getBusyBar() const { return busyBar.get(); }
    Button* getCloseButton() const { return closeButton.get(); }
    Button* getTestButton() const { return testButton.get(); }
    Button* getSaveButton() const { return saveButton.get(); }
    Button* getSendButton() const { return sendButton.get(); }
    Button* getRenewalButton() const { return renewalButton.get(); }
    Button* getProxyButton() const { return proxyButton.get(); }
    EditP05* getProtocolField() const { return protocolField.get(); }
    Tree* getCardObjectTree() const { return cardObjectTree.get(); }
    CertSelectZAN& getCertSelection() { return certSelection; }
    CertSelectZAN& getPinSelection() { return pinSelection; }
    PLVRCertSelectCardInfoZAN& getCardInfo() { return cardInfo; }
    PalvorinChangePin& getChangePin() { return changePin; }
    PalvorinReaderSelect& getReaderSelect() { return readerSelect; }
    const CTWReaderCardList& getReaderCards() const { return readerCards; }

    DlgPropertyPage* createCertificatePage(double width);
    DlgPropertyPage* createPinPage(double width);
    DlgPropertyPage* createDiagnosisPage(double width);
    DlgPropertyPage* createCardObjectsPage(double width);
    DlgPropertyPage* createReadersPage(double width);
    DlgPropertyPage* createInfoPage(double width);

    // Certificate renewal. The page (renewal button, proxy button, renewal protocol) is built
    // only while the switch is on; nothing in the program turns it on, tests do before
    // createWindows.
    void setRenewalSwitchForTest(bool on) { certRenewalSwitch = on; }
    bool getRenewalSwitch() const { return certRenewalSwitch; }
    DlgPropertyPage* createRenewalPage(double width);
    EditP05* getRenewalLogField() const { return renewalLogField.get(); }
    // The proxy button: the proxy record in the online-settings dialog; confirmed, the record
    // takes the values and cardreader.ini is written again with the configured readers.
    void onProxyButton();
    // The online-settings dialog's pages while onProxyButton shows them, else null.
    OnlinePropertiesPages* getOpenProxySettings() const { return openProxySettings; }

    // The path of cardreader.ini in the program's folder of the user's application data,
    // the folder made (mode 0700) when missing. False when the folder cannot be had or is
    // refused (see the file comment).
    bool getReaderConfigPath(UniString& path);
    // Writes the PC/SC and CT-API entries of the list and the proxy record. False, leaving
    // the files as they were, when a value cannot be stored, cardreader.ini is read-only, or a
    // file cannot be written.
    bool writeReaderConfig(const ObjList<HWSlotParam>& readers);
    // Fills the list from the file (emptied first) and sets the proxy record from it, the
    // password from the side file unless an older file holds it itself. True when the list
    // holds at least one entry. A missing, unreadable or malformed file gives false.
    bool readReaderConfig(ObjList<HWSlotParam>& readers);

    bool closing = false;
    bool guiOperationInProgress = false;

    // Closing while a GUI operation runs. An operation that turns the events in a loop of its
    // own (a PIN operation with its result boxes, a progress action, a timer tick with its
    // boxes, a button's dialogs) marks itself for as long as it runs:
    //
    //     OperationScope operation(*this);
    //
    // A close of the frame that arrives meanwhile (its close box, or SIGTERM/SIGINT, which post
    // the close) is held: the frame asks holdClose first and stays. When the outermost operation
    // ends, the held close is posted to the frame again, so the frame and the items go only
    // after every loop that might have destroyed them has returned. GUI thread only. After the
    // close box a person is there and answers the operation's boxes; after a termination signal
    // nobody is, and every box ends at once with its cancelling answer (platform/gui/
    // SignalClose.h), so that the operation ends within the one bounded wait.
    class OperationScope {
    public:
        explicit OperationScope(PalvorinMfcGui& gui);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        PalvorinMfcGui& gui;
    };
    // True when an operation runs: the close is then held (and carried out when it has ended).
    bool holdClose();
    bool isCloseHeld() const { return closeHeld; }
    // The frame goes once the running operation has ended: a close is held, or the program
    // ends unattended (a termination signal). Nothing new is asked or started then.
    bool closeComing() const;
    bool operationRunning() const { return operationDepth > 0; }
    // Set at start-up when the file gave no reader: the first timer tick writes the default.
    BYTE defaultNeeded = 0;
    // Set when the reader configuration (its folder, cardreader.ini or cardreader.pwd) was
    // refused: the defaults apply and nothing is saved over it until the program starts again,
    // as the holder is told.
    bool readerConfigRefused = false;
    // Set by a save that its lock file refused (told to the holder).
    bool readerSaveRefused = false;
    ObjList<HWSlotParam> configuredReaders;
    ObjList<HWSlotParam> foundReaders;
    ProxyRecord proxy;
    // The two colours of every busy bar of the main GUI object.
    COLORREF busyColour1;
    COLORREF busyColour2;
    int pinPageMode = 1;
    // The last whole diagnosis protocol: what "Diagnose speichern" and "Supportanfrage" write.
    // Taken from the page when a run has ended (processCardWorkResult); emptied as soon as a run
    // begins to build the page's protocol anew (its first output clears the page), so that a
    // protocol being rebuilt is never written as if it were the diagnosis. Empty before the
    // first card test.
    UniString protocolText;
    // The one change of protocolText in the program: with it, the two buttons that write it are
    // on while there is a protocol and off while there is none (GUI thread).
    void setProtocol(const UniString& text);
    // The bytes that a save or the support mail writes: protocolText's UTF-8 as the moment of
    // writing finds it, nothing while there is no protocol. Every road that writes the protocol
    // takes it here, at the moment it writes: a save whose dialog was open when a run began, or
    // a caller that bypasses the buttons, finds nothing, and nothing is written.
    std::optional<std::string> protocolBytes() const;

    // Card worker and timer (PalvorinMfcGuiWorker.cpp), PIN operations (PalvorinMfcGuiPin.cpp),
    // reader list (PalvorinMfcGuiReaders.cpp). Card work never runs on the GUI thread: the card
    // worker runs the card test and the background card work, progress actions run in the
    // worker of a modal progress dialog, and the PIN calls of onChangePin in a thread of their
    // own while the frame is disabled as under a modal dialog.
    enum ProgressAction {
        ACTION_START_TEST = 1,
        ACTION_ABORT_TEST = 2,
        ACTION_STOP_WORK = 3,
        ACTION_SEARCH_READERS = 4,
        ACTION_RENEW_CERTIFICATE = 5,
        ACTION_PIN_PAD_CHANGE = 6,
    };
    // One tick of the 75 ms timer (GUI thread).
    void onTimer();
    // Tells the holder, in one box, of the folders, files and libraries refused since the last
    // tick (platform/Refusals.h): each once per start, with why, what to change and what is not
    // kept. The timer's tick does it before anything else, so that the box comes first. What a
    // start refuses is one box: the first is held until the stored readers have been set up
    // (their libraries loaded or refused), or no card work sets them up at the start, or 20 s
    // have passed; where the notes of drivers' calls cannot be kept in their folder
    // (platform/DriverNotes.h) it comes at the first tick instead, and no driver is called until
    // the holder has seen it (driversWaitForBox). The readers page is shown anew whenever a
    // reader library came to be noted as not loaded, or as loaded again, or a held driver's state
    // changed.
    void tellRefusals();
    // Whether drivers may be called: false while the start's box that says the notes of drivers'
    // calls are not kept in their folder is still to come. A holder's action that calls drivers
    // (a search, a card test) shows it first.
    bool driversMayRun();
    // Whether a start's refusals are all noted, so that its box may be shown.
    bool startRefusalsNoted();
    // The progress action chosen last, run by the progress dialog's worker. True.
    bool callBack(void* info);
    // Takes over the result of an ended worker run (GUI thread).
    void processCardWorkResult();
    // Whether the card worker is free for a run of the GUI's own: a run that has let go of the
    // card service is waited for (2 s at most) and taken over. False while one goes on.
    bool cardWorkerFree();
    // Starts the card worker's set-up of the readers last handed over (mode 3); false when no
    // run could start.
    bool startReaderSetUp();
    // Before the windows go: stops the protocol output and asks the worker to end, without
    // waiting (the window goes at once). Destroying the main GUI object then waits for a run
    // that still goes on, once, up to 10 s with abort requests, and leaves it running with the
    // card service after that (the exit policy of MfcGuiApp.h takes over).
    void shutDown();
    // The test button: starts the card test, or asks a running one to abort.
    void onTestButton();
    // The renewal button; and the card service's callbacks during a renewal.
    void startCertUpdate();
    bool askPin(const UniString& pinName, SecretUniString& pin, int minimum, int maximum);
    void addText(const UniString& text);
    void addLine(const UniString& text);
    // The separated PIN initialisation, offered by the PIN page.
    bool canSeperatedPinInit(const CardSignerKeyInfo& key, UniString& labelText, UniString& buttonText);
    void runSeperatedPinInit(const CardSignerKeyInfo& key, int mode);
    // The start of every GUI operation on the card service: sets guiOperationInProgress and
    // stops the background card work (five rounds of an abort request and 100 ms, then the
    // stop-card-work action). False when the card service is still busy afterwards (a run
    // that does not end, given up on, keeps it): the operation is not started.
    bool stopCardWorkForGuiOperation();
    // What the holder asked for beside a card service that is still busy (a run that does not
    // end, given up on, keeps it): "Scan", a changed reader list, "Erneut versuchen", a PIN
    // change or initialisation, the diagnosis.
    enum class BusyRoad { readerSearch, readerList, readerRetry, pinOperation, cardTest };
    // The one word on a card service that is still busy, for every road: traced, and the holder
    // is told what keeps the service busy, a driver whose first call has not returned (named as
    // it was called, the one that went on longest) or else a card that did not answer, with
    // what became of the operation (no box when the program ends).
    void tellCardServiceBusy(BusyRoad road);
    // True when the reader-card list the pages show is the card service's list now. A run that
    // ended late (given up on) may have let go of the card's sessions meanwhile, and the card
    // is read anew: the page's session numbers then name nothing the service holds any more.
    bool pageCardsCurrent();
    // The PIN operation is not started on a page older than the card service's list: traced,
    // and the holder is told to wait until the card has been read anew (no box when the program
    // ends). The next card work takes the new list into the pages.
    void tellCardReadAnew(TraceContext* ctx);
    // The message boxes of a PIN operation's result code. Ending unattended (a termination
    // signal), the result goes to the trace instead (code, tries and text, never a PIN).
    // CARDIFC_PINS_ANSWER_LOST names the PINs the card may have taken (pinNames).
    void reportPinResult(int code, int retries, const UniString& pinNames = UniString());
    // Writes the configured list into the file; a failure is traced and shows the box
    // "Die Datei konnte nicht gespeichert werden.", unless a refusal caused it (the holder is
    // told that in the box of refusals instead). The file's result.
    bool saveReaderConfig();
    // Shows the configured list on the readers page, hands it to the card service and writes
    // the file (after the card-work stop, through saveReaderConfig); the file's result.
    bool applyReaderList();
    // The start-up default: one active PC/SC entry, shown, handed on and written.
    void writeDefaultReaderConfig();
    // A reader list changed while the card service was still busy (a run given up on keeps
    // it): shown and written, handed to the card service by the first timer tick that finds it
    // free.
    bool readerListPending = false;
    // "Erneut versuchen": the held driver of the selected reader is released and called at once,
    // on whatever page, by a set-up of the readers on the card worker (mode 3); the rows of the
    // readers whose driver that was say "wird versucht" until that run has returned, then what
    // its call gave (trying, GUI thread). Beside a card service that is still busy nothing is
    // released nor called, and the holder is told to try again later.
    std::set<std::string> trying;
    // The timer's tick: a set-up run of a "try again" has returned, its rows show the result.
    void endTrying();
    CardTestWorkerThread& getCardWorker();
    // The certificate of the last card test's second signer (DER), empty when there is none.
    ByteBuffer m_testCertificate;

    // Protocol saving and support mail
    // Saves protocolText in a file chosen in the save dialog (started in the desktop folder),
    // after asking before it replaces one; a failed write keeps the old file and says that the
    // test results could not be saved, and why. A write-protected file is kept, not replaced.
    // Without a protocol (protocolBytes), before the dialog or when the holder has answered it,
    // nothing is written and the box says that there is no diagnosis to save.
    void saveProtocol();
    // Starts a support mail with the protocol attached, unless one is under way: writes the
    // attachment (on failure the same box as a failed save, no mail; without a protocol, the
    // box of a save without one) and hands the mail with the test certificate to a thread of
    // its own (SupportMailJob.h).
    void onSendSupportMail();
    // Writes protocolText as the attachment file (CTT_MAIL_ATTACHMENT in the private temporary
    // folder, platform::temporaryFolder), replacing it as a whole, and keeps what was written in
    // supportAttachment. False when it cannot be written, with the system's error as the last
    // error (0 when there is no temporary folder, or no protocol: nothing is written then).
    bool writeSupportAttachment();
    SupportAttachment supportAttachment;

    // Application frame (app/PalvorinMfcGuiFrame.cpp)
    // Sizes the frame to show the whole main window when the work area allows it, else as
    // much as fits with scroll bars, moves it to (0, 0) and lays the main window out again.
    // Nothing happens before the main window exists.
    void fitToWorkArea(CWnd* frame);
    // Gives the keyboard focus to the property sheet's window, when the sheet exists.
    void restoreFocus();
    // The text with its version line (the first line beginning with "Version") replaced by
    // the catalog's DLG_VERSION, so that the information page shows the frame title's version.
    static std::wstring withCatalogVersion(const std::wstring& text);
    // The end by exit() before the program's own, on the GUI thread inside exit()
    // (app/MfcGuiApp.h): the card work's one bounded wait, as when this object goes, and the card
    // service (with its reader drivers) released when no worker uses it any more. Touches no
    // window.
    void endWithoutWindows();

private:
    // Reaches the configuration folder by the rule of the program's files, made when missing;
    // false, traced, when it is refused or cannot be made.
    bool openReaderConfigFolder(platform::ProgramFolder& folder);
    bool readPasswordFile(const platform::ProgramFolder& folder);

    CTWReaderCardList readerCards;
    RP<Tree> cardObjectTree;
    RP<MfcGuiWindow> mainWindow;
    RP<EditP05> protocolField;
    RP<EditP05> renewalLogField;
    RP<DlgRaster> rootRaster;
    RP<Button> testButton;
    RP<Button> renewalButton;
    RP<Button> proxyButton;
    RP<FadeStateItem> busyBar;
    RP<PLVRDlgPropertySheet> sheet;
    RP<PalvorinLogoWin> logo;
    RP<DlgHandler> clickHandler;
    double scale = 13.0;
    std::unique_ptr<CardTestLogicAccessIfc> cardService;
    StdTreeElement treeRoot;
    CertSelectZAN certSelection;
    CertSelectZAN pinSelection;
    PLVRCertSelectCardInfoZAN cardInfo;
    PalvorinChangePin changePin;
    PalvorinReaderSelect readerSelect;
    RP<Button> sendButton;
    RP<Button> saveButton;
    RP<Button> closeButton;
    bool certRenewalSwitch = false;
    OnlinePropertiesPages* openProxySettings = nullptr;

    // Card worker and timer, PIN operations, reader list
    class CardWork;
    struct CardWorkDeleter {
        void operator()(CardWork* work) const;
    };
    CardWork& cardWork();
    // Runs the progress action under a modal progress dialog.
    void runProgressAction(int action, const UniString& title, bool userFlag, double value = 0.0);
    void startCardTest();
    void abortCardTest();
    void stopCardWork();
    void searchReadersWork();
    // The reader search's answer: false when the card service was busy and nothing searched.
    bool searchServed = false;
    void updateCertificateWork();
    // Runs the call in a thread of its own while the GUI thread keeps its events turning with
    // the frame disabled; the call's result.
    int runOffGuiThread(const std::function<int()>& call);
    void showPinResult(int code, int retries, const UniString& pinNames);
    // The text of a result code; CARDIFC_PINS_ANSWER_LOST with the PINs' names.
    static UniString pinResultText(int code, const UniString& pinNames);
    // True, traced, when the program ends unattended: a PIN operation does not start then.
    static bool notStartedAtTermination(TraceContext* ctx);
    // In and out values of progress action 6 (the PIN-pad change on a PC/SC reader).
    struct PinPadRecord {
        int pinNumber = 0;
        int readerIndex = -1;
        int signerIndex = -1;
        int retries = -1;
        int result = 0;
    } pinPadRecord;
    // The frame given to createWindows, by its handle (a held close goes to it).
    HWND frameWindow = nullptr;
    int operationDepth = 0;
    // Set on the GUI thread; read by closeComing, which the waits of the progress actions ask
    // from the progress worker too.
    std::atomic<bool> closeHeld{false};
    // Keeps the timer from running inside itself while a modal loop of a tick turns.
    bool inTimerTick = false;
    // The start's refusals are held until startRefusalsNoted; since (ms) the first tick held them.
    bool startRefusalsHeld = true;
    std::uint64_t startRefusalsSince = 0;
    // The start's box (or that there is none) is traced once.
    bool startRefusalsTraced = false;
    // platform::libraryRefusalsVersion and platform::DriverNotes::changes as the readers page
    // last showed them.
    unsigned long long shownLibraryRefusals = 0;
    unsigned long long shownDriverChanges = 0;
    // No driver is called before the start's box: the notes of drivers' calls are not kept in
    // their folder (set at the start, cleared once the box was shown).
    bool driversWaitForBox = false;
    bool pagesPending = false;
    // Created on first use; destroyed first of all members: it lets a running worker go.
    std::unique_ptr<CardWork, CardWorkDeleter> cardWorkState;
};
