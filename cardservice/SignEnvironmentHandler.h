// SignEnvironmentHandler: the one object through which the card logic reaches recognised
// cards. It owns the reader slots (HWSlotHandler), the live signature environments, the card
// recognition (ControllCardSEs) and the run's memory cache of card data. Callers never hold a
// SignEnvironment: they hold a session (SESession) naming an environment by its id, and every
// operation goes through the handler, which checks the session before it forwards the call.
//
//     SignEnvironmentHandler handler;                      // PC/SC: libpcsclite.so.1
//     handler.getSlots().addSlotPCSC(pcscEntry);
//     handler.proofSEs(slotId);                            // recognise the card in the slot
//     ObjList<SignEnvironmentInfo> infos;
//     handler.getVirtualSEInfos(infos);
//     SESession session;
//     if (handler.openSession(infos.at(0)->seId, session)) {
//         ByteBuffer certificate;
//         handler.readSignCert(session, certificate);
//         int tries = -1;
//         handler.getFbz(session, tries);
//         handler.closeSession(session);
//     }
//
// A session has three listeners: on the reader slot (HWSlotLog), on the card object
// (SmartCardLog, the PIN status bits) and on the handler (SignEnvironmentHandlerLog, which
// hears LG_SEH_SELIST_CHANGED when an environment was dropped and LG_SEH_VIR_SELIST_CHANGED
// when proofSEs recognised something new). A session stays valid while its card stays in the
// reader and connected; after that every forwarded operation answers false and touches no
// output. Several sessions may share one environment.
//
// No lock of its own: every call comes inside the card service's access gate (one caller at a
// time, from the card worker, the GUI thread or a progress worker); slot calls take the slot
// lock.
#pragma once

#include "cardservice/ControllCardSEs.h"
#include "cardservice/SessionLogs.h"
#include "cardservice/SignEnvironment.h"
#include "cardservice/SignEnvironmentInfo.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "foundation/store/GlobalMemoryStorage.h"
#include "readers/SeLogGroup.h"
#include "readers/handler/HWSlotHandler.h"

#include <string>

class FamilyRegistry;

// The caller's record of one session.
class SESession {
public:
    RP<HWSlotLog> slotLog;
    RP<SmartCardLog> cardLog;
    RP<SignEnvironmentHandlerLog> handlerLog;
    SignEnvironmentInfo info;
    // The signature-environment id the session was opened for.
    int seId = 0;
    // Given at opening: 1 for the first session of the run, counting up.
    int sessionNumber = 0;
};

class SignEnvironmentHandler : public SeLogGroup {
public:
    // pcscLibrary: the PC/SC library of the slot handler (see HWSlotHandler); families: the
    // card families (null: cardFamilies()).
    explicit SignEnvironmentHandler(const std::string& pcscLibrary = std::string(),
                                    const FamilyRegistry* families = nullptr);
    // Releases the memory cache, the recognition, the environments (with their card objects),
    // then the slots.
    ~SignEnvironmentHandler() override;
    SignEnvironmentHandler(const SignEnvironmentHandler&) = delete;
    SignEnvironmentHandler& operator=(const SignEnvironmentHandler&) = delete;

    // The reader slots, for the reader operations of the card service (reader list, search,
    // connect).
    HWSlotHandler& getSlots() { return slots; }
    GlobalMemoryStorage& getMemoryStorage() { return memoryStorage; }
    int getEnvironmentCount() const { return environments.count(); }

    // --- Sessions ---

    // Binds the session to the virtual environment seId of the reader examined last: its info,
    // fresh listeners, a session number, and the environment itself (created the first time
    // its id is opened).
    bool openSession(int seId, SESession& session);
    // Unregisters and releases the session's handler and slot listeners (the card listener
    // stays until the session is destroyed), then proofSessions.
    void closeSession(SESession& session);
    // Both listeners set, the handler listener registered here, the environment still there
    // and the slot listener still registered with its slot. A session whose environment or
    // slot listener is gone loses its handler registration on the way.
    bool isValidSession(SESession& session);
    // The session's environment (still owned here); false, se untouched, for an invalid
    // session or a missing environment.
    bool getSessionSE(SESession& session, SignEnvironment*& se);
    // A deep copy of the recognition's virtual environments.
    void getVirtualSEInfos(ObjList<SignEnvironmentInfo>& out) const;

    // Refreshes the slot state of every slot in use, drops environments that are no longer
    // valid (LG_SEH_SELIST_CHANGED to the listeners for each), drops unused listeners and
    // disconnects the slots no environment uses. True when an environment was dropped.
    bool proofSessions();
    // Recognises the card in the slot again, then as proofSessions without the refresh. True
    // (and LG_SEH_VIR_SELIST_CHANGED to the listeners) when a virtual environment is new or an
    // environment was dropped.
    bool proofSEs(int hwSlotId);
    // Drops every environment that is no longer valid; true when one was dropped.
    bool loseSEs();
    // Disconnects every connected slot that no environment uses.
    void disconnectUnusedSlots();

    // While set (the card service runs a PIN change in a progress worker), the environments
    // send their keypad prompts to that worker's progress dialog.
    void setPromptFlag(bool value) { promptFlag = value; }
    bool getPromptFlag() const { return promptFlag; }

    // --- Forwarded operations (false, outputs untouched, for an invalid session) ---

    bool couldDecipher(SESession& session, bool& could);
    bool couldResetPin(SESession& session, bool& could, int& reference, int& minLength, int& maxLength);
    bool hasTransportPin(SESession& session, bool& has, int& reference, int& minLength, int& maxLength);
    bool useMultiInitPins(SESession& session, bool& use);
    bool initPin(SESession& session, const SecretUniString& transportPin, const SecretUniString& newPin);
    bool changePin(SESession& session, const SecretUniString& oldPin, const SecretUniString& newPin);
    bool resetRetryCounter(SESession& session, const SecretUniString& puk, const SecretUniString& newPin);
    bool readSignCert(SESession& session, ByteBuffer& certificate);
    // A file by its path from the MF.
    bool readIssuerCert(SESession& session, const ByteBuffer& path, ByteBuffer& certificate);
    bool getFbz(SESession& session, int& remaining);
    bool getPinAnswer(SESession& session, AllCards::PinAnswer& answer);
    bool forgetPinAnswer(SESession& session);
    bool changePinKl23(SESession& session, bool& timedOut, bool& aborted);
    bool initPinKl23(SESession& session, bool& timedOut, bool& aborted);
    bool getSignModWords(SESession& session, int& minLength, int& maxLength);
    bool mustPinInitialize(SESession& session, bool& mustInit);
    bool getCardFlagA(SESession& session, bool& flag);
    bool getCardFlagB(SESession& session, bool& flag);
    bool getCardFlagC(SESession& session, bool& flag);
    bool isVerifyPinAbleKl23(SESession& session, bool& able);
    bool isInitPinAbleKl23(SESession& session, bool& able);
    bool isChangePinAbleKl23(SESession& session, bool& able);
    bool getReaderFlag(SESession& session, bool& flag);
    bool getSignModFlag(SESession& session, bool& flag);
    bool getKeyRetryCounter(SESession& session, int& counter);

private:
    // The environment of an id, or null.
    SignEnvironment* findSE(int seId) const;
    bool isSlotUsed(int hwSlotId) const;
    // Runs call(se) on the session's environment with the prompt flag copied in; false without
    // calling for an invalid session.
    template <class Call>
    bool forward(SESession& session, Call call);
    void traceCounts(CwlInvocation* scope);

    HWSlotHandler slots;
    ObjList<SignEnvironment> environments;
    int sessionCounter = 0;
    bool promptFlag = false;
    const FamilyRegistry* families;
    ControllCardSEs recognition;
    GlobalMemoryStorage memoryStorage;
};
