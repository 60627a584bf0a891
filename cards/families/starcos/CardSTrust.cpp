/*
 * Reads the certificate of an S-Trust module out of a file that several objects share.
 * readSignCert asks getSignCertOffsetAndSize for the slice, which comes from the position kept in
 * mod or from a lookup that matches the key's id against the certificate directory. When neither
 * names a slice, walkToFourthObject steps through the file's DER objects instead. A found position
 * stays in mod, so later calls skip the directories but must select the signature directory again
 * before reading.
 */
#include "cards/families/starcos/CardSTrust.h"

#include "asn1/TlvTree.h"
#include "foundation/threads/CwlThInvocation.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

const CardFileId privateKeyDirectory = {0x44, 0x00};
const CardFileId certificateDirectory = {0x44, 0x04};

// The object of EF 43 00 that holds the certificate when the directories name none (from 1).
constexpr int certificateObject = 4;

// The value of a node as a non-negative big-endian number that fits an int.
bool intValue(const TlvTree& tree, const TlvNode& node, int& out)
{
    ByteBuffer value;
    // A set top bit would make an INTEGER negative, so it is refused: 80 fails, while 00 80 passes
    // and gives 128.
    if (!tree.getValueBytes(node, value) || value.isEmpty() || (value[0] & 0x80) != 0)
        return false;
    std::uint64_t number = 0;
    for (int i = 0; i < value.size(); ++i) {
        number = number << 8 | value[i];
        // Checked after each byte, so the 64-bit number stays below 2^39 and cannot wrap however
        // long the value is: 7F FF FF FF passes, 00 80 00 00 00 is refused.
        if (number > INT_MAX)
            return false;
    }
    out = static_cast<int>(number);
    return true;
}

// The value of the first OCTET STRING (tag 04) in an object.
bool objectId(TlvTree& tree, const TlvNode& object, ByteBuffer& id)
{
    TlvNode* node = nullptr;
    return tree.findFrom(&object, node, "%T04") && tree.getValueBytes(*node, id);
}

} // namespace

CardSTrust::CardSTrust(HWSlotHandler* slotHandler, DWORD cardId) : CardStarcosModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardSTrust::~CardSTrust() = default;

bool CardSTrust::readSignCert(ByteBuffer& cert)
{
    CwlThInvocation inv("CardSTrust::readSignCert");
    cert.clear();
    // A position kept from an earlier lookup comes without selecting anything, and the card may
    // stand in another directory by now.
    const bool kept = mod.signCertSize != 0;
    int offset = 0;
    int size = 0;
    bool done = false;
    // kept has to be taken before this call, because a successful lookup sets signCertSize itself
    // and would then look like a kept position.
    if (getSignCertOffsetAndSize(offset, size)) {
        int fileSize = 0;
        // A fresh lookup has just selected the directory, so only a kept position selects it here.
        // A read that returns fewer bytes than size counts as a failure.
        done = (!kept || selectSigDirectory()) && getFileSize(mod.efSignCert, fileSize) &&
               readFileBinary(offset, size, fileSize, cert) && cert.size() == size;
    } else {
        // Reached only when no slice was named; a named slice that cannot be read does not lead
        // here.
        done = walkToFourthObject(&inv, cert);
    }
    if (!done) {
        // A partial read may have left bytes in cert; on failure the caller gets an empty buffer.
        cert.clear();
        log(LG_CARD_FAILED, false);
        return false;
    }
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool CardSTrust::getSignCertOffsetAndSize(int& offset, int& size)
{
    CwlThInvocation inv("CardSTrust::getSignCertOffsetAndSize");
    // Size 0 means that no position is known yet; the lookup never stores 0, so the mark stays
    // unambiguous.
    if (mod.signCertSize != 0) {
        offset = mod.signCertOffset;
        size = mod.signCertSize;
        return true;
    }
    return findSignCertInDirectories(&inv, offset, size);
}

bool CardSTrust::findSignCertInDirectories(CwlInvocation* scope, int& offset, int& size)
{
    if (!selectSigDirectory())
        return false;
    ByteBuffer keys;
    if (!readFileBinary(privateKeyDirectory, keys)) {
        traceMessage(scope, "could not read ef_prkey");
        return false;
    }
    ByteBuffer certificates;
    if (!readFileBinary(certificateDirectory, certificates)) {
        traceMessage(scope, "could not read ef_cert");
        return false;
    }

    // The key: the first object with the key reference INTEGER 00 <keyId>.
    TlvTree keyTree;
    keyTree.setData(keys);
    keyTree.parseSequence();
    char pattern[32];
    // The reference is a two-byte INTEGER: key id 0x84 gives the pattern "%T02 %L02 %V0084". DER
    // needs the leading 00 because 84 alone would be negative.
    std::snprintf(pattern, sizeof pattern, "%%T02 %%L02 %%V00%.2X", mod.keyId);
    const TlvNode* keyObject = nullptr;
    for (const TlvNode& object : keyTree.children) {
        TlvNode* reference = nullptr;
        if (keyTree.findFrom(&object, reference, pattern)) {
            keyObject = &object;
            break;
        }
    }
    ByteBuffer keyId;
    if (keyObject == nullptr || !objectId(keyTree, *keyObject, keyId)) {
        traceMessage(scope, "could not find key");
        return false;
    }
    traceHex(scope, "p15id of key :", keyId);
    traceMessage(scope, "found key");

    // The certificate of that id: offset and size in its [1] part.
    TlvTree certTree;
    certTree.setData(certificates);
    certTree.parseSequence();
    for (const TlvNode& object : certTree.children) {
        ByteBuffer id;
        // An object without an id is passed over like one with another id.
        if (!objectId(certTree, object, id) || id != keyId)
            continue;
        traceMessage(scope, "the cert id is equal");
        TlvNode* path = nullptr;
        TlvNode* offsetNode = nullptr;
        TlvNode* sizeNode = nullptr;
        int foundOffset = 0;
        int foundSize = 0;
        // Offset and size are searched inside the [1] part only. The last test keeps offset + size
        // within an int: offset 0x7FFFFFF0 with size 0x20 is refused.
        if (!certTree.findFrom(&object, path, "%TA1") || !certTree.findFrom(path, offsetNode, "%T02") ||
            !certTree.findFrom(path, sizeNode, "%T80") || !intValue(certTree, *offsetNode, foundOffset) ||
            !intValue(certTree, *sizeNode, foundSize) || foundSize == 0 || foundOffset > INT_MAX - foundSize) {
            traceMessage(scope, "no valid offset and size");
            // A faulty entry does not end the search; a later object with the same id may still
            // give the position.
            continue;
        }
        traceMessage(scope, "found offset = %i and size = %i", foundOffset, foundSize);
        // Both values are stored together and only after all checks, so a size other than 0 in mod
        // vouches for the offset too.
        mod.signCertOffset = offset = foundOffset;
        mod.signCertSize = size = foundSize;
        return true;
    }
    traceMessage(scope, "could not find cert");
    return false;
}

bool CardSTrust::walkToFourthObject(CwlInvocation* scope, ByteBuffer& cert)
{
    int fileSize = 0;
    if (!selectSigDirectory() || !getFileSize(mod.efSignCert, fileSize))
        return false;
    int offset = 0;
    for (int object = 1; object <= certificateObject; ++object) {
        ByteBuffer header;
        // Four bytes hold a one-byte tag, the length form and up to two length bytes.
        if (!readFileBinary(offset, 4, fileSize, header) || header.size() != 4) {
            traceMessage(scope, "object %i: no header", object);
            return false;
        }
        int length = 0;
        if (header[1] == 0x81) {
            // The total counts the three header bytes: 30 81 C8 gives 200 + 3 = 203.
            length = header[2] + 3;
        } else if (header[1] == 0x82) {
            // Here the header has four bytes: 30 82 03 20 gives 3 * 256 + 32 + 4 = 804.
            length = header[2] * 256 + header[3] + 4;
        } else {
            traceMessage(scope, "object %i: length form %.2X", object, header[1]);
            return false;
        }
        if (object == certificateObject) {
            traceMessage(scope, "certificate at offset %i, size %i", offset, length);
            return readFileBinary(offset, length, fileSize, cert) && cert.size() == length;
        }
        // length includes the header, so offset lands on the next object's tag. Three steps of at
        // most 65539 bytes cannot overflow it.
        offset += length;
    }
    return false;
}
