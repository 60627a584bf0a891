// The hash of a DigestInfo and the algorithm descriptors of the signature commands. The
// DigestInfo values are written here from the hash OIDs (RFC 8017 and 1.3.36.3.2.1).
#include "cards/model/CardHashAlgDesrc.h"
#include "crypto/HashDigest.h"
#include "sim/certs/Der.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/CertFixtures.h"

#include <gtest/gtest.h>

namespace {

namespace der = simcerts::der;

// One hash algorithm: the OID that goes into the DigestInfo, the HASH_ constant expected back, and
// the digest length in octets.
struct HashRow {
    const char* name;
    const char* oid;
    int hashAlg;
    int length;
};

const HashRow hashes[] = {
    {"SHA-1", "1.3.14.3.2.26", HASH_SHA1, 20},
    {"SHA-224", "2.16.840.1.101.3.4.2.4", HASH_SHA224, 28},
    {"SHA-256", "2.16.840.1.101.3.4.2.1", HASH_SHA256, 32},
    {"SHA-384", "2.16.840.1.101.3.4.2.2", HASH_SHA384, 48},
    {"SHA-512", "2.16.840.1.101.3.4.2.3", HASH_SHA512, 64},
    {"RIPEMD-160", "1.3.36.3.2.1", HASH_RIPEMD160, 20},
    {"MD5", "1.2.840.113549.2.5", HASH_MD5, 16},
    {"MD2", "1.2.840.113549.2.2", HASH_MD2, 16},
};

// Builds SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING }. For SHA-1 that is 15 octets of prefix
// and 20 of digest, 35 in all.
ByteBuffer digestInfo(const HashRow& hash)
{
    // The digest is filler, because the lookup goes by the octets in front of it.
    const simcerts::Bytes value(static_cast<std::size_t>(hash.length), 0xAB);
    return certBytes(
        der::sequence({der::sequence({der::oid(hash.oid), der::null()}), der::octetString(value)}));
}

const HashRow& hashNamed(const std::string& name)
{
    for (const HashRow& hash : hashes)
        if (name == hash.name)
            return hash;
    // A misspelled name stops the test here instead of letting it run on with some other row.
    throw std::invalid_argument(name);
}

TEST(CardHashAlgDesrcTest, TheDigestInfoNamesItsHash)
{
    for (const HashRow& hash : hashes) {
        SCOPED_TRACE(hash.name);
        int found = -1;
        ASSERT_TRUE(digestInfoHashAlg(digestInfo(hash), found));
        EXPECT_EQ(found, hash.hashAlg);

        // Only the prefix counts: more data behind it is allowed, a cut prefix is not.
        ByteBuffer longer = digestInfo(hash);
        // The extra octet lies beyond the length stated by the outer SEQUENCE, and the lookup
        // accepts it all the same.
        longer.append(0x00);
        found = -1;
        EXPECT_TRUE(digestInfoHashAlg(longer, found));
        EXPECT_EQ(found, hash.hashAlg);
        const ByteBuffer full = digestInfo(hash);
        // The prefix is everything before the digest, for SHA-256 51 - 32 = 19 octets. Its last
        // octet is the length of the OCTET STRING, so the cut below removes just that one.
        const int prefixLength = full.size() - hash.length;
        found = -1;
        EXPECT_FALSE(digestInfoHashAlg(ByteBuffer(full.data(), prefixLength - 1), found));
        EXPECT_EQ(found, -1);
    }

    int found = -1;
    // Skips the 15 prefix octets of SHA-1 and passes the bare 20-octet digest, which names no
    // algorithm.
    EXPECT_FALSE(digestInfoHashAlg(ByteBuffer(digestInfo(hashNamed("SHA-1")).bufferPtr(15), 20), found));
    EXPECT_FALSE(digestInfoHashAlg(ByteBuffer(), found));
    EXPECT_EQ(found, -1);
}

TEST(CardHashAlgDesrcTest, DescriptorsByTypeAndHash)
{
    struct Row {
        int type;
        int hashAlg;
        bool ok;
        const char* descriptor;
        int length;
        const char* trace;
    };
    // The descriptor depends on type and hash together, the length on the hash alone. SHA-224 and
    // MD5 are recognised in a DigestInfo but have no descriptor for the type tried here, and type
    // 2 is refused even with a usable hash.
    const Row rows[] = {
        {0, HASH_SHA256, true, "13 23 30", 32, nullptr},
        {0, HASH_SHA1, true, "13 23 10", 20, nullptr},
        {1, HASH_RIPEMD160, true, "14 20", 20, nullptr},
        {1, HASH_SHA384, true, "14 40", 48, nullptr},
        {1, HASH_SHA512, true, "14 50", 64, nullptr},
        {0, HASH_SHA224, false, "", -1, "invalid hash 1"},
        {1, HASH_MD5, false, "", -1, "invalid hash 5"},
        {2, HASH_SHA256, false, "", -1, "invalid AlgDesrcType 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << ", hash " << row.hashAlg);
        CardTraceRecorder trace;
        // The preset EE shows what happens to old content: success replaces it rather than
        // appending, and failure empties it, while the length keeps its -1.
        ByteBuffer descriptor = fromHex("EE");
        int length = -1;
        EXPECT_EQ(CardHashAlgDesrc::getHashAlgDesrc(row.type, row.hashAlg, descriptor, length), row.ok);
        EXPECT_EQ(descriptor, fromHex(row.descriptor));
        EXPECT_EQ(length, row.length);
        if (row.trace) {
            EXPECT_TRUE(trace.hasMessage(row.trace, "CardHashAlgDesrc::getHashAlgDesrc")) << trace.allText();
        }
    }
}

TEST(CardHashAlgDesrcTest, TheDigestInfoFormsLookTheHashUpFirst)
{
    int hashAlg = -1;
    int length = -1;
    ByteBuffer descriptor;
    ASSERT_TRUE(CardHashAlgDesrc::getHashAlgDesrc(1, digestInfo(hashNamed("SHA-256")), hashAlg, descriptor, length));
    EXPECT_EQ(hashAlg, HASH_SHA256);
    EXPECT_EQ(descriptor, fromHex("14 30"));
    EXPECT_EQ(length, 32);

    // A hash without descriptor has an id and a length all the same.
    hashAlg = length = -1;
    EXPECT_FALSE(CardHashAlgDesrc::getHashAlgDesrc(0, digestInfo(hashNamed("SHA-224")), hashAlg, descriptor, length));
    // The DigestInfo was recognised, yet the id is not handed out when the descriptor is missing,
    // so a caller cannot rely on hashAlg after false.
    EXPECT_EQ(hashAlg, -1);
    for (const char* name : {"SHA-224", "MD2", "SHA-512"}) {
        const HashRow& hash = hashNamed(name);
        // Reset on each pass, so that values left by the previous hash cannot satisfy the checks.
        hashAlg = length = -1;
        // This form takes no type and returns no descriptor, which is why SHA-224 and MD2 succeed
        // here.
        ASSERT_TRUE(CardHashAlgDesrc::getHashAlgDesrc(digestInfo(hash), hashAlg, length)) << name;
        EXPECT_EQ(hashAlg, hash.hashAlg) << name;
        EXPECT_EQ(length, hash.length) << name;
    }

    // A bare hash is no DigestInfo.
    CardTraceRecorder trace;
    hashAlg = length = -1;
    EXPECT_FALSE(CardHashAlgDesrc::getHashAlgDesrc(1, fromHex("01 02 03"), hashAlg, descriptor, length));
    // The first call of this test filled the descriptor with 14 30, so a failing call has to have
    // cleared it.
    EXPECT_TRUE(descriptor.isEmpty());
    EXPECT_FALSE(CardHashAlgDesrc::getHashAlgDesrc(fromHex("01 02 03"), hashAlg, length));
    EXPECT_EQ(hashAlg, -1);
    EXPECT_EQ(length, -1);
    // The data as a hex dump, then the verdict, from each form.
    const std::vector<std::string> lines = trace.messages("CardHashAlgDesrc::getHashAlgDesrc");
    // Two failing calls with two messages each. The assertion also protects the indexing below,
    // which reads up to lines[3].
    ASSERT_EQ(lines.size(), 4u);
    for (int i : {0, 2}) {
        // rfind with position 0 tests for a prefix, so the rest of the dump's layout stays open.
        EXPECT_EQ(lines[i].rfind("01 02 03 ", 0), 0u) << lines[i];
        EXPECT_EQ(lines[i + 1], "invalid hash data");
    }
}

} // namespace
