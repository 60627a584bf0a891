// Known answers of the secure-messaging MAC and cipher, checked against the program's side and
// the simulator's card side alike, so that a mistake shared by both cannot pass.
//
// The vector is the worked secure-messaging example of ICAO Doc 9303 (a SELECT under BAC
// session keys); its MAC and cryptogram were recomputed with OpenSSL's command-line DES
// (des-cbc/des-ecb and des-ede-cbc), outside this project's code.
#include "cards/families/tcos/SmSessionMac.h"
#include "cards/families/tcos/TCOS30SessionKey.h"
#include "sim/card/CwaSecureMessaging.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace {

const char* const macKey = "F1 CB 1F 1F B5 AD F2 08 80 6B 89 DC 57 9D C1 F8";
const char* const counter = "88 70 22 12 0C 06 C2 27";
const char* const header = "0C A4 02 0C";
const char* const dataObjects = "87 09 01 63 75 43 29 08 C0 44 F6";
const char* const expectedMac = "BF 8B 92 D6 35 FF 24 F8";

const char* const cipherKey = "97 9E C1 3B 1C BF E9 DC D0 1A B0 FE D3 07 EA E5";
const char* const plainData = "01 1E";
const char* const expectedCryptogram = "63 75 43 29 08 C0 44 F6";

TEST(SmSessionMac, KnownAnswerOnBothSides)
{
    SmSessionMac mac;
    ASSERT_TRUE(mac.setMacKey(fromHex(macKey)));
    mac.startMac(fromHex(counter), fromHex(header));
    ASSERT_TRUE(mac.macUpdate(fromHex(dataObjects)));
    ByteBuffer out;
    ASSERT_TRUE(mac.macFinal(out));
    EXPECT_EQ(hexText(out), expectedMac);

    const sim::Bytes cardMac = sim::CwaSecureMessaging::mac(sim::hex(macKey), sim::hex(counter), sim::hex(header),
                                                            sim::hex(dataObjects));
    EXPECT_EQ(sim::toHex(cardMac), expectedMac);
}

TEST(SmSessionMac, CipherKnownAnswerOnBothSides)
{
    TCOS30SessionKey session(nullptr, nullptr, nullptr);
    ASSERT_TRUE(session.setSessionKeys(fromHex(cipherKey), fromHex(macKey), fromHex(counter)));
    ByteBuffer data = fromHex(plainData);
    ASSERT_TRUE(session.encryptData(data));
    EXPECT_EQ(hexText(data), expectedCryptogram);
    EXPECT_EQ(sim::toHex(sim::CwaSecureMessaging::encipher(sim::hex(cipherKey), sim::hex(plainData))),
              expectedCryptogram);

    // The cipher carries its chaining value on; every cryptogram starts from zero.
    ByteBuffer zero;
    zero.resize(8, 0x00);
    ASSERT_TRUE(session.kEnc.setIv(zero));
    ByteBuffer back = fromHex(expectedCryptogram);
    ASSERT_TRUE(session.decryptData(back));
    EXPECT_EQ(hexText(back), plainData);
    sim::Bytes cardBack;
    ASSERT_TRUE(sim::CwaSecureMessaging::decipher(sim::hex(cipherKey), sim::hex(expectedCryptogram), cardBack));
    EXPECT_EQ(sim::toHex(cardBack), plainData);
}

TEST(SmSessionMac, RefusesKeysOtherThan16BytesAndAnUnstartedMac)
{
    for (int length : {0, 8, 15, 17, 24}) {
        SmSessionMac mac;
        ByteBuffer key;
        key.resize(length, 0x5A);
        EXPECT_FALSE(mac.setMacKey(key)) << length;
        mac.startMac(fromHex(counter), ByteBuffer());
        EXPECT_FALSE(mac.macUpdate(fromHex(dataObjects))) << length;
        ByteBuffer out;
        EXPECT_FALSE(mac.macFinal(out)) << length;
    }
}

} // namespace
