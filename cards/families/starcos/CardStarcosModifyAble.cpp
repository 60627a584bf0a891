/*
 * Carries out the STARCOS 2 commands for PINs, signatures, deciphering and the serial number.
 * setToMod turns a card id into a module by way of a table, and the other methods take PIN
 * reference, key id, signature type and directory from such a module. initCard settles the
 * transmission protocol, which readUID needs to form its command. sign and decipher hand a module,
 * and a PIN check where a PIN is given, to shared helpers; modSign sends the command sequence that
 * fits the module's signType.
 */
#include "cards/families/starcos/CardStarcosModifyAble.h"

#include "cards/families/common/StatusWordTexts.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

// Kept without Le: getProtocollType sends it bare first to tell the protocols apart, and readUID
// appends Le 00 for T=0.
const BYTE serialNumberCommand[] = {0x80, 0xF6, 0x00, 0x00};

// The module table.
struct StarcosModuleRow {
    DWORD cardId;
    // 0 and 1 each match a row of starcosSignCommands; -1 matches none, so modSign refuses such a
    // module as it stands.
    int signType;
    BYTE efSignCert[2];
    BYTE keyId;
    BYTE pinReference;
    // S-Trust: PUK 83 (padded) in the record, not marked present; the PKCS#15 application.
    bool sTrust;
    bool couldDecipher;
    // -1: the module has no decipher entry.
    int decipherType;
};

// The last two rows share one certificate file and differ in key id, so the file id alone does not
// identify the certificate; CardSTrust finds the slice through the key id.
constexpr StarcosModuleRow starcosModules[] = {
    {0x03000033, 0, {0xC0, 0x00}, 0x84, 0x99, false, false, -1},
    {0x03000034, 1, {0xC5, 0x00}, 0x82, 0x99, false, false, -1},
    {0x03000035, -1, {0xC2, 0x00}, 0x85, 0x99, false, true, 3},
    {0x03000036, 0, {0x43, 0x00}, 0x84, 0x82, true, false, -1},
    {0x03000037, 1, {0x43, 0x00}, 0x85, 0x82, true, false, 3},
};

// Mask for the second status byte: FF compares all bits, 00 accepts any value, C0 compares the top
// two bits, so 63 C0 to 63 FF share a text.
constexpr BYTE exact = 0xFF;

constexpr StatusWordText starcosSwTexts[] = {
    {0x61, 0x00, 0x00, " Response Data Available\n"},
    {0x62, 0x81, exact, " Corrupt Data Warning\n"},
    {0x62, 0x82, exact, " End Of File Warning/End Of Record Warning\n"},
    {0x62, 0x83, exact, "FCI not formatted according to ISO/IEC 7816-4 5.1.5\n"},
    {0x63, 0xC0, 0xC0, " Update Retry Warning\n"},
    {0x64, 0x00, exact, " Undefined Technical Problem Error\n"},
    {0x65, 0x81, exact, " Memory Failure Error\n"},
    {0x67, 0x00, exact, " Wrong Length Error\n"},
    {0x69, 0x00, exact, " No keyreference Error\n"},
    {0x69, 0x81, exact, " Incompatible File Structure Error\n"},
    {0x69, 0x82, exact, " Security Status Not Satisfied\n"},
    {0x69, 0x83, exact, " Authentication Blocked Error\n"},
    {0x69, 0x84, exact, " Refarence Data Invalidated Error\n"},
    {0x69, 0x85, exact, " Condition Of Use Not Statisfied Error\n"},
    {0x69, 0x86, exact, " Command Not Allowed Error\n"},
    {0x69, 0x87, exact, " Sm Data Objects Missing Error\n"},
    {0x69, 0x88, exact, " Sm Data Object Incorrect Error\n"},
    {0x69, 0x89, exact, " Sm With Sessionkeys Error\n"},
    {0x6A, 0x80, 0xFE, " function not supported ; wrong p1 p2\n"},  // 6A 80 and 6A 81
    {0x6A, 0x82, exact, " File Not Found Error\n"},
    {0x6A, 0x83, exact, " Record Not Found Error\n"},
    {0x6A, 0x84, exact, " Not Enough Memory Space Error\n"},
    {0x6A, 0x86, exact, " Incorrect Parameter Error\n"},
    {0x6A, 0x87, exact, " Lc Inconsistent With P1 P2 Error\n"},
    {0x6A, 0x88, exact, " Refereced Data Not Found Error\n"},
    {0x6A, 0x89, exact, " File Exist Error\n"},
    {0x6A, 0x8A, exact, " Df Name Exist Error\n"},
    {0x6B, 0x00, exact, " Wrong Parameters Error\n"},
    {0x6C, 0x00, 0x00, " Wrong Le Error\n"},
    {0x6D, 0x00, exact, " Instruction Code Not Supported Error\n"},
    {0x6E, 0x00, exact, " Class Not Supported\n"},
    {0x6F, 0x00, exact, " No Precise Diagnosis Error\n"},
    {0x6F, 0x08, exact, " signature failed; digital signature could not be verified\n"},
    {0x6F, 0x81, exact, " system error\n"},
    {0x90, 0x00, exact, " No Error\n"},
};

// The command pair of modSign: MSE SET (its byte 7 becomes keyId), the step's trace and the
// header of the last command. A signature hashes first (PSO HASH) and its last command is the
// fixed 00 2A 9E 9A 80; the others carry the data (decipher after the padding indicator 00).
struct StarcosSignCommands {
    int signType;
    BYTE mse[11];
    const char* step;
    BYTE last[4];
    bool hashFirst;
    bool paddingIndicator;
};

constexpr StarcosSignCommands starcosSignCommands[] = {
    {0, {0x00, 0x22, 0x81, 0xB6, 0x06, 0x84, 0x01, 0x00, 0x80, 0x01, 0x12}, "----10. PSO Digitalesignatur\n",
     {0x00, 0x2A, 0x9E, 0x9A}, true, false},
    {1, {0x00, 0x22, 0x41, 0xA4, 0x06, 0x84, 0x01, 0x00, 0x80, 0x01, 0x01}, "----10. PSO Auth\n",
     {0x00, 0x88, 0x10, 0x00}, false, false},
    {3, {0x00, 0x22, 0x81, 0xB8, 0x06, 0x84, 0x01, 0x00, 0x80, 0x01, 0x02}, "----10. PSO Ke\n",
     {0x00, 0x2A, 0x80, 0x86}, false, true},
};

// The status word is the last two bytes, so the length test must come first; a shorter response is
// not a success.
bool endsWith9000(const ByteBuffer& response)
{
    return response.size() >= 2 && response[response.size() - 2] == 0x90 && response[response.size() - 1] == 0x00;
}

} // namespace

CardStarcosModifyAble::CardStarcosModifyAble(HWSlotHandler* slotHandler) : CardFamilyBase(slotHandler)
{
    fileSizeTagValue = 0x80;
    selectFileWithInfoP2Value = 0x00;
}

CardStarcosModifyAble::~CardStarcosModifyAble() = default;

// --- Protocol ---

bool CardStarcosModifyAble::getProtocollType(int& found)
{
    CwlThInvocation inv("CardStarcosModifyAble::getProtocollType");
    found = PROTOCOLL_UNDEFINED;
    ByteVec command(serialNumberCommand, sizeof serialNumberCommand);
    ByteBuffer response;
    // Without a status word nothing can be concluded: protocol stays as it was, and initCard
    // chooses the fallback.
    if (!sendBytesToCard(command, response) || response.size() < 2) {
        traceMessage(&inv, "->SCARD_PROTOCOL_UNDEFINED");
        return false;
    }
    if (response[0] == 0x61) {
        found = PROTOCOLL_T0;
    } else {
        // A T=1 card answers the command without Le with an error (6C xx, 67 00) or its data:
        // asked again with Le 00, only a T=0 card announces the data with 61 xx.
        command.append(0x00);
        // Emptied so that bytes of the first answer cannot be taken for the second.
        response.clear();
        // A failed second attempt also counts as T=1, so once the first answer has come the method
        // reports success either way.
        found = sendBytesToCard(command, response) && response.size() >= 2 && response[0] == 0x61 ? PROTOCOLL_T0
                                                                                                  : PROTOCOLL_T1;
    }
    traceMessage(&inv, found == PROTOCOLL_T0 ? "->PROTOCOLL_T0" : "->PROTOCOLL_T1");
    protocol = found;
    return true;
}

bool CardStarcosModifyAble::initCard()
{
    CwlThInvocation inv("CardStarcosModifyAble::initCard");
    // A repeated call sends nothing, so methods such as readUID can call this at their start.
    if (isInitialised())
        return true;
    int found = PROTOCOLL_UNDEFINED;
    // An undetermined protocol is not an error: T=1 is assumed and the card is still marked
    // initialised, so later calls do not ask again.
    if (!getProtocollType(found))
        protocol = PROTOCOLL_T1;
    setInitialised(true);
    return true;
}

// --- PIN-pad templates ---

bool CardStarcosModifyAble::getSecureInitPinBytes(SecureChangePinInfo& info)
{
    // Setting the first PIN uses the change template because initPin, too, works through
    // modChangePin.
    return getSecureChangeBytes(info);
}

bool CardStarcosModifyAble::getSecureChangeBytes(SecureChangePinInfo& info)
{
    // Old and new PIN travel as two blocks, the second position one block behind the first. With a
    // block length of 8 the positions are 6 and 14, and the data part counts 16 bytes.
    info.assign(6, 6 + pinBlockLength, asciiPINFormat,
                pinPadTemplate(0x00, 0x24, mod.pin.reference, 2 * pinBlockLength, 0x00));
    return true;
}

bool CardStarcosModifyAble::getSecureVerifyBytes(SecureVerifyPinInfo& info)
{
    // VERIFY (20) carries a single block, so one position and one block length are enough.
    info.assign(6, asciiPINFormat, pinPadTemplate(0x00, 0x20, mod.pin.reference, pinBlockLength, 0x00));
    return true;
}

// --- PIN commands ---

bool CardStarcosModifyAble::modVerify(const CardModPin& pin, const SecretUniString& value)
{
    CwlThInvocation inv("CardStarcosModifyAble::modVerify");
    return sendBlockVerify(&inv, pin, value, asciiPINFormat, 0x00, pinBlockLength);
}

bool CardStarcosModifyAble::modChangePin(const CardModPin& pin, const SecretUniString& oldPin,
                                         const SecretUniString& newPin)
{
    CwlThInvocation inv("CardStarcosModifyAble::modChangePin");
    // The PIN reference is meant within the signature directory, so no PIN block is sent when that
    // directory cannot be selected.
    if (!selectSigDirectory())
        return reportFailure(false);
    return sendBlockChange(&inv, 0x00, pin, oldPin, newPin, asciiPINFormat, 0x00, pinBlockLength);
}

bool CardStarcosModifyAble::verify(const SecretUniString& pin)
{
    return modVerify(mod.pin, pin);
}

bool CardStarcosModifyAble::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    const bool changed = modChangePin(mod.pin, oldPin, newPin);
    // Its answer is not looked at: the return value tells only whether the PIN was changed.
    setPinInitialize();
    return changed;
}

bool CardStarcosModifyAble::initPin(const SecretUniString& transportPin, const SecretUniString& newPin)
{
    // The transport PIN takes the place of the old PIN; otherwise this is the same exchange as
    // changePin.
    const bool changed = modChangePin(mod.pin, transportPin, newPin);
    setPinInitialize();
    return changed;
}

bool CardStarcosModifyAble::getFbz(int& remaining)
{
    CwlThInvocation inv("CardStarcosModifyAble::getFbz");
    // -1 is what the caller finds after each failure below, so it cannot be mistaken for a counter
    // of 0.
    remaining = -1;
    // A PIN of another directory under the same reference would give another counter.
    const bool local = (mod.pin.reference & 0x80) != 0;
    // Bit 80 marks a reference local to a directory: 0x99 and 0x82 of the table lead to the
    // signature directory, while a reference such as 0x03 would lead to the master file.
    if (!(local ? selectSigDirectory() : selectMaster())) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    const BYTE command[] = {0x80, 0xF2, 0x00, mod.pin.reference, 0x01};
    ByteBuffer response;
    const bool answered = sendBytesToCard(ByteBuffer(command, sizeof command), response) && getResponse(response);
    traceResponse(&inv, response);
    // Two bytes would be the status word alone; at least one data byte has to precede it, or
    // response[0] would not be the counter.
    if (!answered || response.size() <= 2 || !endsWith9000(response)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Only the low four bits count: a first byte of 83 gives 3 remaining tries.
    remaining = response[0] & 0x0F;
    traceMessage(&inv, "FBZ == %i", remaining);
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- Signature and decipher ---

bool CardStarcosModifyAble::sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    CwlThInvocation inv("CardStarcosModifyAble::sign");
    traceMessage(&inv, "sign ()");
    return modSignWithoutPin(mod, data, signature, false, selectMasterAfter);
}

bool CardStarcosModifyAble::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("CardStarcosModifyAble::sign");
    // The PIN check goes along as a callable for the helper to run. It refers to the caller's pin,
    // so it must not be kept beyond this call.
    return modSignWithPin([&] { return modVerify(mod.pin, pin); }, mod, data, signature);
}

bool CardStarcosModifyAble::decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter)
{
    CwlThInvocation inv("CardStarcosModifyAble::decipher");
    traceMessage(&inv, "decipher ()");
    if (!checkCouldDecipher(&inv))
        return false;
    // mod itself would not do: the table row that can decipher has signType -1, which modSign
    // refuses, so decipherModule() is passed instead.
    return modSignWithoutPin(decipherModule(), data, plain, false, selectMasterAfter);
}

bool CardStarcosModifyAble::decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("CardStarcosModifyAble::decipher");
    if (!checkCouldDecipher(&inv))
        return false;
    return modSignWithPin([&] { return modVerify(mod.pin, pin); }, decipherModule(), data, plain);
}

bool CardStarcosModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("CardStarcosModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    // Emptied first, so each failure below leaves the caller with no result bytes.
    result.clear();
    const StarcosSignCommands* commands = nullptr;
    // The signType values in the table differ, so at most one row matches and the loop needs no
    // early exit.
    for (const StarcosSignCommands& row : starcosSignCommands)
        if (row.signType == module.signType)
            commands = &row;
    if (commands == nullptr) {
        traceMessage(&inv, "mod->signType unsupported");
        return modSignFailed(&inv);
    }
    // A signature takes the hash at the data's end; the other commands carry the data behind a
    // one-byte Lc: what does not fit is refused before anything is sent.
    const int lc = data.size() + (commands->paddingIndicator ? 1 : 0);
    // Two cases in one test: a signature needs at least hashLength bytes, the others an Lc from 1
    // to 255. The padding indicator counts towards Lc, so decipher takes at most 254 data bytes:
    // 254 + 1 = 255 fits, 255 + 1 does not.
    if (commands->hashFirst ? data.size() < hashLength : lc < 1 || lc > 255) {
        traceMessage(&inv, "data length %i invalid", data.size());
        return modSignFailed(&inv);
    }

    traceMessage(&inv, "---- 8. MSE\n");
    ByteVec mse(commands->mse, sizeof commands->mse);
    // The key id goes into a copy, so the table keeps its 00. Byte 7 is the value behind 84 01:
    // key 0x84 turns the signature row into 00 22 81 B6 06 84 01 84 80 01 12.
    mse[7] = module.keyId;
    ByteBuffer response;
    bool done = sendBytesToCard(mse, response) && checkResponse(&inv, response);

    // The card signs the hash it was given last, so this step has to succeed before the signature
    // command is sent.
    if (done && commands->hashFirst) {
        traceMessage(&inv, "---- 9. PUT\n");
        const BYTE head[] = {0x00, 0x2A, 0x90, 0x81, hashLength};
        ByteVec hash(head, sizeof head);
        // Takes the last hashLength bytes, so anything in front of the hash is dropped: for a hash
        // length of 20 and 35 bytes of data, copying starts at byte 15.
        hash.ByteBuffer::insert(hash.size(), data.data() + data.size() - hashLength, hashLength);
        // The MSE answer must not be mistaken for the answer to this command.
        response.clear();
        done = sendBytesToCard(hash, response) && checkResponse(&inv, response);
    }

    if (done) {
        traceMessage(&inv, "%s", commands->step);
        ByteVec command(commands->last, 4);
        if (commands->hashFirst) {
            // Le 128: the signature of the hashed data.
            command.append(0x80);
        } else {
            // Lc counts the padding indicator: 128 bytes to decipher give 00 2A 80 86 81 00 and
            // then the data.
            command.append(static_cast<BYTE>(lc));
            if (commands->paddingIndicator)
                command.append(0x00);
            command.append(data);
        }
        response.clear();
        // getResponse comes before the status check because a T=0 card first answers 61 xx and the
        // result has to be fetched. Three bytes are the least that hold data in front of the
        // status word.
        done = sendBytesToCard(command, response) && getResponse(response) && checkResponse(&inv, response) &&
               response.size() >= 3;
    }
    if (!done) {
        return modSignFailed(&inv);
    }
    // Cuts off the two status bytes; the length test above guarantees that at least one byte
    // remains.
    result = ByteBuffer(response.data(), response.size() - 2);
    traceMessage(&inv, "success");
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- Card data ---

bool CardStarcosModifyAble::readUID(ByteBuffer& uid)
{
    CwlThInvocation inv("CardStarcosModifyAble::readUID");
    // Must come first, since isProtocolT0 below depends on the protocol it finds. Its return value
    // is always true and can be ignored.
    initCard();
    ByteVec command(serialNumberCommand, sizeof serialNumberCommand);
    // A T=0 card announces its data only when asked with Le 00, as in getProtocollType.
    if (isProtocolT0())
        command.append(0x00);
    ByteBuffer response;
    // Waiting data is fetched before the status is judged, and an answer of just a status word
    // counts as failure because it holds no number.
    if (!sendBytesToCard(command, response) || !getResponse(response) || !checkResponse(&inv, response) ||
        response.size() <= 2) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    appendUid(&inv, 0x03, ByteBuffer(response.data(), response.size() - 2), uid);
    return true;
}

// --- Module table, texts, capabilities ---

bool CardStarcosModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    // Runs before the assignments below, so that the family's and the table's values are the ones
    // that remain.
    module->initForCard(type.cardId, pinMinLength, pinMaxLength);
    module->secureMode = 0;
    module->keyVersion = 0;
    module->efPublicKey[0] = 0x00;
    module->efPublicKey[1] = 0x00;
    const StarcosModuleRow* row = moduleRow(starcosModules, type.cardId);
    // An unknown card id still gets the defaults set so far, but the module is finished with false
    // instead of true.
    if (row == nullptr)
        return finishModule(*module, type.cardId, false);
    module->signType = row->signType;
    module->efSignCert[0] = row->efSignCert[0];
    module->efSignCert[1] = row->efSignCert[1];
    module->keyId = row->keyId;
    module->pin.reference = row->pinReference;
    // Goes with the PIN commands of this class, which send PINs as blocks of the fixed length
    // pinBlockLength.
    module->pin.needsPadding = true;
    if (row->sTrust) {
        module->resetPin.reference = 0x83;
        module->resetPin.needsPadding = true;
        module->signDfName = ByteBuffer(sTrustApplication, sizeof sTrustApplication);
        // Size 0 tells CardSTrust::getSignCertOffsetAndSize that no position is known, so a newly
        // filled module is looked up in the directories again.
        module->signCertOffset = 0;
        module->signCertSize = 0;
    } else {
        module->signDfName = ByteBuffer(starCertApplication, sizeof starCertApplication);
    }
    module->couldDecipher = row->couldDecipher;
    // For -1 the field keeps the value it had after initForCard.
    if (row->decipherType >= 0)
        module->decipherType = row->decipherType;
    return finishModule(*module, type.cardId, true);
}

bool CardStarcosModifyAble::getSwText(const ByteBuffer& response, UniString& text)
{
    // Only the table belongs to this family; the lookup is shared code that gets the table as an
    // argument.
    return familySwText(starcosSwTexts, response, text);
}

bool CardStarcosModifyAble::cardCapability2()
{
    return true;
}

// A constant answer, like the ones around it: neither the card nor the module is asked, so it
// holds for each card id of the family.
bool CardStarcosModifyAble::isVerifyAbleKl23()
{
    return true;
}

bool CardStarcosModifyAble::isChangePinAbleKl23()
{
    return true;
}

bool CardStarcosModifyAble::isSigDirectoryPath()
{
    return true;
}
