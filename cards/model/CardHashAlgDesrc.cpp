/*
 * Recognises the hash algorithm of a DigestInfo by comparing its first bytes with known prefixes,
 * and builds the short descriptor a card command needs for that hash. The DigestInfo overloads
 * first get the hash id through hashOfDigestInfo; the one with a type then hands that id to the
 * overload that builds the descriptor. Hash ids and lengths reach the caller on success alone.
 */
#include "cards/model/CardHashAlgDesrc.h"

#include "crypto/HashDigest.h"
#include "crypto/RSADigest.h"
#include "foundation/core/UniString.h"
#include "foundation/threads/CwlThInvocation.h"

#include <algorithm>

namespace {

// The order in which DigestInfo prefixes are compared (the prefixes are crypto's).
constexpr int digestInfoOrder[] = {HASH_SHA1, HASH_SHA224, HASH_SHA256, HASH_SHA384,
                                   HASH_SHA512, HASH_RIPEMD160, HASH_MD5, HASH_MD2};

// The hash byte of the descriptors, and the hash length.
struct HashDescriptorRow {
    int hashAlg;
    BYTE descriptorByte;
    int hashLength;
};

// SHA-224, MD5 and MD2 have no row, so digestInfoHashAlg can recognise them while a descriptor
// request for them still fails.
constexpr HashDescriptorRow hashDescriptors[] = {
    {HASH_SHA1, 0x10, 20},   {HASH_SHA256, 0x30, 32},     {HASH_SHA384, 0x40, 48},
    {HASH_SHA512, 0x50, 64}, {HASH_RIPEMD160, 0x20, 20},
};

// The hash id of a DigestInfo, tracing the data and "invalid hash data" when it names none.
bool hashOfDigestInfo(CwlInvocation* scope, const ByteBuffer& digestInfo, int& hashAlg)
{
    if (digestInfoHashAlg(digestInfo, hashAlg))
        return true;
    // The dump is formatted just for an active trace, which spares the work otherwise.
    if (scope->isActive()) {
        UniString dump;
        dump.setHexDump(digestInfo.data(), digestInfo.size(), false);
        traceMessage(scope, "%s", dump.c_str());
    }
    traceMessage(scope, "invalid hash data");
    return false;
}

} // namespace

bool digestInfoHashAlg(const ByteBuffer& digestInfo, int& hashAlg)
{
    for (int candidate : digestInfoOrder) {
        const ByteBuffer prefix = digestInfoPrefix(candidate);
        // An empty prefix would match whatever the data is, and the size test keeps std::equal
        // from reading past the end of a short DigestInfo.
        if (!prefix.isEmpty() && prefix.size() <= digestInfo.size() &&
            std::equal(prefix.data(), prefix.data() + prefix.size(), digestInfo.data())) {
            hashAlg = candidate;
            return true;
        }
    }
    return false;
}

bool CardHashAlgDesrc::getHashAlgDesrc(int type, int hashAlg, ByteBuffer& descriptor, int& hashLength)
{
    CwlThInvocation inv("CardHashAlgDesrc::getHashAlgDesrc");
    descriptor.clear();
    if (type == descriptorType0) {
        descriptor.append(0x13);
        descriptor.append(0x23);
    } else if (type == descriptorType1) {
        descriptor.append(0x14);
    } else {
        traceMessage(&inv, "invalid AlgDesrcType %i", type);
        return false;
    }
    // For example, type 0 with SHA-256 gives 13 23 30 and length 32; type 1 with SHA-1 gives 14 10
    // and length 20.
    for (const HashDescriptorRow& row : hashDescriptors) {
        if (row.hashAlg == hashAlg) {
            descriptor.append(row.descriptorByte);
            hashLength = row.hashLength;
            return true;
        }
    }
    traceMessage(&inv, "invalid hash %i", hashAlg);
    // The type bytes are already in the descriptor here and must not be left as half a result.
    descriptor.clear();
    return false;
}

bool CardHashAlgDesrc::getHashAlgDesrc(int type, const ByteBuffer& digestInfo, int& hashAlg, ByteBuffer& descriptor,
                                       int& hashLength)
{
    CwlThInvocation inv("CardHashAlgDesrc::getHashAlgDesrc");
    // A local id keeps the caller's hashAlg unchanged when the hash is recognised but has no
    // descriptor.
    int found = -1;
    if (!hashOfDigestInfo(&inv, digestInfo, found)) {
        descriptor.clear();
        return false;
    }
    if (!getHashAlgDesrc(type, found, descriptor, hashLength))
        return false;
    hashAlg = found;
    return true;
}

bool CardHashAlgDesrc::getHashAlgDesrc(const ByteBuffer& digestInfo, int& hashAlg, int& hashLength)
{
    CwlThInvocation inv("CardHashAlgDesrc::getHashAlgDesrc");
    int found = -1;
    if (!hashOfDigestInfo(&inv, digestInfo, found))
        return false;
    hashAlg = found;
    // The length comes from hashDigestSize and not from the descriptor table, so SHA-224, MD5 and
    // MD2 work here too.
    hashLength = hashDigestSize(found);
    return true;
}
