#include "crypto/RSADigest.h"

#include "crypto/HashDigest.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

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
    ByteBuffer expected;
    HashDigest::initSHA256(expected, fromText(message));
    EXPECT_EQ(toHex(rsa.digest), toHex(expected));
    EXPECT_EQ(rsa.fullBlock.size(), 128);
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
    // 6A, then the data; the digest runs from index i + 9 (i: first non-zero byte from 1)
    // to the last byte, which is BC.
    ByteBuffer block = fromHex("6A");
    for (int i = 1; i < 127; ++i)
        block.append(static_cast<BYTE>(i));
    block.append(0xBC);
    RSADigest rsa;
    ASSERT_TRUE(rsa.computeSigModExp(signBlock(block), modulus(), exponent(), false)) << errorChainText();
    EXPECT_EQ(rsa.paddingScheme, RSADigest::PADDING_DINSIG);
    EXPECT_EQ(rsa.digest.size(), 127 - 10);
    EXPECT_EQ(rsa.digest[0], 10);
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
