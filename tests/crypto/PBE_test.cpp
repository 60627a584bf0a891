#include "crypto/PBE.h"

#include "asn1/BaseException.h"
#include "crypto/HashDigest.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string derive(int hashEnum, const std::string& pwHex, const std::string& saltHex, int iterations, int id, int n)
{
    return toHex(pkcs12DeriveKey(hashEnum, fromHex(pwHex), fromHex(saltHex), iterations, BYTE(id), n));
}

const std::string smeg = "0073006d006500670000";           // "smeg" as PKCS#12 password bytes
const std::string queeg = "007100750065006500670000";      // "queeg"

} // namespace

TEST(PBE, PasswordBytes)
{
    EXPECT_EQ(toHex(pkcs12PasswordBytes("")), "0000");
    EXPECT_EQ(toHex(pkcs12PasswordBytes("smeg")), smeg);
    // Bytes above 0x7F are taken as they are (no conversion of the code page).
    EXPECT_EQ(toHex(pkcs12PasswordBytes("\xC3\xA4")), "00c300a40000");
}

TEST(PBE, KeyDerivationVectors)
{
    // Published PKCS#12 KDF vectors (SHA-1), as in the OpenSSL test suite.
    EXPECT_EQ(derive(HASH_SHA1, smeg, "0A58CF64530D823F", 1, 1, 24), "8aaae6297b6cb04642ab5b077851284eb7128f1a2a7fbca3");
    EXPECT_EQ(derive(HASH_SHA1, smeg, "0A58CF64530D823F", 1, 2, 8), "79993dfe048d3b76");
    EXPECT_EQ(derive(HASH_SHA1, queeg, "05DEC959ACFF72F7", 1000, 1, 24), "ed2034e36328830ff09df1e1a07dd357185dac0d4f9eb3d4");
    EXPECT_EQ(derive(HASH_SHA1, queeg, "05DEC959ACFF72F7", 1000, 2, 24), "11dedad7758d4860844084f02d9c8e0d8d2dfe1dfde664d9");

    // Computed with OpenSSL's PKCS12KDF (block length 64 for these hashes); several
    // rounds, so the I-block update is exercised.
    EXPECT_EQ(derive(HASH_SHA256, queeg, "05DEC959ACFF72F7", 3, 1, 40),
              "6e0b617833e1997bd886fa2cb5d55c64a133d3202daecda2b86836615fef8f863d6c81392749c858");
    EXPECT_EQ(derive(HASH_SHA224, queeg, "05DEC959ACFF72F7", 3, 1, 40),
              "2eb0bf98f8d11392d70b72cea9d691c375ddcfad6a75ff92b725d1d5276c6e33669df4fb319822e4");
    EXPECT_EQ(derive(HASH_MD5, queeg, "05DEC959ACFF72F7", 3, 1, 40),
              "9f2a374ca7e4997c1684350fc69a57576638d8d2070b08c1dc7cf1280f840a2d22585282743bca51");
    // Password and salt of more than one 64-byte block; an empty salt.
    const std::string longPw = toHex(pkcs12PasswordBytes("a fairly long password of more than thirty-two characters"));
    std::string salt70;
    for (int i = 0; i < 70; ++i)
        salt70 += toHex(ByteBuffer(reinterpret_cast<const BYTE*>(&i), 1));
    EXPECT_EQ(derive(HASH_SHA1, longPw, salt70, 5, 1, 64),
              "c214d60d7b69c6e9e15952355861091475b2d8e1fe0432b56d2b7e40497d051d"
              "97ef9f6a3f5bfd863333e3b8c818e1c80d612284c166d04bdcbc8bc2725387aa");
    EXPECT_EQ(derive(HASH_SHA1, "0000", "", 1, 2, 8), "6e50ad0ebf03c795");

    // SHA-384 and SHA-512 keep the block length 64 (the standard uses 128): computed
    // independently with that block length.
    EXPECT_EQ(derive(HASH_SHA384, queeg, "05DEC959ACFF72F7", 3, 1, 100),
              "6b5eb37c0cb8961b36f926a79dd863300b2bada864fad82ce95f9fa6bbbadfa23d46adc21a3a2eadf4719062a44470db"
              "d580faa88c769528d992017ea51618c2a00da53f20d183bbcf0a9a583c018b4212714d335ccfc517fbbf2cbac1269a4e"
              "56c20513");
    EXPECT_EQ(derive(HASH_SHA512, queeg, "05DEC959ACFF72F7", 3, 1, 100),
              "7736780353b7dbf2b1cb2fde6d96d2ab21714abc47fa9cb9a776c5a8668f3b95d12a704f18c0f29d23bb32f18496fbe1"
              "a63106ce2f7bfb6795d0973e932e519d05cadcd07e4c9f03386053d0f4ceda8bf05e11d8f87535a203f46a565f04440c"
              "6df804c4");

    // An iteration count below 2 hashes once; MD2 has 16 output bytes.
    EXPECT_EQ(derive(HASH_SHA1, smeg, "0A58CF64530D823F", 0, 2, 8), "79993dfe048d3b76");
    EXPECT_EQ(pkcs12DeriveKey(HASH_MD2, fromHex(smeg), fromHex("01"), 1, 1, 20).size(), 20);

    // Hashes outside 0..6 and empty lengths give nothing.
    EXPECT_TRUE(pkcs12DeriveKey(HASH_RIPEMD160, fromHex(smeg), fromHex("01"), 1, 1, 8).isEmpty());
    EXPECT_TRUE(pkcs12DeriveKey(-1, fromHex(smeg), fromHex("01"), 1, 1, 8).isEmpty());
    EXPECT_TRUE(pkcs12DeriveKey(HASH_SHA1, fromHex(smeg), fromHex("01"), 1, 1, 0).isEmpty());
}

TEST(PBE, EncryptAgainstIndependentCipher)
{
    // Key and IV from the derivation above, RC2 with 40 effective bits in CBC mode with
    // PKCS#5 padding, computed with OpenSSL's rc2-40-cbc.
    struct Case {
        const char* password;
        std::string plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"abc", "secret", "b101ea7caf4098ce"},
        {"", "", "570b4df4baa5e90e"},
        {"proxy-key", "exactly8", "f1b1123e1d5e2a1ff961c2396259d05f"},
        {"proxy-key", "The proxy password, 30 bytes.!",
         "3b92a65ec1cf815e18de1581e7ca6d357bff2a872d75f8929ecf36cc6a579295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher);
        const ByteVec cipher = PBE::encrypt(c.password, fromText(c.plain));
        EXPECT_EQ(toHex(cipher), c.cipher);
        EXPECT_EQ(toHex(pbeEncryptText(c.password, c.plain)), c.cipher);
        EXPECT_EQ(pbeDecryptText(c.password, cipher), c.plain);
    }
}

TEST(PBE, RoundTripsAndWrongPasswords)
{
    for (int n : {0, 1, 7, 8, 9, 16, 100}) {
        SCOPED_TRACE(n);
        ByteBuffer plain;
        for (int i = 0; i < n; ++i)
            plain.append(static_cast<BYTE>(i * 13));
        const ByteVec cipher = PBE::encrypt("password", plain);
        EXPECT_EQ(cipher.size(), (n / 8 + 1) * 8);
        EXPECT_TRUE(PBE::decrypt("password", cipher) == plain);
        // Another password gives an empty result or other bytes.
        const ByteVec wrong = PBE::decrypt("Password", cipher);
        if (n > 0) {
            EXPECT_FALSE(wrong == plain);
        }
    }

    // Only whole blocks are decrypted: 12 bytes decrypt as their first 8.
    ByteVec cipher = PBE::encrypt("abc", fromText("1234567"));
    ASSERT_EQ(cipher.size(), 8);
    ByteVec longer = cipher;
    longer.append(fromHex("01020304"));
    EXPECT_EQ(std::string(pbeDecryptText("abc", longer)), "1234567");
    EXPECT_TRUE(PBE::decrypt("abc", ByteBuffer()).isEmpty());
}

TEST(PBE, PaddingRemovalByLastByte)
{
    // Through crypt directly: encrypt chosen final blocks without padding, then decrypt.
    ByteVec pw = pkcs12PasswordBytes("abc");
    PbeParameters parameters;
    parameters.algorithm.oid = PBE::pbeWithSha1And40BitRc2Cbc;
    parameters.salt.assign(pw.data(), 8);
    parameters.iterationCount = PBE::fixedIterationCount;
    struct Case {
        const char* block;
        const char* plain;
    };
    const Case cases[] = {
        {"4142434445464703", "4142434445"},   // three pad bytes
        {"4142434445464700", "4142434445464700"}, // 0 removes nothing
        {"4142434445464709", ""},             // above 8: empty
        {"4142434445464708", ""},             // the whole block
        {"41424344454647ff", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        parameters.data = fromHex(c.block);
        const ByteVec cipher = PBE::crypt(parameters, pw, false);
        ASSERT_EQ(cipher.size(), 8);
        EXPECT_EQ(toHex(PBE::decrypt("abc", cipher)), c.plain);
    }
}

TEST(PBE, CryptAlgorithms)
{
    ByteVec pw = pkcs12PasswordBytes("abc");
    PbeParameters parameters;
    parameters.salt = fromHex("0102030405060708");
    parameters.iterationCount = 10;
    parameters.data = fromText("ABCDEFGH12345678");

    // Three-key triple DES, checked against OpenSSL's des-ede3-cbc with the derived key.
    parameters.algorithm.oid = PBE::pbeWithSha1And3KeyTripleDesCbc;
    const ByteVec cipher = PBE::crypt(parameters, pw, false);
    EXPECT_EQ(toHex(cipher), "c3183e9bbd34debc9c15766a8cca257e");
    parameters.data = cipher;
    EXPECT_EQ(toHex(PBE::crypt(parameters, pw, true)), toHex(fromText("ABCDEFGH12345678")));

    // The SHA-1 identifier selects a hash but no cipher; unknown identifiers throw too.
    EXPECT_EQ(pbeHashForAlgorithm(PBE::sha1Oid), HASH_SHA1);
    for (const char* oid : {"1 3 14 3 2 26", "1 2 840 113549 1 12 1 1", ""}) {
        SCOPED_TRACE(oid);
        parameters.algorithm.oid = oid;
        try {
            PBE::crypt(parameters, pw, false);
            ADD_FAILURE() << "no exception";
        } catch (const BaseException& e) {
            EXPECT_EQ(e.getMessage(), "Parse Exception");
        }
    }
}

TEST(PBE, SmallRecords)
{
    Sha1Digest digest;
    EXPECT_EQ(toHex(digest), std::string(40, '0'));
    AlgorithmIdentifier id;
    EXPECT_TRUE(id.algorithm.oid.empty());
    EXPECT_TRUE(id.parameters.empty());
}
