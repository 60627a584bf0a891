/*
 * Drives SECCOS signature cards with APDUs. setToMod fills the module from a table by card id, and
 * its fields steer the rest: pin.format chooses the layout of the PIN commands, pin.reference the
 * directory of the retry counter, signType the commands of a key operation. Sign and decipher both
 * go through the base class helpers modSignWithPin and modSignWithoutPin, with different module
 * descriptions. modSign builds the complete command list before anything is sent, and
 * sendKeyCommands sends it in order and stops at the first error.
 */
#include "cards/families/seccos/CardSeccosModifyAble.h"

#include "cards/families/common/TelesecStatusWords.h"
#include "cards/families/common/TopLevelTlv.h"
#include "cards/model/CardHashAlgDesrc.h"
#include "crypto/HashDigest.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

const BYTE signatureApplication[] = {0xD2, 0x76, 0x00, 0x00, 0x66, 0x01};

// One row for each card id that setToMod knows. signType selects the branch in modSign, blockPin
// switches the PIN commands to fixed 8-byte blocks, and couldDecipher makes setToMod enter
// decipher type 3.
struct SeccosModuleRow {
    DWORD cardId;
    int signType;
    BYTE efSignCert[2];
    BYTE efPublicKey[2];
    BYTE keyId;
    BYTE pinReference;
    bool blockPin;
    bool couldDecipher;
};

constexpr SeccosModuleRow seccosModules[] = {
    {0x0600003C, 0, {0xC0, 0x00}, {0x0E, 0x04}, 0x84, 0x81, true, false},
    {0x0600003D, 1, {0xC5, 0x00}, {0x0E, 0x02}, 0x82, 0x03, false, true},
    {0x0600003E, 1, {0xC2, 0x00}, {0x0E, 0x03}, 0x83, 0x03, false, true},
};

// A format-2 block; empty in a PIN-pad template: the control byte 20 and FF, where the PIN pad
// puts length and digits.
constexpr int blockLength = 8;


// "<header> Lc <tag> L <value>": an MSE SET template or PSO HASH.
ByteVec taggedCommand(std::initializer_list<BYTE> header, BYTE tag, const ByteBuffer& value)
{
    // Lc counts the tag and length bytes too: a 32-byte hash gives Lc 34 (0x22), followed by the
    // tag, 0x20 and the hash. Both lengths are single bytes, so the value may have at most 253
    // bytes.
    ByteVec command;
    for (BYTE b : header)
        command.append(b);
    command.append(static_cast<BYTE>(value.size() + 2));
    command.append(tag);
    command.append(static_cast<BYTE>(value.size()));
    command.append(value);
    return command;
}

} // namespace

CardSeccosModifyAble::CardSeccosModifyAble(HWSlotHandler* slotHandler) : CardKeyFileFamily(slotHandler)
{
    // The two values belong together: in ISO 7816-4 P2 04 makes SELECT return the file control
    // parameters, and tag 80 in them holds the file size.
    fileSizeTagValue = 0x80;
    selectFileWithInfoP2Value = 0x04;
}

CardSeccosModifyAble::~CardSeccosModifyAble() = default;

bool CardSeccosModifyAble::initCard()
{
    CwlThInvocation inv("CardSeccosModifyAble::initCard");
    return initCardPlain();
}

// --- PIN-pad templates ---

bool CardSeccosModifyAble::getSecureInitPinBytes(SecureChangePinInfo& info)
{
    return getSecureChangeBytes(info);
}

// Builds the command that the PIN pad completes with the old and the new PIN. The block format
// needs a full template with both blocks laid out; other formats hand over the bare four-byte
// header.
bool CardSeccosModifyAble::getSecureChangeBytes(SecureChangePinInfo& info)
{
    CwlThInvocation inv("CardSeccosModifyAble::getSecureChangeBytes");
    if (mod.pin.format == isoBlockPINFormat) {
        ByteVec apdu = pinPadTemplate(0x00, 0x24, mod.pin.reference, 2 * blockLength, 0xFF);
        // The header with Lc takes bytes 0 to 4, so the first block starts at 5 and the second at
        // 5 + 8 = 13. Each starts with its control byte, which puts the digits at 6 and 14, the
        // two positions given to assign.
        apdu[5] = 0x20;
        apdu[5 + blockLength] = 0x20;
        info.assign(6, 14, isoBlockPINFormat, apdu);
    } else {
        info.assign(6, 0, mod.pin.format, commandOf({0x00, 0x24, 0x00, mod.pin.reference}));
    }
    return true;
}

bool CardSeccosModifyAble::getSecureVerifyBytes(SecureVerifyPinInfo& info)
{
    CwlThInvocation inv("CardSeccosModifyAble::getSecureVerifyBytes");
    if (mod.pin.format == isoBlockPINFormat) {
        ByteVec apdu = pinPadTemplate(0x00, 0x20, mod.pin.reference, blockLength, 0xFF);
        apdu[5] = 0x20;
        info.assign(6, isoBlockPINFormat, apdu);
    } else {
        info.assign(6, mod.pin.format, commandOf({0x00, 0x20, 0x00, mod.pin.reference}));
    }
    return true;
}

// The PIN pad sends the verify command alone, so the directory has to be selected beforehand,
// starting from the master file.
bool CardSeccosModifyAble::selectSecureVerifyDirectory()
{
    CwlThInvocation inv("CardSeccosModifyAble::selectSecureVerifyDirectory");
    return selectMaster() && selectSigDirectory();
}

// --- PIN commands ---

bool CardSeccosModifyAble::modVerify(const CardModPin& pin, const SecretUniString& value)
{
    // Checks the length before anything is sent, so a PIN of impossible length does not cost one
    // of the card's tries.
    CwlThInvocation inv("CardSeccosModifyAble::modVerify");
    if (!pinLengthWithin(value, pin) || value.length() >= pinLengthLimit) {
        traceMessage(&inv, "Pin length (= %i) not valid.", value.length());
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (pin.format != isoBlockPINFormat)
        return sendPlainVerify(&inv, pin, value);
    // Lc is fixed because the block has 8 bytes whatever the PIN length: in format 2 the PIN
    // 123456 becomes 26 12 34 56 FF FF FF FF, and the whole command has 13 bytes.
    const BYTE head[] = {0x00, 0x20, 0x00, pin.reference, blockLength};
    SecretByteVec apdu(head, 5);
    if (!pin.insertVerifyPin(value, 5, apdu)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    return sendPinCommand(&inv, apdu);
}

// Selects the signature directory itself, unlike modVerify, which works in the current one. Both
// PINs are then checked for length, and old and new PIN go to the card in one command.
bool CardSeccosModifyAble::modChangePin(const CardModPin& pin, const SecretUniString& oldPin,
                                        const SecretUniString& newPin)
{
    CwlThInvocation inv("CardSeccosModifyAble::modChangePin");
    if (!selectSigDirectory()) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (!pinLengthWithin(oldPin, pin) || !pinLengthWithin(newPin, pin) || oldPin.length() >= pinLengthLimit ||
        newPin.length() >= pinLengthLimit) {
        traceMessage(&inv, "Incorrect Pin length.");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Format 1: two format-2 blocks; any other format the characters as they are.
    CardModPin layout = pin;
    // Changes only the copy, so the caller's PIN description keeps its format. Without padding the
    // two PINs follow each other directly.
    if (layout.format != isoBlockPINFormat) {
        layout.format = asciiPINFormat;
        layout.needsPadding = false;
    }
    const BYTE head[] = {0x00, 0x24, 0x00, pin.reference, 0x00};
    SecretByteVec apdu(head, 5);
    if (!layout.insertChangePin(oldPin, newPin, false, 5, apdu)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Lc is known only now: two blocks give 16, while an old PIN of 6 and a new one of 8
    // characters give 14.
    apdu[4] = static_cast<BYTE>(apdu.size() - 5);
    return sendPinCommand(&inv, apdu);
}

bool CardSeccosModifyAble::initPin(const SecretUniString& transportPin, const SecretUniString& newPin)
{
    return modChangePin(mod.pin, transportPin, newPin);
}

bool CardSeccosModifyAble::verify(const SecretUniString& pin)
{
    return modVerify(mod.pin, pin);
}

bool CardSeccosModifyAble::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    return modChangePin(mod.pin, oldPin, newPin);
}

// Reads the retry counter from a record file. The same file id is used in two directories, so the
// directory selected before decides whose counter is read.
bool CardSeccosModifyAble::getFbz(int& remaining)
{
    CwlThInvocation inv("CardSeccosModifyAble::getFbz");
    remaining = -1;
    // The top bit of the reference marks a PIN of the signature directory: 0x81 leads there, 0x03
    // to the master file.
    const bool inSignatureDirectory = (mod.pin.reference & 0x80) != 0;
    ByteBuffer record;
    if (!(inSignatureDirectory ? selectSigDirectory() : selectMaster()) || !selectFile({0x00, 0x16}) ||
        !readRecord(0, record)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The record has to be exactly two bytes, the second being the count. With any other size
    // remaining stays at -1.
    if (record.size() != 2) {
        traceMessage(&inv, "invalid record size %i", record.size());
        return false;
    }
    remaining = record[1];
    traceMessage(&inv, "FBZ = %i", remaining);
    log(LG_CARD_SUCCESS, false);
    return true;
}

// Sends nothing to the card and returns false, so the value of mustInit is not something the card
// has told.
bool CardSeccosModifyAble::mustPinInitialize(bool& mustInit)
{
    mustInit = false;
    return false;
}

// --- Signature and decipher ---

bool CardSeccosModifyAble::sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    CwlThInvocation inv("CardSeccosModifyAble::sign");
    traceMessage(&inv, "sign ()");
    return modSignWithoutPin(mod, data, signature, !isSigDirectoryPath(), selectMasterAfter);
}

bool CardSeccosModifyAble::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("CardSeccosModifyAble::sign");
    // The PIN check is passed as a function, so that modSignWithPin can run it at the point in its
    // own sequence where it belongs.
    return modSignWithPin([&] { return modVerify(mod.pin, pin); }, mod, data, signature);
}

bool CardSeccosModifyAble::decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter)
{
    CwlThInvocation inv("CardSeccosModifyAble::decipher");
    traceMessage(&inv, "decipher ()");
    if (!checkCouldDecipher(&inv))
        return false;
    // Takes the same way as a signature, only with the description from decipherModule in place of
    // mod.
    return modSignWithoutPin(decipherModule(), data, plain, !isSigDirectoryPath(), selectMasterAfter);
}

bool CardSeccosModifyAble::decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("CardSeccosModifyAble::decipher");
    if (!checkCouldDecipher(&inv))
        return false;
    return modSignWithPin([&] { return modVerify(mod.pin, pin); }, decipherModule(), data, plain);
}

// Turns the data into commands according to signType. Type 0 hands the card a hash to sign, type 1
// sends the data to INTERNAL AUTHENTICATE, and type 3 sends a cryptogram to PSO DECIPHER. result
// is cleared first and stays empty on failure.
bool CardSeccosModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("CardSeccosModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    result.clear();
    const int version = cardTypeEntry.version;
    std::vector<ByteVec> commands;
    switch (module.signType) {
    case 0: {
        traceMessage(&inv, "----MSE SET HASH ALG");
        int hashAlg = -1;
        int hashLength = 0;
        ByteBuffer hashDescriptor;
        // Finds the hash algorithm from the data itself and delivers its descriptor and hash
        // length; data that matches no algorithm ends the operation here.
        if (!CardHashAlgDesrc::getHashAlgDesrc(CardHashAlgDesrc::descriptorType1, data, hashAlg, hashDescriptor,
                                               hashLength))
            return modSignFailed(&inv);
        // The PSO HASH takes the last hash-length bytes: data that cannot hold them is refused
        // before anything is sent (a DigestInfo prefix alone is shorter than its hash).
        const auto enoughData = [&] {
            if (data.size() >= hashLength)
                return true;
            traceMessage(&inv, "less data %i < %i", data.size(), hashLength);
            return false;
        };
        // SHA-1 on cards of other versions than 2 needs one short MSE SET, which names the
        // algorithm by a one-byte reference instead of a descriptor.
        if (hashAlg == HASH_SHA1 && version != 2) {
            if (!enoughData())
                return modSignFailed(&inv);
            commands.push_back(commandOf({0x00, 0x22, 0x41, 0xB6, 0x03, 0x80, 0x01, 0x12}));
        } else {
            // SHA-256 and RIPEMD-160 work with every version; SHA-1, SHA-384 and SHA-512 get
            // through this branch only with version 2. SHA-384 on version 1 is therefore refused
            // before anything is sent.
            const bool everyCard = hashAlg == HASH_SHA256 || hashAlg == HASH_RIPEMD160;
            const bool versionTwo = hashAlg == HASH_SHA1 || hashAlg == HASH_SHA384 || hashAlg == HASH_SHA512;
            if (!everyCard && !(version == 2 && versionTwo)) {
                traceMessage(&inv, "hashEnum %i not supported", hashAlg);
                return modSignFailed(&inv);
            }
            ByteBuffer signatureDescriptor;
            if (!CardHashAlgDesrc::getHashAlgDesrc(CardHashAlgDesrc::descriptorType0, hashAlg, signatureDescriptor,
                                                   hashLength) ||
                !enoughData())
                return modSignFailed(&inv);
            // Two settings are needed here: template AA names the hash algorithm, template B6 the
            // signature algorithm. Both have to come before the hash and signature commands that
            // use them.
            commands.push_back(taggedCommand({0x00, 0x22, 0x41, 0xAA}, 0x89, hashDescriptor));
            commands.push_back(taggedCommand({0x00, 0x22, 0x41, 0xB6}, 0x89, signatureDescriptor));
        }
        // Cuts off the DigestInfo prefix: for SHA-256 the data has 51 bytes, 51 - 32 = 19 are
        // skipped and the 32 hash bytes are sent.
        commands.push_back(taggedCommand({0x00, 0x2A, 0x90, 0xA0}, 0x90, data.tail(data.size() - hashLength)));
        commands.push_back(commandOf({0x00, 0x2A, 0x9E, 0x9A, 0x00}));
        break;
    }
    case 1:
    case 3: {
        const bool authenticate = module.signType == 1;
        // Lc is one byte and counts the padding indicator of PSO DECIPHER.
        const int lc = data.size() + (authenticate ? 0 : 1);
        if (data.isEmpty() || lc > 255) {
            traceMessage(&inv, "data length %i invalid", data.size());
            return modSignFailed(&inv);
        }
        ByteVec last;
        if (authenticate) {
            // Lc 6 covers two objects of three bytes each, the key reference (84) and the
            // algorithm reference (80). In the decipher case below the algorithm object has two
            // value bytes, hence 7.
            commands.push_back(
                commandOf({0x00, 0x22, 0x41, 0xA4, 0x06, 0x84, 0x01, module.keyId, 0x80, 0x01, 0x05}));
            last = commandOf({0x00, 0x88, 0x00, 0x00, static_cast<BYTE>(lc)});
        } else {
            commands.push_back(
                commandOf({0x00, 0x22, 0x41, 0xB8, 0x07, 0x84, 0x01, module.keyId, 0x89, 0x02, 0x11, 0x30}));
            last = commandOf({0x00, 0x2A, 0x80, 0x86, static_cast<BYTE>(lc), 0x81});
        }
        last.append(data);
        // Le 00 asks for the complete answer.
        last.append(0x00);
        commands.push_back(last);
        break;
    }
    default:
        traceMessage(&inv, "mod->signType unsupported");
        return modSignFailed(&inv);
    }
    return sendKeyCommands(&inv, module.signType, commands, result);
}

// The settings made by the first commands only take effect if all of them succeed, so one error
// ends the sequence without sending the key command. Only the answer to the last command becomes
// the result.
bool CardSeccosModifyAble::sendKeyCommands(CwlInvocation* scope, int signType, const std::vector<ByteVec>& commands,
                                           ByteBuffer& result)
{
    // The step names of the trace, by signType: the first MSE SET, the last two commands.
    const char* const mseStep = signType == 1 ? "----MSE key /\\ PKCS #1-Paddings und RSA" : "----MSE ke";
    const char* const keyStep = signType == 0 ? "----PSO Digitalesignatur" : signType == 1 ? "----internal auth" : "----PSO ke";
    ByteBuffer response;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const bool last = i + 1 == commands.size();
        if (i == 0 && signType != 0)
            traceMessage(scope, "%s", mseStep);
        else if (signType == 0 && i + 2 == commands.size())
            traceMessage(scope, "----set HASH");
        if (last)
            traceMessage(scope, "%s", keyStep);
        // Emptied before each command, so that no bytes of an earlier answer can end up in the
        // result.
        response.clear();
        if (!sendBytesToCard(commands[i], response))
            return modSignFailed(scope);
        // 69 84 is logged separately only for the key command; checkResponse below still judges
        // the answer.
        if (last && response.size() >= 2 && response[response.size() - 2] == 0x69 &&
            response[response.size() - 1] == 0x84)
            log(LG_CARD_SECURITY_STATUS, false);
        if (!checkResponse(scope, response))
            return modSignFailed(scope);
    }
    // An answer of the status word alone carries no signature or plain text.
    if (response.size() < 3)
        return modSignFailed(scope);
    // Cuts off the two status bytes: an answer of 130 bytes gives a result of 128.
    result = ByteBuffer(response.data(), response.size() - 2);
    traceMessage(scope, "success");
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- Files ---

bool CardSeccosModifyAble::readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent)
{
    CwlThInvocation inv("CardSeccosModifyAble::readPublicRsaKey");
    traceMessage(&inv, "readPublicRsaKey ()");
    modulus.clear();
    exponent.clear();
    ByteBuffer file;
    if (!readFileBinary(fileId, file))
        return false;
    const TopLevelTlv objects(file);
    ByteBuffer m;
    ByteBuffer e;
    if (!objects.find(0x81, m) || !objects.find(0x82, e))
        return false;
    // An exponent stored as 00 01 00 01 becomes 01 00 01. A number of zeros only becomes empty and
    // is refused by the next check.
    m.removeLeadingZeros();
    e.removeLeadingZeros();
    if (m.isEmpty() || e.isEmpty())
        return false;
    modulus = m;
    exponent = e;
    return true;
}

// The serial number stands in a file of the master file, so that is selected first. If a step
// fails, uid keeps what the caller had in it.
bool CardSeccosModifyAble::readUID(ByteBuffer& uid)
{
    CwlThInvocation inv("CardSeccosModifyAble::readUID");
    ByteBuffer serial;
    if (!selectMaster() || !selectFile({0x00, 0x03}) || !readRecord(0, serial)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    appendUid(&inv, 0x06, serial, uid);
    return true;
}

bool CardSeccosModifyAble::listChildEfs(ByteBuffer&)
{
    // Reports failure without asking the card and leaves the caller's buffer alone.
    CwlThInvocation inv("CardTelesecModifyAble::listChildEfs");
    return false;
}

bool CardSeccosModifyAble::listChildDfs(ByteBuffer&)
{
    CwlThInvocation inv("CardTelesecModifyAble::listChildDfs");
    return false;
}

// --- Module table, texts, capabilities ---

bool CardSeccosModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    // Has to come first: the lines below write only what differs for this card. The PIN format,
    // for instance, is set only for block PINs, and the decipher fields only for cards that can
    // decipher.
    module->initForCard(type.cardId, pinMinLength, pinMaxLength);
    module->secureMode = 0;
    module->keyVersion = 0;
    const SeccosModuleRow* row = moduleRow(seccosModules, type.cardId);
    // An unknown card id still leaves an initialised module, but without key, file and directory
    // data; finishModule is told so by false.
    if (row == nullptr)
        return finishModule(*module, type.cardId, false);
    module->signType = row->signType;
    module->efSignCert[0] = row->efSignCert[0];
    module->efSignCert[1] = row->efSignCert[1];
    module->efPublicKey[0] = row->efPublicKey[0];
    module->efPublicKey[1] = row->efPublicKey[1];
    module->keyId = row->keyId;
    module->pin.reference = row->pinReference;
    if (row->blockPin)
        module->pin.format = isoBlockPINFormat;
    if (row->couldDecipher) {
        // Type 3 is the number of the PSO DECIPHER branch in modSign, so the two have to be
        // changed together.
        module->couldDecipher = true;
        module->decipherType = 3;
    }
    module->signDfName = ByteBuffer(signatureApplication, sizeof signatureApplication);
    return finishModule(*module, type.cardId, true);
}

bool CardSeccosModifyAble::getSwText(const ByteBuffer& response, UniString& text)
{
    return telesecSwText(response, text);
}

bool CardSeccosModifyAble::cardCapability2()
{
    return true;
}

bool CardSeccosModifyAble::isVerifyAbleKl23()
{
    return true;
}

bool CardSeccosModifyAble::isChangePinAbleKl23()
{
    return true;
}
