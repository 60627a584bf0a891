/*
 * Runs known vectors and hand-made cases through TavricKey and TavricPadding and compares the
 * results as lower-case hex. A key is set first, by setKey, setKeyPair or an import; update then
 * takes data in one or more calls, keeps an incomplete block in input, appends finished blocks to
 * output and moves the CBC chain on in iv. The padding tests work on plain buffers without a key.
 * One test installs a wipe observer that fills a file-wide list, and takes it off again at its
 * end.
 */
#include "crypto/TavricKey.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// An empty iv selects setKey, otherwise key and iv go in together through setKeyPair. The checks
// are EXPECT because ASSERT returns without a value and so does not compile in a function that
// returns one.
ByteBuffer encryptWith(int id, const ByteBuffer& key, const ByteBuffer& iv, const ByteBuffer& data, bool encrypt)
{
    TavricKey k;
    // Copies are handed over, so the caller's constant buffers stay the same whatever setKeyPair
    // does with its arguments.
    ByteBuffer first = key, second = iv;
    EXPECT_TRUE(iv.isEmpty() ? k.setKey(id, key) : k.setKeyPair(id, first, second));
    EXPECT_TRUE(k.update(encrypt, data));
    return k.output;
}

} // namespace

TEST(TavricKey, KnownAnswers)
{
    // FIPS 46 / the classic DES example; triple DES with equal keys equals single DES.
    const ByteBuffer desKey = fromHex("133457799BBCDFF1");
    const ByteBuffer plain = fromHex("0123456789ABCDEF");
    const std::string cipher = "85e813540f0ab405";
    ByteBuffer twoKeys = desKey, threeKeys = desKey;
    // Each insert puts another copy behind the bytes already there, giving keys of 16 and 24
    // bytes. With equal parts, the first two passes of encrypt-decrypt-encrypt cancel out and one
    // DES encryption remains.
    twoKeys.insert(8, desKey);
    threeKeys.insert(8, desKey);
    threeKeys.insert(16, desKey);
    EXPECT_EQ(toHex(encryptWith(TAVRIC_DES_ECB, desKey, {}, plain, true)), cipher);
    EXPECT_EQ(toHex(encryptWith(TAVRIC_DES2_ECB, twoKeys, {}, plain, true)), cipher);
    EXPECT_EQ(toHex(encryptWith(TAVRIC_DES3_ECB, threeKeys, {}, plain, true)), cipher);
    EXPECT_EQ(toHex(encryptWith(TAVRIC_DES_ECB, desKey, {}, fromHex(cipher), false)), toHex(plain));

    // FIPS 197 appendix C, decryption only.
    const ByteBuffer aesPlain = fromHex("00112233445566778899aabbccddeeff");
    const struct {
        int id;
        const char* key;
        const char* cipher;
    } aes[] = {
        {TAVRIC_AES128_ECB, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {TAVRIC_AES192_ECB, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {TAVRIC_AES256_ECB, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& v : aes) {
        TavricKey k;
        ByteBuffer keyBytes = fromHex(v.key), iv(ByteVec(16));
        ASSERT_TRUE(k.setKeyPair(v.id, keyBytes, iv)) << v.id; // ECB too takes a 16-byte IV
        // One cipher block goes in and exactly 16 bytes are expected, so update itself neither
        // adds nor removes padding here.
        ASSERT_TRUE(k.update(false, fromHex(v.cipher))) << v.id;
        EXPECT_EQ(toHex(k.output), toHex(aesPlain)) << v.id;
    }

    // RC4 test vector ("Key", "Plaintext").
    EXPECT_EQ(toHex(encryptWith(TAVRIC_RC4, fromText("Key"), {}, fromText("Plaintext"), true)), "bbf316e8d940af0ad3");
}

TEST(TavricKey, CbcCarriesTheChainAcrossCalls)
{
    const ByteBuffer key = fromHex("0123456789ABCDEF FEDCBA9876543210");
    const ByteBuffer iv = fromHex("1122334455667788");
    const ByteBuffer data = fromHex("000102030405060708090A0B0C0D0E0F1011121314151617");
    const ByteBuffer whole = encryptWith(TAVRIC_DES2_CBC, key, iv, data, true);
    ASSERT_EQ(whole.size(), 24);

    TavricKey split;
    ByteBuffer k = key, v = iv;
    ASSERT_TRUE(split.setKeyPair(TAVRIC_DES2_CBC, k, v));
    // Twelve bytes are one DES block and a half: 8 are enciphered at once and 4 wait in input. The
    // next 12 bring these to 16, which is two more blocks, so nothing is left over.
    ASSERT_TRUE(split.update(true, data.data(), 12));
    EXPECT_EQ(split.output.size(), 8);
    EXPECT_EQ(split.input.size(), 4);
    ASSERT_TRUE(split.update(true, data.data() + 12, 12));
    EXPECT_EQ(toHex(split.output), toHex(whole));
    EXPECT_TRUE(split.input.isEmpty());
    // The whole ciphertext has 48 hex digits, so the part from digit 32 on is its last 8 bytes.
    // CBC combines the next plaintext block with exactly these, which is why iv has to move on
    // with each block.
    EXPECT_EQ(toHex(split.iv), toHex(whole).substr(32)); // last cipher block

    // Decrypting in one call or split at a block boundary gives the same plaintext.
    EXPECT_EQ(toHex(encryptWith(TAVRIC_DES2_CBC, key, iv, whole, false)), toHex(data));
    TavricKey dec;
    k = key;
    v = iv;
    ASSERT_TRUE(dec.setKeyPair(TAVRIC_DES2_CBC, k, v));
    // The second call has to start from the first cipher block as its chain value. If it went back
    // to the original iv, the second plaintext block would come out wrong.
    ASSERT_TRUE(dec.update(false, whole.data(), 8));
    ASSERT_TRUE(dec.update(false, whole.data() + 8, 16));
    EXPECT_EQ(toHex(dec.output), toHex(data));
}

TEST(TavricKey, AesModesDecryptAcrossSplitCalls)
{
    // Ciphertexts of NIST SP 800-38A F.2.2 / F.4.2 / F.3.14 (AES-128), first two blocks.
    const ByteBuffer key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const ByteBuffer iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const std::string plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";
    // OFB and CFB share their first 16 cipher bytes, because both combine the first block with the
    // enciphered IV. They part in the second block, where OFB feeds back the key stream and CFB
    // the ciphertext, so that block, passed in a call of its own, shows whether the right feedback
    // was kept.
    const struct {
        int id;
        const char* cipher;
    } modes[] = {
        {TAVRIC_AES128_CBC, "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
        {TAVRIC_AES128_OFB, "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"},
        {TAVRIC_AES128_CFB, "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"},
    };
    for (const auto& m : modes) {
        const ByteBuffer cipher = fromHex(m.cipher);
        TavricKey k;
        ByteBuffer kb = key, ivb = iv;
        ASSERT_TRUE(k.setKeyPair(m.id, kb, ivb)) << m.id;
        ASSERT_TRUE(k.update(false, cipher.data(), 16)) << m.id;
        ASSERT_TRUE(k.update(false, cipher.data() + 16, 16)) << m.id;
        EXPECT_EQ(toHex(k.output), plain) << m.id;
    }
}

TEST(TavricKey, Rc4RestartsItsKeyStreamOnEveryCall)
{
    TavricKey k;
    ASSERT_TRUE(k.setKey(TAVRIC_RC4, fromText("Key")));
    // Schema 0 is the one that leaves data as it is: a stream cipher needs no full blocks.
    EXPECT_EQ(k.getPaddingSchema(), 0);
    ASSERT_TRUE(k.update(true, fromText("Plain")));
    ASSERT_TRUE(k.update(true, fromText("Plain")));
    // These are the first five bytes of the known answer for "Plaintext", twice. The second half
    // equals the first only because the second call begins at the start of the key stream again,
    // while output keeps growing.
    EXPECT_EQ(toHex(k.output), "bbf316e8d9bbf316e8d9");
}

// The key size of an elliptic-curve key by the form of its SubjectPublicKeyInfo: the common
// uncompressed point on a named curve, and the forms beside it (which the full import reads).
TEST(TavricKey, EllipticCurveKeySizeByForm)
{
    // The object identifiers are complete DER elements with tag and length, so they can be joined
    // as they are to form the content of the algorithm sequence.
    const std::string ecPublicKey = "06072A8648CE3D0201";
    const std::string p256 = "06082A8648CE3D030107";
    const std::string p384 = "06052B81040022";
    // A compressed point carries X alone, and Y has to be computed from it. That works only for an
    // X that occurs on the curve, so a real one is used here instead of filler digits.
    const std::string generatorX = "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296";
    const auto info = [](const std::string& algorithm, const std::string& key) {
        // Writes the length as a single byte, which DER allows up to 127. Two hex digits make one
        // byte, hence the division. The longest case is P-384: 18 bytes of algorithm and 100 of
        // key give 118, or 76 in hex.
        const auto tlv = [](const std::string& tag, const std::string& content) {
            char length[8];
            std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(content.size() / 2));
            return tag + length + content;
        };
        // The "00" in front of the key is the first content byte of a BIT STRING, the number of
        // unused bits at its end.
        return tlv("30", tlv("30", algorithm) + tlv("03", "00" + key));
    };
    // Point lengths are in hex digits: 128 of them are 64 bytes, X and Y of 32 each, and 126 leave
    // the point one byte short. An extra byte behind the outer sequence is tolerated, but an extra
    // element inside the algorithm sequence is not.
    const struct {
        const char* what;
        std::string der;
        bool imported;
        int octets;
    } cases[] = {
        {"P-256, uncompressed", info(ecPublicKey + p256, "04" + std::string(128, '1')), true, 32},
        {"P-384, uncompressed", info(ecPublicKey + p384, "04" + std::string(192, '2')), true, 48},
        {"P-256, compressed", info(ecPublicKey + p256, "03" + generatorX), true, 32},
        {"P-256, point one octet short", info(ecPublicKey + p256, "04" + std::string(126, '1')), false, 0},
        {"P-256, octet after the key", info(ecPublicKey + p256, "04" + std::string(128, '1')) + "00", true, 32},
        {"unknown curve", info(ecPublicKey + "06092B0601040186A01F07", "04" + std::string(128, '1')), false, 0},
        {"another algorithm", info("06052B8104010C" + p256, "04" + std::string(128, '1')), false, 0},
        {"parameters after the curve", info(ecPublicKey + p256 + "0500", "04" + std::string(128, '1')), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTX_SCOPE("ec key");
        TavricKey key;
        EXPECT_EQ(key.setPublicASN1EcpKey(fromHex(c.der)), c.imported);
        // Starts at -1, so the 0 expected after a failed import must have been written by
        // getKeySize.
        int octets = -1;
        key.getKeySize(octets);
        EXPECT_EQ(octets, c.octets);
    }
}

TEST(TavricKey, RefusalsAndTheirTexts)
{
    {
        CTX_SCOPE("refusals");
        TavricKey k;
        // The CBC test sets a 16-byte key for this same algorithm through setKeyPair. Here no IV
        // comes with it, and setKey refuses.
        EXPECT_FALSE(k.setKey(TAVRIC_DES2_CBC, fromHex("00112233445566778899AABBCCDDEEFF")));
        // The id is stored even though the call failed, so a set algorithmId does not prove that a
        // usable key is present.
        EXPECT_EQ(k.algorithmId, TAVRIC_DES2_CBC);
        EXPECT_NE(errorChainText().find("invalid key data 16"), std::string::npos);

        TavricKey aes;
        ByteBuffer key(ByteVec(32)), iv(ByteVec(16));
        ASSERT_TRUE(aes.setKeyPair(TAVRIC_AES256_CBC, key, iv));
        // Setting an AES key succeeds because decryption works with it. The refusal comes only
        // when update is asked to encrypt, and output must then stay empty.
        EXPECT_FALSE(aes.update(true, ByteBuffer(ByteVec(16))));
        EXPECT_TRUE(aes.output.isEmpty());
        EXPECT_NE(errorChainText().find("_AES256_CBC-Implementation missing!"), std::string::npos);

        TavricKey ecp;
        // A well-formed sequence holding just the integer 1: the DER can be read, but it describes
        // no public key.
        EXPECT_FALSE(ecp.setPublicASN1EcpKey(fromHex("3003020101")));
        EXPECT_NE(errorChainText().find("Failed to set public key."), std::string::npos);
        int size = 0;
        EXPECT_FALSE(ecp.getBlockSize(size));
    }

    TavricKey unknown;
    // Written straight into the field, past the setters, so update has to refuse the id by itself.
    unknown.algorithmId = 15;
    EXPECT_FALSE(unknown.update(true, fromHex("00")));

    TavricKey rsa;
    ByteBuffer zeros = fromHex("0000"), empty;
    EXPECT_FALSE(rsa.setKeyPair(TAVRIC_RSA_RAW, zeros, empty));
    ByteBuffer modulus = fromHex("0000"), exponent = fromHex("03");
    // The same modulus is accepted once the exponent is not empty, and it is stored at its full
    // length of two bytes.
    EXPECT_TRUE(rsa.setKeyPair(TAVRIC_RSA_RAW, modulus, exponent));
    EXPECT_EQ(toHex(rsa.modulus), "0000");
}

TEST(TavricKey, EllipticCurvePublicKeyFromDer)
{
    // SubjectPublicKeyInfo of a P-256 key (the generator point as public point).
    const ByteBuffer der = fromHex(
        "3059301306072a8648ce3d020106082a8648ce3d03010703420004"
        "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
        "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    TavricKey k;
    ASSERT_TRUE(k.setKey(TAVRIC_ECP_PUBLIC, der));
    int size = 0;
    ASSERT_TRUE(k.getBlockSize(size));
    // For an elliptic-curve key the block size is the length of one coordinate: 256 bits are 32
    // bytes. The key cannot encipher data, so update refuses it even with a block of that size.
    EXPECT_EQ(size, 32);
    EXPECT_FALSE(k.update(true, ByteBuffer(ByteVec(32))));
}

TEST(TavricKey, RsaKeyFromComponents)
{
    // p = 61, q = 53, e = 17, d = 2753; a = d mod (p − 1) = 53.
    const ByteBuffer a = fromHex("35"), p = fromHex("3D"), q = fromHex("35");
    // Both keys come from the same a, p and q, and the last argument picks the half. The public
    // exponent is the inverse of a modulo p − 1: 17 · 53 = 901 = 15 · 60 + 1.
    TavricKey privateKey, publicKey;
    ASSERT_TRUE(privateKey.setRsaKeyFromComponents(a, {}, p, q, true));
    ASSERT_TRUE(publicKey.setRsaKeyFromComponents(a, {}, p, q, false));
    EXPECT_EQ(toHex(privateKey.modulus), "0ca1"); // 3233
    EXPECT_EQ(toHex(publicKey.exponent), "11");   // 17
    // The smaller private exponent works just as well as 2753, since 2753 = 3 · 780 + 413 and 17 ·
    // 413 = 7021 = 9 · 780 + 1.
    EXPECT_EQ(toHex(privateKey.exponent), "019d"); // 413 = d mod lcm(60, 52)

    // The input is two bytes long like the modulus, and the leading zero is expected back after
    // the round trip.
    ASSERT_TRUE(publicKey.update(true, fromHex("0041")));
    ASSERT_TRUE(privateKey.update(false, publicKey.output));
    EXPECT_EQ(toHex(privateKey.output), "0041");
}

namespace {

// Blocks given up by wiping storage, with their contents right after the zeroing.
std::vector<std::vector<BYTE>> wipedBlocks;

// Copies the bytes during the call, because the block is being given up and must not be read
// later. The observer is a plain function without state of its own, so the copies go into the
// file-wide list.
void recordWiped(const void* storage, std::size_t bytes)
{
    const BYTE* p = static_cast<const BYTE*>(storage);
    wipedBlocks.emplace_back(p, p + bytes);
}

} // namespace

// A key that grows beyond its storage leaves zeros behind, in every key field.
TEST(TavricKey, GrowingKeyFieldsZeroTheirOldStorage)
{
    // The fields get short values first, so that each has a block of its own to outgrow. The
    // observer is installed afterwards and does not see this preparation.
    TavricKey k;
    ByteBuffer modulus = fromHex("C3D5E7"), exponent = fromHex("03");
    ASSERT_TRUE(k.setKeyPair(TAVRIC_RSA_RAW, modulus, exponent));
    ByteBuffer des = fromHex("0123456789ABCDEF"), iv = fromHex("1122334455667788");
    TavricKey symmetric;
    ASSERT_TRUE(symmetric.setKeyPair(TAVRIC_DES_CBC, des, iv));

    ByteBuffer::setWipeObserver(&recordWiped);
    auto filled = [](int n, BYTE value) {
        ByteBuffer out{ByteVec(n)};
        out.fill(value);
        return out;
    };
    // buffer is a reference to the live field, so it shows the new storage once grow has run. The
    // rows share two keys and run in order: the exponent row starts with what the modulus row left
    // in k.
    const struct {
        const char* field;
        const ByteBuffer& buffer;
        std::function<void()> grow;
    } fields[] = {
        {"modulus", k.modulus, [&] {
             ByteBuffer m = filled(400, 0xA5), e = fromHex("010001");
             ASSERT_TRUE(k.setKeyPair(TAVRIC_RSA_RAW, m, e));
         }},
        {"exponent", k.exponent, [&] {
             ByteBuffer m = fromHex("C3D5E7"), e = filled(300, 0x5A);
             ASSERT_TRUE(k.setKeyPair(TAVRIC_RSA_RAW, m, e));
         }},
        {"key", symmetric.key, [&] { ASSERT_TRUE(symmetric.setKey(TAVRIC_RC4, filled(256, 0x3C))); }},
        {"iv", symmetric.iv, [&] { symmetric.iv.append(filled(200, 0x77)); }},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        // The address and capacity must be taken before growing. Afterwards the old address is
        // only compared and never read through, as its block may be gone.
        const BYTE* before = f.buffer.data();
        const int capacity = f.buffer.capacity();
        ASSERT_GT(f.buffer.size(), 0);
        // Emptied just before growing, so a block wiped in an earlier round cannot satisfy this
        // one.
        wipedBlocks.clear();
        f.grow();
        // A field that stayed in place has given up no block, and the check below would then prove
        // nothing.
        ASSERT_NE(f.buffer.data(), before) << "the field did not move";
        const bool oldBlockZeroed = std::any_of(wipedBlocks.begin(), wipedBlocks.end(), [&](const auto& block) {
            // Compared with the capacity and not the size, so the unused rest of the old block
            // must have been zeroed too.
            return block.size() == static_cast<std::size_t>(capacity) &&
                   std::all_of(block.begin(), block.end(), [](BYTE b) { return b == 0; });
        });
        EXPECT_TRUE(oldBlockZeroed);
    }
    // Taken off so that buffers wiped by later tests are no longer recorded.
    ByteBuffer::setWipeObserver(nullptr);
}

TEST(TavricPadding, SchemaTable)
{
    // Schema 1 appends the number of added bytes: 7 bytes get one 01, a full block gets eight 08.
    // Schema 5 appends 80 and then zeros, schema 2 puts zeros in front. Schema 3 puts 00 01, FF
    // bytes and 00 in front, so it needs at least three free bytes: 5 of 8 fit without any FF, 6
    // are refused, and a full block stays as it is. A refusal leaves the buffer unchanged.
    const struct {
        int schema, block;
        const char* in;
        bool ok;
        const char* out;
    } rows[] = {
        {0, 8, "0102", true, "0102"},
        {1, 8, "0102030405060708", true, "01020304050607080808080808080808"},
        {1, 8, "01020304050607", true, "0102030405060701"},
        {5, 8, "0102030405060708", true, "01020304050607088000000000000000"},
        {5, 8, "01020304050607080910111213", true, "010203040506070809101112138000 00"},
        {2, 8, "0102030405", true, "0000000102030405"},
        {3, 8, "0102030405", true, "000100 0102030405"},
        {3, 8, "0102", true, "0001ffffff00 0102"},
        {3, 8, "010203040506", false, "010203040506"},
        {3, 8, "0102030405060708", true, "0102030405060708"},
        {9, 8, "0102", false, "0102"},
        {1, 16, "01", false, "01"},
    };
    for (const auto& r : rows) {
        ByteBuffer b = fromHex(r.in);
        EXPECT_EQ(TavricPadding::padBytes(r.schema, r.block, b), r.ok) << r.schema << " " << r.in;
        // The expected text goes through fromHex and back because some rows contain blanks, which
        // fromHex skips.
        EXPECT_EQ(toHex(b), toHex(fromHex(r.out))) << r.schema << " " << r.in;
    }

    // A 35-byte DigestInfo padded to a 128-byte block: 00 01, 90 FF, 00, the data.
    ByteBuffer info(ByteVec(35));
    info.fill(0x30);
    ASSERT_TRUE(TavricPadding::padBytes(3, 128, info));
    ASSERT_EQ(info.size(), 128);
    EXPECT_EQ(info[0], 0x00);
    EXPECT_EQ(info[1], 0x01);
    // 128 − 35 = 93 bytes go in front, so the FF bytes fill indexes 2 to 91, the 00 is at 92 and
    // the data begins at 93.
    EXPECT_EQ(info[91], 0xFF);
    EXPECT_EQ(info[92], 0x00);
    EXPECT_EQ(info[93], 0x30);

    {
        // The missing-bytes check comes before the schema check.
        CTX_SCOPE("padTexts");
        ByteBuffer b = fromHex("010203040506");
        EXPECT_FALSE(TavricPadding::padBytes(9, 8, b));
        EXPECT_NE(errorChainText().find("is < 3"), std::string::npos) << errorChainText();
        // Six bytes are now missing instead of two, so the first check passes and the unknown
        // schema is reported.
        b = fromHex("0102");
        EXPECT_FALSE(TavricPadding::padBytes(9, 8, b));
        EXPECT_NE(errorChainText().find("no padding schema"), std::string::npos) << errorChainText();
    }

    // The data is all zeros, so unpadding must stop at the first 00 after the filler and not
    // search further. The filler is 16 − 5 − 3 = 8 random bytes, and none may be 00, or the data
    // would seem to start too early.
    ByteBuffer random = fromHex("0000000000");
    ASSERT_TRUE(TavricPadding::padBytes(4, 16, random));
    ASSERT_EQ(random.size(), 16);
    EXPECT_EQ(random[1], 0x02);
    for (int i = 2; i < 10; ++i)
        EXPECT_NE(random[i], 0x00);
    EXPECT_EQ(random[10], 0x00);
    ASSERT_TRUE(TavricPadding::unpadBytes(4, 16, random));
    EXPECT_EQ(toHex(random), "0000000000");
}

TEST(TavricPadding, UnpadTable)
{
    // Schema 5 refuses a block that would leave no data, and one without the 80. Schema 1 takes
    // its count from the last byte: 02 removes two bytes, 09 exceeds the block and is refused.
    // Schema 3 accepts 01 or 00 as second byte, but needs a 00 that ends the filler and a whole
    // block. Refused input stays unchanged.
    const struct {
        int schema;
        const char* in;
        bool ok;
        const char* out;
    } rows[] = {
        {5, "8000000000000000", false, "8000000000000000"},
        {5, "4180000000000000", true, "41"},
        {5, "4142434445464748", false, "4142434445464748"},
        {1, "0102030405060709", false, "0102030405060709"},
        {1, "0102030405060702", true, "010203040506"},
        {3, "0001ff0041424344", true, "41424344"},
        {3, "0000000041424344", true, "41424344"},
        {3, "0001ffffffffffff", false, "0001ffffffffffff"},
        {3, "0105ff0041424344", false, "0105ff0041424344"},
        {3, "01020304", false, "01020304"},
    };
    for (const auto& r : rows) {
        ByteBuffer b = fromHex(r.in);
        EXPECT_EQ(TavricPadding::unpadBytes(r.schema, 8, b), r.ok) << r.schema << " " << r.in;
        EXPECT_EQ(toHex(b), r.out) << r.schema << " " << r.in;
    }
}
