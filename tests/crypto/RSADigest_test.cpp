#include "crypto/RSADigest.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Object.h"
#include "crypto/HashDigest.h"
#include "crypto/RsaPublicKey.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"
#include "support/TestData.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

namespace {

ByteBuffer bytesOf(const CryptoPP::Integer& value, size_t size)
{
    ByteBuffer out;
    out.resize(static_cast<int>(size));
    value.Encode(out.data(), size, CryptoPP::Integer::UNSIGNED);
    return out;
}

// One 1024-bit key for the whole suite, and "signatures" over hand-made blocks.
class RSADigestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CryptoPP::AutoSeededRandomPool rng;
        key = new CryptoPP::InvertibleRSAFunction;
        key->Initialize(rng, 1024, 65537);
    }
    static void TearDownTestSuite()
    {
        delete key;
        key = nullptr;
    }

    static ByteBuffer modulus() { return bytesOf(key->GetModulus(), 128); }
    static ByteBuffer exponent() { return bytesOf(key->GetPublicExponent(), 3); }

    // The signature whose public-key decryption is exactly `block` (128 bytes).
    static ByteBuffer signBlock(const ByteBuffer& block)
    {
        CryptoPP::AutoSeededRandomPool rng;
        const CryptoPP::Integer m(block.data(), static_cast<size_t>(block.size()));
        return bytesOf(key->CalculateInverse(rng, m), 128);
    }

    // 00 01 FF… 00 DigestInfo(SHA-256) + extra, padded to 128 bytes with `fill` as padding.
    static ByteBuffer pkcs1Block(BYTE type, BYTE fill, const ByteBuffer& tail)
    {
        ByteBuffer block;
        block.append(0x00);
        block.append(type);
        block.insert(2, 128 - 3 - tail.size(), fill);
        block.append(0x00);
        block.insert(block.size(), tail);
        return block;
    }

    static ByteBuffer sha256Info(const ByteBuffer& digest)
    {
        ByteBuffer info = fromHex("3031300d060960864801650304020105000420");
        info.insert(info.size(), digest);
        return info;
    }

    static CryptoPP::InvertibleRSAFunction* key;
};

CryptoPP::InvertibleRSAFunction* RSADigestTest::key = nullptr;

} // namespace

TEST_F(RSADigestTest, SignatureFromCryptoppSigner)
{
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Signer signer(*key);
    const std::string message = "signed data";
    std::string signature(signer.MaxSignatureLength(), '\0');
    signature.resize(signer.SignMessage(rng, reinterpret_cast<const BYTE*>(message.data()), message.size(),
                                        reinterpret_cast<BYTE*>(&signature[0])));

    // The modulus with a leading zero byte still gives the 128-byte key size.
    ByteBuffer mod = modulus();
    mod.insert(0, BYTE(0));
    RSADigest rsa;
    ASSERT_TRUE(rsa.computeSigModExp(fromText(signature), mod, exponent(), false)) << errorChainText();
    EXPECT_TRUE(rsa.digestInfoFound);
    EXPECT_EQ(rsa.paddingScheme, RSADigest::PADDING_BT01);
    EXPECT_EQ(std::string(rsa.digestOid.c_str()), "2 16 840 1 101 3 4 2 1");
    EXPECT_EQ(rsa.digestHash, HASH_SHA256);
    ByteBuffer expected;
    HashDigest::initSHA256(expected, fromText(message));
    EXPECT_EQ(toHex(rsa.digest), toHex(expected));
    EXPECT_EQ(rsa.fullBlock.size(), 128);
}

// RSAVP1: a signature s that verifies and s + n, of the same length, are one value modulo n;
// only s is a signature. n itself (s = 0) is refused too.
TEST(RSADigestRange, ASignaturePlusTheModulusIsRefused)
{
    CTX_SCOPE("RSADigestRange");
    CryptoPP::AutoSeededRandomPool rng;
    // A 1024-bit modulus below 3 * 2^1022, so that about every third signature s has s + n
    // of 128 octets.
    CryptoPP::InvertibleRSAFunction key;
    do
        key.Initialize(rng, 1024, 65537);
    while (key.GetModulus().GetByte(127) > 0xBF);
    const CryptoPP::Integer& n = key.GetModulus();
    const ByteBuffer modulus = bytesOf(n, 128);
    const ByteBuffer exponent = bytesOf(key.GetPublicExponent(), 3);
    const CryptoPP::Integer limit = CryptoPP::Integer::Power2(1024);
    CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Signer signer(key);
    bool tried = false;
    for (int i = 0; i < 200 && !tried; ++i) {
        const std::string message = "signed data " + std::to_string(i);
        std::string signature(signer.MaxSignatureLength(), '\0');
        signature.resize(signer.SignMessage(rng, reinterpret_cast<const BYTE*>(message.data()), message.size(),
                                            reinterpret_cast<BYTE*>(&signature[0])));
        const CryptoPP::Integer s(reinterpret_cast<const BYTE*>(signature.data()), signature.size());
        if (s + n >= limit)
            continue;
        tried = true;
        RSADigest good;
        ASSERT_TRUE(good.computeSigModExp(fromText(signature), modulus, exponent, false)) << errorChainText();
        ASSERT_TRUE(good.digestInfoFound);
        RSADigest shifted;
        EXPECT_FALSE(shifted.computeSigModExp(bytesOf(s + n, 128), modulus, exponent, false));
        EXPECT_NE(errorChainText().find("signature value not below the modulus"), std::string::npos)
            << errorChainText();
        EXPECT_FALSE(shifted.digestInfoFound);
        EXPECT_TRUE(shifted.fullBlock.isEmpty());
    }
    EXPECT_TRUE(tried);
    RSADigest zero;
    EXPECT_FALSE(zero.computeSigModExp(modulus, modulus, exponent, false));
}

TEST_F(RSADigestTest, LenientBlocksAreRefused)
{
    CTX_SCOPE("RSADigestTest");
    const ByteBuffer digest = fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    ByteBuffer garbage = sha256Info(digest);
    garbage.insert(garbage.size(), fromHex("deadbeef"));
    ByteBuffer badByte = pkcs1Block(0x01, 0xFF, sha256Info(digest));
    badByte[20] = 0xFE;
    // 00 01, seven FF bytes, 00 and a 118-byte SHA-256 DigestInfo (99 digest bytes).
    ByteBuffer longInfo = fromHex("3074300d06096086480165030402010500 0463");
    longInfo.insert(longInfo.size(), 99, 0x5A);
    const ByteBuffer shortPadding = pkcs1Block(0x01, 0xFF, longInfo);
    // DigestInfos the parser takes but that are not the canonical encoding of a known digest.
    auto info = [&](const char* prefix) {
        ByteBuffer b = fromHex(prefix);
        b.insert(b.size(), digest);
        return pkcs1Block(0x01, 0xFF, b);
    };
    ByteBuffer shortDigest = fromHex("302d300d0609608648016503040201050004 1c");
    shortDigest.insert(shortDigest.size(), 28, 0x11);
    const struct {
        const char* name;
        ByteBuffer block;
        const char* text;
    } cases[] = {
        {"wrong padding byte", badByte, "Decrypted signature value failed!"},
        {"trailing garbage", pkcs1Block(0x01, 0xFF, garbage), "Decrypted signature value failed!"},
        {"seven padding bytes", shortPadding, "Decrypted signature value failed!"},
        {"block type 00", pkcs1Block(0x00, 0xFF, sha256Info(digest)),
         "Decrypted signature value has no valid padding scheme=00!"},
        {"block type 02", pkcs1Block(0x02, 0x5A, sha256Info(digest)),
         "Decrypted signature value has no valid padding scheme=02!"},
        {"no DigestInfo", pkcs1Block(0x01, 0xFF, digest), "Decrypted signature value failed!"},
        {"garbage parameters", info("3033300f0609608648016503040201 0402abcd 0420"), "Decrypted signature value failed!"},
        {"no parameters", info("302f300b0609608648016503040201 0420"), "Decrypted signature value failed!"},
        {"third child", info("3033300d0609608648016503040201 0500 0420"), "Decrypted signature value failed!"},
        {"unknown OID", info("3031300d0609608648016503040263 0500 0420"), "Decrypted signature value failed!"},
        {"SHA-1 OID, SHA-256 size", info("302d3009 06052b0e03021a 0500 0420"), "Decrypted signature value failed!"},
        {"SHA-256 OID, SHA-224 size", pkcs1Block(0x01, 0xFF, shortDigest), "Decrypted signature value failed!"},
        {"no padding at all", [] { ByteBuffer b = fromHex("1234"); b.insert(2, 126, 0x11); return b; }(),
         "Decrypted signature value has no valid padding scheme=12!"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.block.size(), 128) << c.name;
        RSADigest rsa;
        EXPECT_FALSE(rsa.computeSigModExp(signBlock(c.block), modulus(), exponent(), false)) << c.name;
        EXPECT_NE(errorChainText().find(c.text), std::string::npos) << c.name << ": " << errorChainText();
    }
}

TEST_F(RSADigestTest, DinSigPadding)
{
    // 6A, zero bytes, then from the first non-zero byte i nine header bytes; the digest runs
    // from index i + 9 to the last byte, which is BC. It must have the size of a known digest.
    auto dinSigBlock = [](int digestSize) {
        ByteBuffer block = fromHex("6A");
        block.insert(1, 127 - 10 - digestSize, 0x00);
        for (int i = 1; i <= 9 + digestSize; ++i)
            block.append(static_cast<BYTE>(i));
        block.append(0xBC);
        return block;
    };
    for (int size : {20, 32}) {
        RSADigest rsa;
        ASSERT_TRUE(rsa.computeSigModExp(signBlock(dinSigBlock(size)), modulus(), exponent(), false))
            << size << errorChainText();
        EXPECT_EQ(rsa.paddingScheme, RSADigest::PADDING_DINSIG);
        EXPECT_EQ(rsa.digestHash, -1);
        EXPECT_EQ(rsa.digest.size(), size);
        EXPECT_EQ(rsa.digest[0], 10);
    }
    // More bytes than any digest: comparing a prefix of them with a hash would prove nothing.
    CTX_SCOPE("RSADigestTest");
    for (int size : {21, 117}) {
        RSADigest rsa;
        EXPECT_FALSE(rsa.computeSigModExp(signBlock(dinSigBlock(size)), modulus(), exponent(), false)) << size;
        EXPECT_EQ(rsa.digest.size(), 0);
        EXPECT_NE(errorChainText().find("Decrypted signature value failed!"), std::string::npos) << errorChainText();
    }
}

// The well-known low-exponent forgery: with e = 3, a block 00 01 FF… 00 DigestInfo whose
// algorithm parameters hold garbage is the cube of a number found without the private key
// (the high bytes by an integer cube root, the digest at the end by a cube root modulo a
// power of two). The garbage sits in the middle, so the block ends in the right digest.
TEST(RSADigestForgery, LowExponentSignatureWithGarbageInTheParametersIsRefused)
{
    using CryptoPP::Integer;
    constexpr int k = 256; // a 2048-bit modulus; the forgery never needs its factors
    const Integer n = Integer::Power2(8 * k - 1) + Integer(12345);
    const ByteBuffer modulusBytes = bytesOf(n, k);

    // A digest the forger wants signed: any SHA-256 value whose last byte is odd.
    ByteBuffer hash;
    for (int i = 0; hash.isEmpty() || (hash[hash.size() - 1] & 1) == 0; ++i)
        HashDigest::initSHA256(hash, fromText("pay the forger " + std::to_string(i)));

    // 00 01, eight FF, 00, then SEQUENCE { SEQUENCE { OID sha256, OCTET STRING of 191
    // garbage bytes }, OCTET STRING hash }: 31 fixed bytes, 191 free, 34 fixed.
    const ByteBuffer head = fromHex("0001 ffffffffffffffff 00 3081f2 3081cd 0609608648016503040201 0481bf");
    ByteBuffer tail = fromHex("0420");
    tail.insert(tail.size(), hash);
    const int freeBytes = k - head.size() - tail.size();
    ASSERT_EQ(freeBytes, 191);

    const int tailBits = 8 * tail.size();
    const Integer twoToTail = Integer::Power2(tailBits);
    const Integer tailValue(tail.data(), tail.size());
    // x^3 = tail (mod 2^m) for odd tail: x = tail^d with d = 3^-1 mod 2^(m-2).
    const Integer d = Integer(3).InverseMod(Integer::Power2(tailBits - 2));
    const Integer low = a_exp_b_mod_c(tailValue, d, twoToTail);
    // The smallest s = t·2^m + low whose cube is at least head·2^(8·(k - |head|)).
    const Integer floor = Integer(head.data(), head.size()) << (8 * (k - head.size()));
    Integer root = Integer::Power2(8 * k / 3 + 8);
    for (Integer lo = 0, hi = root; lo < hi;) { // the integer cube root, rounded up
        const Integer mid = (lo + hi) >> 1;
        if (mid * mid * mid < floor)
            lo = mid + 1;
        else
            hi = root = mid;
    }
    const Integer t = (root - low + twoToTail - 1) / twoToTail;
    const Integer forged = t * twoToTail + low;
    ASSERT_LT(forged * forged * forged, n);

    RSADigest rsa;
    CTX_SCOPE("RSADigestForgery");
    EXPECT_FALSE(rsa.computeSigModExp(bytesOf(forged, k), modulusBytes, fromHex("03"), false));
    EXPECT_NE(errorChainText().find("Decrypted signature value failed!"), std::string::npos) << errorChainText();
    EXPECT_FALSE(rsa.digestInfoFound);

    // It is a genuine forgery: the block is the planned one, and the lenient reading (a
    // DigestInfo shape that writes back to the same bytes) would have taken it.
    ASSERT_EQ(rsa.fullBlock.size(), k);
    EXPECT_EQ(toHex(ByteBuffer(rsa.fullBlock.data(), head.size())), toHex(head));
    EXPECT_EQ(toHex(ByteBuffer(rsa.fullBlock.data() + k - tail.size(), tail.size())), toHex(tail));
    ASN1Object node;
    ASSERT_TRUE(node.parse(rsa.fullBlock, 11));
    EXPECT_TRUE(isDigestInfo(node));
    ByteBuffer written;
    ASSERT_TRUE(node.getData(written));
    EXPECT_EQ(written.size(), k - 11);
}

// Signatures made by OpenSSL with keys of exponent 3 and 65537, for every digest it signs.
TEST(RSADigestOpenSsl, ValidSignaturesAreAccepted)
{
    std::map<std::string, std::pair<ByteBuffer, ByteBuffer>> keys; // name -> exponent, modulus
    const std::map<std::string, int> hashes = {{"sha1", HASH_SHA1},     {"sha224", HASH_SHA224},
                                               {"sha256", HASH_SHA256}, {"sha384", HASH_SHA384},
                                               {"sha512", HASH_SHA512}, {"md5", HASH_MD5},
                                               {"ripemd160", HASH_RIPEMD160}};
    int checked = 0;
    for (const std::string& line : readLines(testDataPath("crypto/openssl-pkcs1-signatures.txt"))) {
        std::istringstream fields(line);
        std::string kind, name, third, fourth;
        fields >> kind >> name >> third >> fourth;
        if (kind == "key") {
            keys[name] = {fromHex(third), fromHex(fourth)};
        } else if (kind == "sig") {
            SCOPED_TRACE(name + " " + third);
            ASSERT_TRUE(keys.count(name) && hashes.count(third));
            const auto& [exponent, modulus] = keys[name];
            RSADigest rsa;
            ASSERT_TRUE(rsa.computeSigModExp(fromHex(fourth), modulus, exponent, false)) << errorChainText();
            EXPECT_TRUE(rsa.digestInfoFound);
            std::string oid;
            ASSERT_TRUE(digestOidText(hashes.at(third), &oid));
            EXPECT_EQ(std::string(rsa.digestOid.c_str()), oid);
            EXPECT_EQ(rsa.digestHash, hashes.at(third));
            ByteBuffer expected;
            ASSERT_TRUE(HashDigest::init(expected, oid, fromText("signed data")));
            EXPECT_EQ(toHex(rsa.digest), toHex(expected));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 14);
}

// Each DigestInfo prefix names its digest's OID and announces exactly the digest's size.
TEST(RSADigestTable, PrefixesMatchTheDigestTable)
{
    CTX_SCOPE("RSADigestTable");
    for (int hash = HASH_SHA1; hash <= HASH_RIPEMD160; ++hash) {
        SCOPED_TRACE(hash);
        ByteBuffer info = digestInfoPrefix(hash);
        ASSERT_FALSE(info.isEmpty());
        EXPECT_EQ(info[info.size() - 1], hashDigestSize(hash));
        info.insert(info.size(), hashDigestSize(hash), 0xAB);
        ASN1Object node;
        ASSERT_TRUE(node.parse(info));
        ASSERT_TRUE(isDigestInfo(node));
        std::string oid, expected;
        ASN1DecoderInterface().derDecode(*(*node[0])[0], oid);
        ASSERT_TRUE(digestOidText(hash, &expected));
        EXPECT_EQ(oid, expected);
        EXPECT_TRUE((*node[0])[1]->isOfType("NULL")) << (*node[0])[1]->getTypeName();
        EXPECT_EQ(node.calculateObjectCodeLength(), info.size());
    }
    EXPECT_TRUE(digestInfoPrefix(99).isEmpty());
}

TEST_F(RSADigestTest, KeySizeMismatch)
{
    CTX_SCOPE("RSADigestTest");
    RSADigest rsa;
    EXPECT_FALSE(rsa.computeSigModExp(fromHex("0102"), modulus(), exponent(), false));
    EXPECT_NE(errorChainText().find("sig.size () != keySize keySize:128 sig.size():2 mod.size():128 exp.size():128"),
              std::string::npos)
        << errorChainText();
    EXPECT_FALSE(rsa.computeSigModExp(fromHex("01"), fromHex("0003"), fromHex("03"), false));
    EXPECT_NE(errorChainText().find("invalid key size keySize:1"), std::string::npos) << errorChainText();
}

TEST(RSABlockHelpers, PaddingRandomAndSizes)
{
    ByteBuffer eight = fromHex("0102030405060708"), padded, back;
    addPadding8(eight, padded);
    EXPECT_EQ(toHex(padded), "01020304050607080808080808080808");
    removePadding8(padded, back);
    EXPECT_EQ(toHex(back), "0102030405060708");

    ByteBuffer out = fromHex("aa");
    removePadding8(fromHex("0102030409"), out);
    EXPECT_EQ(toHex(out), "aa");
    removePadding8(fromHex("0105"), out);
    EXPECT_TRUE(out.isEmpty());

    ByteBuffer random = fromHex("0102");
    EXPECT_FALSE(fillRandomBytes(-1, random));
    EXPECT_TRUE(random.isEmpty());
    EXPECT_TRUE(fillRandomBytes(0, random));
    ASSERT_TRUE(fillRandomBytes(32, random));
    EXPECT_EQ(random.size(), 32);

    EXPECT_EQ(significantByteCount(fromHex("000001")), 1);
    EXPECT_EQ(significantByteCount(ByteBuffer()), 0);
    ByteBuffer e = fromHex("010001");
    padToEnd(e, 5);
    EXPECT_EQ(toHex(e), "0000010001");
    padToEnd(e, 2);
    EXPECT_EQ(toHex(e), "0001");
}

// The prepared key gives what the plain modular exponentiation gives: Montgomery form for odd
// moduli (exponents 1, 3, 65537 and a long one), the plain way for even moduli, a zero
// exponent and inputs at or above the modulus; leading zero octets of the modulus don't count.
TEST_F(RSADigestTest, PreparedKeyAgreesWithModularExponentiation)
{
    CryptoPP::AutoSeededRandomPool rng;
    const CryptoPP::Integer& n = key->GetModulus();
    const CryptoPP::Integer& d = key->GetPrivateExponent();
    const CryptoPP::Integer x(rng, CryptoPP::Integer::One(), n - 1);
    struct Case {
        const char* name;
        CryptoPP::Integer modulus;
        CryptoPP::Integer exponent;
        CryptoPP::Integer input;
    };
    const Case cases[] = {
        {"e 65537", n, 65537, x},
        {"e 3", n, 3, x},
        {"e 1", n, 1, x},
        {"private exponent", n, d, x},
        {"e 0", n, 0, x},
        {"input 0", n, 65537, 0},
        {"input n - 1", n, 65537, n - 1},
        {"even modulus", n + 1, 65537, x},
        {"small modulus", 187, 7, 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t k = c.modulus.MinEncodedSize();
        ByteBuffer modulus = bytesOf(c.modulus, k);
        modulus.insert(0, 2, BYTE(0));
        const RsaPublicKey prepared(modulus, bytesOf(c.exponent, c.exponent.MinEncodedSize()));
        EXPECT_EQ(prepared.keySize(), static_cast<int>(k));
        ByteBuffer out;
        ASSERT_TRUE(prepared.modExp(bytesOf(c.input, std::max(k, c.input.MinEncodedSize())), out));
        EXPECT_EQ(toHex(out), toHex(bytesOf(CryptoPP::ModularExponentiation(c.input, c.exponent, c.modulus), k)));
    }
    // Inputs at or above the modulus are no representatives: refused, also in the plain way.
    for (const CryptoPP::Integer& modulusValue : {n, n + 1}) {
        const RsaPublicKey prepared(bytesOf(modulusValue, 128), exponent());
        for (const CryptoPP::Integer& input : {modulusValue, modulusValue + 1, modulusValue + x}) {
            ByteBuffer out = fromHex("01");
            EXPECT_FALSE(prepared.modExp(bytesOf(input, input.MinEncodedSize()), out));
            EXPECT_TRUE(out.isEmpty());
        }
    }
    // One prepared key per key, shared.
    EXPECT_EQ(RsaPublicKey::shared(modulus(), exponent()), RsaPublicKey::shared(modulus(), exponent()));
    EXPECT_NE(RsaPublicKey::shared(modulus(), exponent()), RsaPublicKey::shared(modulus(), fromHex("03")));
}
