// Hash choices of the card families' signature commands: the hash algorithm a DER DigestInfo
// names (digestInfoHashAlg), and the algorithm descriptor bytes that several families put into
// their security environment or signature command for a hash (CardHashAlgDesrc).
//
// Hash ids are the HashEnum values of crypto/HashDigest.h: 0 SHA-1, 1 SHA-224, 2 SHA-256,
// 3 SHA-384, 4 SHA-512, 5 MD5, 6 MD2, 7 RIPEMD-160.
#pragma once

#include "foundation/core/ByteBuffer.h"

// The hash id of a DigestInfo: the first of the DER DigestInfo prefixes (algorithm identifier
// with NULL parameters and the header of the hash OCTET STRING) with which the data begins, in
// the order SHA-1, SHA-224, SHA-256, SHA-384, SHA-512, RIPEMD-160, MD5, MD2. Only the prefix is
// compared; the data may go on beyond prefix and hash. False, hashAlg unchanged, for none.
bool digestInfoHashAlg(const ByteBuffer& digestInfo, int& hashAlg);

class CardHashAlgDesrc {
public:
    // Descriptor types: 13 23 followed by the hash byte, or 14 followed by the hash byte.
    static constexpr int descriptorType0 = 0;
    static constexpr int descriptorType1 = 1;

    // The descriptor of the given type for a hash id with the hash length in bytes. Hashes with
    // a descriptor: SHA-1, SHA-256, SHA-384, SHA-512 and RIPEMD-160. On failure descriptor is
    // empty and hashLength unchanged.
    static bool getHashAlgDesrc(int type, int hashAlg, ByteBuffer& descriptor, int& hashLength);
    // The same for the hash of a DigestInfo, with its hash id.
    static bool getHashAlgDesrc(int type, const ByteBuffer& digestInfo, int& hashAlg, ByteBuffer& descriptor,
                                int& hashLength);
    // The hash id of a DigestInfo and that hash's length, for any hash digestInfoHashAlg knows.
    static bool getHashAlgDesrc(const ByteBuffer& digestInfo, int& hashAlg, int& hashLength);
};
