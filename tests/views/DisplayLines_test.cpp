// The helpers the display models share: hex lines of 16 octets and the display date.
#include "support/ViewCertificates.h"
#include "views/DisplayLines.h"
#include "x509/cert/AlgorithmIdentifier.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the shared text helpers by calling them with literal input: splitHexLines,
// formatDisplayDate and the two algorithm line functions. No certificate is built, and hexPairs
// supplies the hex input for the line splitting.
class DisplayLinesTest : public GermanViewsTest {};

// "00 01 02 ..." for n octets, with or without the blank after the last.
std::string hexPairs(int n, bool trailingBlank)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < n; ++i) {
        // The high half of the octet comes first, so 26 gives 1A. Two digits are enough for n up
        // to 256.
        text += digits[(i >> 4) & 15];
        text += digits[i & 15];
        text += ' ';
    }
    // The check for empty text matters for n = 0, since pop_back on an empty string is undefined.
    if (!trailingBlank && !text.empty())
        text.pop_back();
    return text;
}

TEST_F(DisplayLinesTest, HexTextIsSplitIntoLinesOfSixteenOctets)
{
    const std::wstring full = L"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
    const std::wstring second = L"10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F";
    struct Case {
        int octets;
        DisplayLines expected;
    };
    // No octets still give one empty line. 18 octets split into 16 and 2, while 32 fill two lines
    // exactly and leave no empty third.
    const Case cases[] = {
        {0, {L""}},
        {1, {L"00"}},
        {2, {L"00 01"}},
        {16, {full}},
        {18, {full, L"10 11"}},
        {32, {full, second}},
    };
    for (const Case& c : cases) {
        // A blank after the last octet must change nothing: no extra line and no blank at the end
        // of the last one.
        for (bool trailingBlank : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.octets << " octets, trailing blank " << trailingBlank);
            EXPECT_EQ(splitHexLines(hexPairs(c.octets, trailingBlank)), c.expected);
        }
    }
}

TEST_F(DisplayLinesTest, DisplayDateLaysOutTheFourteenDigitsAndDropsTheZone)
{
    EXPECT_EQ(formatDisplayDate("20250315143000Z"), L"2025-03-15, 14:30:00 Uhr");
    EXPECT_EQ(formatDisplayDate("19991231235959Z"), L"1999-12-31, 23:59:59 Uhr");
    // The offset is dropped, not applied: 14:30 at +0100 stays 14:30.
    EXPECT_EQ(formatDisplayDate("20250315143000+0100"), L"2025-03-15, 14:30:00 Uhr");
    EXPECT_EQ(formatDisplayDate("20250315143000"), L"2025-03-15, 14:30:00 Uhr");
}

TEST_F(DisplayLinesTest, TimeTextsWithoutFourteenDigitsAreShownAsTheyStand)
{
    // Validity and DateOfCertGen texts come from the certificate unchecked.
    EXPECT_EQ(formatDisplayDate(""), L"");
    EXPECT_EQ(formatDisplayDate("200501Z"), L"200501Z");
    // Thirteen digits, one short of a full time.
    EXPECT_EQ(formatDisplayDate("2025031514300Z"), L"2025031514300Z");
    // Sixteen characters but only twelve digits, so length alone does not make a text a time.
    EXPECT_EQ(formatDisplayDate("2025-03-15 14:30"), L"2025-03-15 14:30");
}

TEST_F(DisplayLinesTest, AlgorithmLinesShowTheNameOrTheOidTextAndEveryParameterWithATab)
{
    AlgorithmIdentifier algorithm;
    // With both an OID and a name given, the name is shown. The blank after NULL belongs to the
    // parameter text.
    algorithm.assign(ObjectIdentifier("1 2 840 113549 1 1 11", L"sha256WithRSAEncryption"), {"NULL ", "INTEGER 5"});
    EXPECT_EQ(algorithmNameLine(algorithm), L"sha256WithRSAEncryption");
    EXPECT_EQ(algorithmParameterLine(algorithm), L"Parameter: NULL \tINTEGER 5\t");

    // Without a name the OID text takes its place, and without parameters the line is empty, with
    // no "Parameter:" in front.
    algorithm.assign(ObjectIdentifier("1 2 3 4", L""), {});
    EXPECT_EQ(algorithmNameLine(algorithm), L"1 2 3 4");
    EXPECT_EQ(algorithmParameterLine(algorithm), L"");
}

} // namespace
