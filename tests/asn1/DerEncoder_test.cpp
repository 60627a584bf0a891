// The DER encoder tables: length octets, integer contents, strings and identifiers.
#include "asn1/DerEncoder.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs DerEncoder over tables and single calls and compares the bytes it appends to a ByteBuffer,
// as hex text, with the expected octets. Length octets are checked alone first, then inside whole
// elements, where identifier, length and content follow one another. Because output is appended, a
// buffer is fresh or cleared wherever one result is checked alone.
TEST(DerEncoder, LengthOctets)
{
    struct Case {
        unsigned int length;
        bool alwaysLong;
        const char* octets;
    };
    // Up to 127 the length is its own single octet. Above that, 0x80 plus the octet count comes
    // first, then the length in big-endian order: 300 = 0x012C gives 82 01 2C. With alwaysLong
    // even 5 gets the count octet.
    const Case cases[] = {
        {0, false, "00"},          {5, false, "05"},
        {127, false, "7F"},        {128, false, "81 80"},
        {255, false, "81 FF"},     {256, false, "82 01 00"},
        {300, false, "82 01 2C"},  {65535, false, "82 FF FF"},
        {65536, false, "83 01 00 00"}, {16777216, false, "84 01 00 00 00"},
        {0xFFFFFFFFu, false, "84 FF FF FF FF"},
        {5, true, "81 05"},        {0, true, "81 00"},
        {300, true, "82 01 2C"},
    };
    DerEncoder encoder;
    for (const Case& c : cases) {
        ByteBuffer out = fromHex("AA");  // appends
        encoder.encodeLengthLongForm(c.length, c.alwaysLong, out);
        EXPECT_EQ(hexText(out), std::string("AA ") + c.octets) << c.length << " alwaysLong=" << c.alwaysLong;
    }
}

TEST(DerEncoder, IntegerContent)
{
    struct Case {
        int value;
        const char* content;
    };
    const Case cases[] = {
        {0, "00"}, {1, "01"}, {127, "7F"}, {128, "80"}, {255, "FF"}, {256, "01 00"},
        {65536, "01 00 00"}, {0x7FFFFFFF, "7F FF FF FF"}, {-1, "FF FF FF FF"},
    };
    DerEncoder encoder;
    for (const Case& c : cases) {
        ByteBuffer out;
        // With true as the last argument, identifier and length are left out and only content
        // octets are written.
        encoder.encodeInteger(0x00, 0x00, c.value, out, true);
        EXPECT_EQ(hexText(out), c.content) << c.value;
    }
    ByteBuffer whole;
    encoder.encodeInteger(0x00, 0x00, 256, whole, false);
    EXPECT_EQ(hexText(whole), "02 02 01 00");
    ByteBuffer tagged;
    // 0x80 is ORed into the INTEGER tag 0x02, giving 82.
    encoder.encodeInteger(0x80, 0x00, 5, tagged, false);
    EXPECT_EQ(hexText(tagged), "82 01 05");
}

TEST(DerEncoder, StringsAndOctetStrings)
{
    DerEncoder encoder;
    ByteBuffer out;
    encoder.encodePrintableString(0x00, 0x00, "ab", out, false);
    EXPECT_EQ(hexText(out), "13 02 61 62");

    out.clear();
    encoder.encodePrintableString(0x00, 0x00, "ab", out, true);
    EXPECT_EQ(hexText(out), "61 62");

    out.clear();
    // 200 = 0xC8 needs the two-octet length 81 C8, so the total is 1 + 2 + 200 = 203.
    encoder.encodeString(0x0C, 0x00, 0x00, std::string(200, 'x'), out, false);
    ASSERT_EQ(out.size(), 203);
    EXPECT_EQ(hexText(ByteBuffer(out.data(), 3)), "0C 81 C8");

    out.clear();
    encoder.encodeOctetString(0x00, 0x00, fromHex("01 02 03"), out, false);
    EXPECT_EQ(hexText(out), "04 03 01 02 03");

    out.clear();
    encoder.encodeOctetString(0x00, 0x00, ByteBuffer(), out, false);
    EXPECT_EQ(hexText(out), "04 00");
}

TEST(DerEncoder, IdentifierIsTheOrOfItsParts)
{
    DerEncoder encoder;
    ByteBuffer out;
    encoder.writeIdentifier(0x00, 0x20, 0x10, out);
    // 0x20 is already set in 0xA0, so OR gives A4 where a sum would give C4.
    encoder.writeIdentifier(0xA0, 0x20, 0x04, out);
    encoder.writeIdentifier(0x40, 0x00, 0x1E, out);
    encoder.writeIndefiniteLength(out);
    EXPECT_EQ(hexText(out), "30 A4 5E 80");
}

} // namespace
