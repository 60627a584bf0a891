#include "foundation/text/TextConversions.h"

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "platform/LastError.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace {

std::string t61(const std::vector<BYTE>& bytes)
{
    ByteBuffer in(bytes.data(), static_cast<int>(bytes.size()));
    ByteBuffer out;
    EXPECT_TRUE(t61toUtf8(in, out));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.size()));
}

} // namespace

TEST(TextConversions, T61ToUtf8)
{
    const struct {
        std::vector<BYTE> in;
        const char* utf8;
    } cases[] = {
        {{0xC2, 0x65}, "\xC3\xA9"},             // e acute, composed
        {{0xCF, 0x73}, "\xC5\xA1"},             // s caron
        {{0xC2, 0xE1}, "\xC7\xBC"},             // AE acute
        {{0xC5, 0xF1}, "\xC7\xA3"},             // ae macron
        {{0x41, 0xC8, 0x6F, 0x42}, "A\xC3\xB6" "B"},
        {{0xC8, 0x20}, "\xC2\xA8"},             // diaeresis before a blank: spacing form
        {{0xC2, 0x00}, "\xC2\xB4"},             // ... or before a zero byte
        {{0xC7, 0x69}, "i\xCC\x87"},            // no composite: letter, then combining dot
        {{0xCC, 0x20}, " \xCC\xB2"},            // low line has no spacing form
        {{0xC2}, "\xC2\xB4"},                   // diacritic at the end: its spacing form
        {{0xCC}, "\xCC\xB2"},                   // ... or the mark alone
        {{0x23}, "."},                          // not a character
        {{0x00, 0xFF, 0xC0, 0x61}, "...a"},
        {{0xA4}, "$"},
        {{0xA6}, "#"},
        {{0xA8}, "\xC2\xA4"},
        {{0xE0, 0xFB}, "\xE2\x84\xA6\xC3\x9F"}, // Ohm sign, sharp s
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t61(c.in), c.utf8) << "first byte " << (c.in.empty() ? -1 : c.in[0]);
}

TEST(TextConversions, Utf8ToWideUnits)
{
    wchar_t out[8];
    std::fill(std::begin(out), std::end(out), L'#');
    EXPECT_EQ(utf8String2wideCharString(out, "\xC3\xA4\xE2\x82\xAC" "a", 8), 3);
    EXPECT_EQ(out[0], 0xE4);
    EXPECT_EQ(out[1], 0x20AC);
    EXPECT_EQ(out[2], L'a');
    EXPECT_EQ(out[3], 0);  // terminated when there is room

    // The capacity limits the units; no terminator then.
    std::fill(std::begin(out), std::end(out), L'#');
    EXPECT_EQ(utf8String2wideCharString(out, "abcde", 2), 2);
    EXPECT_EQ(out[0], L'a');
    EXPECT_EQ(out[1], L'b');
    EXPECT_EQ(out[2], L'#');

    // Without an output buffer it measures.
    EXPECT_EQ(utf8String2wideCharString(nullptr, "\xC3\xA4\xE2\x82\xAC" "a", 0), 3);
    EXPECT_EQ(utf8String2wideCharString(out, nullptr, 8), 0);
}

TEST(TextConversions, Utf8Errors)
{
    CTX_SCOPE("TextConversionsTest");
    const struct {
        const char* in;
        const char* error;
    } cases[] = {
        {"\xE0\x80\x80", "utflen=0"},        // overlong
        {"\xF0\x9F\x98\x80", "utflen=4"},    // outside the BMP
        {"\xC3\x41", "utf8str[1]=65"},       // bad continuation byte
        {"ab\xE2\x82", "utf8str[2]=0"},      // cut at the end
        {"\x80", "utflen=0"},                // lone continuation byte
        {"\xC0\xAF", "utflen=0"},            // overlong two-byte form
        {"\xFE", "utflen=0"},
    };
    wchar_t out[8];
    for (const auto& c : cases) {
        EXPECT_EQ(utf8String2wideCharString(out, c.in, 8), -1) << c.error;
        EXPECT_EQ(errorText(ctx), c.error);
    }
}

TEST(TextConversions, Utf8SequenceLengthsAndEncoding)
{
    const struct {
        BYTE lead, second;
        int length;
    } lengths[] = {
        {0x41, 0, 1}, {0x80, 0x80, 0}, {0xC1, 0x80, 0}, {0xC2, 0x80, 2}, {0xDF, 0xBF, 2},
        {0xE0, 0xA0, 3}, {0xE0, 0x9F, 0}, {0xE1, 0x80, 3}, {0xE1, 0x41, 0}, {0xF0, 0x90, 4},
        {0xF0, 0x8F, 0}, {0xF8, 0x88, 5}, {0xFC, 0x84, 6}, {0xFE, 0x80, 0}, {0xFF, 0x80, 0},
    };
    for (const auto& c : lengths) {
        const BYTE bytes[2] = {c.lead, c.second};
        EXPECT_EQ(utf8SequenceLength(bytes), c.length) << int(c.lead) << " " << int(c.second);
    }

    BYTE out[4] = {0, 0, 0, 0};
    EXPECT_EQ(utf8EncodeChar(nullptr, 0x20AC, 0), 3);
    EXPECT_EQ(utf8EncodeChar(out, 0x20AC, 2), 0);  // no room: nothing written
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(utf8EncodeChar(out, 0x20AC, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "\xE2\x82\xAC");
    EXPECT_EQ(utf8EncodeChar(out, 0xE4, 4), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "\xC3\xA4");
    EXPECT_EQ(utf8EncodeChar(out, 0x7F, 1), 1);
    EXPECT_EQ(out[0], 0x7F);
}

TEST(TextConversions, BigIntegersAsDecimal)
{
    const struct {
        std::vector<BYTE> bytes;
        const char* decimal;
    } cases[] = {
        {{0x01, 0x00}, "256"},
        {{0x00, 0xFF}, "255"},
        {{0xFF}, "255"},  // never negative
        {{}, "0"},
        {{0x00}, "0"},
        {{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, "18446744073709551616"},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "39614081257132168796771975167"},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        bigIntegerBytesToDecimal(c.bytes.data(), static_cast<int>(c.bytes.size()), out);
        EXPECT_EQ(out, c.decimal);
        EXPECT_EQ(bigIntegerBytesToDecimal(ByteBuffer(c.bytes.data(), static_cast<int>(c.bytes.size()))), c.decimal);
    }
}

namespace {

// Decimal text of big-endian bytes by long division, one digit at a time: slow and plain.
std::string decimalByLongDivision(std::vector<BYTE> bytes)
{
    std::string digits;
    while (std::any_of(bytes.begin(), bytes.end(), [](BYTE b) { return b != 0; })) {
        unsigned remainder = 0;
        for (BYTE& b : bytes) {
            const unsigned current = remainder * 256 + b;
            b = static_cast<BYTE>(current / 10);
            remainder = current % 10;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    }
    return digits.empty() ? "0" : digits;
}

// Big-endian bytes of a decimal text (for the boundary values).
std::vector<BYTE> bytesOfDecimal(const std::string& decimal)
{
    std::vector<BYTE> bytes{0};
    for (char c : decimal) {
        unsigned carry = static_cast<unsigned>(c - '0');
        for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
            const unsigned current = *it * 10u + carry;
            *it = static_cast<BYTE>(current & 0xFF);
            carry = current >> 8;
        }
        if (carry)
            bytes.insert(bytes.begin(), static_cast<BYTE>(carry));
    }
    return bytes;
}

} // namespace

// The conversion splits the number at powers 10^(18 * 2^k); digits around the splits, and
// zero runs inside, must come out exactly.
TEST(TextConversions, BigIntegersAcrossTheSplitPowers)
{
    std::vector<std::string> decimals = {"18446744073709551615", "18446744073709551616", // one word and past it
                                         "999999999999999999", "1000000000000000000", "1000000000000000001",
                                         "999999999999999999999999999999999999", "1000000000000000000000000000000000000",
                                         "1" + std::string(53, '0') + "7", "12" + std::string(70, '0') + "345"};
    std::mt19937 random(61);
    for (int size : {1, 7, 8, 9, 16, 17, 63, 64, 65, 200, 257}) {
        std::vector<BYTE> bytes(static_cast<std::size_t>(size));
        for (BYTE& b : bytes)
            b = static_cast<BYTE>(random());
        decimals.push_back(decimalByLongDivision(bytes));
    }
    for (const std::string& decimal : decimals) {
        const std::vector<BYTE> bytes = bytesOfDecimal(decimal);
        ASSERT_EQ(decimalByLongDivision(bytes), decimal); // the two helpers agree
        std::string out;
        bigIntegerBytesToDecimal(bytes.data(), static_cast<int>(bytes.size()), out);
        EXPECT_EQ(out, decimalByLongDivision(bytes)) << decimal;
    }
}

// Decimal up to bigIntegerDecimalOctets octets after the leading zeros, hexadecimal past them.
TEST(TextConversions, BigIntegersPastTheDecimalBoundInHex)
{
    std::vector<BYTE> bytes(bigIntegerDecimalOctets, 0xFF);  // 2^32768 - 1: 9,865 digits
    std::string out;
    bigIntegerBytesToDecimal(bytes.data(), static_cast<int>(bytes.size()), out);
    EXPECT_EQ(out.size(), 9865u);
    EXPECT_EQ(out.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 6), "377855");  // 2^32768 ends in ...377856

    bytes.insert(bytes.begin(), 0x00);
    std::string withZero;
    bigIntegerBytesToDecimal(bytes.data(), static_cast<int>(bytes.size()), withZero);
    EXPECT_EQ(withZero, out);

    bytes[0] = 0x0A;
    bigIntegerBytesToDecimal(bytes.data(), static_cast<int>(bytes.size()), out);
    EXPECT_EQ(out, "0x0A" + std::string(2 * bigIntegerDecimalOctets, 'F'));
}

TEST(TextConversions, BmpBytesAreBigEndian)
{
    ByteBuffer out;
    wstring2bmpBytes(std::wstring{L'A', wchar_t(0x20AC), wchar_t(0xE4)}, out);
    const BYTE expected[] = {0x00, 0x41, 0x20, 0xAC, 0x00, 0xE4};
    EXPECT_TRUE(out.equals(expected, 6));
    wstring2bmpBytes(L"", out);
    EXPECT_EQ(out.size(), 0);
}

TEST(TextConversions, WrapWords)
{
    EXPECT_EQ(wrapWords(1, "a b c d e", 2, ","), "a b , c d , e");
    EXPECT_EQ(wrapWords(1, "a b c d ", 2, ","), "a b , c d ");  // no break after the last blank
    EXPECT_EQ(wrapWords(2, "01 02 03 ", 1, "\r\n"), "01 \r\n  02 \r\n  03 ");
    EXPECT_EQ(wrapWords(0, "one", 16, "\r\n"), "one");
    EXPECT_EQ(wrapWords(0, "", 2, ","), "");
    EXPECT_EQ(wrapWords(0, "a b c", 0, "|"), "a |b |c");  // fewer than one word counts as one
}

TEST(TextConversions, SanitizeFileName)
{
    EXPECT_EQ(sanitizeFileName("/tmp/some dir/a:b?c.txt"), "/tmp/some dir/abc.txt");
    EXPECT_EQ(sanitizeFileName("x y<z>\"q\".wri"), "xyzq.wri");
    EXPECT_EQ(sanitizeFileName("dir\\na me.txt"), "dir/name.txt");  // a backslash separates too
    EXPECT_EQ(sanitizeFileName("K\xC3\xA4se?.txt"), "K\xC3\xA4se.txt");
}

TEST(TextConversions, SystemErrorTexts)
{
    EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
    SetLastError(EACCES);
    EXPECT_EQ(lastErrorText(), "Permission denied");
}
