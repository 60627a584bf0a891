/*
 * Makes 512-bit RSA pairs and checks the sizes of their fields, that the two exponents undo each
 * other, that two runs differ, and that a cleared pair or a refused request leaves nothing behind.
 */
#include "crypto/RsaKeyPair.h"

#include "crypto/RSADigest.h"

#include "support/Bytes.h"

#include <gtest/gtest.h>

TEST(RsaKeyPair, AFreshPairOfTheAskedSizeWhoseHalvesUndoEachOther)
{
    RsaKeyPair first;
    ASSERT_TRUE(first.generate(512, 65537));
    EXPECT_EQ(first.modulus.size(), 64);
    // The set top bit makes the modulus a full 512 bits long. A product of two odd primes is odd,
    // hence the check of the last byte.
    EXPECT_GE(first.modulus[0], 0x80);
    EXPECT_EQ(first.modulus[63] & 1, 1);
    EXPECT_EQ(first.publicExponent, fromHex("00 01 00 01"));
    EXPECT_EQ(first.privateExponent.size(), 64);

    // x^e^d = x.
    const ByteBuffer message = fromHex("00 02 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 01 02 03 04 05 06 07 08 09 0A 0B "
                                       "0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27 28 "
                                       "29 2A 2B 2C 2D 2E");
    // The leading zero byte keeps the message below the modulus, so it cannot come back reduced.
    ASSERT_EQ(message.size(), 64);
    ByteBuffer enciphered;
    ByteBuffer back;
    rsaModExpBlocks(64, first.modulus, first.publicExponent, message, enciphered);
    rsaModExpBlocks(64, first.modulus, first.privateExponent, enciphered, back);
    EXPECT_NE(enciphered, message);
    EXPECT_EQ(back, message);

    RsaKeyPair second;
    ASSERT_TRUE(second.generate(512, 65537));
    EXPECT_NE(second.modulus, first.modulus);

    first.clear();
    EXPECT_TRUE(first.isEmpty() && first.publicExponent.isEmpty() && first.privateExponent.isEmpty());
    // Sizes and exponents it does not make.
    for (const auto& [bits, exponent] : {std::pair{511, 65537ul}, {256, 65537ul}, {512, 65536ul}, {512, 1ul}}) {
        // On the first round second still holds a pair, so a refusal must also discard the old
        // one.
        EXPECT_FALSE(second.generate(bits, exponent)) << bits << " " << exponent;
        EXPECT_TRUE(second.isEmpty());
    }
}
