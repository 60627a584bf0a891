/*
 * Answers the basic smart card commands on a simulated card. process refuses class bytes it does
 * not support and passes the command by its instruction byte to one function, which checks
 * parameters, finds its file, PIN or key, tests access and returns data with a status word. The
 * commands work together through the CardSession: SELECT sets the current DF and EF that later
 * reads and updates use, VERIFY unlocks files and keys, and MANAGE SECURITY ENVIRONMENT chooses
 * the key that signing, deciphering and authentication need. Changes to files and PINs go straight
 * into the session's image.
 */
#include "sim/card/IsoCore.h"

#include "sim/card/CardSession.h"
#include "sim/card/Personality.h"

#include <algorithm>
#include <functional>

namespace sim::iso {

namespace {

// DFs of the tree in depth-first order with their paths.
void forEachDf(const FileNode& node, Path& path, const std::function<bool(const FileNode&, const Path&)>& visit,
               bool& stop)
{
    // `stop` is shared by all levels of the recursion, so a hit deep in the tree ends the walk in
    // each directory above it. EFs are passed over here.
    if (stop || !node.isDf())
        return;
    if (visit(node, path)) {
        stop = true;
        return;
    }
    for (const FileNode& child : node.children) {
        path.push_back(child.fid);
        forEachDf(child, path, visit, stop);
        // Removed before `stop` is tested, so the caller's path is restored even when the walk
        // ends early. A visitor that wants to keep the path has to copy it.
        path.pop_back();
        if (stop)
            return;
    }
}

// File ids come high byte first: the bytes 50 15 give 0x5015. Data of another length is refused
// and `fid` left alone.
bool fileIdOf(const Bytes& data, std::uint16_t& fid)
{
    if (data.size() != 2)
        return false;
    fid = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    return true;
}

// A file id as SELECT with P1 00 finds it: the MF, a child of the current DF, the parent
// DF, or a child of the parent.
bool findById(CardSession& s, std::uint16_t fid, Path& out)
{
    if (fid == 0x3F00) {
        out = Path{0x3F00};
        return true;
    }
    const Path& cur = s.currentDf();
    // Children of the current DF come before the parent's, so when both hold the same id, the
    // nearer file is found.
    if (const FileNode* dir = s.image().find(cur); dir && dir->child(fid)) {
        out = cur;
        out.push_back(fid);
        return true;
    }
    // The MF has no parent, and its path of one element ends the search here. The current DF
    // itself is found as a child of its parent.
    if (cur.size() >= 2) {
        const Path parent(cur.begin(), cur.end() - 1);
        if (parent.back() == fid) {
            out = parent;
            return true;
        }
        if (const FileNode* dir = s.image().find(parent); dir && dir->child(fid)) {
            out = parent;
            out.push_back(fid);
            return true;
        }
    }
    return false;
}

// Walks two bytes at a time from `start`, a copy, so the session's current DF is not moved. From
// 3F00 the data DF 01 50 15 leads to 3F00/DF01/5015. An EF can be just the last step, because the
// next step needs a directory. `out` is set on success alone.
bool followPath(CardSession& s, Path start, const Bytes& data, Path& out)
{
    if (data.empty() || data.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        const std::uint16_t fid = static_cast<std::uint16_t>(data[i] << 8 | data[i + 1]);
        // A leading 3F00 is skipped when the walk starts at the MF, so 3F00 DF01 and DF01 reach
        // the same directory. From a deeper start it is looked up like another id.
        if (i == 0 && fid == 0x3F00 && start.size() == 1)
            continue;
        const FileNode* dir = s.image().find(start);
        if (!dir || !dir->isDf() || !dir->child(fid))
            return false;
        start.push_back(fid);
    }
    out = start;
    return true;
}

// The EF a command names by a short file identifier (sets it current), or the current EF.
FileNode* efFor(CardSession& s, std::uint8_t sfi, std::uint16_t& error)
{
    // An SFI of 0 means the current EF. Otherwise the search covers the direct children of the
    // current DF, and a hit becomes the current EF before the caller has checked its kind or
    // access. `error` is set when null is returned and untouched otherwise.
    if (sfi != 0) {
        FileNode* dir = s.currentDfNode();
        if (dir)
            for (FileNode& child : dir->children)
                if (!child.isDf() && child.sfi == sfi) {
                    Path p = s.currentDf();
                    p.push_back(child.fid);
                    s.selectEf(p);
                    return &child;
                }
        error = sw::fileNotFound;
        return nullptr;
    }
    FileNode* ef = s.currentEfNode();
    if (!ef)
        error = sw::noCurrentEf;
    return ef;
}

// Le coded as zero asks for as much as there is: 256 in a short command, 65536 in an extended one.
// A count of 256 in an extended command is an exact request.
bool isWildcard(const Apdu& c) { return (c.ne == 256 && !c.extended) || c.ne == 65536; }

// Splits old and new value of a PIN command: by the stored value's length for a plain PIN,
// into two blocks for a block-format PIN.
bool splitTwo(const PinObject& first, const Bytes& data, Bytes& a, Bytes& b)
{
    // For a stored PIN of 4 digits, 9 bytes of data are cut into 4 old and 5 new. With a block
    // length of 8 the data must be exactly 16 bytes. The second part is never empty, because data
    // no longer than the cut is refused.
    const std::size_t cut = first.blockLength ? first.blockLength : first.value.size();
    if (data.size() <= cut || (first.blockLength && data.size() != 2 * cut))
        return false;
    a.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
    b.assign(data.begin() + static_cast<std::ptrdiff_t>(cut), data.end());
    return true;
}

// Stores the new value and gives the PIN its full tries again. The PIN changes only after both
// checks have passed, so a refused value leaves the old one in force.
std::uint16_t setNewValue(CardSession& s, PinObject& pin, const Bytes& presented)
{
    Bytes value;
    if (!s.pinValue(pin, presented, value))
        return sw::wrongLength;
    // Measured on the value pinValue gave, not on the presented bytes, which for a block-format
    // PIN include the padding.
    if (value.size() < pin.minLength || value.size() > pin.maxLength) {
        wipe(value);
        return sw::wrongData;
    }
    pin.value = SecretBytes(std::move(value));
    pin.tries = pin.maxTries;
    return sw::ok;
}

// Checks `checked` against the first part of the data (counting the try) and, when right,
// gives `target` the second part as its new value.
std::uint16_t checkThenSet(CardSession& s, PinObject& checked, PinObject& target, const Bytes& data)
{
    // `checked` and `target` are the same PIN for CHANGE REFERENCE DATA, but PUK and PIN for RESET
    // RETRY COUNTER.
    if (checked.tries <= 0)
        return sw::blocked;
    Bytes first, second;
    // Splitting comes before checkPin, so data of the wrong length costs no try.
    if (!splitTwo(checked, data, first, second))
        return sw::wrongLength;
    std::uint16_t status = s.checkPin(checked, first);
    // A right first part with an unacceptable second part returns the error of setNewValue, and
    // the target keeps its old value.
    if (status == sw::ok)
        status = setNewValue(s, target, second);
    wipe(first);
    wipe(second);
    return status;
}

// PKCS#1 type 1 with the key MSE SET chose for the template.
Response signWith(CardSession& s, CardSession::Template t, const Bytes& data)
{
    KeyObject* key = s.selectedKey(t);
    if (!key)
        return Response(sw::conditionsNotSatisfied);
    // The PIN is checked when the key is used, not when it is chosen, so MSE SET may come before
    // VERIFY.
    if (!keyUsable(s, *key))
        return Response(sw::securityNotSatisfied);
    Bytes signature;
    if (data.empty() || !key->key.signPkcs1(data, signature))
        return Response(sw::wrongData);
    return Response(std::move(signature), sw::ok);
}

}  // namespace

// A key without a PIN reference is free to use. One whose PIN cannot be found is not usable.
bool keyUsable(CardSession& s, const KeyObject& key)
{
    if (!key.pinReference)
        return true;
    // Looked up from the key's own DF, because the current DF may have changed since the key was
    // chosen and a PIN with the same reference may exist there.
    const PinObject* pin = s.findPin(*key.pinReference, key.df);
    return pin && s.isVerified(*pin);
}

// Builds one TLV with a tag of one or two bytes and the shortest length form: 100 bytes give 64,
// 200 give 81 C8, 300 give 82 01 2C. The length field has two bytes at most, so the value must not
// exceed 65535 bytes.
Bytes tlv(std::uint16_t tag, const Bytes& value)
{
    Bytes out;
    if (tag > 0xFF)
        out.push_back(static_cast<std::uint8_t>(tag >> 8));
    out.push_back(static_cast<std::uint8_t>(tag));
    const std::size_t n = value.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Finds the first object with this tag but still walks to the end, so a broken object after the
// hit makes the whole data invalid. `value` may therefore be filled although the result is false.
bool simpleTlvValue(const Bytes& data, std::uint8_t tag, Bytes& value)
{
    bool found = false;
    for (std::size_t i = 0; i < data.size();) {
        if (i + 2 > data.size())
            return false;
        const std::size_t len = data[i + 1];
        // One length byte below 0x80 is the sole form taken, and the value must lie within the
        // data. For 83 01 05 the walk moves from 0 to 3 and ends.
        if (len >= 0x80 || i + 2 + len > data.size())
            return false;
        if (!found && data[i] == tag) {
            value.assign(data.begin() + static_cast<std::ptrdiff_t>(i + 2),
                         data.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
            found = true;
        }
        i += 2 + len;
    }
    return found;
}

// For a record file this is the sum of the record lengths without overhead: 3 records of 16 bytes
// give 48.
std::size_t fileSize(const FileNode& file)
{
    if (file.kind == FileKind::Transparent)
        return file.content.size();
    std::size_t n = 0;
    for (const Bytes& r : file.records)
        n += r.size();
    return n;
}

// Collects the objects for a DF or an EF, adds the file's own extra objects behind them and wraps
// everything in tag 62. The tag of the size object is a parameter because cards differ in it.
Bytes standardFci(const FileNode& file, std::uint8_t fileSizeTag)
{
    Bytes body;
    const Bytes fid{static_cast<std::uint8_t>(file.fid >> 8), static_cast<std::uint8_t>(file.fid)};
    if (file.isDf()) {
        body = concat({tlv(0x82, {0x38}), tlv(0x83, fid)});
        if (!file.dfName.empty())
            body = concat({body, tlv(0x84, file.dfName)});
    } else {
        const std::size_t size = fileSize(file);
        // Two bytes up to 65535, three above: 300 gives 01 2C and 70000 gives 01 11 70.
        const Bytes sizeBytes = size > 0xFFFF ? Bytes{static_cast<std::uint8_t>(size >> 16),
                                                      static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)}
                                              : Bytes{static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
        Bytes descriptor;
        switch (file.kind) {
        case FileKind::LinearFixed:
            // Record size and record count each go into one byte, and the count is the current
            // one, so it grows with APPEND RECORD.
            descriptor = {0x02, 0x21, 0x00, static_cast<std::uint8_t>(file.recordSize),
                          static_cast<std::uint8_t>(file.records.size())};
            break;
        case FileKind::LinearVariable:
            descriptor = {0x04};
            break;
        default:
            descriptor = {0x01};
            break;
        }
        body = concat({tlv(fileSizeTag, sizeBytes), tlv(0x82, descriptor), tlv(0x83, fid)});
        // The SFI sits in the upper five bits of the byte, so SFI 5 is given as 28. A file without
        // one gets no object.
        if (file.sfi)
            body = concat({body, tlv(0x88, {static_cast<std::uint8_t>(file.sfi << 3)})});
    }
    body = concat({body, file.fciExtra});
    return tlv(0x62, body);
}

// Works in two stages: P1 decides how a path is found, then the path is looked up and made
// current. A failed search returns before the session is touched, so the previous selection stays.
Response select(CardSession& s, const Apdu& c)
{
    bool withFci = false;
    // Together with the test of the low two bits below, the values 00, 04 and 0C are accepted. The
    // first two return the FCI, 0C just the status.
    switch (c.p2 & 0xFC) {
    case 0x00:
    case 0x04:
        withFci = true;
        break;
    case 0x0C:
        break;
    default:
        return Response(sw::wrongP1P2);
    }
    if ((c.p2 & 0x03) != 0)
        return Response(sw::wrongP1P2);

    Path path;
    bool found = false;
    std::uint16_t fid = 0;
    switch (c.p1) {
    case 0x00:
        // SELECT by id without data goes to the MF.
        if (c.data.empty()) {
            path = Path{0x3F00};
            found = true;
        } else if (!fileIdOf(c.data, fid)) {
            return Response(sw::wrongLength);
        } else {
            found = findById(s, fid, path);
        }
        break;
    case 0x01:
    case 0x02: {
        if (!fileIdOf(c.data, fid))
            return Response(sw::wrongLength);
        const FileNode* dir = s.currentDfNode();
        const FileNode* child = dir ? dir->child(fid) : nullptr;
        // P1 01 takes a DF and P1 02 an EF, both among the direct children of the current DF. An
        // id that exists with the other kind counts as not found.
        if (child && child->isDf() == (c.p1 == 0x01)) {
            path = s.currentDf();
            path.push_back(fid);
            found = true;
        }
        break;
    }
    case 0x03:
        if (!c.data.empty())
            return Response(sw::wrongLength);
        // At the MF there is no parent, and the answer is that the file was not found.
        if (s.currentDf().size() >= 2) {
            path.assign(s.currentDf().begin(), s.currentDf().end() - 1);
            found = true;
        }
        break;
    case 0x04: {
        if (c.data.empty())
            return Response(sw::wrongLength);
        Path walk{0x3F00};
        bool stop = false;
        forEachDf(s.image().mf, walk,
                  [&](const FileNode& df, const Path& p) {
                      // The full name must match; a leading part of it does not select. With equal
                      // names the first DF in depth-first order wins.
                      if (!df.dfName.empty() && df.dfName == c.data) {
                          path = p;
                          return true;
                      }
                      return false;
                  },
                  stop);
        found = stop;
        break;
    }
    case 0x08:
        found = followPath(s, Path{0x3F00}, c.data, path);
        // Separates malformed data, empty or of odd length, from a well-formed path that leads
        // nowhere, which gets the file-not-found status below.
        if (!found && (c.data.empty() || c.data.size() % 2))
            return Response(sw::wrongLength);
        break;
    case 0x09:
        found = followPath(s, s.currentDf(), c.data, path);
        if (!found && (c.data.empty() || c.data.size() % 2))
            return Response(sw::wrongLength);
        break;
    default:
        return Response(sw::wrongP1P2);
    }
    if (!found)
        return Response(sw::fileNotFound);
    const FileNode* node = s.image().find(path);
    if (!node)
        return Response(sw::fileNotFound);
    // The selection comes first, so the personality builds the FCI with the new file already
    // current in the session.
    if (node->isDf())
        s.selectDf(path);
    else
        s.selectEf(path);
    if (!withFci)
        return Response(sw::ok);
    return Response(s.personality().fci(s, *node), sw::ok);
}

Response readBinary(CardSession& s, const Apdu& c)
{
    std::uint16_t error = 0;
    // With the top bit of P1 set, its low five bits are the SFI and P2 is the offset: 85 0A reads
    // SFI 5 from byte 10. Otherwise P1 and P2 form one 15-bit offset: 01 2C is 300.
    const bool bySfi = (c.p1 & 0x80) != 0;
    FileNode* ef = efFor(s, bySfi ? (c.p1 & 0x1F) : 0, error);
    if (!ef)
        return Response(error);
    if (bySfi && (c.p1 & 0x60))
        return Response(sw::wrongP1P2);
    if (ef->kind != FileKind::Transparent)
        return Response(sw::incompatibleFile);
    if (!s.allowed(ef->read, s.currentDf()))
        return Response(sw::securityNotSatisfied);
    if (!c.hasLe || !c.data.empty())
        return Response(sw::wrongLength);
    const std::size_t offset = bySfi ? c.p2 : (c.p1p2() & 0x7FFF);
    const std::size_t size = ef->content.size();
    // An offset equal to the size is outside too, so reading an empty file gives this status.
    if (offset >= size)
        return Response(sw::offsetOutside);
    const std::size_t available = size - offset;
    const std::size_t n = std::min(available, c.ne);
    Bytes data(ef->content.begin() + static_cast<std::ptrdiff_t>(offset),
               ef->content.begin() + static_cast<std::ptrdiff_t>(offset + n));
    // Fewer bytes than an exact Le asked for: the end of the file came first.
    const bool shortRead = n < c.ne && !isWildcard(c);
    return Response(std::move(data), shortRead ? sw::endOfFile : sw::ok);
}

Response updateBinary(CardSession& s, const Apdu& c)
{
    std::uint16_t error = 0;
    const bool bySfi = (c.p1 & 0x80) != 0;
    FileNode* ef = efFor(s, bySfi ? (c.p1 & 0x1F) : 0, error);
    if (!ef)
        return Response(error);
    if (ef->kind != FileKind::Transparent)
        return Response(sw::incompatibleFile);
    if (!s.allowed(ef->update, s.currentDf()))
        return Response(sw::securityNotSatisfied);
    if (c.data.empty())
        return Response(sw::wrongLength);
    const std::size_t offset = bySfi ? c.p2 : (c.p1p2() & 0x7FFF);
    // The offset may equal the size here; the next check then refuses the write, because the data
    // is not empty.
    if (offset > ef->content.size())
        return Response(sw::offsetOutside);
    // A write cannot make the file longer, and one that does not fit changes nothing: 4 bytes at
    // offset 30 of a 32-byte file are refused as a whole.
    if (offset + c.data.size() > ef->content.size())
        return Response(sw::notEnoughMemory);
    std::copy(c.data.begin(), c.data.end(), ef->content.begin() + static_cast<std::ptrdiff_t>(offset));
    return Response(sw::ok);
}

// The record EF a record command names (by SFI in P2 or the current EF) with the access it
// needs; null with the status word to answer.
static FileNode* recordFile(CardSession& s, const Apdu& c, bool update, std::uint16_t& error)
{
    // P2 holds the SFI in its upper five bits: 2C means SFI 5 with mode 4 in the low three bits.
    // Each caller has tested the mode before it comes here.
    FileNode* ef = efFor(s, c.p2 >> 3, error);
    if (!ef)
        return nullptr;
    if (!ef->isRecordFile()) {
        error = sw::incompatibleFile;
        return nullptr;
    }
    if (!s.allowed(update ? ef->update : ef->read, s.currentDf())) {
        error = sw::securityNotSatisfied;
        return nullptr;
    }
    return ef;
}

Response readRecord(CardSession& s, const Apdu& c)
{
    // Mode 4 means that P1 is a record number; other ways to address a record are refused.
    if ((c.p2 & 0x07) != 0x04)
        return Response(sw::wrongP1P2);
    std::uint16_t error = 0;
    FileNode* ef = recordFile(s, c, false, error);
    if (!ef)
        return Response(error);
    if (!c.data.empty())
        return Response(sw::wrongLength);
    // Record numbers start at 1, so P1 0 has to be excluded before 1 is subtracted for the index.
    if (c.p1 == 0 || c.p1 > ef->records.size())
        return Response(sw::recordNotFound);
    return Response(ef->records[c.p1 - 1u], sw::ok);
}

Response updateRecord(CardSession& s, const Apdu& c)
{
    if ((c.p2 & 0x07) != 0x04)
        return Response(sw::wrongP1P2);
    std::uint16_t error = 0;
    FileNode* ef = recordFile(s, c, true, error);
    if (!ef)
        return Response(error);
    // A fixed file takes records of exactly its record size. In a variable file the new record may
    // be longer or shorter than the old one.
    if (c.data.empty() || (ef->kind == FileKind::LinearFixed && c.data.size() != ef->recordSize))
        return Response(sw::wrongLength);
    if (c.p1 == 0 || c.p1 > ef->records.size())
        return Response(sw::recordNotFound);
    ef->records[c.p1 - 1u] = c.data;
    return Response(sw::ok);
}

Response appendRecord(CardSession& s, const Apdu& c)
{
    if (c.p1 != 0 || (c.p2 & 0x07) != 0)
        return Response(sw::wrongP1P2);
    std::uint16_t error = 0;
    // Appending needs the file's update access; there is no separate right for it.
    FileNode* ef = recordFile(s, c, true, error);
    if (!ef)
        return Response(error);
    if (c.data.empty() || (ef->kind == FileKind::LinearFixed && c.data.size() != ef->recordSize))
        return Response(sw::wrongLength);
    // maxRecords 0 means that the file sets no limit of its own; 254 applies in either case.
    if ((ef->maxRecords && ef->records.size() >= ef->maxRecords) || ef->records.size() >= 254)
        return Response(sw::notEnoughMemory);
    ef->records.push_back(c.data);
    return Response(sw::ok);
}

Response verify(CardSession& s, const Apdu& c)
{
    if (c.p1 != 0x00)
        return Response(sw::wrongP1P2);
    PinObject* pin = s.findPin(c.p2);
    if (!pin)
        return Response(sw::referenceNotFound);
    // Without data the command asks for the state. checkPin is not called, so the question costs
    // no try.
    if (c.data.empty())
        return s.personality().pinStatus(s, *pin, s.isVerified(*pin));
    return Response(s.checkPin(*pin, c.data));
}

// P1 00 carries the old value followed by the new one and checks the old. P1 01 carries the new
// value alone and relies on a VERIFY made earlier in the session.
Response changeReferenceData(CardSession& s, const Apdu& c)
{
    PinObject* pin = s.findPin(c.p2);
    if (!pin)
        return Response(sw::referenceNotFound);
    if (c.p1 == 0x00) {
        return Response(checkThenSet(s, *pin, *pin, c.data));
    }
    if (c.p1 == 0x01) {
        if (!s.isVerified(*pin))
            return Response(sw::securityNotSatisfied);
        return Response(setNewValue(s, *pin, c.data));
    }
    return Response(sw::wrongP1P2);
}

// P2 names the PIN to unblock, not the PUK. P1 decides whether the PUK comes with the command (00
// and 01) or must have been verified before (02 and 03), and whether a new PIN value is set (00
// and 02) or just the counter restored (01 and 03).
Response resetRetryCounter(CardSession& s, const Apdu& c)
{
    PinObject* pin = s.findPin(c.p2);
    if (!pin)
        return Response(sw::referenceNotFound);
    // The PUK is searched from the PIN's own DF, so the pair stays together when the PIN was found
    // from another directory.
    PinObject* puk = pin->pukReference ? s.findPin(*pin->pukReference, pin->df) : nullptr;
    if (!puk)
        return Response(sw::referenceNotUsable);
    switch (c.p1) {
    case 0x00: {
        const std::uint16_t set = checkThenSet(s, *puk, *pin, c.data);
        // The holder has to verify the new value before it opens files or keys.
        if (set == sw::ok)
            s.setVerified(*pin, false);
        return Response(set);
    }
    case 0x01: {
        if (c.data.empty())
            return Response(sw::wrongLength);
        // The PUK is the whole data here, and a wrong one counts against the PUK's own tries. The
        // PIN keeps its value.
        const std::uint16_t status = s.checkPin(*puk, c.data);
        if (status != sw::ok)
            return Response(status);
        pin->tries = pin->maxTries;
        return Response(sw::ok);
    }
    case 0x02:
        if (!s.isVerified(*puk))
            return Response(sw::securityNotSatisfied);
        if (c.data.empty())
            return Response(sw::wrongLength);
        return Response(setNewValue(s, *pin, c.data));
    case 0x03:
        if (!c.data.empty())
            return Response(sw::wrongLength);
        if (!s.isVerified(*puk))
            return Response(sw::securityNotSatisfied);
        pin->tries = pin->maxTries;
        return Response(sw::ok);
    default:
        return Response(sw::wrongP1P2);
    }
}

// P1 F3 forgets all three chosen keys. P1 41 and 81 are treated alike and choose a key for the
// template in P2; a command that fails leaves the earlier choice in place.
Response manageSecurityEnvironment(CardSession& s, const Apdu& c)
{
    if (c.p1 == 0xF3) {
        s.setSelectedKey(CardSession::Template::Signature, nullptr);
        s.setSelectedKey(CardSession::Template::Confidentiality, nullptr);
        s.setSelectedKey(CardSession::Template::Authentication, nullptr);
        return Response(sw::ok);
    }
    if (c.p1 != 0x41 && c.p1 != 0x81)
        return Response(sw::wrongP1P2);
    CardSession::Template t;
    switch (c.p2) {
    case 0xB6:
        t = CardSession::Template::Signature;
        break;
    case 0xB8:
        t = CardSession::Template::Confidentiality;
        break;
    case 0xA4:
        t = CardSession::Template::Authentication;
        break;
    default:
        return Response(sw::wrongP1P2);
    }
    // Simple TLVs; the key is named by tag 83 or 84.
    const Bytes* reference = nullptr;
    Bytes value;
    for (std::size_t i = 0; i + 1 < c.data.size();) {
        const std::uint8_t tag = c.data[i];
        const std::size_t len = c.data[i + 1];
        if (len >= 0x80 || i + 2 + len > c.data.size())
            return Response(sw::wrongData);
        if (tag == 0x83 || tag == 0x84) {
            value.assign(c.data.begin() + static_cast<std::ptrdiff_t>(i + 2),
                         c.data.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
            reference = &value;
        }
        i += 2 + len;
    }
    if (!reference)
        return Response(sw::wrongData);
    // Searched from the current DF, so the application has to be selected before its key is
    // chosen.
    KeyObject* key = s.findKey(*reference, s.currentDf());
    if (!key)
        return Response(sw::referenceNotFound);
    // The key must allow the use its template stands for, so a key with signing alone cannot be
    // chosen for B8 or A4. Its PIN is not tested here but when the key is used.
    const bool fits = (t == CardSession::Template::Signature && key->sign) ||
                      (t == CardSession::Template::Confidentiality && key->decipher) ||
                      (t == CardSession::Template::Authentication && key->authenticate);
    if (!fits)
        return Response(sw::referenceNotUsable);
    s.setSelectedKey(t, key);
    return Response(sw::ok);
}

Response performSecurityOperation(CardSession& s, const Apdu& c)
{
    if (c.p1p2() == 0x9E9A)
        return signWith(s, CardSession::Template::Signature, c.data);
    if (c.p1p2() == 0x8086) {
        KeyObject* key = s.selectedKey(CardSession::Template::Confidentiality);
        if (!key)
            return Response(sw::conditionsNotSatisfied);
        if (!keyUsable(s, *key))
            return Response(sw::securityNotSatisfied);
        // The first byte must be 00 and is cut off before decryption; at least one byte of
        // cryptogram has to follow.
        if (c.data.size() < 2 || c.data[0] != 0x00)
            return Response(sw::wrongData);
        Bytes plain;
        // A failed decryption gives the same status word as a malformed field.
        if (!key->key.decryptPkcs1(Bytes(c.data.begin() + 1, c.data.end()), plain))
            return Response(sw::wrongData);
        return Response(std::move(plain), sw::ok);
    }
    return Response(sw::wrongP1P2);
}

// Signs the data with the key chosen under template A4, so a signature key from B6 does not serve
// here.
Response internalAuthenticate(CardSession& s, const Apdu& c)
{
    if (c.p1p2() != 0x0000)
        return Response(sw::wrongP1P2);
    return signWith(s, CardSession::Template::Authentication, c.data);
}

Response process(CardSession& s, const Apdu& c)
{
    // The order of these tests decides the answer when several bits are set: class 1C reports
    // secure messaging, not chaining, and class 8C an unsupported class.
    if (c.cla & 0x80)
        return Response(sw::claNotSupported);
    if (c.cla & 0x0C)
        return Response(sw::smNotSupported);
    if (c.cla & 0x10)
        return Response(sw::chainingNotSupported);
    // The low two bits name a logical channel, and just the basic channel 0 is served.
    if (c.cla & 0x03)
        return Response(0x6881);
    switch (c.ins) {
    case 0xA4:
        return select(s, c);
    case 0xB0:
        return readBinary(s, c);
    case 0xD6:
        return updateBinary(s, c);
    case 0xB2:
        return readRecord(s, c);
    case 0xDC:
        return updateRecord(s, c);
    case 0xE2:
        return appendRecord(s, c);
    case 0x20:
        return verify(s, c);
    case 0x24:
        return changeReferenceData(s, c);
    case 0x2C:
        return resetRetryCounter(s, c);
    case 0x22:
        return manageSecurityEnvironment(s, c);
    case 0x2A:
        return performSecurityOperation(s, c);
    case 0x88:
        return internalAuthenticate(s, c);
    case 0xC0:
        return Response(sw::conditionsNotSatisfied);  // GET RESPONSE with nothing waiting
    default:
        return Response(sw::insNotSupported);
    }
}

}  // namespace sim::iso
