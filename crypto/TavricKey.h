// The program's key object: a numeric algorithm id selects a symmetric key (DES, triple DES,
// RC2, RC4, AES decryption), a raw RSA modulus and exponent, or an elliptic-curve public key.
// Bytes fed to update are processed in whole blocks; the rest waits for the next call, and
// the CBC chaining value is carried from call to call. TavricPadding pads by numbered schemas.
#pragma once

#include "foundation/core/ByteBuffer.h"

// Algorithm ids.
enum TavricAlgorithm {
    TAVRIC_RSA_RAW = 0,
    TAVRIC_DES3_ECB = 1,
    TAVRIC_DES2_ECB = 2,
    TAVRIC_RC4 = 3,
    TAVRIC_RC2_128_ECB = 4,
    TAVRIC_RC2_64_ECB = 5,
    TAVRIC_RC2_40_ECB = 6,
    TAVRIC_DES_CBC = 7,
    TAVRIC_DES3_CBC = 8,
    TAVRIC_DES2_CBC = 9,
    TAVRIC_DES_ECB = 10,
    TAVRIC_RC2_128_CBC = 11,
    TAVRIC_RC2_64_CBC = 12,
    TAVRIC_RC2_40_CBC = 13,
    TAVRIC_ECP_PUBLIC = 18,
    TAVRIC_AES256_ECB = 19,
    TAVRIC_AES256_CBC = 20,
    TAVRIC_AES256_OFB = 21,
    TAVRIC_AES256_CFB = 22,
    TAVRIC_AES192_ECB = 23,
    TAVRIC_AES192_CBC = 24,
    TAVRIC_AES192_OFB = 25,
    TAVRIC_AES192_CFB = 26,
    TAVRIC_AES128_ECB = 27,
    TAVRIC_AES128_CBC = 28,
    TAVRIC_AES128_OFB = 29,
    TAVRIC_AES128_CFB = 30,
};

class TavricKey {
public:
    TavricKey();
    TavricKey(const TavricKey& other);
    TavricKey& operator=(const TavricKey& other);
    ~TavricKey();

    bool setKey(int algorithm, const ByteBuffer& keyBytes);
    // Algorithm 0 strips leading zero bytes from both buffers in place.
    bool setKeyPair(int algorithm, ByteBuffer& first, ByteBuffer& second);
    bool setIv(const ByteBuffer& bytes);
    bool setPublicASN1EcpKey(const ByteBuffer& der);
    // Algorithm 0 from an RSA key's components: modulus p·q; exponent from a (see the .cpp).
    bool setRsaKeyFromComponents(const ByteBuffer& a, const ByteBuffer& b, const ByteBuffer& p,
                                 const ByteBuffer& q, bool privateExponent);

    // Appends the bytes to the pending input and processes every whole block.
    bool update(bool encrypt, const BYTE* bytes, int length);
    bool update(bool encrypt, const ByteBuffer& bytes);
    bool process(bool encrypt);

    bool getBlockSize(int& size) const;
    bool getKeySize(int& size) const;
    bool getKeyBytes(ByteBuffer& first, ByteBuffer& second) const;
    void setPaddingSchema(int schema) { paddingSchema = schema; }
    int getPaddingSchema() const { return paddingSchema; }
    int getAlgorithm() const { return algorithmId; }
    void clear();

    // Every byte field wipes the storage it gives up (growth, shrinking, clearing, destruction):
    // the key material, and the data in flight, which may be a PIN block.
    SecretByteVec input;
    SecretByteVec output;
    int effectiveKeyBits;
    int paddingSchema;
    int algorithmId;
    SecretByteVec key;
    SecretByteVec modulus;
    SecretByteVec exponent;
    SecretByteVec iv;

private:
    void wipeSecrets();
    bool processBlocks(bool encrypt, const BYTE* data, int length, ByteBuffer& result);
};

class TavricPadding {
public:
    enum Schema {
        NONE = 0,
        PKCS5 = 1,
        ZERO_FRONT = 2,
        PKCS1_TYPE1 = 3,
        PKCS1_TYPE2 = 4,
        ISO9797_M2 = 5,
    };
    static bool padBytes(int schema, int blockSize, ByteBuffer& buffer);
    static bool unpadBytes(int schema, int blockSize, ByteBuffer& buffer);
};

// The exponent (a⁻¹ mod (p−1))⁻¹ mod lcm(p−1, q−1), minimal big-endian; empty on failure.
ByteBuffer rsaExponentForKey(const ByteBuffer& a, const ByteBuffer& p, const ByteBuffer& q);
// The exponent a⁻¹ mod (p−1), minimal big-endian; empty on failure.
ByteBuffer rsaExponentFromFirst(const ByteBuffer& a, const ByteBuffer& p);
