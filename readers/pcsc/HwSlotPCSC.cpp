/*
 * Runs one reader slot over PC/SC: it opens and closes the card connection, exchanges APDUs and
 * has a PIN entered on the reader's key pad. Connecting fills the handle, ATR, protocol kind and
 * feature list that sending and PIN entry then depend on. Connect, presence, send and disconnect
 * steps finish in afterStep, which moves the controller's last error into the slot and may close
 * the handle, so the connection has to be checked anew after a step. PIN-pad calls bypass
 * afterStep and leave their error with the controller.
 */
#include "readers/pcsc/HwSlotPCSC.h"

#include "foundation/threads/CwlThInvocation.h"
#include "readers/pcsc/PcScCodes.h"
#include "readers/pcsc/PcScControll.h"
#include "readers/pcsc/PcScPinPadStructure.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// The reaction classes by PC/SC code, in the program's (Windows) values. pcsc-lite's
// SCARD_E_UNSUPPORTED_FEATURE (0x8010001F, which a reader without part-10 features answers to
// the feature request) is SCARD_E_UNEXPECTED there and needs no reaction.
const DWORD resetCardCodes[] = {
    0x80100003,  // SCARD_E_INVALID_HANDLE
    0x8010000B,  // SCARD_E_SHARING_VIOLATION
    0x8010000C,  // SCARD_E_NO_SMARTCARD
    0x8010000D,  // SCARD_E_UNKNOWN_CARD
    0x8010000F,  // SCARD_E_PROTO_MISMATCH
    0x80100010,  // SCARD_E_NOT_READY
    0x80100012,  // SCARD_E_SYSTEM_CANCELLED
    0x80100013,  // SCARD_F_COMM_ERROR
    0x80100014,  // SCARD_F_UNKNOWN_ERROR
    0x80100015,  // SCARD_E_INVALID_ATR
    0x80100016,  // SCARD_E_NOT_TRANSACTED
    0x8010001C,  // SCARD_E_CARD_UNSUPPORTED
    0x80100020,  // SCARD_E_ICC_INSTALLATION
    0x80100022,  // SCARD_E_UNSUPPORTED_FEATURE
    0x80100023,  // SCARD_E_DIR_NOT_FOUND
    0x80100024,  // SCARD_E_FILE_NOT_FOUND
    0x80100025,  // SCARD_E_NO_DIR
    0x80100026,  // SCARD_E_NO_FILE
    0x80100028,  // SCARD_E_WRITE_TOO_MANY
    0x80100029,  // SCARD_E_BAD_SEEK
    0x8010002A,  // SCARD_E_INVALID_CHV
    0x8010002C,  // SCARD_E_NO_SUCH_CERTIFICATE
    0x8010002D,  // SCARD_E_CERTIFICATE_UNAVAILABLE
    0x80100065,  // SCARD_W_UNSUPPORTED_CARD
    0x80100066,  // SCARD_W_UNRESPONSIVE_CARD
    0x80100067,  // SCARD_W_UNPOWERED_CARD
    0x80100068,  // SCARD_W_RESET_CARD
};

const DWORD resetReaderCodes[] = {
    0x80100005,  // SCARD_E_INVALID_TARGET
    0x80100009,  // SCARD_E_UNKNOWN_READER
    0x80100017,  // SCARD_E_READER_UNAVAILABLE
    0x80100018,  // SCARD_P_SHUTDOWN
    0x8010001A,  // SCARD_E_READER_UNSUPPORTED
    0x8010001B,  // SCARD_E_DUPLICATE_READER
    0x8010001D,  // SCARD_E_NO_SERVICE
    0x8010001E,  // SCARD_E_SERVICE_STOPPED
    0x8010002E,  // SCARD_E_NO_READERS_AVAILABLE
};

// N is deduced from the array, so a code added to either table is searched without a count to keep
// in step.
template <std::size_t N>
bool listed(const DWORD (&codes)[N], DWORD code)
{
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

const char* const reactionBegin = "-----------NEED ERROR REACTION BEGIN --------------";
const char* const reactionEnd = "-----------NEED ERROR REACTION END   --------------";

// Readers of this maker take the direct PIN-pad features when they have them.
const char makerPrefix[] = "REINER SCT";
// sizeof counts the terminating zero: 11 bytes for the literal, so 10 are compared. It is an int
// to match the buffer's size().
constexpr int makerPrefixLength = sizeof makerPrefix - 1;

// Compared with the template's format field: changeOnPinPad refuses this format, while
// verifyOnPinPad passes it on to the structure unchanged.
constexpr int ascii1PinFormat = 3;

const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// Sorts a code into one of the four reactions. For example, 0x80100068 is in the first table and
// gives resetCard, 0x8010001D is in the second and gives resetReader, and 0x8010001F is in neither
// and gives none, as success does. No code stands in both tables, so the order of the two lookups
// does not matter.
HwSlotPCSC::ErrorReaction HwSlotPCSC::errorReactionOf(DWORD code)
{
    if (code == PcSc::W_REMOVED_CARD)
        return ErrorReaction::noCard;
    if (listed(resetCardCodes, code))
        return ErrorReaction::resetCard;
    if (listed(resetReaderCodes, code))
        return ErrorReaction::resetReader;
    return ErrorReaction::none;
}

HwSlotPCSC::HwSlotPCSC(int slotId, HWSlotParam slotParam, PcScControll* controller)
    : controller(controller), lastPcscError(PcSc::S_SUCCESS)
{
    this->slotId = slotId;
    param = slotParam;
    const std::string name = slotParam.path.getAnsiString();
    // The path's bytes without a terminating zero; isMakerReader compares the start of them with
    // the maker prefix.
    displayName = ByteBuffer(reinterpret_cast<const BYTE*>(name.data()), static_cast<int>(name.size()));
}

HwSlotPCSC::~HwSlotPCSC()
{
    // Goes through the controller when a connection is open, and tells the listeners even when
    // none is.
    cardDisconnect();
}

bool HwSlotPCSC::asPCSC(HwSlotPCSC** out)
{
    if (out == nullptr)
        return false;
    *out = this;
    return true;
}

bool HwSlotPCSC::asCTApi(HwSlotCTApi**)
{
    return false;
}

bool HwSlotPCSC::asPKCS11(HwSlotPKCS11**)
{
    return false;
}

bool HwSlotPCSC::isConnected()
{
    return cardHandle.isSet();
}

// Looks a feature up by tag. An entry listed with code 0 is passed over and the search goes on, so
// a later entry with the same tag and a usable code still counts. Callers read 0 as "not offered".
DWORD HwSlotPCSC::featureCode(BYTE tag) const
{
    for (int i = 0; i < features.count(); ++i) {
        const PcScReaderFeature* feature = features.at(i);
        if (feature->tag == tag && feature->controlCode != 0)
            return feature->controlCode;
    }
    return 0;
}

void HwSlotPCSC::takeProtocol(DWORD protocol)
{
    // Never yields 0, which is left to the places that drop the connection. Anything but T=0 and
    // T=1 becomes 3, and sendBytesToCard turns that back into protocol 0.
    protocolKind = protocol == PcSc::PROTOCOL_T0 ? 1 : protocol == PcSc::PROTOCOL_T1 ? 2 : 3;
}

void HwSlotPCSC::takeBasicCardType(CwlInvocation* scope, const ByteBuffer& cardAtr)
{
    const std::string& name = recogniseBasicCardType(cardAtr);
    traceMessage(scope, "basic card type : %s", name.c_str());
}

void HwSlotPCSC::forgetBasicCardType()
{
    // Type, name and table row together: no earlier card's row stays behind.
    recogniseBasicCardType(ByteBuffer());
}

// May be called on an open connection: the connect is then skipped, and status, ATR, protocol and
// card type are read afresh.
bool HwSlotPCSC::cardConnect()
{
    CwlThInvocation inv("HwSlotPCSC::cardConnect");
    if (controller == nullptr)
        return false;
    DWORD protocol = 0;
    if (!cardHandle.isSet()) {
        // Counted before the attempt, so a connect that fails raises the counter too.
        ++cardChangeCounter;
        // The outcome is only traced; the status call below decides whether the step succeeded.
        const bool connected = controller->cardConnect(cardHandle, param.path, protocol);
        traceMessage(&inv, "reader=%s, cardConnect=%s", param.path.getAnsiString().c_str(), yesNo(connected));
    }

    UniString readerName;
    DWORD state = 0;
    ByteBuffer cardAtr;
    bool result = false;
    if (!controller->getStatus(cardHandle, readerName, state, protocol, cardAtr)) {
        forgetBasicCardType();
        cardDisconnect();
    } else {
        atr = cardAtr;
        takeProtocol(protocol);
        hasKeyPad = false;
        // The list outlives a disconnect, so a reader that has reported features is not asked
        // again. One that reported none is asked at each connect. A failed request must not leave
        // entries behind, because a non-empty list would stop the next request.
        if (features.count() == 0 && !controller->featureRequest(cardHandle, features))
            features.clear();
        // Needs verify and modify in the same style: all four start and finish codes, or both
        // direct ones. A reader with verify start and finish but only a direct modify gives false
        // here, although offersPinPad would accept each operation by itself.
        hasKeyPad = (featureCode(PcScReaderFeature::VERIFY_PIN_START) != 0 &&
                     featureCode(PcScReaderFeature::VERIFY_PIN_FINISH) != 0 &&
                     featureCode(PcScReaderFeature::MODIFY_PIN_START) != 0 &&
                     featureCode(PcScReaderFeature::MODIFY_PIN_FINISH) != 0) ||
                    (featureCode(PcScReaderFeature::VERIFY_PIN_DIRECT) != 0 &&
                     featureCode(PcScReaderFeature::MODIFY_PIN_DIRECT) != 0);
        traceMessage(&inv, "v_hasKeyPad=%s", yesNo(hasKeyPad));
        takeBasicCardType(&inv, atr);
        log(LG_HWS_CARD_CONNECTION, false);
        result = true;
    }
    afterStep();
    return result;
}

void HwSlotPCSC::cardDisconnect()
{
    CwlThInvocation inv("HwSlotPCSC::cardDisconnect");
    log(LG_HWS_CARD_CONNECTION, true);
    if (!cardHandle.isSet()) {
        traceMessage(&inv, "v_hCard == 0");
        return;
    }
    ++cardChangeCounter;
    // Without a controller the handle is still cleared below, so the slot ends up unconnected
    // either way.
    if (controller != nullptr)
        controller->cardDisconnect(cardHandle);
    // Cleared before afterStep: if the disconnect itself left a card error, lastErrorReaktion
    // finds no handle and does not disconnect a second time.
    cardHandle.clear();
    protocolKind = 0;
    afterStep();
}

// Writes the ATR to the caller's buffer only when the status call succeeds; otherwise the buffer
// keeps its content.
bool HwSlotPCSC::isCardPresent(ByteBuffer& out)
{
    CwlThInvocation inv("HwSlotPCSC::isCardPresent");
    if (controller == nullptr)
        return false;
    UniString readerName;
    DWORD state = 0;
    DWORD protocol = 0;
    ByteBuffer cardAtr;
    bool status = false;
    if (!cardHandle.isSet()) {
        ++cardChangeCounter;
        const bool connected = controller->cardConnect(cardHandle, param.path, protocol);
        traceMessage(&inv, "cardConnect=%s", yesNo(connected));
        // Has to come before the disconnect, which clears the handle this call needs. The values
        // it read are kept in locals and judged below.
        status = controller->getStatus(cardHandle, readerName, state, protocol, cardAtr);
        cardDisconnect();
    } else {
        status = controller->getStatus(cardHandle, readerName, state, protocol, cardAtr);
    }

    if (!status) {
        forgetBasicCardType();
        // Closes a connection that was open on entry. After a probe the handle is already cleared,
        // so only the listener notice goes out again.
        cardDisconnect();
        log(LG_HWS_CARD_PRESENCE, true);
    } else {
        atr = cardAtr;
        takeProtocol(protocol);
        takeBasicCardType(&inv, atr);
        out = atr;
        log(LG_HWS_CARD_PRESENCE, false);
    }
    afterStep();
    return status;
}

bool HwSlotPCSC::isCardPresent()
{
    ByteBuffer scratch;
    return isCardPresent(scratch);
}

bool HwSlotPCSC::sendBytesToCard(const ByteBuffer& command, ByteBuffer& response)
{
    CwlThInvocation inv("HwSlotPCSC::sendBytesToCard");
    if (!cardHandle.isSet() || controller == nullptr)
        return false;
    const DWORD protocol = protocolKind == 1 ? PcSc::PROTOCOL_T0 : protocolKind == 2 ? PcSc::PROTOCOL_T1 : 0;
    // The command may hold a PIN: the slot's own copy wipes when released.
    const SecretByteVec copy(command);
    const bool result = controller->sendBytesToCard(cardHandle, protocol, copy, response);
    // Asks whether the command went out, not whether the exchange succeeded: a card may have
    // carried out a command whose answer was lost, so this is noted even when result is false.
    if (controller->lastCommandTransmitted())
        noteCommandSent();
    afterStep();
    return result;
}

bool HwSlotPCSC::sendBytesToReader(const ByteBuffer&, ByteBuffer&, bool)
{
    return false;
}

bool HwSlotPCSC::getSlotType(int& kind)
{
    kind = protocolKind;
    return true;
}

void HwSlotPCSC::reservedHook(DWORD) {}

bool HwSlotPCSC::getPcscError(DWORD& code)
{
    // Written in both cases, so the caller gets the success code along with false.
    code = lastPcscError;
    return lastPcscError != PcSc::S_SUCCESS;
}

void HwSlotPCSC::clearError()
{
    // Resets the slot's copy only; an error still held by the controller is taken at the next
    // afterStep.
    lastPcscError = PcSc::S_SUCCESS;
}

bool HwSlotPCSC::initReader()
{
    return controller != nullptr;
}

bool HwSlotPCSC::closeReader()
{
    // Leaves an open card connection as it is; cardDisconnect or the destructor closes that.
    return controller != nullptr;
}

// The result is that of the connect alone. Features already learned survive the disconnect and are
// not requested again.
bool HwSlotPCSC::reconnect()
{
    cardDisconnect();
    return cardConnect();
}

bool HwSlotPCSC::setCtApiParam(const HWSlotParam&)
{
    return false;
}

bool HwSlotPCSC::reservedQuery1(DWORD)
{
    return false;
}

bool HwSlotPCSC::reservedQuery2(DWORD)
{
    return false;
}

void HwSlotPCSC::afterStep()
{
    if (controller == nullptr)
        return;
    DWORD code = PcSc::S_SUCCESS;
    controller->getLastError(code);
    // The controller is shared, so its error is cleared once taken; otherwise a later step,
    // perhaps of another slot, would react to it again.
    controller->clearLastError();
    lastPcscError = code;
    if (code != PcSc::S_SUCCESS)
        lastErrorReaktion(code);
}

// Expects a controller, which afterStep has checked. For a reader-level code it returns before the
// counter, the listeners or the handle are touched.
void HwSlotPCSC::lastErrorReaktion(DWORD code)
{
    CwlThInvocation inv("HwSlotPCSC::lastErrorReaktion");
    const ErrorReaction reaction = errorReactionOf(code);
    if (reaction == ErrorReaction::none)
        return;
    traceMessage(&inv, "%s", reactionBegin);
    if (reaction == ErrorReaction::resetReader) {
        traceMessage(&inv, "ERROR -> : reset reader / reconnect reader");
        traceMessage(&inv, "is NOT handled : may do a log");
        traceMessage(&inv, "%s", reactionEnd);
        return;
    }
    if (reaction == ErrorReaction::noCard) {
        traceMessage(&inv, "ERROR -> : set no card");
    } else {
        traceMessage(&inv, "ERROR -> : reset card / reconnect card");
        traceMessage(&inv, "only set no card is done");
    }
    log(LG_HWS_CARD_CONNECTION, true);
    // Raised even when no handle is open, since the code itself says the card's state changed.
    ++cardChangeCounter;
    if (!cardHandle.isSet()) {
        traceMessage(&inv, "v_hCard == 0");
        return;
    }
    // Calls the controller directly: the slot's own cardDisconnect would run afterStep again and
    // replace the code that led here. An error from this call waits in the controller for the next
    // step.
    controller->cardDisconnect(cardHandle);
    cardHandle.clear();
    protocolKind = 0;
    traceMessage(&inv, "%s", reactionEnd);
}

// --- PIN pad ---

bool HwSlotPCSC::isMakerReader() const
{
    // The length is tested first, so a name shorter than 10 bytes is never read past its end. The
    // match is byte for byte and case-sensitive.
    return displayName.size() >= makerPrefixLength &&
           std::equal(makerPrefix, makerPrefix + makerPrefixLength, displayName.data());
}

bool HwSlotPCSC::controlCall(DWORD code, const ByteBuffer& input, ByteBuffer& output)
{
    if (!cardHandle.isSet() || controller == nullptr)
        return false;
    return controller->sendBytesToReader(cardHandle, code, input, output);
}

bool HwSlotPCSC::offersPinPad(CwlInvocation* scope, const PinPadFeatures& tags) const
{
    const bool startFinish = featureCode(tags.start) != 0 && featureCode(tags.finish) != 0;
    if (startFinish || featureCode(tags.direct) != 0)
        return true;
    // Reached only when neither way is complete. A reader offering start alone gets two trace
    // lines, for finish and direct.
    for (const BYTE tag : {tags.start, tags.finish, tags.direct})
        if (featureCode(tag) == 0)
            traceFormat(scope, "reader does not support %s", PcScReaderFeature::tagName(tag));
    return false;
}

bool HwSlotPCSC::runPinPad(CwlInvocation* scope, const PinPadFeatures& tags, const ByteBuffer& structure,
                           bool traceDirectCall, ByteBuffer& response)
{
    const DWORD start = featureCode(tags.start);
    const DWORD finish = featureCode(tags.finish);
    const DWORD direct = featureCode(tags.direct);
    // The call during which the reader completes the command and sends it to the card: from
    // then on the command may have been carried out, whatever the call returns.
    const auto completingCall = [&](DWORD code, const ByteBuffer& input) {
        // The same test as in controlCall, so a call that cannot be made is not counted as a
        // command sent.
        if (cardHandle.isSet() && controller != nullptr)
            noteCommandSent();
        return controlCall(code, input, response);
    };
    // Start and finish are used when both exist, unless this is the maker's reader and it has
    // direct. Since offersPinPad has passed, falling through to the end means that direct is
    // there, so its code is not 0.
    if (!(isMakerReader() && direct != 0) && start != 0 && finish != 0) {
        // The structure goes with start, whose output is dropped; finish takes no input and its
        // output is the response. If start fails, nothing is noted as sent and the response stays
        // untouched.
        ByteBuffer discarded;
        if (!controlCall(start, structure, discarded))
            return false;
        return completingCall(finish, ByteBuffer());
    }
    if (traceDirectCall)
        traceMessage(scope, "call sendBytesToReader");
    return completingCall(direct, structure);
}

bool HwSlotPCSC::verifyOnPinPad(int minLength, int maxLength, int format, const ByteBuffer& apdu,
                                ByteBuffer& response)
{
    CwlThInvocation inv("HwSlotPCSC::verifyKl23");
    traceMessage(&inv, "%s", "");
    // The order is start, finish, direct. All three are BYTE, so a swapped pair would compile
    // without complaint and pick the wrong control code.
    const PinPadFeatures tags{PcScReaderFeature::VERIFY_PIN_START, PcScReaderFeature::VERIFY_PIN_FINISH,
                              PcScReaderFeature::VERIFY_PIN_DIRECT};
    if (!offersPinPad(&inv, tags))
        return false;
    const ByteBuffer structure = PcScPinPadStructure::verify(minLength, maxLength, format, apdu);
    return runPinPad(&inv, tags, structure, true, response);
}

bool HwSlotPCSC::changeOnPinPad(int minLength, int maxLength, int oldPinPosition, int newPinPosition, int format,
                                const ByteBuffer& apdu, ByteBuffer& response)
{
    CwlThInvocation inv("HwSlotPCSC::changePinKl23");
    // Tested before the features are looked up, so the refusal does not depend on the reader.
    if (format == ascii1PinFormat) {
        traceFormat(&inv, "no secure change pin possible for ascii1PINFormat");
        return false;
    }
    const PinPadFeatures tags{PcScReaderFeature::MODIFY_PIN_START, PcScReaderFeature::MODIFY_PIN_FINISH,
                              PcScReaderFeature::MODIFY_PIN_DIRECT};
    if (!offersPinPad(&inv, tags))
        return false;
    const ByteBuffer structure =
        PcScPinPadStructure::modify(minLength, maxLength, oldPinPosition, newPinPosition, format, apdu);
    return runPinPad(&inv, tags, structure, false, response);
}
