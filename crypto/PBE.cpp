/*
 * Turns a password into a cipher key and an initialisation vector and runs a CBC block cipher with
 * them. The text functions wrap PBE::encrypt and PBE::decrypt, which build the same fixed
 * parameters from the password, so decryption needs nothing but password and ciphertext.
 * PBE::crypt derives key and vector in two separate runs over the same inputs and leaves padding
 * to its callers, which add it before the call and remove it after.
 */
#include "crypto/PBE.h"

#include "asn1/BaseException.h"
#include "crypto/HashDigest.h"
#include "crypto/TavricKey.h"
#include "foundation/core/ContextCpp.h"

namespace {

constexpr int blockLengthV = 64; // for every hash, SHA-384 and SHA-512 included
constexpr int ivLength = 8;
constexpr BYTE idKey = 1;
constexpr BYTE idIv = 2;

// Output bytes of the hashes the derivation accepts; 0 for any other.
int derivationHashSize(int hashEnum)
{
    // Indexed by HashEnum, so the order must follow its values; HASH_RIPEMD160 (7) falls past the
    // end and gives 0.
    static const int sizes[] = {20, 28, 32, 48, 64, 16, 16}; // SHA-1 .. SHA-512, MD5, MD2
    if (hashEnum < 0 || hashEnum >= int(sizeof sizes / sizeof sizes[0]))
        return 0;
    return sizes[hashEnum];
}

// The bytes repeated to v × ⌈length / v⌉ bytes (empty for empty bytes).
void appendRepeated(ByteVec& out, const ByteBuffer& bytes)
{
    const int n = bytes.size();
    if (n == 0)
        return;
    // Rounds up to whole blocks, so 8 bytes fill 64 and 70 bytes fill 128; pkcs12DeriveKey steps
    // through the result in 64-byte blocks and relies on this.
    const int total = blockLengthV * ((n + blockLengthV - 1) / blockLengthV);
    for (int i = 0; i < total; ++i)
        out.append(bytes[i % n]);
}

// Removes the scheme's padding by the value of the last byte, as the stored format expects.
void removePadding(ByteVec& bytes)
{
    if (bytes.isEmpty())
        return;
    const int n = bytes[bytes.size() - 1];
    if (n > 8) {
        bytes.fill(0);
        bytes.clear();
        return;
    }
    // A last byte of 03 on 16 bytes keeps 13; a last byte of 00 removes nothing, and a count
    // reaching the buffer's size leaves it empty.
    const int keep = n >= bytes.size() ? 0 : bytes.size() - n;
    bytes.fill(keep, bytes.size(), 0);
    bytes.resize(keep);
}

// The fixed parameters of encrypt and decrypt; pw receives the password bytes.
void fixedParameters(const std::string& password, ByteVec& pw, PbeParameters& parameters)
{
    pw = pkcs12PasswordBytes(password);
    // Applies to passwords of fewer than three bytes: "ab" gives 00 61 00 62 00 00 and gains two
    // zero bytes. The lengthened bytes also enter the derivation as the password, so both
    // directions must extend them alike.
    if (pw.size() < PBE::saltLength)
        pw.resize(PBE::saltLength, 0);
    parameters.salt.assign(pw.data(), PBE::saltLength);
    parameters.iterationCount = PBE::fixedIterationCount;
    parameters.algorithm.oid = PBE::pbeWithSha1And40BitRc2Cbc;
}

} // namespace

ByteVec pkcs12PasswordBytes(const std::string& password)
{
    ByteVec out;
    for (char c : password) {
        out.append(0x00);
        out.append(static_cast<BYTE>(c));
    }
    out.append(0x00);
    out.append(0x00);
    return out;
}

ByteVec pkcs12DeriveKey(int hashEnum, const ByteBuffer& password, const ByteBuffer& salt, int iterationCount,
                        BYTE id, int n)
{
    ByteVec result;
    const int u = derivationHashSize(hashEnum);
    if (u == 0 || n <= 0)
        return result;

    // These 64 id bytes lead the first hash of each round, so that one password and salt give
    // different bytes for key and vector.
    ByteVec d(blockLengthV);
    d.fill(id);
    ByteVec i;
    appendRepeated(i, salt);
    appendRepeated(i, password);

    // Rounded up: 24 bytes from SHA-1 take (24 + 19) / 20 = 2 rounds, whose 40 bytes are cut to 24
    // at the end.
    const int rounds = (n + u - 1) / u;
    TavricHashByCall hash(hashEnum);
    ByteVec a;
    for (int round = 1; round <= rounds; ++round) {
        hash.Update(d);
        hash.Update(i);
        hash.Final();
        // The hash above counts as the first iteration, so a count of 2000 adds 1999 here, each
        // over the previous digest alone.
        for (int r = 1; r < iterationCount; ++r) {
            a = hash.digest;
            hash.Update(a);
            hash.Final();
        }
        a = hash.digest;
        if (a.size() != u) { // the hash could not be computed
            a.fill(0);
            result.fill(0);
            result.clear();
            i.fill(0);
            return result;
        }
        result.append(a);
        if (round == rounds)
            break;
        // Each 64-byte block of I becomes (I_j + B + 1) mod 2^512, B being A repeated.
        for (int block = 0; block < i.size(); block += blockLengthV) {
            // The starting carry supplies the + 1. Addition runs from the last, least significant
            // byte to the first, and the carry left after byte 0 is dropped, which gives the mod
            // 2^512.
            unsigned carry = 1;
            for (int k = blockLengthV - 1; k >= 0; --k) {
                const unsigned sum = unsigned(i[block + k]) + unsigned(a[k % u]) + carry;
                i[block + k] = static_cast<BYTE>(sum);
                carry = sum >> 8;
            }
        }
    }
    a.fill(0);
    i.fill(0);
    result.fill(n, result.size(), 0);
    result.resize(n);
    return result;
}

int pbeHashForAlgorithm(const std::string& oid)
{
    if (oid == PBE::sha1Oid || oid == PBE::pbeWithSha1And40BitRc2Cbc || oid == PBE::pbeWithSha1And3KeyTripleDesCbc)
        return HASH_SHA1;
    throw BaseException("Parse Exception");
}

int pbeCipherForAlgorithm(const std::string& oid, int& keyLength)
{
    if (oid == PBE::pbeWithSha1And40BitRc2Cbc) {
        keyLength = 5;
        return TAVRIC_RC2_40_CBC;
    }
    if (oid == PBE::pbeWithSha1And3KeyTripleDesCbc) {
        keyLength = 24;
        return TAVRIC_DES3_CBC;
    }
    throw BaseException("Parse Exception");
}

ByteVec PBE::crypt(const PbeParameters& parameters, const ByteBuffer& password, bool decrypt)
{
    CTX_SCOPE("PBE::crypt");
    const int hashEnum = pbeHashForAlgorithm(parameters.algorithm.oid);
    int keyLength = 0;
    const int cipher = pbeCipherForAlgorithm(parameters.algorithm.oid, keyLength);

    ByteVec key = pkcs12DeriveKey(hashEnum, password, parameters.salt, parameters.iterationCount, idKey, keyLength);
    ByteVec iv = pkcs12DeriveKey(hashEnum, password, parameters.salt, parameters.iterationCount, idIv, ivLength);
    TavricKey keyObject;
    ByteVec result;
    // The update flag selects encryption, hence the inversion. If either call fails, result stays
    // empty and the zeroing below still runs.
    if (keyObject.setKeyPair(cipher, key, iv) && keyObject.update(!decrypt, parameters.data))
        result = keyObject.output;
    key.fill(0);
    iv.fill(0);
    keyObject.output.fill(0);
    return result;
}

ByteVec PBE::encrypt(const std::string& password, const ByteBuffer& plain)
{
    CTX_SCOPE("PBE::encrypt");
    ByteVec pw;
    PbeParameters parameters;
    fixedParameters(password, pw, parameters);
    parameters.data.assign(plain);
    // k runs from 1 to 8: 13 bytes gain three bytes of 03, while 16 gain a whole block of 08, so
    // decrypt has a count to read for every plain length.
    const int k = 8 - plain.size() % 8;
    for (int j = 0; j < k; ++j)
        parameters.data.append(static_cast<BYTE>(k));
    ByteVec result = crypt(parameters, pw, false);
    pw.fill(0);
    parameters.data.fill(0);
    return result;
}

ByteVec PBE::decrypt(const std::string& password, const ByteBuffer& cipher)
{
    CTX_SCOPE("PBE::decrypt");
    ByteVec pw;
    PbeParameters parameters;
    fixedParameters(password, pw, parameters);
    parameters.data.assign(cipher);
    ByteVec result = crypt(parameters, pw, true);
    pw.fill(0);
    removePadding(result);
    return result;
}

ByteVec pbeEncryptText(const std::string& password, const std::string& plain)
{
    ByteVec bytes(reinterpret_cast<const BYTE*>(plain.data()), static_cast<int>(plain.size()));
    ByteVec result = PBE::encrypt(password, bytes);
    bytes.fill(0);
    return result;
}

std::string pbeDecryptText(const std::string& password, const ByteBuffer& cipher)
{
    ByteVec bytes = PBE::decrypt(password, cipher);
    std::string text;
    if (!bytes.isEmpty())
        text.assign(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    bytes.fill(0);
    return text;
}
