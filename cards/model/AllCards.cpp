/*
 * Supplies the base behaviour of a card object: operations that need a concrete card report
 * "unsupported" and fail, while capability queries mostly answer with a plain false. On top of
 * these primitives it builds the card-independent procedures: selecting paths, walking the
 * directory tree, reading ASN.1 objects from a file and splitting long commands into chains. They
 * work once a card class supplies selection, reading and sending. The answers to PIN commands are
 * condensed into lastPinAnswer, which accumulates over several commands.
 */
#include "cards/model/AllCards.h"

#include "cards/model/CardErrorCodes.h"
#include "cards/model/CardId.h"
#include "foundation/threads/CwlThInvocation.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// The uniform failure of an operation the card class does not offer, in its own scope.
bool unsupported(const char* scopeName)
{
    CwlThInvocation inv(scopeName);
    reportError(&inv, CERR_I_UNSUPORTED);
    return false;
}

// Compares with 3F 00, the ISO 7816-4 identifier of the master file. The caller guarantees that i
// + 1 is inside the path.
bool isMasterFileId(const ByteBuffer& path, int i)
{
    return path[i] == 0x3F && path[i + 1] == 0x00;
}

// The largest number of bytes a command carries in one piece of a chain.
constexpr int chainPieceLength = 128;

} // namespace

AllCards::~AllCards() = default;

void AllCards::addLog(SeLogIfc* listener)
{
    addLogI(listener);
}

DWORD AllCards::getCardId()
{
    return cardTypeEntry.cardId;
}

CardTypeEntry AllCards::getCardIdEx()
{
    return cardTypeEntry;
}

UniString AllCards::getCardName()
{
    UniString name;
    cardIdName(cardTypeEntry.cardId, name);
    return name;
}

bool AllCards::getPinNames(UniString& pinName, UniString& transportPinName, UniString& pukName)
{
    // Emptied before the failure is reported, so the caller is not left with names from an earlier
    // card.
    pinName.clear();
    transportPinName.clear();
    pukName.clear();
    return unsupported("AllCards::getSecureChangeBytes");
}

void AllCards::getPinReference(bool& global, int& reference)
{
    global = false;
    reference = 0;
}

bool AllCards::couldDecipher()
{
    return false;
}

bool AllCards::initCard()
{
    // Sends nothing to the card; only the flag that isInitialised returns is set.
    initialised = true;
    return true;
}

bool AllCards::isInitialised()
{
    return initialised;
}

void AllCards::setInitialised(bool value)
{
    initialised = value;
}

void AllCards::setHwSlotId(int slotId)
{
    hwSlotId = slotId;
}

int AllCards::getHwSlotId()
{
    return hwSlotId;
}

// Succeeds without doing anything, as does establishTrustedChannel, so a caller can run the
// channel stages on a card class that has no trusted channel.
bool AllCards::prepareTrustedChannel()
{
    return true;
}

bool AllCards::establishTrustedChannel()
{
    return true;
}

void AllCards::closeTrustedChannel() {}

bool AllCards::getSecureInitPinBytes(SecureVerifyPinInfo&)
{
    return unsupported("AllCards::getSecureInitPinBytes");
}

bool AllCards::getSecureInitPinBytes(SecureChangePinInfo&)
{
    return unsupported("AllCards::getSecureInitPinBytes");
}

bool AllCards::getSecureChangeBytes(SecureChangePinInfo&)
{
    return unsupported("AllCards::getSecureChangeBytes");
}

bool AllCards::getSecureVerifyBytes(SecureVerifyPinInfo&)
{
    return unsupported("AllCards::getSecureVerifyBytes");
}

bool AllCards::selectSecureVerifyDirectory()
{
    return unsupported("AllCards::selectSecureVerifyDirectory");
}

bool AllCards::getCardModPin(int, CardModPin&)
{
    return unsupported("AllCards::getCardModPin");
}

// Without a secured form of its own, a card class falls back to the plain operation, and the PIN
// then travels as that operation sends it. The same holds for the Sm methods that follow.
bool AllCards::initPinSm(const SecretUniString& transportPin, const SecretUniString& newPin)
{
    return initPin(transportPin, newPin);
}

bool AllCards::initPinsSm(const SecretUniString& transportPin, const ObjList<SecretUniString>& pins)
{
    return initPins(transportPin, pins);
}

bool AllCards::verifySm(const SecretUniString& pin)
{
    return verify(pin);
}

bool AllCards::changePinSm(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    return changePin(oldPin, newPin);
}

bool AllCards::signSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    return sign(pin, data, signature);
}

bool AllCards::decipherSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    return decipher(pin, data, plain);
}

// Unless a card class says otherwise, the PIN is taken to live in the signature directory.
bool AllCards::selectPinDirectory()
{
    return selectSigDirectory();
}

bool AllCards::notifyPreVerify()
{
    return true;
}

bool AllCards::initPin(const SecretUniString&, const SecretUniString&)
{
    return unsupported("AllCards::initPin");
}

bool AllCards::initPins(const SecretUniString&, const ObjList<SecretUniString>&)
{
    return unsupported("AllCards::initPins");
}

bool AllCards::resetRetryCounter(const SecretUniString&, const SecretUniString&)
{
    return unsupported("AllCards::resetRetryCounter");
}

bool AllCards::verify(const SecretUniString&)
{
    return unsupported("AllCards::verify");
}

bool AllCards::changePin(const SecretUniString&, const SecretUniString&)
{
    return unsupported("AllCards::changePin");
}

bool AllCards::getFbz(int& remaining)
{
    // -1 stands for "not known", distinct from 0, which would mean that no tries are left.
    remaining = -1;
    return unsupported("AllCards::getFbz");
}

bool AllCards::readSignCert(ByteBuffer&)
{
    return unsupported("AllCards::readSignCert");
}

// Having no issuer certificates is a valid answer, so this succeeds with zero, whereas
// readIssuerCert fails.
bool AllCards::getIssuerCertCount(int& count)
{
    count = 0;
    return true;
}

bool AllCards::readIssuerCert(int, ByteBuffer&)
{
    return unsupported("AllCards::readIssuerCert");
}

bool AllCards::sign(const ByteBuffer&, ByteBuffer&, bool)
{
    return unsupported("AllCards::sign");
}

bool AllCards::sign(const SecretUniString&, const ByteBuffer&, ByteBuffer&)
{
    return unsupported("AllCards::sign");
}

bool AllCards::decipher(const ByteBuffer&, ByteBuffer&, bool)
{
    return unsupported("AllCards::decipher");
}

bool AllCards::decipher(const SecretUniString&, const ByteBuffer&, ByteBuffer&)
{
    return unsupported("AllCards::decipher");
}

bool AllCards::getExtraFlag()
{
    return false;
}

bool AllCards::getTransportPinValue(SecretUniString&)
{
    return unsupported("AllCards::getTransportPinValue");
}

bool AllCards::hasPublicRsaKey()
{
    return false;
}

// The base class keeps no public key: what is set here is dropped, which is why hasPublicRsaKey
// and getPublicRsaKey answer false.
void AllCards::setPublicRsaKey(const ByteBuffer&, const ByteBuffer&) {}

bool AllCards::getPublicRsaKey(ByteBuffer&, ByteBuffer&)
{
    return false;
}

bool AllCards::readPublicRsaKey(ByteBuffer&, ByteBuffer&)
{
    return unsupported("AllCards::readPublicRsaKey");
}

bool AllCards::mustPinInitialize(bool&)
{
    return unsupported("AllCards::mustPinInitialize");
}

bool AllCards::setPinInitialize()
{
    return unsupported("AllCards::setPinInitialize");
}

bool AllCards::noPinRequired()
{
    return false;
}

bool AllCards::cardCapability2()
{
    return false;
}

bool AllCards::getResetOption()
{
    // The option comes from the card's module description. False therefore means either that there
    // is no description or that its option is 0.
    SignMod mod;
    if (!getSignMod(mod))
        return false;
    return mod.resetPin.resetOption != 0;
}

bool AllCards::isVerifyAbleKl23()
{
    return false;
}

bool AllCards::isInitPinAbleKl23()
{
    return false;
}

bool AllCards::isChangePinAbleKl23()
{
    return false;
}

bool AllCards::cardCapability3()
{
    return true;
}

bool AllCards::couldResetPin(int&, int&, int&)
{
    return false;
}

bool AllCards::hasTransportPin(int&, int&, int&)
{
    return false;
}

bool AllCards::useMultiInitPins()
{
    return false;
}

bool AllCards::selectSigDirectory()
{
    return unsupported("AllCards::selectSigDirectory");
}

bool AllCards::isSigDirectoryPath()
{
    return false;
}

bool AllCards::selectMaster()
{
    return unsupported("AllCards::selectMaster");
}

bool AllCards::selectDirectory(const CardFileId&)
{
    return unsupported("AllCards::selectDirectory");
}

bool AllCards::selectDirectoryWithInfo(const CardFileId&, ByteBuffer&)
{
    return unsupported("AllCards::selectDirectoryWithInfo");
}

bool AllCards::selectDirectoryAb(const ByteBuffer&)
{
    return unsupported("AllCards::selectDirectoryAb");
}

bool AllCards::selectDirectoryAbWithInfo(const ByteBuffer&, ByteBuffer&)
{
    return unsupported("AllCards::selectDirectoryAbWithInfo");
}

bool AllCards::selectFile(const CardFileId&)
{
    return unsupported("AllCards::selectFile");
}

bool AllCards::selectFileWithInfo(const CardFileId&, ByteBuffer&)
{
    return unsupported("AllCards::selectFileWithInfo");
}

bool AllCards::getDirectoryAbFromRoot(const ByteBuffer&, ByteBuffer&)
{
    return unsupported("AllCards::getDirectoryAbFromRoot");
}

// Selects one directory after the other: 3F 00 DF 01 selects 3F00, then DF01. A path under two
// bytes is refused and an odd last byte is ignored. A failure half way does not undo the
// selections already made.
bool AllCards::selectPath(const ByteBuffer& path)
{
    CwlThInvocation inv("AllCards::selectPath");
    if (path.size() < 2)
        return false;
    for (int i = 0; i + 1 < path.size(); i += 2) {
        const CardFileId fileId = {path[i], path[i + 1]};
        if (!selectDirectory(fileId))
            return false;
    }
    return true;
}

// Like selectPath, but passes over 3F 00 wherever it occurs. A path of 3F 00 alone thus succeeds
// without any selection.
bool AllCards::selectPathSkipMaster(const ByteBuffer& path)
{
    CwlThInvocation inv("AllCards::selectPathSkipMaster");
    if (path.size() < 2)
        return false;
    for (int i = 0; i + 1 < path.size(); i += 2) {
        if (isMasterFileId(path, i))
            continue;
        const CardFileId fileId = {path[i], path[i + 1]};
        if (!selectDirectory(fileId))
            return false;
    }
    return true;
}

bool AllCards::selectPathWithInfo(const ByteBuffer& path, ByteBuffer& fci)
{
    CwlThInvocation inv("AllCards::selectPathWithInfo");
    if (path.size() < 2)
        return false;
    // Start of the last complete identifier: 4 for a path of 6 bytes, and also 4 for 7 bytes. Only
    // this last selection asks for the file information; those before it are plain.
    const int last = (path.size() / 2 - 1) * 2;
    for (int i = 0; i < last; i += 2) {
        const CardFileId fileId = {path[i], path[i + 1]};
        if (!selectDirectory(fileId))
            return false;
    }
    const CardFileId fileId = {path[last], path[last + 1]};
    return selectDirectoryWithInfo(fileId, fci);
}

bool AllCards::getFileSize(const CardFileId&, int&)
{
    return unsupported("AllCards::getFileSize");
}

bool AllCards::readAsn1Objects(const CardFileId& fileId, ByteBuffer& out, bool wholeFileFallback, bool allObjects)
{
    CwlThInvocation inv("AllCards::readAsn1File");
    out.clear();
    int fileSize = 0;
    // readAsn1File takes no file identifier and reads the current file, so this relies on
    // getFileSize leaving fileId selected.
    if (getFileSize(fileId, fileSize)) {
        if (!allObjects) {
            if (readAsn1File(0, fileSize, out))
                return true;
        } else {
            // Every read that succeeds moves on by at least a tag and a length byte.
            ByteBuffer object;
            // The objects lie back to back, so the bytes collected so far are also the offset of
            // the next one. The loop is meant to end with a failed read, at the end of the file or
            // at filler bytes; objects read before that are kept.
            while (readAsn1File(out.size(), fileSize, object))
                out.insert(out.size(), object);
            if (!out.isEmpty())
                return true;
        }
    }
    // Reached when the size is unknown or not one object could be read. The fallback takes the
    // file as it is, without looking for ASN.1.
    out.clear();
    if (wholeFileFallback)
        return readFileBinary(fileId, out);
    return false;
}

bool AllCards::readFileBinary(int, int, int, ByteBuffer&)
{
    return unsupported("AllCards::readFileBinary");
}

bool AllCards::readFileBinary(const CardFileId&, ByteBuffer&)
{
    return unsupported("AllCards::readFileBinary");
}

bool AllCards::readFileByPath(const ByteBuffer& path, ByteBuffer& out)
{
    CwlThInvocation inv("AllCards::readFileByPath");
    out.clear();
    if (path.size() < 2)
        return false;
    const int last = path.size() - 2;
    // A file is read only from the directory the path names: a selection that fails ends the
    // read, since an EF of the same id in the current directory would be another file.
    if (last == 0) {
        // A single identifier names a file directly below the master file.
        if (!selectMaster())
            return false;
    } else {
        // A path without a leading 3F 00 counts from the master file: DF 01 45 31 selects the
        // master file, then DF01, and reads 4531. With 3F 00 in front, selectPath makes that first
        // selection itself.
        if (!isMasterFileId(path, 0) && !selectMaster())
            return false;
        if (!selectPath(ByteBuffer(path.data(), last)))
            return false;
    }
    const CardFileId fileId = {path[last], path[last + 1]};
    return readFileBinary(fileId, out);
}

bool AllCards::writeFileBinary(int, int, const ByteBuffer&)
{
    return unsupported("AllCards::writeFileBinary");
}

bool AllCards::writeFileBinary(const CardFileId&, const ByteBuffer&)
{
    return unsupported("AllCards::writeFileBinary");
}

bool AllCards::readRecords(const CardFileId&, ObjList<ByteBuffer>&)
{
    return unsupported("AllCards::readRecords");
}

bool AllCards::readRecord(int, ByteBuffer&)
{
    return unsupported("AllCards::readRecord");
}

bool AllCards::updateRecord(int, const ByteBuffer&)
{
    return unsupported("AllCards::updateRecord");
}

bool AllCards::appendRecord(const ByteBuffer&)
{
    return unsupported("AllCards::appendRecord");
}

bool AllCards::increaseRecord()
{
    return unsupported("AllCards::increaseRecord");
}

bool AllCards::readUID(ByteBuffer&)
{
    return unsupported("AllCards::readUID");
}

bool AllCards::getPinLengthRange(int& minLength, int& maxLength)
{
    // Both limits come from the module description; if there is none, the caller's variables stay
    // unchanged.
    SignMod mod;
    if (!getSignMod(mod))
        return false;
    minLength = mod.pin.minLength;
    maxLength = mod.pin.maxLength;
    return true;
}

bool AllCards::getKeyRetryCounter(int&)
{
    return unsupported("AllCards::getKeyRetryCounter");
}

bool AllCards::readPathHelper(const ByteBuffer& path, CardPathVisitor& visitor)
{
    CwlThInvocation inv("AllCards::readPathHelper");
    return readPathHelperAt(&inv, path, visitor, 1);
}

// Selects the directory, reports its files, then descends into the subdirectories the visitor
// accepts. False means that part of the tree was left out, because a directory could not be
// selected or lay too deep; its siblings are still visited. Each level selects its full path anew,
// so the path should start where selection works from any directory, such as 3F 00.
bool AllCards::readPathHelperAt(CwlInvocation* scope, const ByteBuffer& path, CardPathVisitor& visitor, int depth)
{
    // An odd length would shift the identifiers appended below out of their two-byte grid.
    if (path.size() < 2 || path.size() % 2 != 0)
        return false;
    if (!selectPath(path))
        return false;
    ByteBuffer efs;
    // A missing file list is not an error: the directory simply reports no files and the walk goes
    // on.
    if (listChildEfs(efs)) {
        for (int i = 0; i + 1 < efs.size(); i += 2) {
            ByteVec efPath(path);
            efPath.append(efs.bufferPtr(i), 2);
            visitor.visitEf(efPath);
        }
    }
    // The whole list is fetched before the descent, because the recursion changes the directory
    // selected on the card.
    ByteBuffer dfs;
    if (!listChildDfs(dfs))
        return true;
    bool complete = true;
    for (int i = 0; i + 1 < dfs.size(); i += 2) {
        ByteVec dfPath(path);
        dfPath.append(dfs.bufferPtr(i), 2);
        // A directory the visitor declines is skipped on purpose and does not make the walk
        // incomplete.
        if (!visitor.visitDf(dfPath))
            continue;
        // A card may list a directory below itself; the walk stops at a fixed depth.
        if (depth >= maxWalkDepth) {
            traceMessage(scope, "path too deep (%i)", depth + 1);
            complete = false;
            continue;
        }
        if (!readPathHelperAt(scope, dfPath, visitor, depth + 1))
            complete = false;
    }
    return complete;
}

bool AllCards::listChildEfs(ByteBuffer&)
{
    return false;
}

bool AllCards::listChildDfs(ByteBuffer&)
{
    return false;
}

bool AllCards::findMods(ObjList<SignMod>&)
{
    return unsupported("AllCards::findMods");
}

bool AllCards::getSignMod(SignMod&)
{
    return unsupported("AllCards::getSignMod");
}

bool AllCards::setToMod(SignMod* mod, const CardTypeEntry&)
{
    // The base class recognises no module, so the entry is marked unusable; a null pointer is
    // tolerated.
    if (mod != nullptr)
        mod->useAble = false;
    return false;
}

bool AllCards::selectKeyByName(const UniString&)
{
    return unsupported("AllCards::selectKeyByName");
}

bool AllCards::isProtocolT0()
{
    return false;
}

bool AllCards::sendBytesToCard(const ByteBuffer&, ByteBuffer&)
{
    return unsupported("AllCards::sendBytesToCard");
}

// Splits the data of a command into pieces of at most 128 bytes: 300 bytes go out as 128, 128 and
// 44. The command holds four header bytes, one length byte, the data and a trailer. The length is
// passed separately because one byte cannot express 300; the length byte in the command is not
// read but replaced in each piece.
bool AllCards::sendBytesToCardChaining(BYTE chainingBits, int dataLength, const ByteBuffer& command,
                                       ByteBuffer& response)
{
    CwlThInvocation inv("AllCards::sendBytesToCardChaining");
    constexpr int headerLength = 5;
    // At least one byte must follow the data, so a command without a trailer is refused. The sum
    // is formed in 64 bits because dataLength may be close to the int limit.
    if (dataLength <= 0 || static_cast<std::int64_t>(command.size()) <= headerLength + static_cast<std::int64_t>(dataLength)) {
        traceMessage(&inv, "data invalid");
        return false;
    }
    const int trailerStart = headerLength + dataLength;
    for (int pos = 0; pos < dataLength;) {
        const int piece = std::min(chainPieceLength, dataLength - pos);
        const bool last = pos + piece == dataLength;
        // The command may carry key material or PIN data: its pieces are wiped.
        SecretByteVec apdu(command.data(), 4);
        // The chaining bits in the class byte tell the card that more follows; the last piece goes
        // without them.
        if (!last)
            apdu[0] = static_cast<BYTE>(apdu[0] | chainingBits);
        apdu.append(static_cast<BYTE>(piece));
        apdu.append(command.bufferPtr(headerLength + pos), piece);
        // The trailer belongs to the command as a whole and therefore goes out with the last piece
        // alone.
        if (last)
            apdu.append(command.bufferPtr(trailerStart), command.size() - trailerStart);
        // Each piece must be accepted before the next is sent. After a refusal, response holds the
        // answer to the piece that failed.
        if (!sendBytesToCard(apdu, response))
            return false;
        if (!checkResponse(&inv, response))
            return false;
        pos += piece;
    }
    return true;
}

bool AllCards::sendBytesToCardHw(const ByteBuffer&, ByteBuffer&)
{
    return unsupported("AllCards::sendBytesToCardHw");
}

bool AllCards::checkResponse(CwlInvocation* scope, const ByteBuffer&)
{
    // The base class cannot judge a status word, so it counts every response as a failure;
    // chaining needs a card class that supplies this check.
    reportError(scope, CERR_I_UNSUPORTED);
    return false;
}

bool AllCards::getResponse(ByteBuffer&)
{
    return unsupported("AllCards::getResponse");
}

void AllCards::traceResponse(CwlInvocation* scope, const ByteBuffer& response)
{
    const int n = response.size();
    // Nothing is traced for a response too short to hold a status word, nor for 90 00, which is
    // success.
    if (n < 2 || (response[n - 2] == 0x90 && response[n - 1] == 0x00))
        return;
    UniString text;
    if (getSwText(response, text) && !text.isEmpty())
        traceMessage(scope, "%s", text.c_str());
    else
        traceMessage(scope, "no crc");
}

bool AllCards::getSwText(const ByteBuffer&, UniString&)
{
    return false;
}

void AllCards::log(DWORD flags, bool clear)
{
    // The qualified name reaches the inherited method; an unqualified call would come back to this
    // one.
    SeLogGroup::log(flags, clear);
}

bool AllCards::getSignModCard(AllCards*&)
{
    return false;
}

// Reads the one ASN.1 object that starts at offset in the current file, in two steps: the header
// to learn the size, then the whole object including its header. For 30 82 01 0A the tag takes 1
// byte, the length field 3 and the content 266, so 270 bytes are read. On failure out is empty.
bool AllCards::readAsn1File(int offset, int fileSize, ByteBuffer& out)
{
    CwlThInvocation inv("AllCards::readAsn1File");
    out.clear();
    if (offset < 0) {
        traceMessage(&inv, "fileOffset(%i) invalid", offset);
        return false;
    }
    if (offset >= fileSize) {
        traceMessage(&inv, "fileOffset(%i) >= fileSize(%i)", offset, fileSize);
        return false;
    }
    const int remaining = fileSize - offset;
    if (remaining < 2) {
        traceMessage(&inv, "file size to short %i", remaining);
        return false;
    }

    // The header: tag, length byte and up to four length bytes.
    ByteBuffer head;
    // Seven bytes hold the longest header accepted: two tag bytes, the length byte and four more.
    // Near the end of the file fewer are requested.
    if (!readFileBinary(offset, std::min(7, remaining), fileSize, head))
        return false;
    // 00 00 or FF FF is treated as unused space behind the last object; refusing it is what ends
    // the loop in readAsn1Objects on a padded file.
    if (head.size() >= 2 && ((head[0] == 0x00 && head[1] == 0x00) || (head[0] == 0xFF && head[1] == 0xFF))) {
        traceMessage(&inv, "invalid asn1 obj");
        return false;
    }
    // Five low bits all set mean that the tag continues in the next byte, as in 7F 21.
    const int tagLength = (!head.isEmpty() && (head[0] & 0x1F) == 0x1F) ? 2 : 1;
    if (head.size() <= tagLength) {
        traceMessage(&inv, "file size to short (no asn1)");
        return false;
    }
    const BYTE lengthByte = head[tagLength];
    int lengthFieldSize = 1;
    std::uint64_t contentLength = lengthByte;
    if (lengthByte & 0x80) {
        const int lengthBytes = lengthByte & 0x7F;
        // Zero length bytes (80) is the indefinite form, which gives no size to read; more than
        // four is refused as well.
        if (lengthBytes < 1 || lengthBytes > 4) {
            traceMessage(&inv, "unsupproted asn1 size %.2X", lengthByte);
            return false;
        }
        // The file ended inside the length field, so the size cannot be formed.
        if (tagLength + 1 + lengthBytes > head.size()) {
            traceMessage(&inv, "invalid asn1 size");
            return false;
        }
        contentLength = 0;
        for (int i = 0; i < lengthBytes; ++i)
            contentLength = (contentLength << 8) | head[tagLength + 1 + i];
        lengthFieldSize = 1 + lengthBytes;
    }
    // Four length bytes announce up to 4 GiB: an object whose end does not fit the file
    // offsets is refused before anything more is read.
    const std::uint64_t objectSize = static_cast<std::uint64_t>(tagLength + lengthFieldSize) + contentLength;
    // Subtracting the offset also keeps offset + size, used in the last trace, within an int.
    if (objectSize > static_cast<std::uint64_t>(INT_MAX - offset)) {
        traceMessage(&inv, "invalid asn1 size");
        return false;
    }
    const int size = static_cast<int>(objectSize);

    if (!readFileBinary(offset, size, fileSize, out)) {
        out.clear();
        return false;
    }
    // An object cut short by the end of the file shows here if the read itself did not fail;
    // incomplete objects are not passed on.
    if (out.size() != size) {
        traceMessage(&inv, "unable to read %i bytes", size);
        out.clear();
        return false;
    }
    traceMessage(&inv, "readAsn1Data from:%i  to:%i", offset, offset + size);
    return true;
}

// Records in lastPinAnswer what the answer to a PIN command reveals: 20 is VERIFY, 24 CHANGE
// REFERENCE DATA, 2C RESET RETRY COUNTER. All three update the tries; only the last two can set a
// new value, and for them the PIN reference is remembered.
void AllCards::notePinAnswer(const ByteBuffer& command, const ByteBuffer& response, bool sent)
{
    // Instruction, P1 and P2 are read below, so the four header bytes must be there.
    if (command.size() < 4)
        return;
    const BYTE instruction = command[1];
    if (instruction == 0x20 || instruction == 0x24 || instruction == 0x2C)
        notePinCommandAnswer(response);
    if (instruction != 0x24 && instruction != 0x2C)
        return;
    // The command went out but no status word came back, so it stays open whether the card took
    // the new value.
    const bool unanswered = sent && response.size() < 2;
    if (unanswered)
        lastPinAnswer.newPinUnanswered = true;
    // RESET RETRY COUNTER with P1 01 or 03 resets the counter alone.
    const BYTE p1 = command[2];
    const bool newValue = instruction == 0x24 || p1 == 0x00 || p1 == 0x02;
    const int n = response.size();
    const bool accepted = n >= 2 && response[n - 2] == 0x90 && response[n - 1] == 0x00;
    std::vector<BYTE>& references = lastPinAnswer.newValueReferences;
    // An unanswered command counts like an accepted one here, because the card may hold the new
    // value. P2, the PIN reference, is entered once even if the command is repeated.
    if (newValue && (accepted || unanswered) &&
        std::find(references.begin(), references.end(), command[3]) == references.end())
        references.push_back(command[3]);
}

void AllCards::notePinCommandAnswer(const ByteBuffer& response)
{
    // What a command that went before told of new values stays; the tries are this answer's.
    PinAnswer kept;
    // Starting from a fresh PinAnswer drops the tries and the blocked flag of the previous
    // command, even when this response has no status word.
    kept.newPinUnanswered = lastPinAnswer.newPinUnanswered;
    kept.newValueReferences = std::move(lastPinAnswer.newValueReferences);
    lastPinAnswer = std::move(kept);
    const int n = response.size();
    if (n < 2)
        return;
    const BYTE sw1 = response[n - 2];
    const BYTE sw2 = response[n - 1];
    // The low digit is the count: 63 C2 leaves 2 tries. 63 C0 gives 0 but does not set blocked.
    if (sw1 == 0x63 && (sw2 & 0xF0) == 0xC0) {
        lastPinAnswer.triesLeft = sw2 & 0x0F;
    } else if (sw1 == 0x69 && sw2 == 0x83) {
        // 69 83 reports a blocked PIN and carries no count, so zero is entered here.
        lastPinAnswer.triesLeft = 0;
        lastPinAnswer.blocked = true;
    }
}
