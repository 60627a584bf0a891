// Password-based encryption with the PKCS#12 schemes (RFC 7292): the version 1.0 key
// derivation (appendix B) over a hash of the program's numbering, and a CBC block cipher
// keyed from it. The program keeps the proxy password of the reader configuration in this
// form: pbeEncryptText, then Base64 (crypto/Base64Store.h).
//
//     ByteVec cipher = pbeEncryptText(key, proxyPassword);
//     std::string back = pbeDecryptText(key, cipher);   // empty when the key is wrong
//
// PBE::encrypt and PBE::decrypt use pbeWithSHAAnd40BitRC2-CBC with 2000 iterations and a
// salt made of the first 8 password bytes. A wrong password is not detected as such: the
// result is empty (last byte above 8) or other bytes.
//
// Also here: AlgorithmIdentifier, the algorithm record of the certificate parser, and
// Sha1Digest, the 20-byte fingerprint buffer.
#pragma once

#include "asn1/ObjectIdentifier.h"
#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

#include <string>
#include <vector>

// An algorithm by its object identifier, with the parameter texts that the certificate
// parser fills.
class AlgorithmIdentifier {
public:
    ObjectIdentifier algorithm;
    std::vector<std::string> parameters;
};

class PbeParameters : public AlgorithmIdentifier {
public:
    ByteVec salt;
    int iterationCount = 0;
    ByteVec data; // the bytes to encrypt or decrypt
};

// A SHA-1 fingerprint: 20 bytes, zero until set.
class Sha1Digest : public ByteVec {
public:
    static constexpr int digestSize = 20;
    Sha1Digest() : ByteVec(digestSize) { fill(0); }
    using ByteVec::operator=;
};

class PBE {
public:
    // The PKCS#12 algorithm identifiers that crypt accepts.
    static constexpr const char* sha1Oid = "1 3 14 3 2 26";
    static constexpr const char* pbeWithSha1And40BitRc2Cbc = "1 2 840 113549 1 12 1 6";
    static constexpr const char* pbeWithSha1And3KeyTripleDesCbc = "1 2 840 113549 1 12 1 3";
    static constexpr int fixedIterationCount = 2000;
    static constexpr int saltLength = 8;

    // Encrypts (decrypt false) or decrypts the parameters' data under the password bytes, in
    // whole 8-byte blocks without padding. Throws BaseException("Parse Exception") for an
    // algorithm other than the two PBE identifiers. Empty when the key object refuses.
    static ByteVec crypt(const PbeParameters& parameters, const ByteBuffer& password, bool decrypt);
    // The fixed scheme with PKCS#5 padding.
    static ByteVec encrypt(const std::string& password, const ByteBuffer& plain);
    // The fixed scheme; the padding is removed by its last byte (empty when that is above 8).
    static ByteVec decrypt(const std::string& password, const ByteBuffer& cipher);
};

ByteVec pbeEncryptText(const std::string& password, const std::string& plain);
std::string pbeDecryptText(const std::string& password, const ByteBuffer& cipher);

// The PKCS#12 BMPString form of a narrow password: 00 b for each byte b, then 00 00. The
// bytes are taken as they are, without conversion to UTF-16.
ByteVec pkcs12PasswordBytes(const std::string& password);
// PKCS#12 version 1.0 key derivation (RFC 7292 B.2) with the block length 64 for every hash.
// Hashes 0 to 6 of HashEnum; any other gives an empty result, as does n <= 0. An iteration
// count below 2 hashes once. ID 1 gives key material, ID 2 initialisation vectors.
ByteVec pkcs12DeriveKey(int hashEnum, const ByteBuffer& password, const ByteBuffer& salt, int iterationCount,
                        BYTE id, int n);

// The hash of a PBE algorithm identifier (SHA-1 for the three accepted ones); throws
// BaseException("Parse Exception") for any other.
int pbeHashForAlgorithm(const std::string& oid);
// The key object's algorithm id and key length for a PBE identifier; throws
// BaseException("Parse Exception") for any other (the SHA-1 identifier included).
int pbeCipherForAlgorithm(const std::string& oid, int& keyLength);
