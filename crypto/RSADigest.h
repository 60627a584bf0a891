// RSA signature values: the digest inside a decrypted signature block, and the small
// number and block helpers the cipher code shares (raw RSA per block, 8-byte block padding,
// secure random bytes).
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/UniString.h"

namespace CryptoPP {
class Integer;
}
class ASN1Object;
struct TraceContext;

class RSADigest {
public:
    enum PaddingScheme {
        PADDING_BT00 = 1,
        PADDING_BT01 = 2,
        PADDING_BT02 = 3,
        PADDING_DINSIG = 4,
        PADDING_NONE = 5,
    };

    RSADigest();

    // Applies the public key (modulus, exponent) to the signature and takes the digest out
    // of the block. Signatures must use PKCS#1 v1.5 block type 01 with the canonical DER
    // DigestInfo of a known digest (see digestInfoPrefix), or the DIN-SIG padding with a
    // digest of a known size.
    bool computeSigModExp(ByteBuffer signature, ByteBuffer modulus, ByteBuffer exponent, bool skipFirstByte);

    ByteBuffer digest;
    ByteBuffer fullBlock;
    UniString digestOid;
    // The HashEnum of the DigestInfo found (the one digestOid names); -1 without one.
    int digestHash;
    bool digestInfoFound;
    int paddingScheme;

private:
    bool findPkcs1Digest(TraceContext* ctx, int keySize);
};

// The three integers of one RSA operation; their storage is zeroed on destruction.
class RSAKeyTriple {
public:
    RSAKeyTriple(const ByteBuffer& signature, const ByteBuffer& modulus, const ByteBuffer& exponent);
    ~RSAKeyTriple();
    RSAKeyTriple(const RSAKeyTriple&) = delete;
    RSAKeyTriple& operator=(const RSAKeyTriple&) = delete;

    // signature ^ exponent mod modulus as `size` big-endian bytes.
    void modExpInto(ByteBuffer& out, int size) const;

private:
    CryptoPP::Integer* signature;
    CryptoPP::Integer* modulus;
    CryptoPP::Integer* exponent;
};

int significantByteCount(const ByteBuffer& buffer);
void padToEnd(ByteBuffer& buffer, int keySize);
// modulus − value as `size` big-endian bytes (both big-endian, unsigned): the other of the two
// values an ISO/IEC 9796-2 signature may take. False (out empty) for a zero modulus, a value
// not below it, or a result that does not fit `size` bytes.
bool rsaComplement(const ByteBuffer& modulus, const ByteBuffer& value, int size, ByteBuffer& out);
void rsaModExpBlocks(int blockSize, const ByteBuffer& modulus, const ByteBuffer& exponent, const ByteBuffer& input,
                     ByteBuffer& output);
void modExp(CryptoPP::Integer& result, const CryptoPP::Integer& base, const CryptoPP::Integer& exponent,
            const CryptoPP::Integer& modulus);
bool isPositive(int value);
void addPadding8(const ByteBuffer& input, ByteBuffer& output);
void removePadding8(const ByteBuffer& input, ByteBuffer& output);
bool fillRandomBytes(int count, ByteBuffer& buffer);
void assignBuffer(ByteBuffer& target, const ByteBuffer& source);
bool isDigestInfo(const ASN1Object& node);
// The DER DigestInfo of a HashEnum up to its digest bytes (the algorithm identifier with NULL
// parameters and the OCTET STRING header); empty for an unknown one.
ByteBuffer digestInfoPrefix(int hashEnum);
