// RSA keys with their size texts, named-curve keys with the curve table and their refusals, and
// the body's key record, on keys and fixtures of the test-certificate builder.
#include "x509/cert/SubjectPublicKeyInfo.h"

#include "support/BuilderDer.h"
#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace sd = simcerts::der;
using simcerts::Bytes;

// Modulus and exponent INTEGER contents of an RSA SubjectPublicKeyInfo, as encoded.
std::pair<ByteBuffer, ByteBuffer> rsaIntegers(const Bytes& keyInfo)
{
    // The outer SEQUENCE holds the algorithm at [0] and a BIT STRING at [1], whose octets are
    // themselves DER: a SEQUENCE of modulus and exponent. content() returns the INTEGER octets
    // with their sign octet, which is why a 247-octet modulus arrives here as 248.
    const simcerts::DerNode key = simcerts::DerNode::parse(simcerts::DerNode::parse(keyInfo)[1].bitStringOctets());
    return {toBuffer(key[0].content()), toBuffer(key[1].content())};
}

TEST(RSAPublicKey, SizeTextCountsModulusOctetsWithoutLeadingZeros)
{
    // 42 is the variant of a key that has not been through init; a fresh SubjectPublicKeyInfo
    // shows the same value in rsaKey.
    EXPECT_EQ(RSAPublicKey().variant, 42);

    // One sign octet and 256 modulus octets. 0x80 + i % 0x70 runs from 0x80 to 0xEF, so the octet
    // after the 00 has its top bit set and no further zero could be skipped by the size count.
    ByteBuffer modulus = bytes({0x00});
    for (int i = 0; i < 256; ++i)
        modulus.append(static_cast<BYTE>(0x80 + i % 0x70));
    RSAPublicKey key;
    key.init(modulus, bytes({0x01, 0x00, 0x01}), RSAPublicKey::RSA_ENCRYPTION);
    EXPECT_EQ(key.variant, 1);
    // The size text is in octets and leaves out the leading 00: 257 - 1 = 256. The modulus text
    // keeps all 257 octets at three characters each, two hex digits and a blank, which gives 771.
    EXPECT_EQ(key.keySizeText, "256");
    EXPECT_EQ(key.modulusText.substr(0, 12), "00 80 81 82 ");
    EXPECT_EQ(key.modulusText.size(), 257u * 3);
    EXPECT_EQ(key.exponentText, "01 00 01 ");
    SubjectPublicKeyInfo info;
    info.setRSA(AlgorithmIdentifier(), key);
    // getKeySize turns the octet count into bits: 256 * 8 = 2048. The same step gives 247 * 8 =
    // 1976 for the odd key further down.
    EXPECT_EQ(info.getKeySize(), 2048);

    // An odd size: 1976 bits are 247 octets, encoded with a sign octet in front.
    const auto [modulus1976, exponent1976] = rsaIntegers(fixtureKeyInfo("rsa1976-root"));
    // Guards the premise of this part: without the sign octet in the fixture, the 247 expected
    // below would not show that it is left out of the count.
    ASSERT_EQ(modulus1976.size(), 248);
    RSAPublicKey odd;
    odd.init(modulus1976, exponent1976, RSAPublicKey::OIW);
    EXPECT_EQ(odd.keySizeText, "247");
    info.setRSA(AlgorithmIdentifier(), odd);
    EXPECT_EQ(info.getKeySize(), 1976);

    // No modulus: size "0"; the texts of empty buffers stay as they were.
    key.init(ByteBuffer(), ByteBuffer(), RSAPublicKey::OIW);
    // The key is reused on purpose, so texts of the first init are still in it. After an init with
    // empty buffers the size becomes "0" while modulusText and exponentText are stale, so a text
    // that is not empty does not prove that the last init had a modulus.
    EXPECT_EQ(key.keySizeText, "0");
    EXPECT_EQ(key.modulusText.size(), 257u * 3);
    EXPECT_EQ(key.exponentText, "01 00 01 ");
    info.setRSA(AlgorithmIdentifier(), key);
    EXPECT_EQ(info.getKeySize(), 0);
}

TEST(RSAPublicKey, SizeParameterFormKeepsTheGivenText)
{
    RSAPublicKey key;
    // A std::string as third argument selects the form that carries a size text. The modulus has
    // two octets after its sign octet and would count as "2"; the expected "1024" shows that the
    // given text is taken over and not compared with the modulus.
    key.init(bytes({0x00, 0xC3, 0x5A}), bytes({0x03}), std::string("1024"));
    EXPECT_EQ(key.variant, RSAPublicKey::X509_WITH_SIZE);
    EXPECT_EQ(key.keySizeText, "1024");
    EXPECT_EQ(key.modulusText, "00 C3 5A ");
    EXPECT_EQ(key.exponentText, "03 ");
}

TEST(ECDSAPublicKey, NamedCurveKeysGetTheirNumberNameAndSize)
{
    CTX_SCOPE("ECDSAPublicKeyTest");
    const Bytes p256 = fixtureKeyInfo("key-ec-p256");
    ECDSAPublicKey key;
    // initializeBy takes the tree of the whole SubjectPublicKeyInfo, not just the point, and keeps
    // that encoding octet for octet in publicKeyInfo.
    ASSERT_TRUE(key.initializeBy(toTree(p256)));
    EXPECT_EQ(key.curve, 26);
    EXPECT_EQ(key.getCurveName(), L"prime256v1");
    EXPECT_EQ(key.keySize, 256);
    EXPECT_TRUE(key.publicKeyInfo.equals(toBuffer(p256)));

    AlgorithmIdentifier algorithm;
    // setEC takes the algorithm apart from the key, so the first child is parsed on its own here;
    // its OID is what info.algorithm reports afterwards.
    ASSERT_TRUE(algorithm.init(ctx, toTree(simcerts::DerNode::parse(p256)[0].bytes())));
    SubjectPublicKeyInfo info;
    // setEC returns the key size and copies curve number, size and encoding into the ec fields of
    // info, which from then on answers as an EC key.
    EXPECT_EQ(info.setEC(algorithm, key), 256);
    EXPECT_TRUE(info.isEC());
    EXPECT_EQ(info.getKeySize(), 256);
    EXPECT_EQ(info.ecCurve, 26);
    EXPECT_EQ(info.algorithm.algorithm.oid, "1 2 840 10045 2 1");
    EXPECT_TRUE(info.ecPublicKeyInfo.equals(toBuffer(p256)));

    // A characteristic-2 curve is in the table, but the key wrapper imports prime-field keys
    // only: the key is read with size 0.
    ECDSAPublicKey c2;
    ASSERT_TRUE(c2.initializeBy(toTree(fixtureKeyInfo("key-ec-c2"))));
    // Curve number and name come from the table by OID, so they are set even though the key itself
    // could not be imported.
    EXPECT_EQ(c2.curve, 4);
    EXPECT_EQ(c2.getCurveName(), L"c2tnb191v1");
    EXPECT_EQ(c2.keySize, 0);
    // initializeBy returned true and still left an error text. A caller that needs a usable size
    // has to look at keySize as well as the return value.
    EXPECT_EQ(errorText(), "Failed to set public key.");
}

// Checks the lookup from OID text to number and from number to name, including both ends of the
// two ranges. The numbers are positions in one table, so inserting a curve in the middle would
// shift those after it.
TEST(ECDSAPublicKey, CurveTableFollowsTheX962Numbering)
{
    // "1 2 840 10045 3 0 n" are the characteristic-2 curves 0-19, "1 2 840 10045 3 1 n" the
    // prime curves 20-26.
    for (int n = 1; n <= 20; ++n)
        EXPECT_EQ(ECDSAPublicKey::findCurve("1 2 840 10045 3 0 " + std::to_string(n)), n - 1) << n;
    // The prime curves follow directly on the last characteristic-2 curve: n = 1 gives 20
    // (prime192v1) and n = 7 gives 26 (prime256v1).
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(ECDSAPublicKey::findCurve("1 2 840 10045 3 1 " + std::to_string(n)), 19 + n) << n;
    // One past the last curve, a known OID with a trailing blank, and no text: the whole text has
    // to match, and -1 stands for no match.
    EXPECT_EQ(ECDSAPublicKey::findCurve("1 2 840 10045 3 1 8"), -1);
    EXPECT_EQ(ECDSAPublicKey::findCurve("1 2 840 10045 3 1 7 "), -1);
    EXPECT_EQ(ECDSAPublicKey::findCurve(""), -1);

    // Both ends of each range and some numbers between, then numbers outside the table. These give
    // an empty name, also for -1, so the result of a failed findCurve can be passed on to
    // getCurveName.
    const std::pair<int, const wchar_t*> names[] = {{0, L"c2pnb163v1"}, {3, L"c2pnb176w1"},  {7, L"c2onb191v4"},
                                                    {19, L"c2tnb431r1"}, {20, L"prime192v1"}, {25, L"prime239v3"},
                                                    {26, L"prime256v1"}, {27, L""},           {-1, L""},
                                                    {1000, L""}};
    for (const auto& [number, name] : names) {
        ECDSAPublicKey key;
        key.curve = number;
        EXPECT_EQ(key.getCurveName(), name) << number;
    }
}

TEST(ECDSAPublicKey, RefusalsLeaveTheKeyAsItWas)
{
    CTX_SCOPE("ECDSAPublicKeyTest");
    const Bytes p256 = fixtureKeyInfo("key-ec-p256");
    // The valid key is taken apart into complete elements, tag and length included, so that a case
    // can combine sound parts with one wrong part.
    const simcerts::DerNode parts = simcerts::DerNode::parse(p256);
    const Bytes algorithm = parts[0].bytes();
    const Bytes point = parts[1].bytes();
    const Bytes ecOid = sd::oid("1.2.840.10045.2.1");

    struct Case {
        Bytes encoding;
        std::string message;
    };
    // The cases go from the outside in: type of the whole, its child count, the child count of the
    // algorithm, the type of the key element, then the curve parameter. Both count checks share
    // one message, so a key without its point and an algorithm without its parameter read alike. A
    // parameter that is no OID, whether NULL or explicit curve values, is reported with empty
    // brackets, while an OID missing from the table is named.
    const Case cases[] = {
        {sd::integer(5), "Public key is not a sequence (INTEGER)."},
        {sd::sequence({algorithm, point, sd::null()}), "Public key wrong child object count (3)."},
        {sd::sequence({algorithm}), "Public key wrong child object count (1)."},
        {sd::sequence({sd::sequence({ecOid}), point}), "Public key wrong child object count (1)."},
        {sd::sequence({sd::sequence({ecOid, sd::null(), sd::null()}), point}),
         "Public key wrong child object count (3)."},
        {sd::sequence({algorithm, sd::octetString({0x04, 0x01})}), "Wrong key asn1 type (5)."},
        {sd::sequence({sd::sequence({ecOid, sd::null()}), point}), "Unknown eliptic curve parameter type ()."},
        {fixtureKeyInfo("key-ec-explicit"), "Unknown eliptic curve parameter type ()."},
        {fixtureKeyInfo("key-ec-p384"), "Unknown eliptic curve name (1 3 132 0 34)."},
        {fixtureKeyInfo("key-ec-brainpool"), "Unknown eliptic curve name (1 3 36 3 3 2 8 1 1 7)."},
        {fixtureKeyInfo("key-ec-unknown"), "Unknown eliptic curve name (1 3 6 1 4 1 99999 7 1)."},
    };
    for (const Case& c : cases) {
        ECDSAPublicKey key;
        // The key first holds a good P-256 key. The refused second read must change none of its
        // fields, so after false the key still describes the earlier input.
        ASSERT_TRUE(key.initializeBy(toTree(p256)));
        EXPECT_FALSE(key.initializeBy(toTree(c.encoding))) << c.message;
        EXPECT_EQ(errorText(), c.message);
        EXPECT_EQ(key.curve, 26) << c.message;
        EXPECT_EQ(key.keySize, 256) << c.message;
        EXPECT_TRUE(key.publicKeyInfo.equals(toBuffer(p256))) << c.message;
    }
}

TEST(SubjectPublicKeyInfo, KeyTypeSwitchesKeepTheOtherKey)
{
    SubjectPublicKeyInfo info;
    // Without any key set, info counts as RSA with an unfilled rsaKey and size 0; isRSA alone does
    // not tell that a key is present.
    EXPECT_TRUE(info.isRSA());
    EXPECT_FALSE(info.isEC());
    EXPECT_EQ(info.rsaKey.variant, 42);
    EXPECT_TRUE(info.ecPublicKeyInfo.isEmpty());
    EXPECT_EQ(info.getKeySize(), 0);

    // Filled by hand, without initializeBy. The encoding is an empty SEQUENCE, so the 192 returned
    // by setEC can come only from keySize.
    ECDSAPublicKey ec;
    ec.curve = 20;
    ec.keySize = 192;
    ec.publicKeyInfo = bytes({0x30, 0x00});
    RSAPublicKey rsa;
    rsa.init(bytes({0x00, 0xFF, 0xFF}), bytes({0x03}), RSAPublicKey::RSA_ENCRYPTION);

    info.setRSA(AlgorithmIdentifier(), rsa);
    EXPECT_EQ(info.setEC(AlgorithmIdentifier(), ec), 192);
    EXPECT_EQ(info.rsaKey.modulusText, "00 FF FF ");
    // Going back to RSA leaves ecCurve and ecKeySize in place, just as setEC left rsaKey. The
    // fields of the other type are leftovers, so ask isRSA or isEC before reading them. The size
    // follows the active type: 00 FF FF has two counted octets, 16 bits.
    info.setRSA(AlgorithmIdentifier(), rsa);
    EXPECT_TRUE(info.isRSA());
    EXPECT_EQ(info.getKeySize(), 16);
    EXPECT_EQ(info.ecCurve, 20);
    EXPECT_EQ(info.ecKeySize, 192);

    // A type that is neither RSA nor EC gives size 0, although both keys are still filled.
    info.keyType = 7;
    EXPECT_FALSE(info.isRSA());
    EXPECT_FALSE(info.isEC());
    EXPECT_EQ(info.getKeySize(), 0);
}

} // namespace
