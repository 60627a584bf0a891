// Public keys taken out of certificates: fixture certificates whose expected key values come
// from the builder's key that made them, and hand-made structures for the failures.
#include "cards/model/CardCertKeys.h"
#include "crypto/TavricKey.h"
#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/Der.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/CertFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace der = simcerts::der;
using simcerts::Bytes;

const char* const rsaEncryption = "1.2.840.113549.1.1.1";

// SEQUENCE { SubjectPublicKeyInfo } with an rsaEncryption key whose BIT STRING holds the bytes.
ByteBuffer rsaKeyHolder(const Bytes& keyBits)
{
    // The algorithm OID occurs just once in this structure, unlike in a certificate whose
    // signature algorithm is rsaEncryption as well, so the key lookup must also manage with a
    // single hit.
    const Bytes algorithm = der::sequence({der::oid(rsaEncryption), der::null()});
    return certBytes(der::sequence({der::sequence({algorithm, der::bitString(keyBits)})}));
}

ByteBuffer rsaKeyHolder(const Bytes& modulusContent, const Bytes& exponentContent)
{
    // The contents go in as raw octets, so a caller supplies the 00 sign byte itself and can build
    // INTEGERs that a normal encoder would not produce, such as one with no content.
    return rsaKeyHolder(der::sequence({der::integerRaw(modulusContent), der::integerRaw(exponentContent)}));
}

TEST(CardCertKeysTest, TheRsaKeyOfAFixtureIsTheKeyThatMadeIt)
{
    struct Row {
        const char* fixture;
        unsigned bits;
    };
    // The sizes cover both forms of a DER modulus. 1976 and 2048 bits fill whole octets, so the
    // top bit is set and a 00 sign byte precedes the value; 2047 bits leave the top bit clear, so
    // the first octet already belongs to the number.
    const Row rows[] = {
        {"ee", 2048},
        {"rsa2047-root", 2047},  // a modulus without sign byte
        {"rsa1976-root", 1976},
        {"rsa2048-e3-root", 2048},  // exponent 3
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        const simcerts::TestKey made = fixtureSubjectKey(row.fixture);
        // Guards the fixture itself: with a key of another size the row would still pass below but
        // no longer cover its edge case.
        ASSERT_EQ(made.bits(), row.bits);
        TavricKey key;
        ASSERT_TRUE(getRsaKeyFromCert(fixtureCert(row.fixture), key));
        ByteBuffer modulus, exponent;
        ASSERT_TRUE(key.getKeyBytes(modulus, exponent));
        EXPECT_EQ(key.getAlgorithm(), TAVRIC_RSA_RAW);
        EXPECT_EQ(modulus, certBytes(made.modulus()));
        EXPECT_EQ(exponent, certBytes(made.publicExponent()));
        int size = 0;
        ASSERT_TRUE(key.getKeySize(size));
        // The key size counts octets, not bits: 2047 bits round up to 256 octets, the same as
        // 2048, while 1976 bits give 247.
        EXPECT_EQ(size, int(made.modulusOctets()));
    }
}

TEST(CardCertKeysTest, TheRsaKeyFollowsTheSecondRsaEncryptionOid)
{
    // A certificate whose signature algorithm is rsaEncryption too: the second OID is the key's.
    const simcerts::TestKey subject = simcerts::fixtureKey("rsa512");
    simcerts::CertificateSpec spec;
    // Empty names are enough, since the key search depends on the OIDs and not on issuer or
    // subject.
    spec.issuer = der::sequence({});
    spec.subject = der::sequence({});
    spec.subjectPublicKeyInfo = subject.subjectPublicKeyInfo();
    const Bytes algorithm = der::sequence({der::oid(rsaEncryption), der::null()});
    // rsaEncryption occurs three times here: as the signature algorithm inside the body, in the
    // SubjectPublicKeyInfo, and in the outer algorithm after the body. Taking the first or the
    // last hit would miss the key. The three signature bytes are filler, as extraction does not
    // verify the signature.
    const Bytes cert =
        der::sequence({simcerts::certificateBody(spec, algorithm), algorithm, der::bitString({0x01, 0x02, 0x03})});
    TavricKey key;
    ASSERT_TRUE(getRsaKeyFromCert(certBytes(cert), key));
    ByteBuffer modulus, exponent;
    ASSERT_TRUE(key.getKeyBytes(modulus, exponent));
    EXPECT_EQ(modulus, certBytes(subject.modulus()));
    EXPECT_EQ(exponent, certBytes(subject.publicExponent()));
}

TEST(CardCertKeysTest, RsaKeyStructures)
{
    // The modulus is compared only when ok is true; failing rows leave it empty.
    struct Row {
        const char* label;
        ByteBuffer cert;
        bool ok;
        ByteBuffer modulus;
    };
    const Bytes e65537 = {0x01, 0x00, 0x01};
    const ByteBuffer ee = fixtureCert("ee");
    const Row rows[] = {
        {"the sign byte 00 is dropped", rsaKeyHolder({0x00, 0xC1, 0x02, 0x03}, e65537), true, fromHex("C1 02 03")},
        {"a first byte of the magnitude stays", rsaKeyHolder({0x41, 0x02, 0x03}, e65537), true, fromHex("41 02 03")},
        // The modulus bytes 42 03 02 01 07 read as a TLV holding an INTEGER: the exponent is
        // still the INTEGER after the modulus.
        {"modulus bytes that encode an INTEGER", rsaKeyHolder({0x42, 0x03, 0x02, 0x01, 0x07}, e65537), true,
         fromHex("42 03 02 01 07")},
        {"an empty modulus", rsaKeyHolder({}, e65537), false, ByteBuffer()},
        {"a modulus of the sign byte only", rsaKeyHolder({0x00}, e65537), false, ByteBuffer()},
        {"an empty exponent", rsaKeyHolder({0x00, 0xC1}, {}), false, ByteBuffer()},
        {"one INTEGER only", rsaKeyHolder(der::sequence({der::integer(0xC1)})), false, ByteBuffer()},
        {"no BIT STRING",
         certBytes(der::sequence({der::sequence(
             {der::sequence({der::oid(rsaEncryption), der::null()}), der::octetString({0x30, 0x00})})})),
         false, ByteBuffer()},
        {"a BIT STRING of the count byte only", rsaKeyHolder(Bytes{}), false, ByteBuffer()},
        {"an elliptic-curve key", fixtureCert("key-ec-p256"), false, ByteBuffer()},
        {"a certificate cut in half", ByteBuffer(ee.data(), ee.size() / 2), false, ByteBuffer()},
        {"no bytes", ByteBuffer(), false, ByteBuffer()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TavricKey key;
        EXPECT_EQ(getRsaKeyFromCert(row.cert, key), row.ok);
        if (row.ok) {
            ByteBuffer modulus, exponent;
            ASSERT_TRUE(key.getKeyBytes(modulus, exponent));
            EXPECT_EQ(modulus, row.modulus);
            // Each succeeding row is built with e65537, so one constant serves them all. For the
            // modulus 42 03 02 01 07, a search that descended into the modulus bytes would find 02
            // 01 07 and return the exponent 07 instead.
            EXPECT_EQ(exponent, fromHex("01 00 01"));
        }
    }
}

TEST(CardCertKeysTest, TheEcKeyIsTheSubjectPublicKeyInfo)
{
    for (const char* fixture : {"key-ec-p256", "ec-child"}) {
        SCOPED_TRACE(fixture);
        TavricKey key;
        ASSERT_TRUE(getEcpFromCert(fixtureCert(fixture), key));
        EXPECT_EQ(key.getAlgorithm(), TAVRIC_ECP_PUBLIC);
        // For an elliptic-curve key the whole SubjectPublicKeyInfo is stored, algorithm and curve
        // OID included, whereas the RSA path splits the key into modulus and exponent.
        EXPECT_EQ(key.key, certBytes(fixtureSubjectKey(fixture).subjectPublicKeyInfo()));
    }

    // A null trace means that only the failure is checked, not a message.
    struct Row {
        const char* label;
        ByteBuffer cert;
        const char* trace;
    };
    // Names the P-256 curve, whose uncompressed point takes 65 octets: 04 and two coordinates of
    // 32. The row with 04 01 02 is therefore well-formed DER around a point that is too short.
    const Bytes ecAlgorithm = der::sequence({der::oid("1.2.840.10045.2.1"), der::oid("1.2.840.10045.3.1.7")});
    const Row rows[] = {
        {"an RSA certificate", fixtureCert("ee"), "unable to find OID id-ecPublicKey"},
        {"the OID alone", certBytes(der::oid("1.2.840.10045.2.1")), "unable to obtain parent2"},
        {"a point cut short", certBytes(der::sequence({ecAlgorithm, der::bitString({0x04, 0x01, 0x02})})), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Declared inside the loop and before the call, so that the recorder is listening when the
        // message is written and each row is judged by its own messages.
        CardTraceRecorder trace;
        TavricKey key;
        EXPECT_FALSE(getEcpFromCert(row.cert, key));
        if (row.trace) {
            EXPECT_TRUE(trace.hasMessage(row.trace, "getEcpFromCert")) << trace.allText();
        }
    }
}

} // namespace
