/*
 * Computes digests with Crypto++ and maps algorithm OIDs, written as numbers separated by spaces,
 * to hash numbers and back. hashOids leads from a digest or signature OID to a hash number,
 * hashInfos from the number to the digest's OID and size, and makeHash to the Crypto++ object.
 * HashJob, HashDigest and the two compute functions hash a complete buffer through hashInto;
 * TavricHashByCall keeps one object alive for data that arrives in pieces through Update until
 * Final. The hash numbers, the rows of hashInfos and the cases of makeHash have to stay in step.
 */
#include "crypto/HashDigest.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

// Must come before the Crypto++ headers, which test it while they are included. With it MD2 and
// MD5 are not pulled into the plain CryptoPP namespace, and the headers' warning about weak
// algorithms is not raised.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md2.h>
#include <cryptopp/md5.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>

#include <cstring>
#include <memory>

namespace {

// Several OIDs may lead to one hash. The text is compared as a whole, so another spelling, with
// dots for instance, does not match.
struct OidHash {
    const char* oid;
    int hashEnum;
};

// Digest and signature algorithm OIDs with the digest they use, searched in this order.
const OidHash hashOids[] = {
    {"1 2 840 113549 1 1 1", HASH_SHA1},      {"1 2 840 113549 1 1 5", HASH_SHA1},
    {"1 3 14 3 2 26", HASH_SHA1},             {"1 3 14 3 2 29", HASH_SHA1},
    {"1 2 840 10045 4 1", HASH_SHA1},         {"1 3 36 3 3 1 2", HASH_RIPEMD160},
    {"1 3 36 3 2 1", HASH_RIPEMD160},         {"1 2 840 113549 1 1 4", HASH_MD5},
    {"1 2 840 113549 2 5", HASH_MD5},         {"1 2 840 113549 1 1 2", HASH_MD2},
    {"1 2 840 113549 2 2", HASH_MD2},         {"2 16 840 1 101 3 4 2 4", HASH_SHA224},
    {"1 2 840 113549 1 1 14", HASH_SHA224},   {"1 2 840 10045 4 3 1", HASH_SHA224},
    {"2 16 840 1 101 3 4 2 1", HASH_SHA256},  {"1 2 840 113549 1 1 11", HASH_SHA256},
    {"1 2 840 10045 4 3 2", HASH_SHA256},     {"2 16 840 1 101 3 4 2 2", HASH_SHA384},
    {"1 2 840 113549 1 1 12", HASH_SHA384},   {"1 2 840 10045 4 3 3", HASH_SHA384},
    {"2 16 840 1 101 3 4 2 3", HASH_SHA512},  {"1 2 840 113549 1 1 13", HASH_SHA512},
    {"1 2 840 10045 4 3 4", HASH_SHA512},
};

// digestSize is in bytes. A new hash needs its row at the place of its number, a case in makeHash
// and a fitting upper bound in validEnum; a digest over 64 bytes would also need a larger buffer
// in hashInto.
struct HashInfo {
    const char* digestOid;
    int digestSize;
};

// Indexed by HashEnum.
const HashInfo hashInfos[] = {
    {"1 3 14 3 2 26", 20},          {"2 16 840 1 101 3 4 2 4", 28}, {"2 16 840 1 101 3 4 2 1", 32},
    {"2 16 840 1 101 3 4 2 2", 48}, {"2 16 840 1 101 3 4 2 3", 64}, {"1 2 840 113549 2 5", 16},
    {"1 2 840 113549 2 2", 16},     {"1 3 36 3 2 1", 20},
};

// Guards the index into hashInfos. It relies on HASH_SHA1 being the lowest and HASH_RIPEMD160 the
// highest number, without gaps between.
bool validEnum(int hashEnum) { return hashEnum >= HASH_SHA1 && hashEnum <= HASH_RIPEMD160; }

// Returns null for an unknown number; TavricHashByCall builds on that, hashInto does not test for
// it.
std::unique_ptr<CryptoPP::HashTransformation> makeHash(int hashEnum)
{
    switch (hashEnum) {
    case HASH_SHA1: return std::make_unique<CryptoPP::SHA1>();
    case HASH_SHA224: return std::make_unique<CryptoPP::SHA224>();
    case HASH_SHA256: return std::make_unique<CryptoPP::SHA256>();
    case HASH_SHA384: return std::make_unique<CryptoPP::SHA384>();
    case HASH_SHA512: return std::make_unique<CryptoPP::SHA512>();
    case HASH_MD5: return std::make_unique<CryptoPP::Weak1::MD5>();
    case HASH_MD2: return std::make_unique<CryptoPP::Weak1::MD2>();
    case HASH_RIPEMD160: return std::make_unique<CryptoPP::RIPEMD160>();
    default: return nullptr;
    }
}

// Sets `output` to the digest of `input` with a fresh hash object.
void hashInto(int hashEnum, ByteBuffer& output, const ByteBuffer& input)
{
    // The number must be valid: computeWith checks it first, the other callers pass constants.
    auto hash = makeHash(hashEnum);
    const int size = hashInfos[hashEnum].digestSize;
    // Into a buffer of its own first: `output` may be `input`.
    BYTE digest[64];
    hash->CalculateDigest(digest, input.data(), static_cast<size_t>(input.size()));
    // Resized only after the digest is computed, as this would cut or stretch the input when both
    // are the same buffer.
    output.resize(size);
    std::memcpy(output.data(), digest, static_cast<std::size_t>(size));
}

// What sets one traced digest apart from another: its hash number and its trace texts.
struct TracedDigest {
    int hashEnum;
    const char* scopeName;
    const char* finishText;
};

// The shared body of HashDigest::initMD2 … initSHA512.
void tracedDigest(const TracedDigest& kind, ByteBuffer& receiver, const ByteBuffer& data)
{
    CTX_SCOPE(kind.scopeName);
    ctxPrintf(ctx, "make Hash...");
    // Only the size goes into the trace, neither the data nor the digest.
    const int size = hashInfos[kind.hashEnum].digestSize;
    hashInto(kind.hashEnum, receiver, data);
    ctxPrintf(ctx, "make Hash... finish DigestBytes=%i", size);
    ctxPrintf(ctx, "%s", kind.finishText);
}

} // namespace

// 0 stands for an unknown number.
int hashDigestSize(int hashEnum) { return validEnum(hashEnum) ? hashInfos[hashEnum].digestSize : 0; }

bool getHashEnum(const std::string& oid, int* hashEnum)
{
    for (const OidHash& entry : hashOids) {
        if (oid == entry.oid) {
            // A null pointer is allowed and turns the call into a mere test whether the OID is
            // known.
            if (hashEnum)
                *hashEnum = entry.hashEnum;
            return true;
        }
    }
    // The scope is opened only when no entry matched, so a successful search traces nothing.
    CTX_SCOPE("getHashEnum");
    reportFormlessError(ctx, "Unknown digest algorithm=%s", oid.c_str());
    return false;
}

bool digestOidText(int hashEnum, std::string* oid)
{
    if (!validEnum(hashEnum))
        return false;
    if (oid)
        *oid = hashInfos[hashEnum].digestOid;
    return true;
}

// Goes by way of the hash number: "1 2 840 113549 1 1 11" gives HASH_SHA256 and from it "2 16 840
// 1 101 3 4 2 1". If the OID is unknown, digestOid is left as it was.
bool getSignatureDigestOID(const std::string& signatureOid, std::string* digestOid)
{
    int hashEnum = -1;
    return getHashEnum(signatureOid, &hashEnum) && digestOidText(hashEnum, digestOid);
}

// The raw pointer takes over ownership and is deleted in the destructor. An unknown number leaves
// it null, and Update and Final then return false.
TavricHashByCall::TavricHashByCall(int hashEnum_) : hashEnum(hashEnum_), hash(makeHash(hashEnum_).release()) {}

TavricHashByCall::~TavricHashByCall()
{
    // Overwrites the last digest before its memory is given back.
    digest.fill(0);
    delete hash;
}

bool TavricHashByCall::Update(const BYTE* data, int length)
{
    CTX_SCOPE("TavricHashByCall::Update");
    if (!validEnum(hashEnum) || !hash)
        return false;
    // Hash input may be key material: only its length is traced.
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Hash update: %d bytes", length);
    // Empty or null data is skipped and still counts as success; the test also keeps a negative
    // length from becoming a huge size_t.
    if (length > 0 && data)
        hash->Update(data, static_cast<size_t>(length));
    return true;
}

bool TavricHashByCall::Update(const ByteBuffer& data) { return Update(data.data(), data.size()); }

bool TavricHashByCall::Final()
{
    if (!validEnum(hashEnum) || !hash) {
        // Wiped before it is emptied, so that no earlier digest is left to be taken for a result.
        digest.fill(0);
        digest.resize(0);
        return false;
    }
    // Numbers after HASH_SHA512 (MD5, MD2, RIPEMD-160) ask the Crypto++ object; its sizes of 16,
    // 16 and 20 agree with hashInfos.
    const int size = hashEnum <= HASH_SHA512 ? hashInfos[hashEnum].digestSize : static_cast<int>(hash->DigestSize());
    digest.resize(size);
    // Crypto++ restarts the object here, so a following Update begins a new message.
    hash->Final(digest.data());
    return size != 0;
}

int TavricHashByCall::getDigestSize() const { return hashDigestSize(hashEnum); }

// 0 is the first row of hashInfos, SHA-1.
HashJob::HashJob() : hashEnum(0) {}

HashJob::~HashJob()
{
    // Both buffers may hold sensitive bytes, so they are overwritten before they are released.
    input.fill(0);
    output.fill(0);
}

void HashJob::appendBuffer(ByteBuffer& target, const ByteBuffer& source) { target.insert(target.size(), source); }

void HashJob::compute() { computeWith(hashEnum); }

// Uses up the input: it is wiped and emptied even when the number is unknown, so a second call
// without new input hashes an empty message. An unknown number gives an empty output.
void HashJob::computeWith(int e)
{
    if (validEnum(e))
        hashInto(e, output, input);
    else
        output.resize(0);
    // Must precede the resize, after which no bytes would be left to overwrite.
    input.fill(0);
    input.resize(0);
}

// This and the functions like it below set r to the digest of d and differ only in hash number and
// trace texts. r and d may be the same buffer, since hashInto finishes the digest before it
// touches the output.
void HashDigest::initMD2(ByteBuffer& r, const ByteBuffer& d)
{
    tracedDigest({HASH_MD2, "HashDigest::initMD2", "initMD2 finish."}, r, d);
}
void HashDigest::initMD5(ByteBuffer& r, const ByteBuffer& d)
{
    tracedDigest({HASH_MD5, "HashDigest::initMD5", "initMD5 finish."}, r, d);
}
void HashDigest::initSHA224(ByteBuffer& r, const ByteBuffer& d)
{
    tracedDigest({HASH_SHA224, "HashDigest::initSHA224", "initSHA224 finish."}, r, d);
}
void HashDigest::initSHA256(ByteBuffer& r, const ByteBuffer& d)
{
    tracedDigest({HASH_SHA256, "HashDigest::initSHA256", "initSHA256 finish."}, r, d);
}
void HashDigest::initSHA384(ByteBuffer& r, const ByteBuffer& d)
{
    tracedDigest({HASH_SHA384, "HashDigest::initSHA384", "initSHA384 finish."}, r, d);
}
void HashDigest::initSHA512(ByteBuffer& r, const ByteBuffer& d)
{
    tracedDigest({HASH_SHA512, "HashDigest::initSHA512", "initSHA512 finish."}, r, d);
}

// These two open no trace scope of their own; init writes a trace name for them.
void computeSha1(ByteBuffer& output, const ByteBuffer& input) { hashInto(HASH_SHA1, output, input); }
void computeRipemd160(ByteBuffer& output, const ByteBuffer& input) { hashInto(HASH_RIPEMD160, output, input); }

bool HashDigest::init(ByteBuffer& receiver, const std::string& oid, const ByteBuffer& data)
{
    CTX_SCOPE("HashDigest::init");
    ctxPrintf(ctx, "Algo=%s", oid.c_str());

    using Digest = void (*)(ByteBuffer&, const ByteBuffer&);
    struct Choice {
        const char* oid;
        Digest digest;
        const char* traceName;
    };
    // Narrower than hashOids: the "1 2 840 10045" signature OIDs and "1 2 840 113549 1 1 1" are
    // known to getHashEnum but give false here.
    static const Choice choices[] = {
        {"1 2 840 113549 1 1 5", computeSha1, "initSHA1"},
        {"1 3 14 3 2 26", computeSha1, "initSHA1"},
        {"1 3 14 3 2 29", computeSha1, "initSHA1"},
        {"1 3 36 3 3 1 2", computeRipemd160, "initRIPEMD160"},
        {"1 3 36 3 2 1", computeRipemd160, "initRIPEMD160"},
        {"1 2 840 113549 1 1 4", HashDigest::initMD5, "initMD5"},
        {"1 2 840 113549 2 5", HashDigest::initMD5, "initMD5"},
        {"1 2 840 113549 1 1 2", HashDigest::initMD2, "initMD2"},
        {"1 2 840 113549 2 2", HashDigest::initMD2, "initMD2"},
        {"2 16 840 1 101 3 4 2 4", HashDigest::initSHA224, "initSHA224"},
        {"1 2 840 113549 1 1 14", HashDigest::initSHA224, "initSHA224"},
        {"2 16 840 1 101 3 4 2 1", HashDigest::initSHA256, "initSHA256"},
        {"1 2 840 113549 1 1 11", HashDigest::initSHA256, "initSHA256"},
        {"2 16 840 1 101 3 4 2 2", HashDigest::initSHA384, "initSHA384"},
        {"1 2 840 113549 1 1 12", HashDigest::initSHA384, "initSHA384"},
        {"2 16 840 1 101 3 4 2 3", HashDigest::initSHA512, "initSHA512"},
        {"1 2 840 113549 1 1 13", HashDigest::initSHA512, "initSHA512"},
    };
    for (const Choice& choice : choices) {
        if (oid == choice.oid) {
            ctxPrintf(ctx, "%s", choice.traceName);
            // The digest is made from a copy, so data and receiver may be the same buffer whatever
            // the chosen function does.
            const ByteBuffer copy(data);
            choice.digest(receiver, copy);
            return true;
        }
    }
    // For an OID not in the list the receiver stays unchanged, and unlike getHashEnum no error is
    // reported.
    return false;
}
