/*
 * Builds short ISO 7816-4 APDUs for selection, file and record access and PIN handling, sends them
 * through sendBytesToCard, and turns the status word into a bool plus log flags. Reads and writes
 * by offset or index act on the file selected last, so a selection must come first; the overloads
 * that take a file id do it themselves. The shared state is protocol: it decides whether a command
 * carries Le and whether getResponse has to fetch the data, and getProtocollType settles it by
 * probing. Selections that return an FCI leave the status word on it, and the file size and DF
 * name are searched in that FCI. PIN initialisation runs as a chain of steps that ends in
 * isoChangePin.
 */
#include "cards/model/Iso7816404E.h"

#include "asn1/TlvTree.h"
#include "cards/model/CardErrorCodes.h"
#include "cards/model/CardPinInitType.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/handler/HWSlotHandler.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Data bytes that Le 00 asks for in a short APDU.
constexpr int shortLeMax = 256;

// SW1 SW2 of an answer that holds at least 2 bytes.
BYTE sw1Of(const ByteBuffer& response)
{
    return response[response.size() - 2];
}

BYTE sw2Of(const ByteBuffer& response)
{
    return response[response.size() - 1];
}

// The size test comes first, so an answer shorter than 2 bytes yields false and sw1Of and sw2Of
// are not reached with it.
bool hasSw(const ByteBuffer& response, BYTE sw1, BYTE sw2)
{
    return response.size() >= 2 && sw1Of(response) == sw1 && sw2Of(response) == sw2;
}

// The answer without its status word (the answer holds at least 2 bytes).
ByteVec dataOf(const ByteBuffer& response)
{
    return ByteVec(response.data(), response.size() - 2);
}

// An answer may carry no more data than the command asked for.
bool withinLe(CwlInvocation* scope, const ByteBuffer& response, int expected)
{
    // Needs an answer of at least 2 bytes. With shortLeMax as the limit, an answer of 258 bytes
    // holds 256 data bytes and passes; one of 259 bytes is refused.
    const int data = response.size() - 2;
    if (data <= expected)
        return true;
    traceMessage(scope, "response longer than requested (%i > %i)", data, expected);
    return false;
}

// A command header CLA INS P1 P2.
ByteVec header(BYTE cla, BYTE ins, BYTE p1, BYTE p2)
{
    const BYTE bytes[] = {cla, ins, p1, p2};
    return ByteVec(bytes, 4);
}

// Appends Lc and the data; false for data that a short APDU cannot carry.
bool appendData(ByteVec& apdu, const ByteBuffer& data)
{
    // Lc is a single byte, so 255 is the largest length it can state. The test precedes the
    // appends, which leaves apdu unchanged on refusal.
    if (data.size() > 255)
        return false;
    apdu.append(static_cast<BYTE>(data.size()));
    apdu.append(data);
    return true;
}

// SELECT by a two-byte file id, without Le; callers that expect an FCI append Le themselves under
// T=1. P1 00, P2 0C and 3F 00 give 00 A4 00 0C 02 3F 00.
ByteVec selectCommand(BYTE p1, BYTE p2, const CardFileId& fileId)
{
    ByteVec apdu = header(0x00, 0xA4, p1, p2);
    apdu.append(0x02);
    apdu.append(fileId[0]);
    apdu.append(fileId[1]);
    return apdu;
}

// The MF is selected with P1 00 whatever P1 the card uses for its other directories, so the
// directory selections ask this first.
bool isMaster(const CardFileId& fileId)
{
    return fileId[0] == 0x3F && fileId[1] == 0x00;
}

// Both limits are inclusive. A PUK is tested here too, against its own limits.
bool lengthWithin(const SecretUniString& value, const CardModPin& pin)
{
    return value.length() >= pin.minLength && value.length() <= pin.maxLength;
}

// Keeps an absent tag apart from a tag whose value cannot be taken out of the answer, so that
// callers can trace the two cases differently.
enum class FciSearch { found, missing, pastEnd };

// The value of the first TLV with this tag in an FCI, searched as a BER-TLV tree over the answer
// without its status word (an FCI that passed checkResponse). firstTag: the tag of the FCI's
// first TLV, 0 when it has none.
FciSearch fciValue(const ByteBuffer& fci, BYTE tag, ByteBuffer& value, unsigned& firstTag)
{
    TlvTree tree;
    // The two status bytes are cut off, otherwise they would be parsed as the start of another
    // TLV. The FCI must therefore still carry them when it gets here.
    tree.setData(fci.data(), fci.size() - 2);
    tree.parseSequence();
    firstTag = tree.children.empty() ? 0u : tree.children.front().tag;
    char pattern[8];
    // Tag 84 gives the pattern %T84. A BYTE prints as two hex digits, so the text and its
    // terminator take 5 of the 8 characters.
    std::snprintf(pattern, sizeof pattern, "%%T%02X", tag);
    TlvNode* node = nullptr;
    if (!tree.find(node, pattern))
        return FciSearch::missing;
    return tree.getValueBytes(*node, value) ? FciSearch::found : FciSearch::pastEnd;
}

// The status-word texts. A row matches when SW1 equals sw1 and SW2 AND mask equals sw2; the
// first matching row gives the text.
struct SwTextRow {
    BYTE sw1;
    BYTE sw2;
    BYTE mask;
    const char* text;
};

// As masks, exact compares all of SW2 while any reduces it to 0, which is why the rows using any
// have sw2 0x00.
constexpr BYTE exact = 0xFF;
constexpr BYTE any = 0x00;

// Order matters: a row with the mask any must stand after the exact rows of the same SW1, or it
// would hide them. 62 83 finds its own row, 62 90 falls through to the general warning, and 63 C2
// matches the counter row because C2 AND F0 is C0. 6D to 6F have no general row, so 6D 01 matches
// nothing.
constexpr SwTextRow swTexts[] = {
    {0x61, 0x00, any, "SW2 encodes the number of data bytes still available\n"},
    {0x62, 0x00, exact, "No information given\n"},
    {0x62, 0x81, exact, "Part of returned data may be corrupted\n"},
    {0x62, 0x82, exact, "End of file or record reached before reading Ne bytes\n"},
    {0x62, 0x83, exact, "Selected file deactivated\n"},
    {0x62, 0x84, exact, "File control information not formatted according to 5.3.3\n"},
    {0x62, 0x85, exact, "Selected file in termination state\n"},
    {0x62, 0x86, exact, "No input data available from a sensor on the card\n"},
    {0x62, 0x00, any, "Warning processing\n"},
    {0x63, 0x00, exact, "No information given\n"},
    {0x63, 0x81, exact, "File filled up by the last write\n"},
    {0x63, 0xC0, 0xF0, "Counter from 0 to 15 encoded by 'X' (exact meaning depending on the command)\n"},
    {0x63, 0x00, any, "Warning processing\n"},
    {0x64, 0x01, exact, "Immediate response required by the card\n"},
    {0x64, 0x00, any, "Execution error\n"},
    {0x65, 0x00, any, "Execution error\n"},
    {0x66, 0x00, any, "Security-related issues\n"},
    {0x67, 0x00, exact, "Wrong length; no further indication\n"},
    {0x68, 0x00, exact, "Functions in CLA not supported. No information given\n"},
    {0x68, 0x81, exact, "Logical channel not supported\n"},
    {0x68, 0x82, exact, "Secure messaging not supported\n"},
    {0x68, 0x83, exact, "Last command of the chain expected\n"},
    {0x68, 0x84, exact, "Command chaining not supported\n"},
    {0x68, 0x00, any, "Functions in CLA not supported (further qualification in SW2)\n"},
    {0x69, 0x81, exact, "Command incompatible with file structure\n"},
    {0x69, 0x82, exact, "Security status not satisfied\n"},
    {0x69, 0x83, exact, "Authentication method blocked\n"},
    {0x69, 0x84, exact, "Reference data not usable\n"},
    {0x69, 0x85, exact, "Conditions of use not satisfied\n"},
    {0x69, 0x86, exact, "Command not allowed (no current EF)\n"},
    {0x69, 0x87, exact, "Expected secure messaging data objects missing\n"},
    {0x69, 0x88, exact, "Incorrect secure messaging data objects\n"},
    {0x69, 0x00, any, "Command not allowed. No information given\n"},
    {0x6A, 0x80, exact, "Incorrect parameters in the command data field\n"},
    {0x6A, 0x81, exact, "Function not supported\n"},
    {0x6A, 0x82, exact, "File or application not found\n"},
    {0x6A, 0x83, exact, "Record not found\n"},
    {0x6A, 0x84, exact, "Not enough memory space in the file\n"},
    {0x6A, 0x85, exact, "Nc inconsistent with TLV structure\n"},
    {0x6A, 0x86, exact, "Incorrect parameters P1-P2\n"},
    {0x6A, 0x87, exact, "Nc inconsistent with parameters P1-P2\n"},
    {0x6A, 0x88, exact, "Referenced data or reference data not found (exact meaning depending on the command)\n"},
    {0x6A, 0x89, exact, "File already exists\n"},
    {0x6A, 0x8A, exact, "DF name already exists\n"},
    {0x6A, 0x00, any, "Wrong parameters P1-P2. No information given\n"},
    {0x6B, 0x00, any, "Wrong parameters P1-P2\n"},
    {0x6C, 0x00, any, "Wrong Le field; SW2 encodes the exact number of available data bytes\n"},
    {0x6D, 0x00, exact, "Instruction code not supported or invalid\n"},
    {0x6E, 0x00, exact, "Class not supported\n"},
    {0x6F, 0x00, exact, "No precise diagnosis\n"},
};

} // namespace

Iso7816404E::~Iso7816404E() = default;

// --- Selection ---

bool Iso7816404E::selectPlain(CwlInvocation* scope, const ByteBuffer& command, DWORD refusedFlag)
{
    // For selections with P2 0C, which ask for no data: getResponse is not called and 90 00 is the
    // one status that counts as success.
    ByteBuffer response;
    if (!sendBytesToCard(command, response)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (!checkResponse(scope, response)) {
        // refusedFlag tells which kind of selection the card turned down. It is logged when an
        // answer came back but was not accepted, whereas a failed transmission logs LG_CARD_FAILED
        // alone.
        log(refusedFlag, false);
        log(LG_CARD_FAILED, false);
        return false;
    }
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool Iso7816404E::selectWithInfo(CwlInvocation* scope, const ByteBuffer& command, DWORD refusedFlag, ByteBuffer& fci)
{
    // Cleared before sending, so a failed selection leaves the caller an empty FCI and not the one
    // of an earlier file.
    fci.clear();
    ByteBuffer response;
    // getResponse must run before checkResponse: under T=0 the card announces the FCI with 61 xx,
    // which checkResponse would refuse, and getResponse replaces that with the data and its final
    // status.
    if (!sendBytesToCard(command, response) || !getResponse(response)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (!checkResponse(scope, response)) {
        log(refusedFlag, false);
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Under T=1 the command asked for Le 00; under T=0 GET RESPONSE has checked its own Le.
    if (!isProtocolT0() && !withinLe(scope, response, shortLeMax)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The status word stays on the FCI; fciValue relies on it and cuts off the last two bytes
    // itself.
    fci = response;
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool Iso7816404E::selectMaster()
{
    return selectDirectory({0x3F, 0x00});
}

bool Iso7816404E::selectDirectory(const CardFileId& fileId)
{
    CwlThInvocation inv("Iso7816404E::selectDirectory");
    // Only the MF has a fixed P1; for any other directory the class parameter decides how the id
    // is looked up.
    const BYTE p1 = isMaster(fileId) ? 0x00 : selectDirectoryP1();
    return selectPlain(&inv, selectCommand(p1, 0x0C, fileId), LG_CARD_DF_NOT_SELECTABLE);
}

bool Iso7816404E::selectDirectoryWithInfo(const CardFileId& fileId, ByteBuffer& fci)
{
    CwlThInvocation inv("Iso7816404E::selectDirectoryWithInfo");
    const BYTE p1 = isMaster(fileId) ? 0x00 : selectDirectoryP1();
    ByteVec apdu = selectCommand(p1, selectDirectoryWithInfoP2(), fileId);
    // Under T=1 the command itself asks for the FCI with Le 00. Under T=0 a command that carries
    // data has no Le, and selectWithInfo fetches the FCI with GET RESPONSE.
    if (!isProtocolT0())
        apdu.append(0x00);
    return selectWithInfo(&inv, apdu, LG_CARD_DF_NOT_SELECTABLE, fci);
}

bool Iso7816404E::selectDirectoryAb(const ByteBuffer& dfName)
{
    CwlThInvocation inv("Iso7816404E::selectDirectoryAb");
    // P1 04 selects by DF name and P2 0C asks for no FCI.
    ByteVec apdu = header(0x00, 0xA4, 0x04, 0x0C);
    // An empty name, or one above 255 bytes, fails here before anything is sent.
    if (dfName.isEmpty() || !appendData(apdu, dfName)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    return selectPlain(&inv, apdu, LG_CARD_DF_NOT_SELECTABLE);
}

bool Iso7816404E::selectDirectoryAbWithInfo(const ByteBuffer& dfName, ByteBuffer& fci)
{
    CwlThInvocation inv("Iso7816404E::selectDirectoryAbWithInfo");
    ByteVec apdu = header(0x00, 0xA4, 0x04, selectDirectoryWithInfoP2());
    if (dfName.isEmpty() || !appendData(apdu, dfName)) {
        // selectWithInfo, which otherwise clears the FCI, is not reached on this path, so it is
        // cleared here to keep the rule that a failure leaves it empty.
        fci.clear();
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (!isProtocolT0())
        apdu.append(0x00);
    return selectWithInfo(&inv, apdu, LG_CARD_DF_NOT_SELECTABLE, fci);
}

bool Iso7816404E::selectFile(const CardFileId& fileId)
{
    CwlThInvocation inv("Iso7816404E::selectFile");
    traceMessage(&inv, "%.2X %.2X", fileId[0], fileId[1]);
    // P2 0C asks for no FCI, so the command is the same under T=0 and T=1. After success the EF is
    // the current one for the binary and record commands.
    return selectPlain(&inv, selectCommand(selectFileP1(), 0x0C, fileId), LG_CARD_EF_NOT_SELECTABLE);
}

bool Iso7816404E::selectFileWithInfo(const CardFileId& fileId, ByteBuffer& fci)
{
    CwlThInvocation inv("Iso7816404E::selectFileWithInfo");
    traceMessage(&inv, "%.2X %.2X", fileId[0], fileId[1]);
    ByteVec apdu = selectCommand(selectFileP1(), selectFileWithInfoP2(), fileId);
    if (!isProtocolT0())
        apdu.append(0x00);
    return selectWithInfo(&inv, apdu, LG_CARD_EF_NOT_SELECTABLE, fci);
}

// Walks a path of two-byte file ids down from the MF and returns the DF name (tag 84) from the FCI
// of the last directory. dfName is empty on failure, and after success that last directory stays
// selected.
bool Iso7816404E::getDirectoryAbFromRoot(const ByteBuffer& path, ByteBuffer& dfName)
{
    CwlThInvocation inv("Iso7816404E::getDirectoryAbFromRoot");
    dfName.clear();
    // The walk has to start at the root, whatever directory was selected before. The result is not
    // evaluated; a failure further down the path decides.
    selectMaster();
    if (path.size() < 2) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Offset of the last complete id. The path 3F 00 DF 01 gives (4 / 2 - 1) * 2 = 2, so 3F 00 is
    // selected in the loop and DF 01 below with its FCI. A path of 2 bytes gives 0 and skips the
    // loop, and an odd trailing byte is ignored.
    const int last = (path.size() / 2 - 1) * 2;
    for (int i = 0; i < last; i += 2) {
        if (!selectDirectory({path[i], path[i + 1]})) {
            log(LG_CARD_FAILED, false);
            return false;
        }
    }
    const CardFileId lastId = {path[last], path[last + 1]};
    ByteBuffer fci;
    // Only the last directory needs its FCI, because the name is taken from there; the ones above
    // it are selected without data.
    if (!selectDirectoryWithInfo(lastId, fci)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    ByteBuffer name;
    unsigned firstTag = 0;
    const FciSearch search = fciValue(fci, 0x84, name, firstTag);
    if (search != FciSearch::found) {
        if (search == FciSearch::missing)
            traceMessage(&inv, "tag=%#x != 0x84", firstTag);
        else
            traceMessage(&inv, "begin_value+size_value too big");
        log(LG_CARD_FAILED, false);
        return false;
    }
    dfName = name;
    traceMessage(&inv, "df : %X %X", lastId[0], lastId[1]);
    // The hex text is built only when this trace scope is active, since nothing else uses it.
    if (inv.isActive()) {
        UniString dump;
        dump.setHexDump(dfName.data(), dfName.size(), true);
        traceMessage(&inv, "%s", dump.c_str());
    }
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- Files ---

bool Iso7816404E::getFileSize(const CardFileId& fileId, int& size)
{
    CwlThInvocation inv("Iso7816404E::getFileSize");
    ByteBuffer fci;
    // Besides yielding the FCI this makes the EF current. The overloads that take a file id rely
    // on that: they send READ or UPDATE BINARY without selecting again.
    if (!selectFileWithInfo(fileId, fci)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    ByteBuffer value;
    unsigned firstTag = 0;
    const FciSearch search = fciValue(fci, fileSizeTag(), value, firstTag);
    if (search != FciSearch::found) {
        if (search == FciSearch::missing)
            traceMessage(&inv, "getFileSize () tag (%X) not found", fileSizeTag());
        else
            traceMessage(&inv, "getFileSize () ASN1 obj invalid");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Big-endian over however many bytes the card gives; a value too large for 32 bits stays at
    // the largest one, which the limit below refuses like any other size from 65001 on.
    std::uint32_t fileSize = 0;
    // The bytes 00 00 01 2C give 0x12C = 300. Leading zero bytes change nothing, and an empty
    // value gives size 0, which is accepted.
    for (int i = 0; i < value.size(); ++i) {
        // Above 0x00FFFFFF another shift would push bits out of the 32-bit value, and a huge size
        // could come out small and valid. For 01 00 00 00 00 this triggers at the fifth byte.
        if (fileSize > (UINT32_MAX >> 8)) {
            fileSize = UINT32_MAX;
            break;
        }
        fileSize = (fileSize << 8) | value[i];
    }
    traceMessage(&inv, "size file : %u", fileSize);
    if (fileSize >= static_cast<std::uint32_t>(invalidFileSize)) {
        traceMessage(&inv, "getFileSize () file size invalid");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // size is written on success only; on every failure above the caller's value stays as it was.
    size = static_cast<int>(fileSize);
    log(LG_CARD_SUCCESS, false);
    return true;
}

// Reads from the current EF in pieces of at most readBinaryPiece bytes, appending to out. A read
// that meets the end of the file counts as a success with fewer bytes than count, so callers must
// go by out.size(). After a failure out may still hold the pieces read before it.
bool Iso7816404E::readFileBinary(int offset, int count, int fileSize, ByteBuffer& out)
{
    CwlThInvocation inv("Iso7816404E::readFileBinary");
    out.clear();
    // The sum is formed in 64 bits, because offset + count can exceed the int range. The smaller
    // of it and fileSize limits the read.
    const std::int64_t end = std::min<std::int64_t>(fileSize, std::int64_t(offset) + count);
    std::int64_t position = offset;
    bool complete = false;
    while (offset >= 0 && count >= 0 && position < end) {
        // P1-P2 name offsets up to 7FFF; a P1 with bit 8 set would select a file by its SFI.
        if (position > maxBinaryOffset) {
            traceMessage(&inv, "readFileBinary () : offset %i beyond %i", int(position), maxBinaryOffset);
            break;
        }
        const int le = static_cast<int>(std::min<std::int64_t>(readBinaryPiece, end - position));
        // The offset is split over P1 and P2: position 0x0123 gives 00 B0 01 23.
        ByteVec apdu = header(0x00, 0xB0, static_cast<BYTE>(position >> 8), static_cast<BYTE>(position & 0xFF));
        apdu.append(static_cast<BYTE>(le));
        // A file may hold a secret (a transport PIN): its pieces pass only through buffers that
        // wipe, straight into `out`.
        SecretByteVec response;
        if (!sendBytesToCard(apdu, response))
            break;
        // End of file: the data so far completes the read (6A 86 and 6B 00 only past offset 0).
        if (response.size() >= 2 &&
            (hasSw(response, 0x62, 0x82) || (position > 0 && (hasSw(response, 0x6A, 0x86) || hasSw(response, 0x6B, 0x00))))) {
            // 62 82 can come with the last bytes of the file, so the data is tested and kept like
            // that of a normal piece. An answer of just the status word adds nothing.
            if (!withinLe(&inv, response, le))
                break;
            out.insert(out.size(), response.data(), response.size() - 2);
            complete = true;
            break;
        }
        if (!checkResponse(&inv, response))
            break;
        const int received = response.size() - 2;
        // An empty answer with 90 00 would leave position where it is and the loop would send the
        // same command for ever, so it ends the read.
        if (received == 0 || !withinLe(&inv, response, le))
            break;
        out.insert(out.size(), response.data(), response.size() - 2);
        position += received;
        // The card returned less than was asked for, which is taken as the end of the file; no
        // further command is needed to find that out.
        if (received < le) {
            complete = true;
            break;
        }
    }
    // Two ways to succeed: the requested number of bytes is there, or the card signalled the end
    // of the file. A count of 0 with a valid offset sends nothing and succeeds.
    if (out.size() == count || complete) {
        traceMessage(&inv, "readFileBinary () : SUCCESS");
        log(LG_CARD_SUCCESS, false);
        return true;
    }
    traceMessage(&inv, "readFileBinary () : FAILED : FileSize %i <> sizeToRead%i <> DataSize %i", int(end), count,
                 out.size());
    log(LG_CARD_FAILED, false);
    return false;
}

bool Iso7816404E::readFileBinary(const CardFileId& fileId, ByteBuffer& out)
{
    CwlThInvocation inv("Iso7816404E::readFileBinary");
    out.clear();
    int size = 0;
    // No log here, because getFileSize has already logged its failure. Its success also leaves the
    // EF selected for the read below.
    if (!getFileSize(fileId, size))
        return false;
    // The size serves as both count and file size, so the whole file is requested; a size of 0
    // succeeds with empty data and no READ BINARY.
    return readFileBinary(0, size, size, out);
}

bool Iso7816404E::writeFileBinary(int offset, int, const ByteBuffer& data)
{
    CwlThInvocation inv("Iso7816404E::writeFileBinary");
    // P1 keeps 7 bits of the offset: a piece beyond 7FFF would land at another offset, so such a
    // write is refused before anything is written.
    const std::int64_t lastPiece =
        data.isEmpty() ? offset : std::int64_t(offset) + (data.size() - 1) / writeBinaryPiece * writeBinaryPiece;
    if (offset < 0 || lastPiece > maxBinaryOffset) {
        traceMessage(&inv, "writeFileBinary () : offset %i beyond %i", int(std::max<std::int64_t>(lastPiece, offset)),
                     maxBinaryOffset);
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The pieces are written in ascending order and the first refused one ends the write, so a
    // failure can leave the beginning of the data on the card. Empty data sends nothing and
    // succeeds.
    for (int done = 0; done < data.size(); done += writeBinaryPiece) {
        const int position = offset + done;
        const int piece = std::min(writeBinaryPiece, data.size() - done);
        // The mask keeps bit 8 of P1 clear, because with that bit set P1 would name a file by its
        // SFI and not an offset.
        const ByteVec apdu =
            header(0x00, 0xD6, static_cast<BYTE>((position >> 8) & 0x7F), static_cast<BYTE>(position & 0xFF));
        if (!sendData(&inv, apdu, ByteBuffer(data.bufferPtr(done), piece))) {
            log(LG_CARD_FAILED, false);
            return false;
        }
    }
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool Iso7816404E::writeFileBinary(const CardFileId& fileId, const ByteBuffer& data)
{
    CwlThInvocation inv("Iso7816404E::writeFileBinary");
    int size = 0;
    // The call is needed for its selection of the EF, which the write below addresses. The size is
    // only passed on, and the overload by offset does not use it.
    if (!getFileSize(fileId, size))
        return false;
    return writeFileBinary(0, size, data);
}

// --- Records ---

bool Iso7816404E::readRecords(const CardFileId& fileId, ObjList<ByteBuffer>& records)
{
    CwlThInvocation inv("Iso7816404E::readRecords");
    records.clear();
    // readRecord addresses the current EF, so the file has to be selected before the loop.
    if (!selectFile(fileId)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    ByteBuffer record;
    // Each success adds one entry, so the count is also the index of the next record. The first
    // record that cannot be read ends the list, and that is the normal end: readRecord logs
    // LG_CARD_FAILED for it even when the list as a whole succeeds.
    while (records.count() < maxRecordCount && readRecord(records.count(), record))
        records.add(new ByteBuffer(record));
    if (records.count() == maxRecordCount)
        traceMessage(&inv, "record limit (%i) reached", maxRecordCount);
    // Not a single readable record counts as a failure, so an empty record file is reported like
    // an unreadable one.
    if (records.count() == 0) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool Iso7816404E::readRecord(int index, ByteBuffer& record)
{
    CwlThInvocation inv("Iso7816404E::readRecord");
    record.clear();
    if (index < 0 || index >= maxRecordCount) {
        traceMessage(&inv, "record index %i invalid", index);
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Indexes start at 0 and record numbers at 1, so index 0 sends 00 B2 01 04; record number 00
    // would mean the current record. P2 04 says that P1 is a record number in the current EF.
    ByteVec apdu = header(0x00, 0xB2, static_cast<BYTE>(index + 1), 0x04);
    if (!isProtocolT0())
        apdu.append(0x00);
    ByteBuffer response;
    // The order is fixed: getResponse first swaps the 61 xx of T=0 for the data, then
    // checkResponse tests the final status, and the length test at the end needs the 2 bytes that
    // checkResponse has ensured.
    if (!sendBytesToCard(apdu, response) || !getResponse(response) || !checkResponse(&inv, response) ||
        (!isProtocolT0() && !withinLe(&inv, response, shortLeMax))) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    record = dataOf(response);
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool Iso7816404E::updateRecord(int index, const ByteBuffer& record)
{
    CwlThInvocation inv("Iso7816404E::updateRecord");
    bool ok = false;
    // The same index range as in readRecord; outside it no command is sent, since P1 would name
    // another record.
    if (index < 0 || index >= maxRecordCount)
        traceMessage(&inv, "record index %i invalid", index);
    else
        ok = sendData(&inv, header(0x00, 0xDC, static_cast<BYTE>(index + 1), 0x04), record);
    log(ok ? LG_CARD_SUCCESS : LG_CARD_FAILED, false);
    return ok;
}

bool Iso7816404E::appendRecord(const ByteBuffer& record)
{
    CwlThInvocation inv("Iso7816404E::appendRecord");
    // P1 and P2 are 00 00: the record goes into the current EF and has no index to give.
    const bool ok = sendData(&inv, header(0x00, 0xE2, 0x00, 0x00), record);
    log(ok ? LG_CARD_SUCCESS : LG_CARD_FAILED, false);
    return ok;
}

// Completes a four-byte header with Lc and data and expects no data back, so no Le is added. apdu
// is taken by value, which leaves the caller's header unchanged. The callers log the outcome.
bool Iso7816404E::sendData(CwlInvocation* scope, ByteVec apdu, const ByteBuffer& data)
{
    if (!appendData(apdu, data)) {
        traceMessage(scope, "data of %i bytes invalid", data.size());
        return false;
    }
    ByteBuffer response;
    return sendBytesToCard(apdu, response) && checkResponse(scope, response);
}

// --- Responses ---

bool Iso7816404E::isProtocolT0()
{
    // Any protocol other than T=0, an undefined one included, is treated like T=1: commands carry
    // Le and getResponse does nothing.
    return protocol == PROTOCOLL_T0;
}

bool Iso7816404E::checkResponse(CwlInvocation* scope, const ByteBuffer& response)
{
    if (response.size() < 2) {
        traceMessage(scope, " response.size () = %d", response.size());
        return false;
    }
    // 69 82 gets a log flag of its own here, so a missing PIN verification can be told from other
    // refusals. It still ends in false below.
    if (hasSw(response, 0x69, 0x82))
        log(LG_CARD_SECURITY_STATUS, false);
    // No other status passes, neither warnings nor 61 xx, so an answer under T=0 that announces
    // data has to go through getResponse first.
    if (hasSw(response, 0x90, 0x00))
        return true;
    UniString text;
    getSwText(response, text);
    traceMessage(scope, "response (%.2X %.2X) != (90 00), %s", sw1Of(response), sw2Of(response), text.c_str());
    return false;
}

bool Iso7816404E::getResponse(ByteBuffer& response)
{
    CwlThInvocation inv("Iso7816404E::getResponse");
    // Outside T=0 the answer already holds its data. True is returned here whatever the status
    // word says, so callers still need checkResponse.
    if (!isProtocolT0()) {
        log(LG_CARD_SUCCESS, false);
        return true;
    }
    if (response.size() < 2) {
        traceMessage(&inv, "gresponse.size () = %d", response.size());
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (hasSw(response, 0x90, 0x00)) {
        log(LG_CARD_SUCCESS, false);
        return true;
    }
    // 61 xx announces xx waiting bytes, and GET RESPONSE asks for just that many: 61 1A sends 00
    // C0 00 00 1A. 61 00 stands for 256, which is why le 0 is compared with shortLeMax.
    if (response.size() == 2 && response[0] == 0x61) {
        const BYTE le = response[1];
        ByteVec apdu = header(0x00, 0xC0, 0x00, 0x00);
        apdu.append(le);
        SecretByteVec answer;  // the rest of an answer that may hold a secret
        // There is one GET RESPONSE and no loop: an answer that again ends in 61 xx fails in
        // checkResponse. response is replaced on success only and otherwise keeps the 61 xx.
        if (sendBytesToCard(apdu, answer) && checkResponse(&inv, answer) &&
            withinLe(&inv, answer, le == 0 ? shortLeMax : le)) {
            response = answer;
            log(LG_CARD_SUCCESS, false);
            return true;
        }
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Under T=0 any other status, such as 6A 82, ends here with false.
    traceResponse(&inv, response);
    UniString text;
    getSwText(response, text);
    traceMessage(&inv, "response (%.2X %.2X), %s", sw1Of(response), sw2Of(response), text.c_str());
    log(LG_CARD_FAILED, false);
    return false;
}

bool Iso7816404E::getSwText(const ByteBuffer& response, UniString& text)
{
    if (response.size() < 2) {
        text = "response.size () < 2";
        return false;
    }
    const BYTE sw1 = sw1Of(response);
    const BYTE sw2 = sw2Of(response);
    for (const SwTextRow& row : swTexts) {
        if (row.sw1 == sw1 && (sw2 & row.mask) == row.sw2) {
            text = row.text;
            return true;
        }
    }
    // No row fits: text stays as the caller passed it. 90 00 also ends up here, since the table
    // holds no row for it.
    return false;
}

// --- PINs ---

bool Iso7816404E::sendPinCommand(CwlInvocation* scope, const ByteBuffer& apdu)
{
    // Shared by VERIFY and CHANGE REFERENCE DATA. Nothing is logged when the transmission fails or
    // the answer is too short; the other outcomes set flags that tell a wrong PIN from other
    // failures.
    ByteBuffer response;
    if (!sendBytesToCard(apdu, response))
        return false;
    traceResponse(scope, response);
    if (response.size() < 2) {
        traceMessage(scope, "invalid card response size %i", response.size());
        return false;
    }
    const BYTE sw1 = sw1Of(response);
    const BYTE sw2 = sw2Of(response);
    if (sw1 == 0x90 && sw2 == 0x00) {
        log(LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false);
        return true;
    }
    // 63 Cx carries the remaining tries in its low four bits, so 63 C2 means two are left. It is
    // logged as a wrong PIN without LG_CARD_FAILED, as is the blocked PIN 69 83; 63 00 gets both
    // flags.
    if (sw1 == 0x63 && (sw2 & 0xF0) == 0xC0) {
        log(LG_CARD_PIN_WRONG, false);
    } else if (sw1 == 0x63 && sw2 == 0x00) {
        log(LG_CARD_PIN_WRONG, false);
        log(LG_CARD_FAILED, false);
    } else if (sw1 == 0x69 && sw2 == 0x83) {
        log(LG_CARD_PIN_WRONG, false);
    } else {
        log(LG_CARD_FAILED, false);
    }
    return false;
}

bool Iso7816404E::isoVerifyPin(const CardModPin& pin, const SecretUniString& value)
{
    CwlThInvocation inv("Iso7816404E::isoVerifyPin");
    // Tested before anything is sent, so a PIN of impossible length does not use up a try on the
    // card.
    if (!lengthWithin(value, pin)) {
        traceMessage(&inv, "Pin length (= %i) not valid.", value.length());
        return false;
    }
    const BYTE head[] = {0x00, 0x20, 0x00, 0x00, 0x00};
    SecretByteVec apdu(head, 5);
    // The PIN data goes in from index 5, behind CLA INS P1 P2 Lc. Its length depends on the PIN
    // format, so Lc is filled in afterwards: 8 data bytes make 13 in all and Lc 08.
    if (!pin.insertVerifyPin(value, 5, apdu))
        return false;
    // Called once the PIN has been encoded and right before the command goes out; false stops the
    // verification with nothing sent.
    if (!notifyPreVerify()) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    apdu[3] = pin.reference;
    apdu[4] = static_cast<BYTE>(apdu.size() - 5);
    return sendPinCommand(&inv, apdu);
}

bool Iso7816404E::isoChangePin(const CardModPin& pin, const SecretUniString& oldPin, const SecretUniString& newPin,
                               bool testOldPin, bool selectSigDir)
{
    CwlThInvocation inv("Iso7816404E::isoChangePin");
    // isoInitPinDo passes false here because isoInitPinPrepare has already selected the directory.
    if (selectSigDir && !selectSigDirectory())
        return false;
    if (!lengthWithin(newPin, pin)) {
        traceMessage(&inv, "Incorrect New Pin length.");
        return false;
    }
    // With testOldPin false the old value may be empty or outside the limits of pin. The flag also
    // goes to insertChangePin, so both places must agree on it.
    if (testOldPin && !lengthWithin(oldPin, pin)) {
        traceMessage(&inv, "Incorrect Old Pin length.");
        return false;
    }
    const BYTE head[] = {changePinCla, 0x24, 0x00, 0x00, 0x00};
    SecretByteVec apdu(head, 5);
    if (!pin.insertChangePin(oldPin, newPin, testOldPin, 5, apdu))
        return false;
    apdu[3] = pin.reference;
    apdu[4] = static_cast<BYTE>(apdu.size() - 5);
    return sendPinCommand(&inv, apdu);
}

bool Iso7816404E::isoResetRetryCounter(const CardModResetPin& puk, const CardModPin& pin,
                                       const SecretUniString& pukValue, const SecretUniString& newPin)
{
    CwlThInvocation inv("Iso7816404E::isoResetRetryCounter");
    // A PUK reference of FF marks a card without a PUK, so the reset ends before any command.
    if (puk.reference == 0xFF) {
        traceMessage(&inv, "resetPinType == 0xFF => not set");
        log(LG_CARD_FAILED, false);
        return false;
    }
    int remaining = -1;
    // Only a known counter above 0 stops the reset. When getFbz fails, or gives 0 or less, the
    // reset goes ahead.
    if (getFbz(remaining) && remaining > 0) {
        traceMessage(&inv, "pin is not blocked");
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (!selectMaster() || !selectSigDirectory())
        return false;

    // P1 starts as 03, the form without data, and the branches below change it to match what they
    // append. P2 names the PIN to unblock, not the PUK.
    const BYTE head[] = {0x00, 0x2C, 0x03, pin.reference, 0x00};
    SecretByteVec apdu(head, 5);
    // A new PIN takes precedence over resetMode: PUK and new PIN are sent together with P1 00.
    // Each value is tested against its own limits, while the encoding of the pair is that of the
    // PUK.
    if (!newPin.isEmpty()) {
        if (!lengthWithin(pukValue, puk)) {
            traceMessage(&inv, "Incorrect Puk length.");
            return false;
        }
        if (!lengthWithin(newPin, pin)) {
            traceMessage(&inv, "Incorrect Pin length.");
            return false;
        }
        if (!puk.insertChangePin(pukValue, newPin, true, 5, apdu))
            return false;
        apdu[2] = 0x00;
        apdu[4] = static_cast<BYTE>(apdu.size() - 5);
    } else if (puk.resetMode == 1) {
        if (!lengthWithin(pukValue, puk)) {
            traceMessage(&inv, "Incorrect Puk length.");
            return false;
        }
        if (!puk.insertVerifyPin(pukValue, 5, apdu))
            return false;
        apdu[2] = 0x01;
        apdu[4] = static_cast<BYTE>(apdu.size() - 5);
    } else if (puk.resetMode == 0) {
        if (!isoVerifyPin(puk, pukValue))
            return false;
    }

    ByteBuffer response;
    if (!sendBytesToCard(apdu, response)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    traceResponse(&inv, response);
    if (response.size() < 2) {
        traceMessage(&inv, " response.size() = %d", response.size());
        return false;
    }
    const BYTE sw1 = sw1Of(response);
    const BYTE sw2 = sw2Of(response);
    if (sw1 == 0x90 && sw2 == 0x00)
        return true;
    // Unlike in sendPinCommand, 69 83 is logged as blocked here, as it concerns the PUK just
    // presented. Other refusals return false without a log flag.
    if (sw1 == 0x63 && (sw2 == 0x00 || (sw2 & 0xF0) == 0xC0))
        log(LG_CARD_PIN_WRONG, false);
    else if (sw1 == 0x69 && sw2 == 0x83)
        log(LG_CARD_PIN_BLOCKED, false);
    return false;
}

bool Iso7816404E::isoGetSecureVerifyBytes(const CardModPin& pin, SecureVerifyPinInfo& info)
{
    CwlThInvocation inv("Iso7816404E::isoGetSecureVerifyBytes");
    // Template for PIN entry at the reader: a VERIFY command whose data field holds filler where
    // the PIN digits go.
    ByteVec apdu = header(0x00, 0x20, 0x00, pin.reference);
    // The ISO block has 8 bytes: control nibble 2 with a length nibble still 0, then seven FF. The
    // whole template is 00 20 00, the reference, 08, 20 and the seven FF, 13 bytes.
    if (pin.format == isoBlockPINFormat) {
        apdu.append(0x08);
        apdu.append(0x20);
        apdu.ByteBuffer::insert(apdu.size(), 7, 0xFF);
    } else if (pin.format == bcdPINFormat) {
        apdu.append(0x08);
        // BCD has no control byte, so all 8 bytes are filler. A format that reaches neither of
        // these branches and needs no padding leaves just the four header bytes, without Lc.
        apdu.ByteBuffer::insert(apdu.size(), 8, 0xFF);
    } else if (pin.needsPadding) {
        const int n = pin.paddedLength();
        apdu.append(static_cast<BYTE>(n));
        apdu.ByteBuffer::insert(apdu.size(), n, pin.paddingByte);
    }
    // Positions count from 1 at CLA: four header bytes and Lc come first, so the data starts at
    // byte 6.
    info.assign(6, pin.format, apdu);
    return true;
}

bool Iso7816404E::isoGetSecureChangeBytes(const CardModPin& pin, SecureChangePinInfo& info)
{
    CwlThInvocation inv("Iso7816404E::isoGetSecureChangeBytes");
    ByteVec apdu = header(changePinCla, 0x24, 0x00, pin.reference);
    // Position of the new PIN, counted from 1 like the 6 for the old one. It stays 0 for an ASCII
    // PIN without padding, where the old PIN's length is not known in advance.
    int newPinPosition = 0;
    if (pin.format == isoBlockPINFormat) {
        apdu.append(0x10);
        for (int block = 0; block < 2; ++block) {
            apdu.append(0x20);
            apdu.ByteBuffer::insert(apdu.size(), 7, 0xFF);
        }
        // The second block starts 8 bytes after the first: 6 + 8 = 14.
        newPinPosition = 14;
    } else if (pin.format == bcdPINFormat) {
        apdu.append(0x08);
        apdu.ByteBuffer::insert(apdu.size(), 8, 0xFF);
        // Old and new PIN share the 8 bytes, four each, so the new one starts at 6 + 4 = 10.
        newPinPosition = 10;
    } else if (pin.format == asciiPINFormat) {
        if (pin.needsPadding) {
            const int n = pin.paddedLength();
            apdu.append(static_cast<BYTE>(2 * n));
            apdu.ByteBuffer::insert(apdu.size(), 2 * n, pin.paddingByte);
            // Two fields of n bytes each: with n = 8, Lc is 16 and the new PIN starts at byte 14.
            newPinPosition = n + 6;
        }
    } else {
        traceMessage(&inv, "ascii1PINFormat not supported");
        // info is not touched for an unsupported format, so callers must look at the result before
        // using it.
        return false;
    }
    info.assign(6, newPinPosition, pin.format, apdu);
    return true;
}

// --- Class parameters ---

BYTE Iso7816404E::fileSizeTag()
{
    // The tag under which getFileSize searches the FCI for the size.
    return fileSizeTagValue;
}

// Used by both file selections, so that an EF is found the same way with and without its FCI.
BYTE Iso7816404E::selectFileP1()
{
    return selectFileP1Value;
}

BYTE Iso7816404E::selectFileWithInfoP2()
{
    return selectFileWithInfoP2Value;
}

// Not used for the MF, which the directory selections address with P1 00.
BYTE Iso7816404E::selectDirectoryP1()
{
    return selectDirectoryP1Value;
}

// Shared by the selections by file id and by DF name, which ask for the FCI in the same form.
BYTE Iso7816404E::selectDirectoryWithInfoP2()
{
    return selectDirectoryWithInfoP2Value;
}

// --- PIN initialisation ---

bool Iso7816404E::isoInitPin(const SignMod& mod, const CardModPin& pin, const SecretUniString& transportPin,
                             const SecretUniString& newPin)
{
    CwlThInvocation inv("Iso7816404E::isoInitPin");
    bool done = false;
    int state = CPIT_UNKNOWN;
    // Steps in fixed order: find the PIN's state, prepare, change the PIN, finish. The state found
    // here decides the form of the change command, and false ends the initialisation without a
    // change.
    if (isoInitPinMustPinInitialize(mod, pin, state)) {
        // Even when the step above says yes, these two states offer no way to set the PIN: one is
        // undetermined, the other already initialised.
        if (state == CPIT_UNKNOWN || state == CPIT_INITIALIZED) {
            traceMessage(&inv, "invalid pin state: %s", cardPinInitTypeName(state));
        } else if (isoInitPinPrepare(mod, pin) && isoInitPinDo(mod, pin, state, transportPin, newPin)) {
            // By now the card has accepted the new PIN, so a failure of the closing step is just
            // traced and the result stays true.
            if (!isoInitPinFinaly(mod, pin))
                traceMessage(&inv, "warning: isoInitPinFinaly: failed");
            done = true;
        }
    }
    traceMessage(&inv, "initPin: %s", done ? "success" : "failed");
    return done;
}

bool Iso7816404E::isoInitPinMustPinInitialize(const SignMod&, const CardModPin&, int& state)
{
    // state is set before returning, so the caller has a defined value. The false makes isoInitPin
    // stop here, before it prepares or changes anything.
    state = CPIT_UNKNOWN;
    CwlThInvocation inv("Iso7816404E::isoInitPinMustPinInitialize");
    reportError(&inv, CERR_I_UNSUPORTED);
    return false;
}

bool Iso7816404E::isoInitPinPrepare(const SignMod&, const CardModPin&)
{
    // Puts the card into the directory where the PIN lives; isoInitPinDo depends on it and does
    // not select again.
    return selectSigDirectory();
}

bool Iso7816404E::isoInitPinDo(const SignMod&, const CardModPin& pin, int state, const SecretUniString& transportPin,
                               const SecretUniString& newPin)
{
    CwlThInvocation inv("Iso7816404E::isoInitPinDo");
    // The states differ in the old value and its test: none at all, the transport PIN within the
    // limits of pin, or the transport PIN at whatever length it has. The last form skips the test
    // because a transport PIN can be shorter or longer than the limits allow for the real one.
    switch (state) {
    case CPIT_CMD_C_EMPTY_F:
        return isoChangePin(pin, SecretUniString(), newPin, false, false);
    case CPIT_CMD_C_OLD_NEW:
        return isoChangePin(pin, transportPin, newPin, true, false);
    case CPIT_CMD_C_OLD_NEW_ANY_LENGTH:
        return isoChangePin(pin, transportPin, newPin, false, false);
    default:
        traceMessage(&inv, "invalid pin state: %s", cardPinInitTypeName(state));
        return false;
    }
}

bool Iso7816404E::isoInitPinFinaly(const SignMod&, const CardModPin&)
{
    return true;
}

// --- Protocol ---

bool Iso7816404E::sendBytesToSlot(const ByteBuffer& command, ByteBuffer& response)
{
    HWSlotHandler* handler = getHWSlotHandler();
    bool left = false;
    // Without a handler nothing is sent, the result is false and left stays false.
    const bool sent = handler != nullptr && handler->sendBytesToCard(getHwSlotId(), command, response, left);
    // The response itself, never a copy: an answer may hold a secret read from the card.
    if (sent)
        notePinAnswer(command, response);
    else
        notePinAnswer(command, ByteBuffer(), left);
    return sent;
}

// The protocol reported for the slot, used by getProtocollType as a hint for its first probe. 0
// means that there is no handler or that it gave no answer.
int Iso7816404E::slotProtocolKind()
{
    int kind = 0;
    HWSlotHandler* handler = getHWSlotHandler();
    if (handler == nullptr || !handler->getSlotType(getHwSlotId(), kind))
        return 0;
    return kind;
}

bool Iso7816404E::sendProbe(CwlInvocation* scope, int probeProtocol, bool& ended, int& out)
{
    // Set before sending, because getResponse and isProtocolT0 go by this member during the probe.
    protocol = probeProtocol;
    // P2 00 asks for the FCI of the MF, so that the card has data to return and its way of
    // returning it shows the protocol. T=0 sends 00 A4 00 00 02 3F 00, and T=1 adds Le 00.
    ByteVec apdu = selectCommand(0x00, 0x00, {0x3F, 0x00});
    if (probeProtocol == PROTOCOLL_T1)
        apdu.append(0x00);
    ByteBuffer response;
    // Without a usable answer the exchange itself has failed, so ended tells the caller not to try
    // the other protocol.
    if (!sendBytesToCard(apdu, response) || response.size() < 2) {
        ended = true;
        return false;
    }
    // A card under T=0 cannot return the FCI at once and announces it with 61 xx. That alone
    // proves the protocol, so the result of fetching the data is not evaluated.
    if (probeProtocol == PROTOCOLL_T0 && response[0] == 0x61) {
        getResponse(response);
        traceMessage(scope, "->PROTOCOLL_T0");
    } else if (probeProtocol == PROTOCOLL_T1 && hasSw(response, 0x90, 0x00)) {
        traceMessage(scope, "->PROTOCOLL_T1");
    } else {
        return false;
    }
    protocol = probeProtocol;
    out = probeProtocol;
    return true;
}

bool Iso7816404E::getProtocollType(int& out)
{
    CwlThInvocation inv("Iso7816404E::getProtocollType");
    out = PROTOCOLL_UNDEFINED;
    if (getHWSlotHandler() == nullptr)
        return false;
    // A protocol found earlier is tried first, then the one the slot reports, and T=0 when neither
    // is known.
    int first = protocol;
    if (first != PROTOCOLL_T0 && first != PROTOCOLL_T1)
        first = slotProtocolKind() == PROTOCOLL_T1 ? PROTOCOLL_T1 : PROTOCOLL_T0;
    traceMessage(&inv, first == PROTOCOLL_T1 ? "test PROTOCOLL_T1 first" : "test PROTOCOLL_T0 first");
    const int second = first == PROTOCOLL_T1 ? PROTOCOLL_T0 : PROTOCOLL_T1;
    bool ended = false;
    // The second probe runs only if the first got an answer that did not fit its protocol.
    // sendProbe sets out and protocol when it succeeds.
    if (sendProbe(&inv, first, ended, out) || (!ended && sendProbe(&inv, second, ended, out)))
        return true;
    traceMessage(&inv, "->SCARD_PROTOCOL_UNDEFINED");
    // The probes have left their own value in protocol, so it is reset to keep later commands from
    // building on a guess that failed.
    protocol = PROTOCOLL_UNDEFINED;
    return false;
}
