/*
 * Turns PIN, signature, file and UID requests into the fixed commands of this family. The shared
 * state is mod: setToMod fills it from the card id, and the PIN and signing methods read the PIN
 * reference from it or pass it on. Both PIN forms of deciphering run through sign and end in
 * modSign, the one place where the private-key commands are built. Directory selection matters
 * throughout: modVerify works in whatever directory is current, while modChangePin and the sign
 * form with a PIN go to the MF first. Failures are logged as LG_CARD_FAILED here or left to the
 * helper that was called.
 */
#include "cards/families/gemplus/CardGemplusModifyAble.h"

#include "asn1/TlvTree.h"
#include "cards/families/common/StatusWordTexts.h"
#include "cards/families/orga/CardOrgaModifyAble.h"
#include "foundation/threads/CwlThInvocation.h"

#include <iterator>

namespace {

// A0 00 00 00 63 "PKCS-15".
const BYTE signatureApplication[] = {0xA0, 0x00, 0x00, 0x00, 0x63, 0x50, 0x4B, 0x43, 0x53, 0x2D, 0x31, 0x35};

// The same id as CardGemplusTkarvo::cardId, written out a second time. The two must stay equal, or
// setToMod would no longer take its filled-in branch for that card.
constexpr DWORD tkarvoCardId = 0x04000039;

// The largest data a padded block holds (block type 1 needs 00 01, one FF and 00 at least).
constexpr int maxPaddedData = CardGemplusModifyAble::blockLength - 5;
// The largest file size the family takes.
constexpr int maxFileSize = 65000;

constexpr BYTE exact = 0xFF;

// Where the Gemplus texts differ from the Orga ones (an empty text: none).
constexpr StatusWordText gemplusSwTexts[] = {
    {0x62, 0x81, exact, " IADF error : ... data maybe corrupt"},
    {0x62, 0x82, exact, ""},
    {0x62, 0x83, exact, " Warning : invalid DF"},
    {0x62, 0x84, exact, " File descriptor error"},
    {0x63, 0x00, exact, " Authentication Failed Warning"},
};

// Copies count bytes from last to first, so 01 02 03 becomes 03 02 01; a count of zero gives an
// empty buffer. modSign uses it in both directions, for the block sent and for the answer.
ByteBuffer reversed(const BYTE* bytes, int count)
{
    ByteBuffer out;
    for (int i = count - 1; i >= 0; --i)
        out.append(bytes[i]);
    return out;
}

} // namespace

// Sets the values by which the base class selects and reads files. getFileSize below tests for tag
// 85 with its own constant, so another tag would have to be changed there as well.
CardGemplusModifyAble::CardGemplusModifyAble(HWSlotHandler* slotHandler) : CardFamilyBase(slotHandler)
{
    fileSizeTagValue = 0x85;
    selectFileWithInfoP2Value = 0x00;
}

CardGemplusModifyAble::~CardGemplusModifyAble() = default;

// --- PIN-pad templates ---

bool CardGemplusModifyAble::getSecureInitPinBytes(SecureChangePinInfo& info)
{
    return getSecureChangeBytes(info);
}

// The old PIN starts at position 6 and the new one at 6 + 8 / 2 = 10, because eight packed digits
// fill only four bytes. Both together exactly fill the eight FF bytes of the template.
bool CardGemplusModifyAble::getSecureChangeBytes(SecureChangePinInfo& info)
{
    info.assign(6, 6 + pinBlockLength / 2, bcdPINFormat,
                pinPadTemplate(0x80, 0x24, mod.pin.reference, pinBlockLength, 0xFF));
    return true;
}

bool CardGemplusModifyAble::getSecureVerifyBytes(SecureVerifyPinInfo& info)
{
    info.assign(6, asciiPINFormat, pinPadTemplate(0x00, 0x20, mod.pin.reference, pinBlockLength, 0xFF));
    return true;
}

// Puts the PIN-pad check in the MF, the same place where sign with a PIN runs modVerify.
bool CardGemplusModifyAble::selectSecureVerifyDirectory()
{
    return selectMaster();
}

// --- PIN commands ---

bool CardGemplusModifyAble::modVerify(const CardModPin& pin, const SecretUniString& value)
{
    CwlThInvocation inv("CardGemplusModifyAble::modVerify");
    return sendBlockVerify(&inv, pin, value, asciiPINFormat, 0xFF, pinBlockLength);
}

bool CardGemplusModifyAble::modChangePin(const CardModPin& pin, const SecretUniString& oldPin,
                                         const SecretUniString& newPin)
{
    CwlThInvocation inv("CardGemplusModifyAble::modChangePin");
    // Must precede the command, since the caller may have left the signature directory selected.
    if (!selectMaster())
        return reportFailure(false);
    return sendBlockChange(&inv, 0x80, pin, oldPin, newPin, bcdPINFormat, 0xFF, pinBlockLength);
}

bool CardGemplusModifyAble::verify(const SecretUniString& pin)
{
    return modVerify(mod.pin, pin);
}

bool CardGemplusModifyAble::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    return modChangePin(mod.pin, oldPin, newPin);
}

bool CardGemplusModifyAble::resetRetryCounter(const SecretUniString&, const SecretUniString&)
{
    return false;
}

bool CardGemplusModifyAble::getFbz(int& remaining)
{
    CwlThInvocation inv("CardGemplusModifyAble::getFbz");
    remaining = -1;
    log(LG_CARD_FAILED, false);
    return false;
}

// --- Signature and decipher ---

bool CardGemplusModifyAble::isBlock(CwlInvocation* scope, const ByteBuffer& data)
{
    if (data.size() == blockLength)
        return true;
    traceMessage(scope, "data length %i != %i", data.size(), blockLength);
    log(LG_CARD_FAILED, false);
    return false;
}

bool CardGemplusModifyAble::sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    CwlThInvocation inv("CardGemplusModifyAble::sign");
    traceMessage(&inv, "sign ()");
    return modSignWithoutPin(mod, data, signature, !isSigDirectoryPath(), selectMasterAfter);
}

// The order is fixed: the PIN is checked in the MF, and only then is the signature directory
// entered for the key operation. A refused PIN skips modSign, leaves signature as it was and still
// passes through the final selectMaster.
bool CardGemplusModifyAble::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("CardGemplusModifyAble::sign");
    if (!selectMaster()) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    bool done = false;
    if (modVerify(mod.pin, pin)) {
        if (!selectSigDirectory()) {
            log(LG_CARD_FAILED, false);
            return false;
        }
        done = modSign(mod, data, signature);
    }
    // The result is ignored on purpose of the return value: a signature already obtained stays
    // valid even if this selection fails.
    selectMaster();
    return done;
}

// The size test comes first because modSign would pad shorter data as a signature block. Only a
// full 128 bytes reaches the card unchanged as a raw RSA operation.
bool CardGemplusModifyAble::decipher(const ByteBuffer& data, ByteBuffer& plain, bool)
{
    CwlThInvocation inv("CardGemplusModifyAble::decipher");
    return isBlock(&inv, data) && sign(data, plain, true);
}

bool CardGemplusModifyAble::decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("CardGemplusModifyAble::decipher");
    return isBlock(&inv, data) && sign(pin, data, plain);
}

bool CardGemplusModifyAble::decipherSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("CardGemplusModifyAble::decipherSm");
    return isBlock(&inv, data) && sign(pin, data, plain);
}

// The module argument is unnamed because both commands are constant. data and result must be
// different buffers, since result is cleared before data is read; a failure therefore leaves
// result empty.
bool CardGemplusModifyAble::modSign(const SignMod&, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("CardGemplusModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    result.clear();
    // The command always says Lc 128: data that neither fits a padded block nor is one would go
    // out as a malformed command.
    const int n = data.size();
    // Sizes 0 to 123 are padded and 128 goes out as it is; 124 to 127 and anything above 128 stop
    // here.
    if (n > maxPaddedData && n != blockLength) {
        traceMessage(&inv, "data length %i invalid", n);
        return modSignFailed(&inv);
    }

    const BYTE prepare[] = {0x80, 0xA6, 0x0A, 0x77, 0x00};
    ByteBuffer response;
    // The key must be prepared before every operation; if this command is refused, the block is
    // not sent.
    bool done = sendBytesToCard(ByteBuffer(prepare, sizeof prepare), response) && checkResponse(&inv, response);
    if (done) {
        // The block 00 01 FF … FF 00 <data> (or the data when it is a block) from its last byte.
        const BYTE head[] = {0x80, 0x1C, 0x00, 0xFF, blockLength};
        ByteVec command(head, sizeof head);
        command.append(reversed(data.data(), n));
        // The padding is appended back to front, because the whole block travels reversed. For 35
        // data bytes that is one 00, then 128 - 35 - 3 = 90 bytes FF, then 01 and 00: 35 + 1 + 90
        // + 2 = 128. A full block skips this step.
        if (n < blockLength) {
            command.append(0x00);
            command.ByteBuffer::insert(command.size(), blockLength - n - 3, 0xFF);
            command.append(0x01);
            command.append(0x00);
        }
        response.clear();
        // An answer without data is no signature.
        done = sendBytesToCard(command, response) && getResponse(response) && checkResponse(&inv, response) &&
               response.size() > 2;
    }
    if (!done) {
        return modSignFailed(&inv);
    }
    // The last two bytes are the status word and must be dropped before reversing, or they would
    // end up at the front of the result.
    result = reversed(response.data(), response.size() - 2);
    traceMessage(&inv, "success");
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- Files and card data ---

bool CardGemplusModifyAble::getFileSize(const CardFileId& fileId, int& size)
{
    CwlThInvocation inv("CardGemplusModifyAble::getFileSize");
    ByteBuffer fci;
    if (!selectFileWithInfo(fileId, fci)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The FCI without its status word. A TLV that runs past it is no object of the tree.
    const int length = fci.size() - 2;
    TlvTree tree;
    tree.setData(fci.data(), length);
    tree.parseSequence();
    ByteBuffer value;
    bool valid = false;
    // An empty tree although the data starts with 85 means that the object's length runs past the
    // FCI. The length test guards the read of the first byte.
    if (tree.children.empty() && length > 0 && fci[0] == 0x85) {
        traceMessage(&inv, "begin_value+size_value too big");
    } else if (tree.children.empty() || tree.children.front().tag != 0x85) {
        traceMessage(&inv, "tag=%#x != 0x85", tree.children.empty() ? 0u : unsigned(tree.children.front().tag));
    } else if (!tree.getValueBytes(tree.children.front(), value) || value.size() < 8) {
        traceMessage(&inv, "begin_value+8 too  big");
    } else {
        // Big-endian: bytes 05 14 give 5 * 256 + 20 = 1300. FD E8 gives 65000, the largest size
        // accepted.
        const int found = value[6] * 256 + value[7];
        traceMessage(&inv, "size file : %u", unsigned(found));
        if (found > maxFileSize) {
            traceMessage(&inv, "file size %d to great", found);
        } else {
            size = found;
            valid = true;
        }
    }
    log(valid ? LG_CARD_SUCCESS : LG_CARD_FAILED, false);
    return valid;
}

bool CardGemplusModifyAble::readUID(ByteBuffer& uid)
{
    CwlThInvocation inv("CardGemplusModifyAble::readUID");
    ByteBuffer serial;
    // The short-circuit keeps the path in order, MF, then DF, then EF; the first failing step ends
    // it with uid untouched.
    if (!selectMaster() || !selectDirectory({0x01, 0x00}) || !readFileBinary({0x01, 0x01}, serial)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    appendUid(&inv, 0x04, serial, uid);
    return true;
}

// --- Module table, texts, capabilities ---

bool CardGemplusModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    module->initForCard(type.cardId, pinMinLength, pinMaxLength);
    module->secureMode = 0;
    module->keyVersion = 0;
    if (type.cardId != tkarvoCardId)
        return finishModule(*module, type.cardId, false);
    module->signType = 0;
    module->efSignCert[0] = 0x45;
    module->efSignCert[1] = 0x41;
    module->keyId = 0x00;
    module->pin.reference = 0x02;
    module->pin.needsPadding = false;
    module->couldDecipher = true;
    module->decipherType = 0;
    module->signDfName = ByteBuffer(signatureApplication, sizeof signatureApplication);
    return finishModule(*module, type.cardId, true);
}

bool CardGemplusModifyAble::isProtocolT0()
{
    return true;
}

// The family's own rows win over the Orga table. A row with an empty text, such as 62 82, clears
// text and returns false without asking the Orga table; answers shorter than two bytes go straight
// to it.
bool CardGemplusModifyAble::getSwText(const ByteBuffer& response, UniString& text)
{
    if (response.size() >= 2) {
        const char* own =
            statusWordText(gemplusSwTexts, std::size(gemplusSwTexts), response[response.size() - 2], response[response.size() - 1]);
        if (own != nullptr) {
            text = own;
            return !text.isEmpty();
        }
    }
    return CardOrgaModifyAble::orgaSwText(response, text);
}

bool CardGemplusModifyAble::cardCapability2()
{
    return true;
}

bool CardGemplusModifyAble::isVerifyAbleKl23()
{
    return true;
}

bool CardGemplusModifyAble::isChangePinAbleKl23()
{
    return true;
}
