// SignEnvironment: PIN entry on the keypad of class 2/3 readers. The card object gives the
// command template; the reader slot's kind decides the road: the PC/SC slot's part-10
// features, a CT-BCS command to a CT-API reader, or a login with an empty PIN on a PKCS#11
// token. No PIN passes through this code.
#include "cardservice/SignEnvironment.h"

#include "cards/model/AllCards.h"
#include "cards/model/CardErrorCodes.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "cardservice/CtBcsPinPad.h"
#include "foundation/threads/CwlThInvocation.h"
#include "foundation/threads/GuiProgressIfc.h"
#include "platform/WideFormat.h"
#include "readers/handler/HWSlotHandler.h"
#include "readers/pcsc/HwSlotPCSC.h"

#include <algorithm>
#include <iterator>

namespace {

// The reader's answer to a keypad entry.
constexpr BYTE swWrongPin = 0x63;
// Matched only as the pair 69 83, in ISO 7816-4 the status for a blocked authentication method; 69
// with another second byte counts as a plain failure.
constexpr BYTE swBlocked1 = 0x69;
constexpr BYTE swBlocked2 = 0x83;
// Shares its value with swKeypadCard, so the second byte decides: 64 00 and 64 01 are outcomes of
// the keypad entry, 64 A1 and 64 A2 mean that the card gave no answer.
constexpr BYTE swKeypad = 0x64;
constexpr BYTE swTimedOut = 0x00;
constexpr BYTE swAborted = 0x01;
// The terminal's answer for the card: no card (64 A1), card not activated (64 A2).
constexpr BYTE swKeypadCard = 0x64;
constexpr BYTE swNoCard = 0xA1;
constexpr BYTE swNotActivated = 0xA2;

// RESET RETRY COUNTER without data after a keypad initialisation (P2: the PUK's reference).
constexpr BYTE resetRetryCounterHeader[] = {0x00, 0x2C, 0x03};
// The file whose record initPinKl23 increases.
constexpr CardFileId pinInitCounterFile = {0xFE, 0x15};

} // namespace

// The result says whether the question could be put at all; without slot handler or card it is
// false and able stays as it was. cardAllows selects the card's own check, which lets the three
// queries below share this code.
bool SignEnvironment::isPinPadAble(bool (AllCards::*cardAllows)(), bool& able)
{
    if (v_hwSlotHandler == nullptr || v_card == nullptr)
        return false;
    bool display = false;
    v_hwSlotHandler->getPinPadFlags(hwSlotId, able, display);
    // The card is asked only when the reader has a keypad, so able ends true only if both agree.
    if (able)
        able = (v_card.get()->*cardAllows)();
    return true;
}

bool SignEnvironment::isVerifyPinAbleKl23(bool& able)
{
    return isPinPadAble(&AllCards::isVerifyAbleKl23, able);
}

bool SignEnvironment::isInitPinAbleKl23(bool& able)
{
    return isPinPadAble(&AllCards::isInitPinAbleKl23, able);
}

bool SignEnvironment::isChangePinAbleKl23(bool& able)
{
    return isPinPadAble(&AllCards::isChangePinAbleKl23, able);
}

bool SignEnvironment::sendBytesToReader(const ByteBuffer& command, ByteBuffer& response, int flag, bool& sent)
{
    // Cleared before the null test, so a missing slot handler reports that nothing was sent.
    sent = false;
    return v_hwSlotHandler != nullptr &&
           v_hwSlotHandler->sendBytesToReader(hwSlotId, command, response, flag != 0, sent);
}

// Turns the last two bytes of an answer into the result, the card's log events and the two flags.
// The flags are only ever set here, never cleared, so callers must clear them first. True means 90
// 00 and nothing else.
bool SignEnvironment::evalPinPadResponse(CwlInvocation* scope, const ByteBuffer& command, bool sent,
                                         const ByteBuffer& response, bool& timedOut, bool& aborted)
{
    // The reader's own "no card" and "card not activated" say that the card's answer is lost
    // as much as no answer at all does.
    const int n = response.size();
    // The length test comes first because the status bytes are read from the end; an answer of 0
    // or 1 byte counts as no answer.
    const bool cardAnswered = n >= 2 && !(response[n - 2] == swKeypadCard && (response[n - 1] == swNoCard ||
                                                                               response[n - 1] == swNotActivated));
    // Noted for failures as well as successes, before any return. An empty answer with sent true
    // records that the command left and its outcome is unknown.
    if (v_card != nullptr)
        v_card->notePinAnswer(command, cardAnswered ? response : ByteBuffer(), sent);
    if (!cardAnswered) {
        if (sent)
            traceMessage(scope, "pin pad: the command left, no answer of the card");
        return false;
    }
    const BYTE sw1 = response[n - 2];
    const BYTE sw2 = response[n - 1];
    if (sw1 == 0x90 && sw2 == 0x00)
        return true;
    // Accepts 63 00 and 63 C0 to 63 CF. For 63 C2 the mask gives C2 & F0 = C0, so it matches; in
    // ISO 7816-4 the low digit is the number of tries left, here 2.
    if (sw1 == swWrongPin && (sw2 == 0x00 || (sw2 & 0xF0) == 0xC0)) {
        if (v_card != nullptr)
            v_card->log(SmartCardLog::pinWrong, false);
    } else if (sw1 == swBlocked1 && sw2 == swBlocked2) {
        if (v_card != nullptr)
            v_card->log(SmartCardLog::pinBlocked, false);
    } else if (sw1 == swKeypad && sw2 == swTimedOut) {
        timedOut = true;
    } else if (sw1 == swKeypad && sw2 == swAborted) {
        aborted = true;
    }
    return false;
}

// Only the change of a PIN has its own message; transport PIN and new PIN share the verify text
// and differ by the name put into it. The prompt is traced in any case, but reaches the progress
// dialog only while the handler has lent promptFlag.
void SignEnvironment::showPinPadPrompt(CwlInvocation* scope, int kind, const CardModPin& pin)
{
    const std::wstring text = getCardIfcMsg(kind == promptChangePin ? CARDIFC_SECURE_CHANGEPIN_INFO
                                                                    : CARDIFC_SECURE_VERIFYPIN_INFO);
    UniString name = pin.name;
    if (name.isEmpty())
        name = kind == promptTransportPin ? "Transport PIN" : "PIN";
    const UniString prompt(wideFormat(text.c_str(), name.getWChar()));
    traceMessage(scope, "%s", prompt.c_str());
    if (promptFlag)
        GuiProgressHandler::getInstance()->setMessage(prompt);
}

// Serves any command with one template and one PIN: initPinKl23 uses it to verify the transport
// PIN and again to enter the new PIN. It writes into the caller's template, so info is not const.
bool SignEnvironment::verifyKl23(const CardModPin& pin, SecureVerifyPinInfo& info, bool& timedOut, bool& aborted)
{
    CwlThInvocation inv("SignEnvironment::verifyKl23");
    timedOut = false;
    aborted = false;
    // The PIN reference goes into byte 3, so the header of four bytes (CLA, INS, P1, P2) must be
    // there.
    if (info.apdu.size() < 4) {
        traceMessage(&inv, "SecureVerifyPinInfo apdu to short");
        return false;
    }
    // P2 of the command. A template 00 20 00 00 with reference 81 hex becomes 00 20 00 81.
    info.apdu[3] = pin.reference;
    int index = 0;
    HwSlotInterface* slot = nullptr;
    if (v_hwSlotHandler == nullptr || !v_hwSlotHandler->getHwSlotNum(hwSlotId, index) ||
        !v_hwSlotHandler->getSlot(index, slot) || slot == nullptr) {
        traceMessage(&inv, "getSlot () failed");
        return false;
    }
    HwSlotPKCS11* token = nullptr;
    // A PKCS#11 token leaves here: no template is sent, evalPinPadResponse is not reached and both
    // flags stay false.
    if (slot->asPKCS11(&token))
        return v_card != nullptr && v_card->verify(SecretUniString());

    ByteBuffer sendVerify;
    // Built before the slot kinds part, so a template that cannot be formatted stops the PC/SC
    // road too, although only the CT-BCS command uses the bytes.
    if (!formatCtapi(info, sendVerify)) {
        traceMessage(&inv, "formatCtapi () failed");
        return false;
    }
    if (sendVerify.size() <= 0) {
        traceMessage(&inv, "send_verify.size () <= 0");
        return false;
    }
    // The last step before sending, so the card object is not notified for an attempt that fails
    // on its template or slot.
    if (v_card == nullptr || !v_card->notifyPreVerify())
        return false;

    ByteBuffer response;
    bool sent = false;
    HwSlotPCSC* pcsc = nullptr;
    if (slot->asPCSC(&pcsc)) {
        // The slot remembers whether a command left; clearing that first makes commandSent below
        // speak of this entry and not of an earlier one.
        pcsc->forgetCommandSent();
        const bool answered = pcsc->verifyKl23(pin, info, timedOut, aborted, response);
        sent = pcsc->commandSent();
        // Without an answer an empty buffer is passed on, so leftover bytes in response are not
        // taken for a card status. sent still tells whether the card may have seen the command.
        return evalPinPadResponse(&inv, info.apdu, sent, answered ? response : ByteBuffer(), timedOut, aborted);
    }
    if (!sendBytesToReader(performVerificationCommand(sendVerify), response, 1, sent)) {
        traceMessage(&inv, "sendBytesToReader () failed");
        // Leaves evalPinPadResponse an empty answer, which it treats as the card's answer being
        // lost; it must still be called so that the attempt is noted.
        response.clear();
    }
    return evalPinPadResponse(&inv, info.apdu, sent, response, timedOut, aborted);
}

// The template is used as it comes; pin goes only to the PC/SC slot and the reference is not
// written into the command here.
bool SignEnvironment::changePinKl23(const CardModPin& pin, const SecureChangePinInfo& info, bool& timedOut,
                                    bool& aborted)
{
    CwlThInvocation inv("SignEnvironment::changePinKl23");
    timedOut = false;
    aborted = false;
    ByteBuffer sendChange;
    if (!formatCtapi(info, sendChange)) {
        traceMessage(&inv, "formatCtapi () failed");
        return false;
    }
    if (sendChange.size() <= 0) {
        traceMessage(&inv, "sendChange.size () <= 0");
        return false;
    }
    ByteBuffer response;
    bool sent = false;
    int index = 0;
    HwSlotInterface* slot = nullptr;
    HwSlotPCSC* pcsc = nullptr;
    // Each test supplies the input of the next. A slot that is not PC/SC, or one that is not
    // found, takes the CT-BCS road below, where sendBytesToReader fails by itself if there is no
    // slot handler.
    if (v_hwSlotHandler != nullptr && v_hwSlotHandler->getHwSlotNum(hwSlotId, index) &&
        v_hwSlotHandler->getSlot(index, slot) && slot != nullptr && slot->asPCSC(&pcsc)) {
        pcsc->forgetCommandSent();
        const bool answered = pcsc->changePinKl23(pin, info, timedOut, aborted, response);
        sent = pcsc->commandSent();
        return evalPinPadResponse(&inv, info.apdu, sent, answered ? response : ByteBuffer(), timedOut, aborted);
    }
    if (!sendBytesToReader(modifyVerificationDataCommand(sendChange), response, 1, sent)) {
        traceMessage(&inv, "sendBytesToReader () failed");
        response.clear();
    }
    return evalPinPadResponse(&inv, info.apdu, sent, response, timedOut, aborted);
}

// The common start of both keypad operations. It separates "could not ask" from "not able" in the
// trace only; both return false.
bool SignEnvironment::readyForPinPad(CwlInvocation* scope, bool (AllCards::*cardAllows)(), const char* notAble)
{
    bool able = false;
    if (!isPinPadAble(cardAllows, able)) {
        // The text of both operations.
        traceMessage(scope, "isChangePinAbleKl23 () failed");
        return false;
    }
    if (!able) {
        traceMessage(scope, "%s", notAble);
        return false;
    }
    if (v_card == nullptr) {
        traceMessage(scope, "v_card == NULL");
        return false;
    }
    // Comes last because it acts on the card: an operation the reader or card cannot do ends
    // before any directory is selected.
    if (!cSelectSecureVerifyDirectory()) {
        traceMessage(scope, "cSelectSecureVerifyDirectory failed");
        return false;
    }
    return true;
}

// The template and the PIN description are fetched before the prompt appears, so the user is not
// asked to act on an entry that cannot start.
bool SignEnvironment::changePinKl23(bool& timedOut, bool& aborted)
{
    CwlThInvocation inv("SignEnvironment::changePinKl23");
    timedOut = false;
    aborted = false;
    if (!readyForPinPad(&inv, &AllCards::isChangePinAbleKl23, "could not changePin Kl23"))
        return false;
    SecureChangePinInfo info;
    if (!cGetSecureChangeBytes(info)) {
        traceMessage(&inv, "cGetSecureChangeBytes () failed");
        return false;
    }
    CardModPin pin;
    // 1 asks for the signature PIN, the same number initPinKl23 uses for it; 3 gives the transport
    // PIN there.
    if (!v_card->getCardModPin(1, pin)) {
        traceMessage(&inv, "could not obtain pin info");
        return false;
    }
    showPinPadPrompt(&inv, promptChangePin, pin);
    if (!changePinKl23(pin, info, timedOut, aborted))
        return false;
    // Reached only after the card answered 90 00, so a wrong, aborted or timed-out entry leaves
    // the card object's initialisation state alone.
    v_card->setPinInitialize();
    cSelectMaster();
    return true;
}

// Two keypad entries in a fixed order, transport PIN first, then the new signature PIN, followed
// by work on the card that needs no entry. Whatever can be checked beforehand is checked before
// the first prompt.
bool SignEnvironment::initPinKl23(bool& timedOut, bool& aborted)
{
    CwlThInvocation inv("SignEnvironment::initPinKl23");
    timedOut = false;
    aborted = false;
    if (!readyForPinPad(&inv, &AllCards::isInitPinAbleKl23, "could not initPin Kl23"))
        return false;
    // The whole cardId is compared, bit 31 included, so a module built from PKCS#15 data passes
    // only if its marked id is itself in the list.
    if (std::find(std::begin(pinPadInitCardIds), std::end(pinPadInitCardIds), cardType.cardId) ==
        std::end(pinPadInitCardIds)) {
        reportError(&inv, CERR_I_UNSUPORTED);
        return false;
    }
    CardModPin transportPin;
    CardModPin signaturePin;
    if (!v_card->getCardModPin(3, transportPin) || !v_card->getCardModPin(1, signaturePin)) {
        traceMessage(&inv, "could not obtain pin info");
        return false;
    }
    SecureVerifyPinInfo transportTemplate;
    SecureVerifyPinInfo newPinTemplate;
    if (!cGetSecureVerifyBytes(transportTemplate) || !cGetSecureInitPinBytes(newPinTemplate)) {
        traceMessage(&inv, "cGetSecureVerifyBytes () failed");
        return false;
    }
    // Tested for both templates before the first entry, so a missing second template cannot stop
    // the run after the transport PIN has been given.
    if (transportTemplate.apdu.isEmpty() || newPinTemplate.apdu.isEmpty())
        return false;

    SignMod module;
    // Supplies the names for the prompts and the reset PIN; the references for the two entries
    // come from getCardModPin above.
    v_card->getSignMod(module);
    showPinPadPrompt(&inv, promptTransportPin, module.transportPin);
    if (!verifyKl23(transportPin, transportTemplate, timedOut, aborted))
        return false;
    showPinPadPrompt(&inv, promptNewPin, module.pin);
    // Starts by clearing both flags, so after a failure here they describe the entry of the new
    // PIN.
    if (!verifyKl23(signaturePin, newPinTemplate, timedOut, aborted))
        return false;

    // Five bytes go out: the three header bytes, the reference and a closing 00. With reference 83
    // hex that is 00 2C 03 83 00.
    if (module.hasResetPin) {
        ByteBuffer command(resetRetryCounterHeader, static_cast<int>(sizeof resetRetryCounterHeader));
        command.append(module.resetPin.reference);
        command.append(0x00);
        ByteBuffer response;
        // Only a failed transfer ends the method; a status from the card goes to checkResponse and
        // the method continues.
        if (!v_card->sendBytesToCard(command, response))
            return false;
        v_card->checkResponse(&inv, response);
    }
    // If the file cannot be selected the increase is left out and the initialisation still
    // succeeds. The selection must come first, because increaseRecord names no file.
    if (v_card->selectFile(pinInitCounterFile))
        v_card->increaseRecord();
    v_card->setPinInitialize();
    cSelectMaster();
    return true;
}
