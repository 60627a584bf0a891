/*
 * Keeps the list of live signature environments and lets callers work on one of them through a
 * session that names it by id. Recognition fills its own list of virtual environments first
 * (proofSEs); openSession turns one of those into a live environment on first use and registers
 * the session's listeners. The forwarded operations run through forward, which checks the session,
 * finds the environment and lends it the prompt flag for the length of the call. Environments
 * leave the list only in loseSEs; proofSEs and proofSessions call it and then disconnect the slots
 * that no environment uses any more.
 */
#include "cardservice/SignEnvironmentHandler.h"

#include "cards/model/AllCards.h"
#include "foundation/threads/CwlThInvocation.h"

#include <memory>

// Recognition is handed the address of the slots, and members are built in the order of their
// declaration, so slots must stay declared before recognition.
SignEnvironmentHandler::SignEnvironmentHandler(const std::string& pcscLibrary, const FamilyRegistry* families)
    : slots(pcscLibrary), families(families), recognition(&slots, families)
{
    // Done in the body because memoryStorage is declared last and is constructed only after the
    // other members.
    slots.setGlobalMemoryStorage(&memoryStorage);
}

SignEnvironmentHandler::~SignEnvironmentHandler()
{
    // The store goes first; nothing may reach it through the slots afterwards.
    slots.setGlobalMemoryStorage(nullptr);
}

// The pointer still belongs to the list and goes stale once loseSEs removes the environment, so
// look it up again for each operation instead of keeping it.
SignEnvironment* SignEnvironmentHandler::findSE(int seId) const
{
    for (int i = 0; i < environments.count(); ++i)
        if (environments.at(i)->getSeId() == seId)
            return environments.at(i);
    return nullptr;
}

// Counts environments, not sessions: a slot stays in use after its last session has closed, for as
// long as an environment on it is in the list.
bool SignEnvironmentHandler::isSlotUsed(int hwSlotId) const
{
    for (int i = 0; i < environments.count(); ++i)
        if (environments.at(i)->getHwSlotId() == hwSlotId)
            return true;
    return false;
}

// Works in three stages: recognition resolves the id, the environment is found or created, the
// listeners are registered. The slot listener comes before the environment, so a slot that refuses
// it ends the call before any environment is created. The handler listener is set near the end,
// and isValidSession demands it, so a fresh session that failed half way does not count as valid.
bool SignEnvironmentHandler::openSession(int seId, SESession& session)
{
    CwlThInvocation inv("SignEnvironmentHandler::openSession");
    SignEnvironmentInfo info;
    bool fromPkcs15 = false;
    CardTypeAndModifier module;
    // Also tells whether the module was built from PKCS#15 data, which decides below how the
    // environment is created.
    if (!recognition.getMod(seId, info, fromPkcs15, module)) {
        traceMessage(&inv, "seId invalid");
        return false;
    }
    session.info = info;
    session.slotLog = new HWSlotLog;
    if (!slots.addHWSlotLog(info.hwSlotId, session.slotLog.get())) {
        session.slotLog = nullptr;
        traceMessage(&inv, "addHWSlotLog () failed");
        return false;
    }

    // A second session on the same id shares the environment that is already in the list; nothing
    // is created for it.
    SignEnvironment* se = findSE(info.seId);
    if (se == nullptr) {
        // Held by a unique_ptr until it has proved valid, so both failure returns below free it
        // and the list never sees a half-built environment.
        auto created = std::make_unique<SignEnvironment>(&slots, families);
        // Stays false for a PKCS#15 module whose modCreationType is 0: neither branch runs and the
        // opening fails. Other PKCS#15 modules pass their module description along, since the card
        // type alone is not used for them.
        bool ok = false;
        if (!fromPkcs15)
            ok = created->createSEnvironment(info.seId, info.hwSlotId, info.cardType);
        else if (module.mod.modCreationType != 0)
            ok = created->createSEnvironment(info.seId, info.hwSlotId, info.cardType, module.mod);
        if (!ok) {
            traceMessage(&inv, "createSEnvironment () : failed");
            return false;
        }
        if (!created->isValidSEnvironment()) {
            traceMessage(&inv, "isValidSEnvironment () : failed");
            return false;
        }
        // Ownership moves to the list here.
        se = created.release();
        environments.add(se);
    }
    // Runs on the session's own copy, for a new environment and a shared one alike, because the
    // info from recognition was assigned without the PIN fields.
    se->fillInfo(session.info);

    // The session gets this listener even when the environment yields no card; it is then
    // registered nowhere, and isValidSession does not look at it.
    session.cardLog = new SmartCardLog;
    AllCards* card = nullptr;
    if (se->getCard(card))
        card->addLog(session.cardLog.get());
    session.handlerLog = new SignEnvironmentHandlerLog;
    addLogI(session.handlerLog.get());

    // Counted only on success: if the first opening fails and the second succeeds, the second gets
    // number 1.
    session.sessionNumber = ++sessionCounter;
    session.seId = seId;
    return true;
}

// The environment is not closed with the session; it stays in the list while it is valid, ready
// for the next openSession with its id. A closed session fails isValidSession at once, because its
// listeners are null.
void SignEnvironmentHandler::closeSession(SESession& session)
{
    // isValidSession may already have removed the listener, so membership is checked before
    // removing it.
    if (session.handlerLog && hasLog(session.handlerLog.get()))
        removeLog(session.handlerLog.get());
    session.slotLog = nullptr;
    session.handlerLog = nullptr;
    // Comes after the references are dropped, so that the clean-up sees the listeners without this
    // session's hold on them.
    proofSessions();
}

// Having an environment with the right id is not enough: the session's own slot listener must
// still be registered with that environment's slot. Losing it invalidates the session for good,
// since the handler registration removed here is not renewed and the first test fails from then
// on.
bool SignEnvironmentHandler::isValidSession(SESession& session)
{
    if (!session.handlerLog || !session.slotLog || !hasLog(session.handlerLog.get()))
        return false;
    const SignEnvironment* se = findSE(session.seId);
    if (se == nullptr || !slots.hasHWSlotLog(se->getHwSlotId(), session.slotLog.get())) {
        removeLog(session.handlerLog.get());
        return false;
    }
    return true;
}

// Writes se only on success, so a caller's pointer keeps its value when the session is refused.
bool SignEnvironmentHandler::getSessionSE(SESession& session, SignEnvironment*& se)
{
    if (!isValidSession(session))
        return false;
    SignEnvironment* found = findSE(session.seId);
    if (found == nullptr)
        return false;
    se = found;
    return true;
}

void SignEnvironmentHandler::getVirtualSEInfos(ObjList<SignEnvironmentInfo>& out) const
{
    recognition.getVirtualSEInfos(out);
}

bool SignEnvironmentHandler::loseSEs()
{
    CwlThInvocation inv("SignEnvironmentHandler::loseSEs");
    bool removed = false;
    // The index moves on only past a valid environment. With three entries and the middle one
    // invalid, removing index 1 brings the former index 2 there, and the loop tests index 1 again;
    // advancing would skip it.
    for (int i = 0; i < environments.count();) {
        if (environments.at(i)->isValidSEnvironment()) {
            ++i;
            continue;
        }
        environments.removeAt(i);
        removed = true;
        traceMessage(&inv, "log (LG_SEH_SELIST_CHANGED)");
        // Sent once per removed environment, after the removal, so a listener that reacts finds
        // the shortened list.
        log(LG_SEH_SELIST_CHANGED, false);
    }
    return removed;
}

void SignEnvironmentHandler::disconnectUnusedSlots()
{
    // The loop runs over slot positions while the other calls take slot ids, hence the translation
    // by getHwSlotId; a position without an id is skipped.
    for (int i = 0; i < slots.getSlotCount(); ++i) {
        int id = 0;
        if (slots.getHwSlotId(i, id) && slots.isConnected(id) && !isSlotUsed(id))
            slots.cardDisconnect(id);
    }
}

bool SignEnvironmentHandler::proofSessions()
{
    // The order matters. Slot states are refreshed first, so that loseSEs judges by the present
    // state, and slots are disconnected last, because isSlotUsed must no longer count the dropped
    // environments. If the only environment of slot 2 is dropped, isSlotUsed(2) turns false and
    // the slot is disconnected in the same call.
    CwlThInvocation inv("SignEnvironmentHandler::proofSessions");
    for (int i = 0; i < slots.getSlotCount(); ++i) {
        int id = 0;
        // Called for its effect on the slot state; the result is not needed.
        if (slots.getHwSlotId(i, id) && isSlotUsed(id))
            slots.isCardPresent(id);
    }
    const bool removed = loseSEs();
    removeUnusedLogs();
    disconnectUnusedSlots();
    return removed;
}

void SignEnvironmentHandler::traceCounts(CwlInvocation* scope)
{
    if (!scope->isActive())
        return;
    traceMessage(scope, "        SignEnvironment count == %i", environments.count());
    traceMessage(scope, "Virtual SignEnvironment count == %i", recognition.getVirtualSECount());
    traceMessage(scope, "SEH Log                 count == %i", getLogCount());
}

// Recognition looks only at the given slot, but the clean-up after it covers the environments and
// slots of all readers.
bool SignEnvironmentHandler::proofSEs(int hwSlotId)
{
    CwlThInvocation inv("SignEnvironmentHandler::proofSEs");
    traceCounts(&inv);
    ObjList<SignEnvironmentInfo> infos;
    bool changed = recognition.buildVirtualSEs(hwSlotId, infos);
    // Must run whatever recognition reported; joining the two with a short-circuit "or" would skip
    // the clean-up whenever something new was found.
    if (loseSEs())
        changed = true;
    removeUnusedLogs();
    disconnectUnusedSlots();
    traceCounts(&inv);
    if (changed) {
        traceMessage(&inv, "log (LG_SEH_VIR_SELIST_CHANGED)");
        // One event for the whole run, sent after the clean-up; listeners may already have had
        // LG_SEH_SELIST_CHANGED from loseSEs.
        log(LG_SEH_VIR_SELIST_CHANGED, false);
    }
    return changed;
}

// --- Forwarded operations ---

template <class Call>
bool SignEnvironmentHandler::forward(SESession& session, Call call)
{
    // False can mean an invalid session or a failed operation; callers cannot tell the two apart
    // from the result.
    SignEnvironment* se = nullptr;
    if (!getSessionSE(session, se))
        return false;
    se->setPromptFlag(promptFlag);
    const bool result = call(*se);
    // The flag is lent for this call only, so an environment shared by several sessions does not
    // keep an old prompt setting.
    se->setPromptFlag(false);
    return result;
}

bool SignEnvironmentHandler::couldDecipher(SESession& session, bool& could)
{
    // Here and below the lambdas capture the caller's arguments by reference, which holds because
    // forward runs the call before it returns.
    return forward(session, [&](SignEnvironment& se) { return se.couldDecipher(could); });
}

bool SignEnvironmentHandler::couldResetPin(SESession& session, bool& could, int& reference, int& minLength,
                                           int& maxLength)
{
    return forward(session,
                   [&](SignEnvironment& se) { return se.couldResetPin(could, reference, minLength, maxLength); });
}

bool SignEnvironmentHandler::hasTransportPin(SESession& session, bool& has, int& reference, int& minLength,
                                             int& maxLength)
{
    return forward(session,
                   [&](SignEnvironment& se) { return se.hasTransportPin(has, reference, minLength, maxLength); });
}

bool SignEnvironmentHandler::useMultiInitPins(SESession& session, bool& use)
{
    return forward(session, [&](SignEnvironment& se) { return se.useMultiInitPins(use); });
}

bool SignEnvironmentHandler::initPin(SESession& session, const SecretUniString& transportPin,
                                     const SecretUniString& newPin)
{
    return forward(session, [&](SignEnvironment& se) { return se.initPin(transportPin, newPin); });
}

bool SignEnvironmentHandler::changePin(SESession& session, const SecretUniString& oldPin,
                                       const SecretUniString& newPin)
{
    return forward(session, [&](SignEnvironment& se) { return se.changePin(oldPin, newPin); });
}

bool SignEnvironmentHandler::resetRetryCounter(SESession& session, const SecretUniString& puk,
                                               const SecretUniString& newPin)
{
    return forward(session, [&](SignEnvironment& se) { return se.resetRetryCounter(puk, newPin); });
}

bool SignEnvironmentHandler::readSignCert(SESession& session, ByteBuffer& certificate)
{
    CwlThInvocation inv("SignEnvironmentHandler::readSignCert");
    // The trace sits inside the lambda, so it reports the environment's result and is not written
    // for an invalid session.
    return forward(session, [&](SignEnvironment& se) {
        const bool read = se.readSignCert(certificate);
        traceMessage(&inv, "se->readSignCert () success ? %i", read ? 1 : 0);
        return read;
    });
}

bool SignEnvironmentHandler::readIssuerCert(SESession& session, const ByteBuffer& path, ByteBuffer& certificate)
{
    return forward(session, [&](SignEnvironment& se) { return se.readIssuerCert(path, certificate, true); });
}

bool SignEnvironmentHandler::getFbz(SESession& session, int& remaining)
{
    return forward(session, [&](SignEnvironment& se) { return se.getFbz(remaining); });
}

bool SignEnvironmentHandler::getPinAnswer(SESession& session, AllCards::PinAnswer& answer)
{
    return forward(session, [&](SignEnvironment& se) { return se.getPinAnswer(answer); });
}

bool SignEnvironmentHandler::forgetPinAnswer(SESession& session)
{
    return forward(session, [](SignEnvironment& se) { return se.forgetPinAnswer(); });
}

// The environment clears both flags before it starts, but an invalid session never gets that far,
// so callers should set them to false themselves before reading them.
bool SignEnvironmentHandler::changePinKl23(SESession& session, bool& timedOut, bool& aborted)
{
    return forward(session, [&](SignEnvironment& se) { return se.changePinKl23(timedOut, aborted); });
}

// Covers two keypad entries, transport PIN and then new PIN; the flags describe the last entry
// that was started.
bool SignEnvironmentHandler::initPinKl23(SESession& session, bool& timedOut, bool& aborted)
{
    return forward(session, [&](SignEnvironment& se) { return se.initPinKl23(timedOut, aborted); });
}

bool SignEnvironmentHandler::getSignModWords(SESession& session, int& minLength, int& maxLength)
{
    return forward(session, [&](SignEnvironment& se) { return se.getSignModWords(minLength, maxLength); });
}

bool SignEnvironmentHandler::mustPinInitialize(SESession& session, bool& mustInit)
{
    return forward(session, [&](SignEnvironment& se) { return se.mustPinInitialize(mustInit); });
}

bool SignEnvironmentHandler::getCardFlagA(SESession& session, bool& flag)
{
    return forward(session, [&](SignEnvironment& se) { return se.getCardFlagA(flag); });
}

bool SignEnvironmentHandler::getCardFlagB(SESession& session, bool& flag)
{
    return forward(session, [&](SignEnvironment& se) { return se.getCardFlagB(flag); });
}

bool SignEnvironmentHandler::getCardFlagC(SESession& session, bool& flag)
{
    return forward(session, [&](SignEnvironment& se) { return se.getCardFlagC(flag); });
}

// The result says whether the question could be answered, able holds the answer: true with able
// false means that the reader or the card does not offer it.
bool SignEnvironmentHandler::isVerifyPinAbleKl23(SESession& session, bool& able)
{
    return forward(session, [&](SignEnvironment& se) { return se.isVerifyPinAbleKl23(able); });
}

bool SignEnvironmentHandler::isInitPinAbleKl23(SESession& session, bool& able)
{
    return forward(session, [&](SignEnvironment& se) { return se.isInitPinAbleKl23(able); });
}

bool SignEnvironmentHandler::isChangePinAbleKl23(SESession& session, bool& able)
{
    return forward(session, [&](SignEnvironment& se) { return se.isChangePinAbleKl23(able); });
}

bool SignEnvironmentHandler::getReaderFlag(SESession& session, bool& flag)
{
    return forward(session, [&](SignEnvironment& se) { return se.getReaderFlag(flag); });
}

bool SignEnvironmentHandler::getSignModFlag(SESession& session, bool& flag)
{
    return forward(session, [&](SignEnvironment& se) { return se.getSignModFlag(flag); });
}

bool SignEnvironmentHandler::getKeyRetryCounter(SESession& session, int& counter)
{
    return forward(session, [&](SignEnvironment& se) { return se.getKeyRetryCounter(counter); });
}
