#include "crypto/TrustedChannelKeys.h"

#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Where a buffer's bytes lay before a wipe. Emptying a ByteBuffer keeps a block below 1024
// bytes, so the same storage can be inspected afterwards.
struct Held {
    const ByteBuffer* buffer;
    const BYTE* bytes;
    int size;
};

std::vector<Held> heldBuffers(const TavricKey& k)
{
    std::vector<Held> held;
    const ByteBuffer* const fields[] = {&k.key, &k.iv, &k.modulus, &k.exponent, &k.input, &k.output};
    for (const ByteBuffer* b : fields)
        if (b->size() > 0)
            held.push_back({b, b->data(), b->size()});
    return held;
}

void expectWiped(const std::vector<Held>& held)
{
    for (const Held& h : held) {
        EXPECT_EQ(h.buffer->size(), 0);
        ASSERT_EQ(h.buffer->data(), h.bytes) << "storage was replaced; its old bytes cannot be checked";
        EXPECT_TRUE(std::all_of(h.bytes, h.bytes + h.size, [](BYTE b) { return b == 0; }));
    }
}

// The two keys as the card family sets them: a triple-DES CBC channel key with its chaining
// value and some bytes in flight, and a raw RSA key.
void setChannelKeys()
{
    ByteBuffer key = fromHex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
    ByteBuffer iv = fromHex("1122334455667788");
    ASSERT_TRUE(TrustedChannelKeyA().setKeyPair(TAVRIC_DES3_CBC, key, iv));
    ASSERT_TRUE(TrustedChannelKeyA().update(true, fromHex("A1A2A3A4A5A6A7A8B1B2B3")));
    ByteBuffer modulus = fromHex("C3D5E7F90B1D2F41536577899BADBFD1E3F5071921334557");
    ByteBuffer exponent = fromHex("010001");
    ASSERT_TRUE(TrustedChannelKeyB().setKeyPair(TAVRIC_RSA_RAW, modulus, exponent));
}

} // namespace

TEST(TrustedChannelKeys, TwoDistinctObjectsThatStayInPlace)
{
    TavricKey* a = &TrustedChannelKeyA();
    TavricKey* b = &TrustedChannelKeyB();
    EXPECT_NE(a, b);
    TrustedChannelKeys::wipe();
    CleanUpSingleton::cleanUpAll();
    EXPECT_EQ(&TrustedChannelKeyA(), a);
    EXPECT_EQ(&TrustedChannelKeyB(), b);
}

TEST(TrustedChannelKeys, WipeZeroFillsEveryBuffer)
{
    setChannelKeys();
    const std::vector<Held> a = heldBuffers(TrustedChannelKeyA());
    const std::vector<Held> b = heldBuffers(TrustedChannelKeyB());
    ASSERT_EQ(a.size(), 4u); // key, iv, input, output
    ASSERT_EQ(b.size(), 2u); // modulus, exponent

    TrustedChannelKeys::wipe();
    expectWiped(a);
    expectWiped(b);

    // Still usable afterwards.
    ByteBuffer key = fromHex("0123456789ABCDEF");
    EXPECT_TRUE(TrustedChannelKeyA().setKey(TAVRIC_DES_ECB, key));
    TrustedChannelKeys::wipe();
}

TEST(TrustedChannelKeys, CleanUpWipesAndTheNextUseRegistersAgain)
{
    CleanUpSingleton::cleanUpAll();
    setChannelKeys();
    EXPECT_EQ(CleanUpSingleton::registeredCount(), 1);
    const std::vector<Held> a = heldBuffers(TrustedChannelKeyA());
    const std::vector<Held> b = heldBuffers(TrustedChannelKeyB());

    CleanUpSingleton::cleanUpAll();
    expectWiped(a);
    expectWiped(b);
    EXPECT_EQ(CleanUpSingleton::registeredCount(), 0);

    // Keys set after the clean-up are wiped by the next one.
    setChannelKeys();
    EXPECT_EQ(CleanUpSingleton::registeredCount(), 1);
    const std::vector<Held> again = heldBuffers(TrustedChannelKeyB());
    CleanUpSingleton::cleanUpAll();
    expectWiped(again);
}
