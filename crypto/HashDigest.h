// Hashing: the program's hash numbering, digest identification by algorithm OID, the
// incremental hash of the card layers, the one-shot hash job, and whole-buffer digests.
// Object identifiers are texts of decimal arcs separated by one blank ("1 3 14 3 2 26").
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

namespace CryptoPP {
class HashTransformation;
}

enum HashEnum {
    HASH_SHA1 = 0,
    HASH_SHA224 = 1,
    HASH_SHA256 = 2,
    HASH_SHA384 = 3,
    HASH_SHA512 = 4,
    HASH_MD5 = 5,
    HASH_MD2 = 6,
    HASH_RIPEMD160 = 7,
};

// The HashEnum of a digest or signature algorithm OID; an unknown text starts a new error
// chain with "Unknown digest algorithm=%s" and leaves *hashEnum unchanged.
bool getHashEnum(const std::string& oid, int* hashEnum);
// The digest algorithm OID of a HashEnum.
bool digestOidText(int hashEnum, std::string* oid);
// The digest algorithm OID that a signature algorithm OID uses.
bool getSignatureDigestOID(const std::string& signatureOid, std::string* digestOid);

// Digest bytes of a HashEnum, 0 for an invalid one.
int hashDigestSize(int hashEnum);

// An incremental hash: fed by Update, finished by Final, which also starts the next message.
class TavricHashByCall {
public:
    explicit TavricHashByCall(int hashEnum);
    ~TavricHashByCall();
    TavricHashByCall(const TavricHashByCall&) = delete;
    TavricHashByCall& operator=(const TavricHashByCall&) = delete;

    bool Update(const BYTE* data, int length);
    bool Update(const ByteBuffer& data);
    bool Final();
    int getDigestSize() const;

    ByteBuffer digest; // the last digest
private:
    int hashEnum;
    CryptoPP::HashTransformation* hash;
};

// A one-shot digest of `input` into `output`.
class HashJob {
public:
    HashJob();
    ~HashJob();

    static void appendBuffer(ByteBuffer& target, const ByteBuffer& source);
    void compute();
    void computeWith(int hashEnum);

    ByteBuffer input;
    ByteBuffer output;
    int hashEnum;
};

class HashDigest {
public:
    // The digest of `data` for a signature or digest algorithm OID; false for any other OID,
    // with the receiver unchanged and nothing recorded.
    static bool init(ByteBuffer& receiver, const std::string& oid, const ByteBuffer& data);
    static void initMD2(ByteBuffer& receiver, const ByteBuffer& data);
    static void initMD5(ByteBuffer& receiver, const ByteBuffer& data);
    static void initSHA224(ByteBuffer& receiver, const ByteBuffer& data);
    static void initSHA256(ByteBuffer& receiver, const ByteBuffer& data);
    static void initSHA384(ByteBuffer& receiver, const ByteBuffer& data);
    static void initSHA512(ByteBuffer& receiver, const ByteBuffer& data);
};

void computeSha1(ByteBuffer& output, const ByteBuffer& input);
void computeRipemd160(ByteBuffer& output, const ByteBuffer& input);
