// CardTestLogic: the card service behind its facade (CardTestLogicAccess). It owns the
// signature-environment handler (and through it the reader slots), the records of the readers
// in use with their card sessions, and the reader-card lists published for the GUI.
//
// Every card or reader access takes the access gate first and releases it on every path:
//
//     if (!loginAccess(accessOther))            // busy: refused at once, never queued
//         return refusedResult;
//     ... work on readers, handler and sessions ...
//     logoutAccess();
//
// Access types: 1 the card test, 2 the background card work (both on the card worker), 4
// everything else (reader list, reader search, PIN operations). Only the gate's holder touches
// the readers, the configuration and the handler. The gate remembers its holder's thread: only
// that thread's logoutAccess frees it, and a logout from any other thread changes nothing (it is
// traced). A worker the GUI gave up on therefore keeps the gate until its routine returns, and
// every other caller is refused meanwhile. Two locks: gateLock (busy, holder, abort request,
// connecting flag, access type, the two stopwatches, the outer trace scope) and resultLock (the
// published lists). resultLock may be held while gateLock is taken, never the other way round.
// The holder publishes its results before it releases the gate.
//
// Threads: runCardTest, runCardWork and setUpReaders on the card worker; setReaderList, searchReaders,
// changePin, changePinOnPinPad and seperatedPinInit do their card I/O on the caller's thread
// (off the GUI thread, see CardTestLogicAccess.h); requestAbort, getStatus, isBusy,
// getReaderCardsIfChanged and getTestResult from any thread. The service must not be destroyed
// while a thread is inside one of its calls (the facade leaves it alive then).
//
// The protocol: the steps write through the card trace; only lines and texts written inside a
// scope whose name begins with "[CTL]" reach the protocol control, through the card test's
// CardTestProtokoll and the main window's sink (MainGuiOutput.h).
//
// The operations of one area live in their own source file: the gate and the published lists
// (CardTestLogic.cpp), the protocol (CardTestProtokoll.cpp), reader setup and card connection
// (CardTestLogicReaders.cpp), card sessions (CardTestLogicSessions.cpp), the PKCS#15 report
// (CardTestLogicPkcs15.cpp), the card test and the card work (CardTestLogicRuns.cpp) and the
// PIN operations (CardTestLogicPin.cpp).
#pragma once

#include "cardservice/CTWReaderCard.h"
#include "cardservice/SignEnvironmentHandler.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "foundation/text/Time.h"
#include "foundation/threads/CwlProtokoll.h"
#include "foundation/threads/CwlThInvocation.h"
#include "foundation/threads/GuiProgressIfc.h"
#include "platform/Sync.h"
#include "readers/HWSlotParam.h"

#include <atomic>
#include <memory>
#include <string>

class FamilyRegistry;
class SeparatedPinInitUiIfc;

// Receives the protocol texts of the card test.
class AddProtokollLineIfc {
public:
    virtual ~AddProtokollLineIfc() = default;
    virtual void addProtokollText(const char* text) = 0;
    virtual void addProtokollLine(const char* text) = 0;
    virtual void addTextDrawLines(const char* text) = 0;
    // The catalog text of a protocol key (CWL_..., CERR_...), or the key itself.
    virtual const char* getKeyText(const char* key, std::string& buffer) = 0;
};

class CardTestLogic : public AddProtokollLineIfc {
public:
    static constexpr int accessCardTest = 1;
    static constexpr int accessCardWork = 2;
    static constexpr int accessOther = 4;

    // pcscLibrary and families go to the signature-environment handler (empty and null: the
    // system's PC/SC library and the real family table).
    explicit CardTestLogic(const std::string& pcscLibrary = std::string(), const FamilyRegistry* families = nullptr);
    ~CardTestLogic() override;
    CardTestLogic(const CardTestLogic&) = delete;
    CardTestLogic& operator=(const CardTestLogic&) = delete;

    // --- AddProtokollLineIfc: the main window's sinks (MainGuiOutput.h) ---
    void addProtokollText(const char* text) override;
    void addProtokollLine(const char* text) override;
    void addTextDrawLines(const char* text) override;
    const char* getKeyText(const char* key, std::string& buffer) override;
    // getKeyText into a string.
    std::string keyText(const char* key);

    // --- Facade operations ---
    void runCardTest();
    void runCardWork();
    // The readers of the list set up once (access type 2, as the card work's; see
    // CardTestLogicAccessIfc), the published list then naming them.
    void setUpReaders();
    void setReaderList(const ObjList<HWSlotParam>& configured);
    // Whether the readers of the list last handed over have been set up once (any thread).
    bool readersSetUp() const { return readersSetUpOnce; }
    void requestAbort();
    // A fresh reader search (see CardTestLogicAccessIfc); false when the gate was busy.
    bool searchReaders(GuiProgressIfc* progress, ObjList<HWSlotParam>& found);
    bool getStatus(int& type, unsigned& sinceLoginMs, unsigned& sinceProgressMs, bool& isConnecting);
    // Releases the gate when the calling thread holds it; harmless on a free gate. A logout
    // from another thread (the GUI after it gave up on a worker, or the shell after a run it
    // started on a worker) leaves the holder's access running and is only traced.
    void logoutAccess();
    bool getReaderCardsIfChanged(CTWReaderCardList& copy);
    void getTestResult(CTWReaderCardList& out);
    bool isBusy();
    // The PIN operations take the signer's session number (keyInfo.sessionNumber of the
    // published list), not a PIN number.
    int changePinOnPinPad(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex, int& retries);
    int changePin(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex, bool reset,
                  const SecretUniString& pin1, const SecretUniString& pin2, int& retries);

    // --- The gate ---
    bool loginAccess(int type);
    bool isAbortRequested();
    void markProgress(CwlInvocation* scope, const char* label);

    // --- Published lists ---
    void publishReaderCards();
    static void fillReaderCard(bool active, CTLReader& reader, CTWReaderCard& card);
    bool findCardSession(int readerIndex, int sessionIndex, CTLSessions*& session);
    static UniString cardSystemName(const CTLSessions& session);

    // --- Protocol ---
    void writeErrorList(const CwlProtokollError* errors);

    // --- Reader setup and card connection ---
    bool setReaderIfcs(CwlInvocation* scope, const ObjList<HWSlotParam>& list, bool& aborted);
    bool setReaderIfc(const HWSlotParam& param);
    int addPcscReaders(CwlInvocation* scope);
    bool connectCard(int readerIndex, CwlProtokollError* errors);
    bool releaseCard(int readerIndex);
    void releaseAllReaders();
    bool findReaderBySlotId(int slotId, int& readerIndex);
    void traceCertificate(CwlThInvocation* scope, const X509Certificate& certificate);

    // --- Card sessions ---
    bool buildCardSession(int readerIndex, CwlProtokollError* errors);
    bool updateCardSessions(CwlProtokollError* errors);

    // --- PKCS#15 report ---
    bool readPkcs15(int readerIndex, ObjList<ByteBuffer>& issuerPaths, CwlProtokollError* errors);
    void tree2log(StdTreeElement& node, bool& justBlank);

    // --- Card work ---
    bool allReadersPresent(CwlInvocation* scope);
    bool checkCardSessions(CwlInvocation* scope);
    bool connectFirstCard(CwlInvocation* scope);

    // --- PIN operations ---
    // Takes the gate; the handler's prompt flag is set to progressMessages only while it is held.
    int changePinDo(bool progressMessages, bool onPinPad, int sessionNumber, int readerIndex, int sessionIndex, bool reset,
                    const SecretUniString& pin1, const SecretUniString& pin2, int& retries);

    // --- Separated PIN initialisation (CardTestLogicPinInit.cpp) ---
    // Initialises the PINs of a card in its transport state on session A's environment (one new
    // PIN: initPin, else initPins). The caller holds the gate. 11 initialised, 55 transport PIN
    // refused, 9 blocked, 57 anything else.
    int initPinsTkarvo(CTLSessions& sessionA, CTLSessions& sessionB, const SecretUniString& transportPin,
                       const ObjList<SecretUniString>& newPins);
    // The guided initialisation of the active reader's card over the dialogs of ui (see
    // CardTestLogicAccessIfc); false without them.
    bool seperatedPinInit(bool ignored, int mode);
    void setSeparatedPinInitUi(std::shared_ptr<SeparatedPinInitUiIfc> ui);

    // --- State for the other parts of the service and for tests ---
    SignEnvironmentHandler& getHandler() { return *handler; }
    ObjList<CTLReader>& getReaders() { return readers; }
    const ObjList<HWSlotParam>& getReaderParams() const { return readerParams; }
    // Sets or clears the connecting flag under the gate lock.
    void setConnecting(bool value);
    // The slept milliseconds of the card work's waits (tests shorten them).
    void setWaitSliceMs(DWORD ms) { waitSliceMs = ms; }
    // The slices of the card work's wait while no reader is found (10 s by default).
    void setNoReaderWaitSlices(int slices) { noReaderWaitSlices = slices; }

private:
    void writeLine(CwlThInvocation& scope, const char* keyOrText) { scope.traceLine(keyOrText); }

    CRITICAL_SECTION gateLock;
    PerformanceTimer sinceLogin;
    PerformanceTimer sinceProgress;
    bool busy = false;
    bool abortRequested = false;
    bool connecting = false;
    int accessType = 0;
    CwlProtokollLibqor traceListener;
    // Opened and closed on the holder's thread.
    CwlThInvocation* loginScope = nullptr;
    // The thread that holds the gate (0 while it is free): only its logout frees the gate.
    DWORD holderThread = 0;

    CRITICAL_SECTION resultLock;
    CTWReaderCardList readerCards;
    CTWReaderCardList testResult;

    ObjList<HWSlotParam> readerParams;
    std::atomic<bool> readersSetUpOnce{false};
    ObjList<CTLReader> readers;
    std::unique_ptr<SignEnvironmentHandler> handler;
    std::atomic<DWORD> waitSliceMs{100};
    std::atomic<int> noReaderWaitSlices{100};
    std::shared_ptr<SeparatedPinInitUiIfc> pinInitUi;
};
