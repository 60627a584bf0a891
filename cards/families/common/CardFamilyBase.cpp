/*
 * Common steps from which card families build initialisation, module probing, PIN checks, signing,
 * deciphering and UID reading. Commands sent here leave through sendBytesToCard; those carrying a
 * PIN go through sendPinCommand, which turns the card's status word into log bits and a bool. The
 * methods share the module record mod, which applyProfile or adoptScannedModule has to fill before
 * its file ids, PIN record and flags are used. The key, retry-counter and PIN-signing helpers
 * select the signature directory themselves, while the VERIFY and CHANGE helpers work in whatever
 * directory is current.
 */
#include "cards/families/common/CardFamilyBase.h"

#include "cards/model/CardId.h"
#include "foundation/threads/CwlThInvocation.h"

#include <string>

CardFamilyBase::CardFamilyBase(HWSlotHandler* slotHandler) : DefSmardCardWithSignMod(slotHandler) {}

CardFamilyBase::~CardFamilyBase() = default;

bool CardFamilyBase::sendBytesToCard(const ByteBuffer& command, ByteBuffer& response)
{
    return sendBytesToSlot(command, response);
}

bool CardFamilyBase::selectMaster()
{
    // Initialising first lets a family whose initCard uses one of the protocol forms below settle
    // the protocol before the SELECT goes out.
    initCard();
    return selectDirectory({0x3F, 0x00});
}

// --- initCard forms ---

bool CardFamilyBase::initCardPlain()
{
    if (!isInitialised())
        setInitialised(true);
    return true;
}

bool CardFamilyBase::initCardIsoProtocol()
{
    if (isInitialised())
        return true;
    int settled = PROTOCOLL_UNDEFINED;
    // The value in settled is not needed in this form; only a failure matters, and then protocol
    // is set to T=0 explicitly.
    if (!getProtocollType(settled))
        protocol = PROTOCOLL_T0;
    setInitialised(true);
    return true;
}

bool CardFamilyBase::initCardFamilyProtocol(int& familyProtocol)
{
    // On a repeated call familyProtocol is left untouched, so the caller must pass a variable that
    // keeps its value between calls, not a fresh local.
    if (isInitialised())
        return true;
    int settled = PROTOCOLL_UNDEFINED;
    familyProtocol = getProtocollType(settled) ? settled : PROTOCOLL_T0;
    setInitialised(true);
    return true;
}

// --- Construction steps ---

void CardFamilyBase::applyProfile(const CardTypeEntry& entry)
{
    cardTypeEntry = entry;
    // In a constructor a virtual call reaches only the overrides of the class under construction
    // and its bases, so this step belongs in the constructor of the class that supplies setToMod,
    // or of one derived from it.
    setToMod(&mod, entry);
}

void CardFamilyBase::adoptScannedModule(DWORD createdCardId, const SignMod& scanned)
{
    cardTypeEntry = CardTypeEntry{createdCardId, -1, 0};
    mod = scanned;
    // Must follow the copy, which brings the scanned module's own id with it.
    mod.cardId = static_cast<int>(createdCardId);
}

// --- Module presence ---

bool CardFamilyBase::isModulePresent(DWORD cardId)
{
    return isModulePresent(cardId, -1, false);
}

bool CardFamilyBase::isModulePresent(DWORD cardId, int modifier, bool contentCheck)
{
    CwlThInvocation inv("CardFamilyBase::isModulePresent");
    SignMod local;
    // Filling a local record keeps mod unchanged while a card is being probed. An id that setToMod
    // rejects ends the probe before any command is sent.
    if (!setToMod(&local, CardTypeEntry{cardId, modifier, 0}))
        return false;
    if (!selectPath(local.certPath)) {
        const ByteBuffer& name = local.signDfName;
        // The size test guards the two index reads. A name 3F 00 50 15 is selected as a path,
        // while one beginning A0 00 is selected as a DF name.
        const bool path = name.size() > 1 && name[0] == 0x3F && name[1] == 0x00;
        if (!(path ? selectPath(name) : selectDirectoryAb(name)))
            return false;
    }
    if (!selectFile(local.efSignCert))
        return false;
    if (!contentCheck)
        return true;
    ByteBuffer first;
    // 0x30 is the DER SEQUENCE tag with which an X.509 certificate begins, so a file that exists
    // but starts with, say, 00 or FF counts as not present. The size is tested before the byte is
    // read.
    const bool present = readFileBinary(0, 1, 1, first) && first.size() == 1 && first[0] == 0x30;
    traceMessage(&inv, "module %.8X: %s", static_cast<unsigned>(cardId), present ? "present" : "not present");
    return present;
}

// --- Public key ---

bool CardFamilyBase::readPublicRsaKeyWith(const PublicKeyFileReader& reader, ByteBuffer& modulus,
                                          ByteBuffer& exponent)
{
    // This test comes before any selection, so a module without a key file leaves the card's
    // current directory as it was.
    if (mod.efPublicKey[0] == 0x00 && mod.efPublicKey[1] == 0x00)
        return false;
    // The reader gets only a file id, so the signature directory has to be current before it runs.
    // The key is stored only after both steps succeed.
    if (!selectSigDirectory() || !reader(mod.efPublicKey, modulus, exponent)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    setPublicRsaKey(modulus, exponent);
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- PIN commands ---

void CardFamilyBase::verifyTemplate(const CardModPin& pin, SecureVerifyPinInfo& info)
{
    const BYTE apdu[] = {0x00, 0x20, 0x00, pin.reference};
    info.assign(6, asciiPINFormat, apdu, 4);
}

void CardFamilyBase::tracePinCommand(CwlInvocation* scope, const ByteBuffer& apdu)
{
    if (scope == nullptr || !scope->isActive())
        return;
    // Up to five bytes (CLA INS P1 P2 Lc) are shown in clear. Whatever follows may be PIN data, so
    // the loop below writes a mask per byte and never the value; a shorter command is shown whole.
    const int header = apdu.size() < 5 ? apdu.size() : 5;
    UniString head;
    head.setHexString(apdu.data(), header);
    std::string text = "command: " + head.getAnsiString();
    for (int i = header; i < apdu.size(); ++i)
        text += " **";
    traceMessage(scope, "%s", text.c_str());
}

void CardFamilyBase::traceHex(CwlInvocation* scope, const char* label, const ByteBuffer& bytes)
{
    if (scope == nullptr || !scope->isActive())
        return;
    UniString hex;
    hex.setHexString(bytes.data(), bytes.size());
    traceMessage(scope, "%s%s", label, hex.c_str());
}

bool CardFamilyBase::reportFailure(bool done)
{
    if (!done)
        log(LG_CARD_FAILED, false);
    return done;
}

// --- modSign commands ---

ByteVec CardFamilyBase::commandOf(std::initializer_list<BYTE> bytes)
{
    ByteVec command;
    for (BYTE b : bytes)
        command.append(b);
    return command;
}

bool CardFamilyBase::sendModSignCommands(CwlInvocation* scope, const std::vector<ByteVec>& commands,
                                         ByteBuffer& result, bool fetchLastAnswer)
{
    // Cleared at the start so that a failure leaves an empty result instead of data from an
    // earlier call.
    result.clear();
    ByteBuffer response;
    // An empty command list counts as a failure, since there would be no answer to return.
    bool done = !commands.empty();
    for (std::size_t i = 0; done && i < commands.size(); ++i) {
        response.clear();
        // The order matters: getResponse completes the answer before checkResponse judges it. With
        // three commands and fetchLastAnswer set, i = 0 and 1 skip getResponse because i + 1 < 3,
        // and i = 2 calls it. The first failure ends the loop, so later commands are not sent.
        done = sendBytesToCard(commands[i], response) &&
               (!fetchLastAnswer || i + 1 < commands.size() || getResponse(response)) &&
               checkResponse(scope, response);
    }
    // An answer of the status word alone carries no signature or plain text.
    if (!done || response.size() < 3)
        return modSignFailed(scope);
    // Drops the two status bytes at the end: a 130-byte answer gives a 128-byte result.
    result = ByteBuffer(response.data(), response.size() - 2);
    traceMessage(scope, "success");
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool CardFamilyBase::modSignFailed(CwlInvocation* scope)
{
    traceMessage(scope, "failed");
    log(LG_CARD_FAILED, false);
    return false;
}

bool CardFamilyBase::sendPinCommand(CwlInvocation* scope, const ByteBuffer& apdu)
{
    return sendPinCommand(scope, apdu, PinAnswerRules());
}

bool CardFamilyBase::sendPinCommand(CwlInvocation* scope, const ByteBuffer& apdu, const PinAnswerRules& rules)
{
    tracePinCommand(scope, apdu);
    ByteBuffer response;
    if (!sendBytesToCard(apdu, response)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    traceResponse(scope, response);
    if (response.size() < 2) {
        // shortAnswer serves as the format string here, so a family that replaces it must keep it
        // suited to one int argument.
        traceMessage(scope, rules.shortAnswer, response.size());
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The status word is the last two bytes of the answer; the size check above keeps these
    // indexes in range.
    const BYTE sw1 = response[response.size() - 2];
    const BYTE sw2 = response[response.size() - 1];
    if (sw1 == 0x90 && sw2 == 0x00) {
        log(LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false);
        return true;
    }
    // The low half of sw2 is ignored for the C0 form: 63 C2 gives C2 & F0 = C0 and is logged as a
    // wrong PIN, whereas 63 00 counts only when the family's rules say so. The PIN bit is logged
    // in addition to LG_CARD_FAILED below, not instead of it.
    if (sw1 == 0x63 && ((sw2 & 0xF0) == 0xC0 || (rules.wrongOn6300 && sw2 == 0x00)))
        log(LG_CARD_PIN_WRONG, false);
    else if (sw1 == 0x69 && (sw2 == 0x83 || (rules.blockedOn6984 && sw2 == 0x84)))
        log(LG_CARD_PIN_BLOCKED, false);
    log(LG_CARD_FAILED, false);
    return false;
}

// --- Sign and decipher with the ISO layer's VERIFY ---

bool CardFamilyBase::isoPinSign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    // The qualified call goes straight to the inherited sign. An unqualified one could come back
    // here without end if a family's sign override calls this helper.
    return reportFailure(DefSmardCardWithSignMod::sign(data, signature, selectMasterAfter));
}

bool CardFamilyBase::isoPinSign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    return reportFailure(DefSmardCardWithSignMod::sign(pin, data, signature));
}

bool CardFamilyBase::isoPinDecipher(CwlInvocation* scope, const ByteBuffer& data, ByteBuffer& plain,
                                    bool selectMasterAfter)
{
    if (!mod.couldDecipher) {
        traceMessage(scope, "could not decipher");
        return reportFailure(false);
    }
    return reportFailure(DefSmardCardWithSignMod::decipher(data, plain, selectMasterAfter));
}

bool CardFamilyBase::isoPinDecipher(CwlInvocation* scope, const SecretUniString& pin, const ByteBuffer& data,
                                    ByteBuffer& plain)
{
    if (!mod.couldDecipher) {
        traceMessage(scope, "could not decipher");
        return reportFailure(false);
    }
    return reportFailure(DefSmardCardWithSignMod::decipher(pin, data, plain));
}

// --- Module tables and UIDs ---

bool CardFamilyBase::finishModule(SignMod& module, DWORD cardId, bool listed)
{
    // Written in both cases, so a reused record cannot keep an old true. For an unlisted id,
    // cardId and cardName stay as they were.
    module.useAble = listed;
    if (listed) {
        module.cardId = static_cast<int>(cardId);
        cardIdName(cardId, module.cardName);
    }
    return listed;
}

void CardFamilyBase::appendUid(CwlInvocation* scope, BYTE familyByte, const ByteBuffer& serial, ByteBuffer& uid)
{
    // Appends without clearing, so the caller decides what uid holds beforehand. Family byte 07
    // and serial 12 34 add 07 00 12 34.
    uid.append(familyByte);
    uid.append(0x00);
    uid.insert(uid.size(), serial);
    traceMessage(scope, "card uid");
    traceHex(scope, "", uid);
}

bool CardFamilyBase::sendPlainVerify(CwlInvocation* scope, const CardModPin& pin, const SecretUniString& value)
{
    return sendPlainVerify(scope, pin, value, PinAnswerRules());
}

bool CardFamilyBase::sendPlainVerify(CwlInvocation* scope, const CardModPin& pin, const SecretUniString& value,
                                     const PinAnswerRules& rules)
{
    // A PIN of the wrong length is refused before anything is sent, so it does not use up a try on
    // the card.
    if (value.length() < pin.minLength || value.length() > pin.maxLength) {
        traceMessage(scope, "Pin length (= %i) not valid.", value.length());
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The PIN characters as they are: ASCII, no padding.
    CardModPin characters = pin;
    // Changed on a copy, so the format and padding in the caller's record stay as they are.
    characters.format = asciiPINFormat;
    characters.needsPadding = false;
    const BYTE head[] = {0x00, 0x20, 0x00, pin.reference, 0x00};
    SecretByteVec apdu(head, 5);
    if (!characters.insertVerifyPin(value, 5, apdu)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Lc is a placeholder until the PIN is in place, because its length varies: six characters
    // make an 11-byte command, and 11 - 5 = 6.
    apdu[4] = static_cast<BYTE>(apdu.size() - 5);
    return sendPinCommand(scope, apdu, rules);
}

// --- Signature and decipher ---

bool CardFamilyBase::modSignWithoutPin(const SignMod& module, const ByteBuffer& data, ByteBuffer& result,
                                       bool selectDirectory, bool selectMasterAfter)
{
    // The parameter hides the inherited method of the same name in this function. When it is
    // false, the caller must already have made the right directory current.
    if (selectDirectory && !selectSigDirectory()) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    const bool done = modSign(module, data, result);
    // The result of selectMaster is ignored, so a failed return to the master file does not turn a
    // finished signature into a failure.
    if (selectMasterAfter)
        selectMaster();
    return done;
}

bool CardFamilyBase::modSignWithPin(const std::function<bool()>& verifyPin, const SignMod& module,
                                    const ByteBuffer& data, ByteBuffer& result)
{
    if (!selectSigDirectory()) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Changing the directory can drop a verified PIN state on ISO 7816 cards, so VERIFY comes
    // after the selection and the master file is selected only once modSign is over. A refused PIN
    // skips modSign but not that last step.
    const bool done = verifyPin() && modSign(module, data, result);
    selectMaster();
    return done;
}

bool CardFamilyBase::checkCouldDecipher(CwlInvocation* scope)
{
    if (mod.couldDecipher)
        return true;
    traceMessage(scope, "could not decipher");
    log(LG_CARD_FAILED, false);
    return false;
}

SignMod CardFamilyBase::decipherModule() const
{
    // The copy can be handed to the modSign wrappers as their module, so deciphering takes the
    // same route as signing while mod keeps its own signType.
    SignMod copy = mod;
    copy.signType = mod.decipherType;
    return copy;
}

// --- Block PINs ---

bool CardFamilyBase::pinLengthWithin(const SecretUniString& value, const CardModPin& pin)
{
    // Both limits are inclusive: with 4 and 8, lengths 4 and 8 pass while 3 and 9 do not.
    return value.length() >= pin.minLength && value.length() <= pin.maxLength;
}

CardModPin CardFamilyBase::blockPinRecord(const CardModPin& pin, int format, BYTE paddingByte, int blockLength)
{
    CardModPin block = pin;
    block.format = format;
    block.paddingByte = paddingByte;
    block.needsPadding = true;
    block.needsPaddingUpTo = -1;
    // The block's limits replace those of the PIN record, so callers must check the PIN against
    // the original record first, as sendBlockVerify and sendBlockChange do.
    block.minLength = 0;
    block.maxLength = blockLength;
    return block;
}

ByteVec CardFamilyBase::pinPadTemplate(BYTE cla, BYTE ins, BYTE reference, int length, BYTE filler)
{
    // length has to fit in one byte, since the cast would cut a larger value while the fill below
    // still used it in full. Length 8 gives 5 + 8 = 13 bytes.
    const BYTE head[] = {cla, ins, 0x00, reference, static_cast<BYTE>(length)};
    ByteVec apdu(head, 5);
    apdu.ByteBuffer::insert(apdu.size(), length, filler);
    return apdu;
}

bool CardFamilyBase::sendBlockVerify(CwlInvocation* scope, const CardModPin& pin, const SecretUniString& value,
                                     int format, BYTE paddingByte, int blockLength)
{
    if (!pinLengthWithin(value, pin)) {
        traceMessage(scope, "Pin length (= %i) not valid.", value.length());
        return reportFailure(false);
    }
    // Lc can be set in advance because the PIN is padded to the whole block: a 4-digit PIN in an
    // 8-byte block is still sent with Lc 08.
    const BYTE head[] = {0x00, 0x20, 0x00, pin.reference, static_cast<BYTE>(blockLength)};
    SecretByteVec apdu(head, 5);
    if (!blockPinRecord(pin, format, paddingByte, blockLength).insertVerifyPin(value, 5, apdu))
        return reportFailure(false);
    return sendPinCommand(scope, apdu);
}

bool CardFamilyBase::sendBlockChange(CwlInvocation* scope, BYTE cla, const CardModPin& pin,
                                     const SecretUniString& oldPin, const SecretUniString& newPin, int format,
                                     BYTE paddingByte, int blockLength)
{
    // Both PINs are checked before the command is built, against the record's limits and the block
    // size alike, since a record may allow more characters than the block holds.
    if (!pinLengthWithin(oldPin, pin) || !pinLengthWithin(newPin, pin) || oldPin.length() > blockLength ||
        newPin.length() > blockLength) {
        traceMessage(scope, "Incorrect Pin length.");
        return reportFailure(false);
    }
    const BYTE head[] = {cla, 0x24, 0x00, pin.reference, 0x00};
    SecretByteVec apdu(head, 5);
    if (!blockPinRecord(pin, format, paddingByte, blockLength).insertChangePin(oldPin, newPin, false, 5, apdu))
        return reportFailure(false);
    // Covers both blocks: two of 8 bytes make a 21-byte command and Lc 10 hex.
    apdu[4] = static_cast<BYTE>(apdu.size() - 5);
    return sendPinCommand(scope, apdu);
}

bool CardFamilyBase::readUidFromFile(CwlInvocation* scope, BYTE familyByte, const CardFileId& fileId, ByteBuffer& uid)
{
    // Cleared first because appendUid only appends; a failed read therefore returns an empty uid.
    uid.clear();
    ByteBuffer content;
    if (!selectMaster() || !readFileBinary(fileId, content))
        return false;
    appendUid(scope, familyByte, content, uid);
    return true;
}

// --- PIN state by VERIFY without data ---

bool CardFamilyBase::sendEmptyVerify(CwlInvocation* scope, BYTE reference, ByteBuffer& response)
{
    response.clear();
    // Under ISO 7816-4 a VERIFY without data asks for the PIN's state, so it does not use up a
    // try.
    if (!sendBytesToCard(commandOf({0x00, 0x20, 0x00, reference}), response))
        return false;
    traceResponse(scope, response);
    return true;
}

bool CardFamilyBase::retryCounterByEmptyVerify(CwlInvocation* scope, int& remaining)
{
    remaining = -1;
    ByteBuffer response;
    if (selectSigDirectory() && sendEmptyVerify(scope, mod.pin.reference, response)) {
        // The exact size of 2 rules out answers that carry data. 63 C3 gives C3 & 0F = 3 tries
        // left; other answers, 90 00 included, leave remaining at -1.
        if (response.size() == 2 && response[0] == 0x69 && response[1] == 0x83)
            remaining = 0;
        else if (response.size() == 2 && response[0] == 0x63 && (response[1] & 0xF0) == 0xC0)
            remaining = response[1] & 0x0F;
        traceMessage(scope, "FBZ = %i\n", remaining);
    }
    // Reached with -1 when the directory could not be selected, when the command was not sent, or
    // when the answer held no counter.
    if (remaining == -1) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    log(LG_CARD_SUCCESS, false);
    return true;
}
