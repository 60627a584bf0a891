// The card sessions of a connected card and the refresh of their PIN state.
#include "cardservice/CardTestLogic.h"
#include "cardservice/CardTestLogicText.h"
#include "cardservice/SignerPinNames.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The card profiles that get a card session.
constexpr DWORD supportedCardIds[] = {
    0x1000001, 0x1000002, 0x1000003, 0x1000004, 0x1000005, 0x1000006, 0x1000007, 0x1000009, 0x1000008,
    0x4000039, 0x500003A, 0x7000043, 0x7000044, 0x7000045, 0x7000049, 0x700004A, 0x7000046, 0x7000047,
    0x7000048, 0x700004B, 0x700004C, 0x700004D, 0x700004E, 0x7000050, 0x7000051, 0x7000052, 0x7000053,
    0x7000054,
};
// Makes the build fail when a row is added or lost without the count being changed on purpose.
static_assert(std::size(supportedCardIds) == 28);

// The profiles whose uninitialised PIN waits for the separated PIN initialisation.
constexpr DWORD separatedInitCardIds[] = {0x7000046, 0x7000047, 0x7000049, 0x700004A, 0x7000052};

// N is deduced from the array, so both tables can be searched without passing a length.
template <size_t N>
bool contains(const DWORD (&ids)[N], DWORD id)
{
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

} // namespace

// Opens a session for each supported environment of the reader's card and reads its certificate,
// card flags and PIN state. A candidate that fails a required step is dropped and the next one is
// tried; the result is true if at least one session was stored. errors may be null. It is cleared
// before each candidate, so after a complete failure it describes the last one tried.
bool CardTestLogic::buildCardSession(int readerIndex, CwlProtokollError* errors)
{
    CwlThInvocation scope("[CTL]::buildCardSession");
    markProgress(&scope, "buildCardSession 1");
    if (errors != nullptr)
        errors->clear();
    if (readerIndex < 0 || readerIndex >= readers.count()) {
        reportError(&scope, "CWL_INTERNAL_ERROR", "invalid reader");
        return false;
    }
    CTLReader* reader = readers.at(readerIndex);
    handler->proofSEs(reader->slotId);
    ObjList<SignEnvironmentInfo> infos;
    handler->getVirtualSEInfos(infos);
    if (isAbortRequested())
        return false;
    // Reset for the new card and set again below as soon as one session needs the separated
    // initialisation.
    reader->pinInitPending = false;

    std::vector<int> seIds;
    for (int i = 0; i < infos.count(); ++i)
        if (contains(supportedCardIds, infos.at(i)->cardType.cardId))
            seIds.push_back(infos.at(i)->seId);
    if (seIds.empty()) {
        scope.traceLine("CWL_CARD_UNKNOWN");
        return false;
    }
    if (errors != nullptr)
        errors->clear();
    // The old sessions and certificates are dropped only now, when there is at least one candidate
    // to replace them.
    reader->sessions.clear();
    reader->certificates.clear();

    bool firstSession = true;
    for (int seId : seIds) {
        if (isAbortRequested())
            break;
        if (errors != nullptr)
            errors->clear();
        markProgress(&scope, "buildCardSession 2");
        // The unique_ptr destroys the half-filled entry on each continue or break below. se and
        // key are references into it and stay usable after release() further down, because the
        // object itself does not move.
        auto session = std::make_unique<CTLSessions>();
        SESession& se = session->session;
        CardSignerKeyInfo& key = session->signer.keyInfo;
        if (!handler->openSession(seId, se))
            continue;
        // The UID belongs to the card, not to the session, so it is traced once, with the first
        // session that opens.
        if (firstSession) {
            SignEnvironment* environment = nullptr;
            if (handler->getSessionSE(se, environment)) {
                ByteBuffer uid;
                environment->getUID(uid);
                scope.traceLine("CWL_CARD_UID");
                scope.traceText(uid.size() > 0 ? hexWithBlanks(uid).c_str() : keyText("CWL_CARD_NO_UID").c_str());
            }
            firstSession = false;
        }
        markProgress(&scope, "buildCardSession 3");
        scope.traceText("");
        scope.traceLine("CWL_TRY_READ_USER_CERT");
        if (!handler->readSignCert(se, key.certificateBytes)) {
            scope.traceLine("CWL_READ_USER_CERT_FAILED");
            continue;
        }
        if (isAbortRequested())
            break;
        markProgress(&scope, "buildCardSession 4");
        // The parser gets a copy, so key.certificateBytes keeps the bytes as they were read from
        // the card.
        const ByteBuffer certificateCopy = key.certificateBytes;
        if (!session->signer.certificate.parse(certificateCopy, false)) {
            scope.traceLine("CWL_PARSE_USER_CERT_FAILED");
            continue;
        }
        traceCertificate(&scope, session->signer.certificate);
        scope.traceLine("CWL_READ_USER_CERT_SUCCESS");
        key.envCardName = se.info.cardName.getAnsiString();
        key.envReaderName = se.info.readerName.getAnsiString();
        key.cardId = static_cast<int>(se.info.cardType.cardId);
        key.pinGlobal = se.info.pinGlobal != 0;
        key.pinNumber = se.info.pinNumber;
        key.sessionNumber = se.sessionNumber;
        markProgress(&scope, "buildCardSession  5");

        // These queries are required. The chain stops at the first one that fails, the rest are
        // not asked, and the session is dropped.
        const bool required = handler->getCardFlagC(se, key.cardFlagC) && handler->couldDecipher(se, key.canDecipher) &&
                              handler->getCardFlagA(se, key.cardFlagA) && handler->getCardFlagB(se, key.cardFlagB) &&
                              handler->isVerifyPinAbleKl23(se, key.verifyOnPinPad) &&
                              handler->isInitPinAbleKl23(se, key.initOnPinPad) &&
                              handler->isChangePinAbleKl23(se, key.changeOnPinPad) &&
                              handler->getSignModWords(se, key.minPinLength, key.maxPinLength);
        if (!required) {
            continue;
        }
        bool mustInit = false;
        // From here on a failed query does not drop the session but gives a default. If the card
        // cannot tell whether the PIN must be initialised, it counts as initialised; with mustInit
        // true the result is false.
        key.pinInitialised = handler->mustPinInitialize(se, mustInit) ? !mustInit : true;
        if (!handler->couldResetPin(se, key.canResetPin, key.pukValues[0], key.pukValues[1], key.pukValues[2]))
            key.canResetPin = false;
        if (!handler->getFbz(se, key.retryCounter))
            key.retryCounter = -1;
        if (!handler->hasTransportPin(se, key.hasTransportPin, key.transportPinValues[0], key.transportPinValues[1],
                                      key.transportPinValues[2]))
            key.hasTransportPin = false;
        if (!handler->useMultiInitPins(se, key.multiInitPins))
            key.multiInitPins = false;
        if (!handler->getReaderFlag(se, key.readerFlag))
            key.readerFlag = false;
        if (!handler->getSignModFlag(se, key.signModFlag))
            key.signModFlag = false;

        if (handler->getKeyRetryCounter(se, session->keyUsageCounter)) {
            scope.traceText("");
            scope.traceLine("CWL_READ_KEY_USAGE_COUNTER");
            scope.traceText(
                formatText("%s %i", keyText("CWL_KEY_USAGE_COUNTER").c_str(), session->keyUsageCounter).c_str());
        } else if (errors != nullptr) {
            // A card that does not support this counter is passed over in silence; other errors go
            // to the protocol. The list is cleared either way, so this optional query leaves
            // nothing behind in it.
            if (!errors->findError("CERR_I_UNSUPORTED")) {
                scope.traceText("");
                scope.traceLine("CWL_READ_KEY_USAGE_COUNTER");
                writeErrorList(errors);
            }
            errors->clear();
        }
        // Must come before the retry counter is traced, because that line prints key.pinName.
        setSignerPinNames(key);
        // What the PIN page needs to know: every supported profile asks for a PIN, an
        // initialisation asks for the transport PIN where the card has one, and unblocking
        // with the PUK also sets a new PIN.
        key.noPinRequired = false;
        key.initNeedsCurrentPin = key.hasTransportPin;
        key.resetSetsNewPin = key.canResetPin;
        if (key.retryCounter >= 0) {
            scope.traceText("");
            scope.traceLine("CWL_READ_PIN_FBZ");
            scope.traceText(formatText("%s(%s): %i", keyText("CWL_PIN_FBZ").c_str(), key.pinName.getAnsiString().c_str(),
                                       key.retryCounter)
                                .c_str());
        }
        // The flag belongs to the reader: one session with such a profile and an uninitialised PIN
        // is enough to set it.
        if (contains(separatedInitCardIds, se.info.cardType.cardId) && !key.pinInitialised)
            reader->pinInitPending = true;
        markProgress(&scope, "buildCardSession 6");
        // Only a session that passed the required steps gets here; release() hands its ownership
        // to the reader's list.
        reader->sessions.add(session.release());
    }
    // An abort that ends the loop after a session was stored still leads to true, with the
    // sessions read so far.
    if (reader->sessions.count() == 0)
        return false;
    if (errors != nullptr)
        errors->clear();
    markProgress(&scope, "buildCardSession 7");
    return true;
}

// Refreshes two values of the stored sessions, whether the PIN is initialised and the retry
// counter, with the same defaults as buildCardSession. Certificates, flags and the reader's
// pinInitPending stay as they were. The result is true even after an abort, when later sessions
// keep their old values.
bool CardTestLogic::updateCardSessions(CwlProtokollError* errors)
{
    CwlThInvocation scope("[CTL]::updateCardSessions");
    markProgress(&scope, "updateCardSessionsPinInfo 1");
    if (errors != nullptr)
        errors->clear();
    for (int r = 0; r < readers.count() && !isAbortRequested(); ++r) {
        markProgress(&scope, "updateCardSessionsPinInfo 2");
        CTLReader* reader = readers.at(r);
        for (int s = 0; s < reader->sessions.count(); ++s) {
            if (isAbortRequested())
                break;
            markProgress(&scope, "updateCardSessionsPinInfo 3");
            CTLSessions* session = reader->sessions.at(s);
            CardSignerKeyInfo& key = session->signer.keyInfo;
            bool mustInit = false;
            key.pinInitialised = handler->mustPinInitialize(session->session, mustInit) ? !mustInit : true;
            if (!handler->getFbz(session->session, key.retryCounter))
                key.retryCounter = -1;
        }
    }
    return true;
}
