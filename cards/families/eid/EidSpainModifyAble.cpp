/*
 * Drives the Spanish eID: selection, file sizes, the compressed certificate, the UID, PIN change
 * and signing. The plain selection methods forward to the variants that return the FCI and drop
 * it. readSignCert and changePin start from selectMaster, which runs initCard before it selects,
 * while readUID selects its application directly. setToMod fills in the certificate path, file id
 * and PIN rules that the reading and PIN methods later take from the module.
 */
#include "cards/families/eid/EidSpainModifyAble.h"

#include "asn1/TlvTree.h"
#include "cards/model/CardId.h"
#include "crypto/TavricKey.h"
#include "foundation/store/Compress.h"
#include "foundation/store/DataStore.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

// Spelled out by character so that sizeof gives the 11 bytes of the name without a closing zero.
const BYTE masterFileName[] = {'M', 'a', 's', 't', 'e', 'r', '.', 'F', 'i', 'l', 'e'};
// Twelve bytes, a five-byte prefix and seven ASCII characters; it serves both readUID and the
// module's signDfName.
const BYTE pkcs15Application[] = {0xA0, 0x00, 0x00, 0x00, 0x63, 'P', 'K', 'C', 'S', '-', '1', '5'};
// A path of two-byte file ids, starting with the master file 3F 00, which readSignCert has already
// selected when it follows the path.
const BYTE certificateDirectory[] = {0x3F, 0x00, 0x60, 0x61};
const CardFileId tokenInfoFile = {0x50, 0x32};

// The first object with this tag anywhere in the data (a BER-TLV tree); false when there is
// none. tagFound: the tag of the data's first object (0 for none).
bool firstValue(const BYTE* data, int length, BYTE tag, ByteBuffer& value, TlvNode& node, unsigned& tagFound)
{
    TlvTree tree;
    tree.setData(data, length);
    tree.parseSequence();
    // Set before the search, so that the caller can trace it when the wanted tag is missing.
    tagFound = tree.children.empty() ? 0u : tree.children.front().tag;
    const char hexDigits[] = "0123456789ABCDEF";
    // The search pattern is %T and the tag in two hex digits: tag 85 gives %T85.
    const char pattern[] = {'%', 'T', hexDigits[tag >> 4], hexDigits[tag & 0x0F], '\0'};
    TlvNode* found = nullptr;
    if (!tree.find(found, pattern) || !tree.getValueBytes(*found, value))
        return false;
    // The pointer leads into the local tree, so the node is copied out before the tree is
    // destroyed.
    node = *found;
    return true;
}

} // namespace

EidSpainModifyAble::EidSpainModifyAble(HWSlotHandler* slotHandler) : CardFamilyBase(slotHandler)
{
    fileSizeTagValue = 0x80;
    selectFileP1Value = 0x00;
    selectDirectoryP1Value = 0x00;
    // The same class byte as in the two signature commands of modSign.
    changePinCla = 0x90;
}

EidSpainModifyAble::~EidSpainModifyAble() = default;

bool EidSpainModifyAble::initCard()
{
    CwlThInvocation inv("EidSpainModifyAble::initCard");
    return initCardPlain();
}

bool EidSpainModifyAble::isProtocolT0()
{
    // A fixed answer; the connection is not asked.
    return true;
}

// --- Selection ---

bool EidSpainModifyAble::selectMaster()
{
    CwlThInvocation inv("EidSpainModifyAble::selectMaster");
    // The result is not used: whether selectMaster succeeds depends on the selection alone.
    initCard();
    ByteBuffer fci;
    return selectDirectoryAbWithInfo(ByteBuffer(masterFileName, sizeof masterFileName), fci);
}

bool EidSpainModifyAble::selectDirectory(const CardFileId& fileId)
{
    ByteBuffer fci;
    return selectDirectoryWithInfo(fileId, fci);
}

bool EidSpainModifyAble::selectDirectoryAb(const ByteBuffer& dfName)
{
    ByteBuffer fci;
    return selectDirectoryAbWithInfo(dfName, fci);
}

bool EidSpainModifyAble::selectFile(const CardFileId& fileId)
{
    ByteBuffer fci;
    return selectFileWithInfo(fileId, fci);
}

bool EidSpainModifyAble::selectFileWithInfo(const CardFileId& fileId, ByteBuffer& fci)
{
    CwlThInvocation inv("EidSpainModifyAble::selectFileWithInfo");
    traceMessage(&inv, "%.2X %.2X", fileId[0], fileId[1]);
    // Cleared first, so the caller gets an empty FCI on every failure.
    fci.clear();
    const BYTE apdu[] = {0x00, 0xA4, 0x00, 0x00, 0x02, fileId[0], fileId[1]};
    ByteBuffer response;
    // Under T=0 a command that sends data cannot return data in the same exchange, so the FCI is
    // fetched by getResponse before the status is checked.
    if (!sendBytesToCard(ByteBuffer(apdu, sizeof apdu), response) || !getResponse(response)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (!checkResponse(&inv, response)) {
        // This more precise bit is set only when the answer fails its check, not when the exchange
        // itself fails.
        log(LG_CARD_EF_NOT_SELECTABLE, false);
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The status word stays at the end; getFileSize takes it off before parsing.
    fci = response;
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool EidSpainModifyAble::getFileSize(const CardFileId& fileId, int& size)
{
    CwlThInvocation inv("EidSpainModifyAble::getFileSize");
    ByteBuffer fci;
    if (!selectFileWithInfo(fileId, fci)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The FCI without its status word (selectFileWithInfo has checked that it has one).
    const int length = fci.size() - 2;
    ByteBuffer value;
    TlvNode node;
    unsigned tagFound = 0;
    if (!firstValue(fci.data(), length, 0x85, value, node, tagFound)) {
        traceMessage(&inv, "tag=%#x != 0x85", tagFound);
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Held in 64 bits so that adding the value length cannot wrap round and slip under the limit.
    const std::uint64_t begin = node.valuePos;
    if (begin + node.valueLength > static_cast<std::uint64_t>(length)) {
        traceMessage(&inv, "begin_value+size_value too big");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The size is in the fourth and fifth value bytes: a shorter value would lend them from
    // whatever follows it in the FCI.
    if (value.size() < 5) {
        traceMessage(&inv, "begin_value+8 too  big");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // High byte first: a value of 01 00 0A 04 00 gives 4 * 256 + 0 = 1024.
    const unsigned fileSize = value[3] * 256u + value[4];
    traceMessage(&inv, "size file : %u", fileSize);
    size = static_cast<int>(fileSize);
    // size is already overwritten when this check fails, so callers must go by the result.
    if (size > maxFileSize) {
        traceMessage(&inv, "file size %d to great", size);
        log(LG_CARD_FAILED, false);
        return false;
    }
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- Certificate and UID ---

bool EidSpainModifyAble::readSignCert(ByteBuffer& cert)
{
    CwlThInvocation inv("EidSpainModifyAble::readSignCert");
    // Every path returns true. Callers recognise a failure by the empty cert and the
    // LG_CARD_FAILED bit.
    cert.clear();
    ByteBuffer file;
    // A module without a certificate path falls back to its signature directory.
    const bool selected =
        selectMaster() && (mod.certPath.isEmpty() ? selectSigDirectory() : selectPathSkipMaster(mod.certPath));
    if (!selected || !readFileBinary(mod.efSignCert, file)) {
        log(LG_CARD_FAILED, false);
        return true;
    }
    // The stream begins at a byte whose low nibble is 8 (the compression method of a zlib
    // header); the first position from which the rest of the file inflates wins.
    int position = -1;
    DataStoreByteBufferRef source(file);
    for (int p = 0; p + 1 < file.size() && position < 0; ++p) {
        // The usual zlib header 78 9C passes, as 78 has the low nibble 8. Other bytes can pass by
        // chance, so only a successful inflate settles the position.
        if ((file[p] & 0x0F) != 0x08)
            continue;
        DataStoreSubStore stream;
        if (!stream.storeSetSubStore(&source, static_cast<unsigned>(p), static_cast<unsigned>(file.size())))
            break;
        // A failed attempt may have left output behind, which must not precede that of the next
        // one.
        cert.clear();
        DataStoreByteBufferRef target(cert);
        if (Compress::decodeZlib(&stream, &target))
            position = p;
    }
    if (position < 0) {
        cert.clear();
        traceMessage(&inv, "Unable to decode cert.");
        log(LG_CARD_FAILED, false);
        return true;
    }
    traceMessage(&inv, "Decoded Cert at pos %i", position);
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool EidSpainModifyAble::readUID(ByteBuffer& uid)
{
    CwlThInvocation inv("EidSpainModifyAble::readUID");
    uid.clear();
    ByteBuffer file;
    if (!selectDirectoryAb(ByteBuffer(pkcs15Application, sizeof pkcs15Application)) ||
        !readFileBinary(tokenInfoFile, file))
        return false;
    ByteBuffer number;
    ByteBuffer serial;
    TlvNode node;
    unsigned tagFound = 0;
    // Both values are required. They are joined with tag 14 first, so 31 32 under tag 14 and AA BB
    // under tag 04 give 31 32 AA BB; another order would change the UID of every card.
    if (!firstValue(file.data(), file.size(), 0x14, number, node, tagFound) ||
        !firstValue(file.data(), file.size(), 0x04, serial, node, tagFound))
        return false;
    number.insert(number.size(), serial);
    appendUid(&inv, 0x0D, number, uid);
    return true;
}

// --- PIN and signature ---

bool EidSpainModifyAble::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    CwlThInvocation inv("EidSpainModifyAble::changePin");
    if (!selectMaster())
        return false;
    const BYTE selectNull[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x00};
    ByteBuffer response;
    // Only a failed send ends the change here; the card's answer is traced but does not decide
    // anything.
    if (!sendBytesToCard(ByteBuffer(selectNull, sizeof selectNull), response))
        return false;
    traceResponse(&inv, response);
    return isoChangePin(mod.pin, oldPin, newPin, true, false);
}

bool EidSpainModifyAble::modSign(const SignMod&, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("EidSpainModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    // The command carries exactly one block under its fixed Lc 80: shorter data is padded with
    // PKCS#1 block type 1, 128 bytes go as they are, and anything that does not end up as one
    // block (more than 128 bytes, or too long to be padded) is refused before it is sent.
    ByteBuffer block(data);
    // A SHA-1 DigestInfo of 35 bytes gets 93 bytes of padding: 00 01, 90 times FF, and 00.
    if (block.size() < signBlockLength && !TavricPadding::padBytes(TavricPadding::PKCS1_TYPE1, signBlockLength, block))
        block.clear();
    if (block.size() != signBlockLength) {
        traceMessage(&inv, "data length %i invalid", data.size());
        return modSignFailed(&inv);
    }
    // The closing 80 is Lc, 128, which is why the block must have exactly that length.
    ByteVec keep = commandOf({0x90, 0x58, 0x00, 0x00, 0x80});
    keep.append(block);
    // The first command brings the block to the card and the second, with Le 80, asks for 128
    // bytes back, so they cannot be swapped. The module passed in is not consulted; the command
    // bytes are fixed.
    return sendModSignCommands(&inv, {keep, commandOf({0x90, 0x5A, 0x80, 0x01, 0x80})}, result, true);
}

// --- Module table and capabilities ---

bool EidSpainModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    module->initForCard(type.cardId, 0, 0);
    // Any other id ends here, with no file, key or PIN values of this family filled in.
    if (type.cardId != signatureCardId)
        return finishModule(*module, type.cardId, false);
    module->signDfName = ByteBuffer(pkcs15Application, sizeof pkcs15Application);
    // Because this path is not empty, readSignCert follows it instead of selecting the signature
    // directory, and then reads file 70 01 there.
    module->certPath = ByteBuffer(certificateDirectory, sizeof certificateDirectory);
    module->efSignCert[0] = 0x70;
    module->efSignCert[1] = 0x01;
    module->keyId = 0x01;
    module->keyVersion = 0;
    module->signType = 0;
    module->pin.reference = 0x00;
    module->pin.minLength = 4;
    module->pin.maxLength = 16;
    module->pin.format = ascii1PINFormat;
    module->pin.needsPadding = false;
    module->couldDecipher = true;
    module->decipherType = 0;
    return finishModule(*module, type.cardId, true);
}

bool EidSpainModifyAble::cardCapability2()
{
    return true;
}

bool EidSpainModifyAble::isVerifyAbleKl23()
{
    return true;
}
