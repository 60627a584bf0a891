/*
 * Checks the hashing code by running the same message through three routes that must agree: a
 * one-shot call chosen by OID, an incremental hasher chosen by enum, and a job that collects its
 * input in a buffer. One table of known digests of "abc" drives all three. Further tests cover the
 * reset between messages, what a failed call leaves in its output, and the lookups between OIDs
 * and hash enums. Failed lookups are also checked through the text of the error chain.
 */
#include "crypto/HashDigest.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

namespace {

// The OID selects the hash for the one-shot route, the enum for the other two, so both must name
// the same algorithm within a row.
struct Vector {
    int hashEnum;
    const char* oid; // signature or digest OID that HashDigest::init accepts
    const char* abc; // digest of "abc"
};

const Vector vectors[] = {
    {HASH_SHA1, "1 3 14 3 2 26", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {HASH_SHA224, "1 2 840 113549 1 1 14", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {HASH_SHA256, "2 16 840 1 101 3 4 2 1", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {HASH_SHA384, "1 2 840 113549 1 1 12",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {HASH_SHA512, "2 16 840 1 101 3 4 2 3",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {HASH_MD5, "1 2 840 113549 1 1 4", "900150983cd24fb0d6963f7d28e17f72"},
    {HASH_MD2, "1 2 840 113549 2 2", "da853b0d3f88d99b30283a69e6ded6bb"},
    {HASH_RIPEMD160, "1 3 36 3 3 1 2", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
};

} // namespace

TEST(HashDigest, KnownVectorsByEveryRoute)
{
    const ByteBuffer abc = fromText("abc");
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.hashEnum);
        // One shot by OID, with a receiver that held something before.
        ByteBuffer receiver = fromHex("0102");
        ASSERT_TRUE(HashDigest::init(receiver, v.oid, abc));
        EXPECT_EQ(toHex(receiver), v.abc);

        // Incremental in pieces, equal to one shot; Final restarts for the next message.
        TavricHashByCall hash(v.hashEnum);
        // Two hex digits make one byte, so the 40 digits of the SHA-1 row give an expected size of
        // 20.
        EXPECT_EQ(hash.getDigestSize(), static_cast<int>(std::string(v.abc).size() / 2));
        ASSERT_TRUE(hash.Update(abc.data(), 1));
        ASSERT_TRUE(hash.Update(fromText("bc")));
        ASSERT_TRUE(hash.Final());
        EXPECT_EQ(toHex(hash.digest), v.abc);
        // No new object and no reset call in between: a state left over from the first message
        // would change this digest.
        ASSERT_TRUE(hash.Update(abc));
        ASSERT_TRUE(hash.Final());
        EXPECT_EQ(toHex(hash.digest), v.abc);

        HashJob job;
        HashJob::appendBuffer(job.input, abc);
        job.computeWith(v.hashEnum);
        EXPECT_EQ(toHex(job.output), v.abc);
        // The job uses up its input, so a caller has to append again before the next computation.
        EXPECT_TRUE(job.input.isEmpty());
    }
}

TEST(HashDigest, EmptyMessageAfterSecondFinal)
{
    TavricHashByCall hash(HASH_SHA1);
    hash.Update(fromText("x"));
    ASSERT_TRUE(hash.Final());
    // The first Final has already closed the message "x", so this one digests zero bytes and gives
    // the SHA-1 of the empty message.
    ASSERT_TRUE(hash.Final());
    EXPECT_EQ(toHex(hash.digest), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(HashDigest, InvalidEnumsFailQuietly)
{
    TavricHashByCall hash(8);
    EXPECT_FALSE(hash.Update(fromText("abc")));
    EXPECT_FALSE(hash.Final());
    EXPECT_TRUE(hash.digest.isEmpty());
    EXPECT_EQ(hash.getDigestSize(), 0);

    HashJob job;
    job.input = fromText("abc");
    // Old output is set so that the empty result below proves a failed job clears it; the input is
    // dropped as well.
    job.output = fromText("old");
    job.computeWith(9);
    EXPECT_TRUE(job.output.isEmpty());
    EXPECT_TRUE(job.input.isEmpty());

    // rsaEncryption names SHA-1 for getHashEnum, but is no digest for HashDigest::init.
    ByteBuffer receiver = fromHex("aa");
    EXPECT_FALSE(HashDigest::init(receiver, "1 2 840 113549 1 1 1", fromText("abc")));
    EXPECT_FALSE(HashDigest::init(receiver, "1 2 840 10045 4 3 2", fromText("abc")));
    // Unlike the job's output, the receiver keeps its old byte when init fails.
    EXPECT_EQ(toHex(receiver), "aa");
}

TEST(HashDigest, IdentifierTablesBothWays)
{
    const struct {
        const char* oid;
        int hashEnum;
    } signatureOids[] = {
        {"1 2 840 113549 1 1 1", HASH_SHA1},    {"1 2 840 113549 1 1 5", HASH_SHA1},
        {"1 3 14 3 2 29", HASH_SHA1},           {"1 2 840 10045 4 1", HASH_SHA1},
        {"1 3 36 3 3 1 2", HASH_RIPEMD160},     {"1 2 840 113549 1 1 4", HASH_MD5},
        {"1 2 840 113549 1 1 2", HASH_MD2},     {"1 2 840 10045 4 3 1", HASH_SHA224},
        {"1 2 840 113549 1 1 11", HASH_SHA256}, {"1 2 840 10045 4 3 3", HASH_SHA384},
        {"1 2 840 113549 1 1 13", HASH_SHA512},
    };
    for (const auto& row : signatureOids) {
        // No row uses -1, so a lookup that returned true without storing a result would be
        // noticed.
        int e = -1;
        EXPECT_TRUE(getHashEnum(row.oid, &e)) << row.oid;
        EXPECT_EQ(e, row.hashEnum) << row.oid;
    }
    // Every digest OID maps back to its own enum.
    for (int e = HASH_SHA1; e <= HASH_RIPEMD160; ++e) {
        std::string oid;
        ASSERT_TRUE(digestOidText(e, &oid));
        int back = -1;
        ASSERT_TRUE(getHashEnum(oid, &back));
        EXPECT_EQ(back, e);
    }
    std::string unchanged = "keep";
    // On failure the output string stays as it was.
    EXPECT_FALSE(digestOidText(8, &unchanged));
    EXPECT_EQ(unchanged, "keep");

    std::string digest;
    ASSERT_TRUE(getSignatureDigestOID("1 2 840 10045 4 3 2", &digest));
    EXPECT_EQ(digest, "2 16 840 1 101 3 4 2 1");
}

TEST(HashDigest, UnknownOidStartsAnErrorChain)
{
    CTX_SCOPE("HashDigestTest");
    int e = 77;
    // The trailing space alone makes this SHA-1 OID unknown: the text is matched without trimming,
    // and the message repeats it with the space.
    EXPECT_FALSE(getHashEnum("1 3 14 3 2 26 ", &e));
    EXPECT_EQ(e, 77);
    EXPECT_NE(errorChainText().find("Unknown digest algorithm=1 3 14 3 2 26 "), std::string::npos);

    std::string digest = "keep";
    EXPECT_FALSE(getSignatureDigestOID("1 2 3", &digest));
    EXPECT_EQ(digest, "keep");
    EXPECT_NE(errorChainText().find("Unknown digest algorithm=1 2 3"), std::string::npos);
}
