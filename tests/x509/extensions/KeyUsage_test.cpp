// Key usage: the nine flags from the bit string and the four questions of the certificate store.
#include "x509/extensions/KeyUsage.h"

#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The nine flags as a text of "0" and "1", bit 0 first.
std::string flagText(const KeyUsage& k)
{
    // The order of the list below fixes the meaning of each position in the expected texts. Bit 0,
    // digitalSignature, gives the first character and bit 8, decipherOnly, the ninth, so
    // "000000001" means decipherOnly alone.
    std::string text;
    for (bool flag : {k.digitalSignature, k.nonRepudiation, k.keyEncipherment, k.dataEncipherment, k.keyAgreement,
                      k.keyCertSign, k.cRLSign, k.encipherOnly, k.decipherOnly})
        text += flag ? '1' : '0';
    return text;
}

// The answers of isSignatureKey, isEncryptionKey, isDecryptionKey and isKeyCertSign.
std::string queryText(const KeyUsage& k)
{
    // The four answers keep a fixed order, so "0110" reads as encryption and decryption without
    // signature or certificate signing.
    std::string text;
    for (bool answer : {k.isSignatureKey(), k.isEncryptionKey(), k.isDecryptionKey(), k.isKeyCertSign()})
        text += answer ? '1' : '0';
    return text;
}

// One row pairs an encoded bit string with both expected texts: `flags` in the order of flagText
// and `queries` in the order of queryText.
struct BitsCase {
    const char* label;
    ByteBuffer bitString;
    std::string flags;
    std::string queries;
};

TEST(KeyUsageTest, FlagsAndQueriesFromTheBitString)
{
    // The first argument of der::bitString is the number of unused low bits in the last octet.
    // With 6 and C0 (1100 0000) two bits remain, bits 0 and 1, so the flags are "110000000". Bit 8
    // is the top bit of a second octet, hence 00 80 with 7 unused. Encipherment flags answer both
    // encryption and decryption, while encipherOnly and decipherOnly answer one side each.
    const BitsCase cases[] = {
        {"two bits 11", der::bitString(6, {0xC0}), "110000000", "1000"},
        {"one bit, 7 unused", der::bitString(7, {0x80}), "100000000", "1000"},
        {"keyEncipherment alone", der::bitString(5, {0x20}), "001000000", "0110"},
        {"dataEncipherment alone", der::bitString(4, {0x10}), "000100000", "0110"},
        {"encipherOnly alone", der::bitString(0, {0x01}), "000000010", "0100"},
        {"nine bits, bit 8 set", der::bitString(7, {0x00, 0x80}), "000000001", "0010"},
        {"keyCertSign and cRLSign", der::bitString(1, {0x06}), "000001100", "0001"},
        {"bit 9 is not kept", der::bitString(6, {0x00, 0x40}), "000000000", "0000"},
        {"sixteen bits set", der::bitString(0, {0xFF, 0xFF}), "111111111", "1111"},
        {"no bits", der::bitString(0, {}), "000000000", "0000"},
    };
    for (const BitsCase& c : cases) {
        SCOPED_TRACE(c.label);
        KeyUsage usage;
        // A failed ASSERT leaves the whole test, so the rows after it do not run; the EXPECT
        // checks below let the loop go on.
        ASSERT_TRUE(usage.init(der::parse(der::extension("2.5.29.15", true, c.bitString))));
        EXPECT_TRUE(usage.available);
        EXPECT_TRUE(usage.critical);
        EXPECT_EQ(flagText(usage), c.flags);
        EXPECT_EQ(queryText(usage), c.queries);
        // The kept bit string must equal the encoding that went in, including bits that no flag
        // shows, such as bit 9.
        ByteBuffer kept;
        usage.bitString.getData(kept);
        EXPECT_EQ(toHex(kept), toHex(c.bitString));
    }
}

TEST(KeyUsageTest, QueriesAreFalseWithoutAValue)
{
    KeyUsage usage;
    // The flags are set by hand and init is not called. Were the queries to look at the flags
    // alone, these four would make the text "1111".
    usage.digitalSignature = usage.keyEncipherment = usage.decipherOnly = usage.keyCertSign = true;
    EXPECT_EQ(queryText(usage), "0000");
}

TEST(KeyUsageTest, ValueThatIsNoBitStringIsRefused)
{
    KeyUsage usage;
    // The content 06 C0 is the same as in the accepted two-bit string, so the OCTET STRING tag
    // alone causes the refusal.
    EXPECT_EQ(thrownText([&] { usage.init(der::parse(der::extension("2.5.29.15", der::octets(bytes({0x06, 0xC0}))))); }),
              "Kein Bitstring");
    EXPECT_FALSE(usage.available);
}

} // namespace
