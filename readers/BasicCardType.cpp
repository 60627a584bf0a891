/*
 * Identifies a smart card by comparing its ATR with a fixed table of masked byte patterns. The
 * table is written as hex text, checked for consistency and converted to bytes during compilation,
 * so a malformed row stops the build and no parsing happens at run time. A lookup walks the rows
 * in order and reports the first match as a name, a type and a row index. That index can then be
 * passed back to fetch the whole row, including the subtype and mask that the search does not
 * return. The table is constant, so lookups share no changing state.
 */
#include "readers/BasicCardType.h"

#include "foundation/core/ByteBuffer.h"

#include <array>

namespace {

// The rows are written as hex text (pairs of digits separated by blanks) and turned into
// bytes at compile time; a mask of "all" is FF over the row's length.
constexpr int hexValue(char c)
{
    // Gives 0 to 15 for a digit in either case and -1 for anything else; the other parsers use the
    // -1 to recognise separators and the terminator.
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The number of bytes in a hex text, or -1 when a group of digits is not exactly a pair.
constexpr int countHexBytes(const char* hex)
{
    // run counts the digits of the current group. "3B 6F" gives 2, while "3B6F" (a run of 4) and
    // "3 B" (a run of 1) both give -1. An empty text gives 0.
    int n = 0;
    int run = 0;
    for (int i = 0;; ++i) {
        if (hex[i] != '\0' && hexValue(hex[i]) >= 0) {
            ++run;
            continue;
        }
        // Reached at a separator or at the terminator, so the last pair is counted before the
        // function returns. A run of 0 comes from repeated separators and is harmless.
        if (run != 0 && run != 2)
            return -1;
        if (run == 2)
            ++n;
        run = 0;
        if (hex[i] == '\0')
            return n;
    }
}

// The hand-written form of a row. Its length is stated separately from the hex texts so that
// rowTextsConsistent can check one against the other.
struct RowText {
    DWORD atrLength;
    // Not unique: several rows share 0x6000000, and four rows carry 0.
    DWORD cardType;
    DWORD subtype;
    const char* name;
    const char* atr;
    const char* mask;  // "all": FF in every used position
};

constexpr bool isAll(const char* text)
{
    // The && chain stops at the first difference, so a text shorter than "all" is not read past
    // its terminator.
    return text[0] == 'a' && text[1] == 'l' && text[2] == 'l' && text[3] == '\0';
}

// Writes the pairs to out from index 0 and leaves the rest untouched. It checks neither pairing
// nor capacity itself; it relies on texts that pass rowTextsConsistent.
constexpr void parseHex(const char* hex, BYTE (&out)[BasicCardTypeRow::maxAtrLength])
{
    int n = 0;
    for (int i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; ++i) {
        if (hexValue(hex[i]) < 0)
            continue;
        // For "3B" this is 3 * 16 + 11 = 59.
        out[n++] = static_cast<BYTE>(hexValue(hex[i]) * 16 + hexValue(hex[i + 1]));
        // Steps over the second digit of the pair; without it "3B" would also be read starting
        // from the B.
        ++i;
    }
}

constexpr BasicCardTypeRow makeRow(const RowText& t)
{
    // The empty braces zero both arrays, so bytes beyond the row's length stay 0 in the pattern
    // and in the mask.
    BasicCardTypeRow row{t.atrLength, t.cardType, t.subtype, t.name, {}, {}};
    parseHex(t.atr, row.atr);
    if (isAll(t.mask)) {
        for (DWORD i = 0; i < t.atrLength; ++i)
            row.mask[i] = 0xFF;
    } else {
        parseHex(t.mask, row.mask);
    }
    return row;
}

// Order matters in two ways: the first matching row wins, and a row's position is the index handed
// to callers, so inserting a row shifts all later indexes. A mask bit of 0 ignores that bit. In
// the CARD_TYP_ACOS row, mask F0 over 45 at offset 8 accepts 40 to 4F, and mask 00 at offset 9
// accepts any value. basicCardTypeCount must equal the number of rows: extra rows do not compile,
// and a missing one leaves null texts that the compile-time check cannot read.
constexpr RowText rowTexts[basicCardTypeCount] = {
    {19, 0x1000000, 0, "CARD_TYP_ORGA T0", "3B 6F 00 FF 00 68 D2 76 00 00 28 FF 05 1E 31 80 00 90 00", "all"},
    {27, 0x1000000, 0, "CARD_TYP_ORGA T1",
     "3B FF 94 00 FF 80 B1 FE 45 1F 03 00 68 D2 76 00 00 28 FF 05 1E 31 80 00 90 00 23",
     "FF FF 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00"},
    {19, 0x2000000, 0, "CARD_TYP_TELESEC 1", "3B BA 14 00 81 31 86 5D 00 64 05 14 02 02 31 80 90 00 91", "all"},
    {19, 0x2000000, 0, "CARD_TYP_TELESEC 2", "3B BA 96 00 81 31 86 5D 00 64 05 60 02 03 31 80 90 00 66",
     "FF FF FF FF FF FF FF FF FF FF FF 00 FF FF FF FF FF FF 00"},
    {24, 0x9000000, 0, "TCOS 3.0", "3B BF 96 00 81 31 FE 5D 00 64 04 11 03 01 31 C0 73 F7 01 D0 00 90 00 7D",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00"},
    {16, 0x3000000, 0, "CARD_TYP_STARCOS", "3B B7 94 00 81 31 FE 65 53 50 4B 32 33 90 00 D1", "all"},
    {12, 0x4000000, 0, "CARD_TYP_GEMPLUS", "3B A7 00 40 18 80 65 A2 08 01 01 52", "all"},
    {20, 0x5000000, 0, "CARD_TYP_SETCOS", "3B 9F 94 40 1E 00 67 11 43 46 49 53 45 10 52 66 FF 81 90 00", "all"},
    {25, 0x6000000, 0, "CARD_TYP_SECCOS_D62",
     "3B FF 18 00 FF 81 31 FE 45 65 63 11 06 62 02 80 00 11 15 40 05 16 06 13 A0",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00 FF FF 00"},
    {25, 0x6000000, 0, "CARD_TYP_SECCOS_D63",
     "3B FF 18 00 FF 81 31 FE 45 65 63 0D 07 63 07 64 00 0D 90 73 04 00 06 15 E6",
     "FF FF 00 FF FF FF FF 00 FF FF FF FF FF FF FF FF FF FF 00 00 00 00 FF FF 00"},
    {25, 0x6000000, 0, "CARD_TYP_SECCOS_D64",
     "3B FF 18 00 FF 81 31 FE 45 65 63 11 07 64 02 80 00 11 00 00 00 00 06 19 00",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00 FF FF 00"},
    {25, 0x6000000, 0, "CARD_TYP_SECCOS_D65",
     "3B FF 18 00 FF 81 31 FE 45 65 63 0D 08 65 07 64 00 0D 00 00 00 00 06 16 00",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00 FF FF 00"},
    {25, 0x6000000, 1, "CARD_TYP_SECCOS_D66",
     "3B FF 18 00 FF 81 31 FE 45 65 63 11 08 66 02 80 00 11 27 70 04 05 06 20 89",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 FF FF 00 00 00 00 FF FF 00"},
    {25, 0x0, 2, "CARD_TYP_SECCOS_D7.1.2",
     "3B FF 96 00 FF 81 31 FE 45 65 63 0D 09 71 07 64 00 0D 00 00 00 00 07 01 00",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00 FF FF 00"},
    {25, 0x0, 2, "CARD_TYP_SECCOS_D7.2.1",
     "3B FF 96 00 FF 81 31 FE 45 65 63 11 09 72 02 80 00 11 00 00 00 00 07 02 00",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00 FF FF 00"},
    {25, 0x0, 2, "CARD_TYP_SECCOS_ZKA680 V6A 1",
     "3B FF 18 00 FF 81 31 FE 45 65 63 11 08 50 02 50 00 10 00 00 00 00 06 00 00",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00 FF FF 00"},
    // The same ATR and mask as the row before: a match always stops there first.
    {25, 0x0, 2, "CARD_TYP_SECCOS_ZKA680 V6A 2",
     "3B FF 18 00 FF 81 31 FE 45 65 63 11 08 50 02 50 00 10 00 00 00 00 06 00 00",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00 FF FF 00"},
    {25, 0x6000000, 1, "CARD_TYP_SAGEM_ORGA",
     "3B FF 18 00 FF 81 31 FE 45 65 63 19 01 50 02 80 00 0F 00 29 00 2B 50 12 90",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00 FF FF 00"},
    {25, 0x6000000, 1, "CARD_GEMPLUS_ZKA",
     "3B FF 18 00 FF 81 31 FE 45 65 63 11 08 43 02 50 00 10 47 20 04 18 05 30 43",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00 FF FF 00"},
    {24, 0x6000000, 0, "CARD_TYP_SECCOS", "3B EF 00 FF 81 31 FE 45 65 63 0D 07 63 07 64 00 0D 90 73 04 00 06 15 E6",
     "FF FF FF FF FF FF 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00"},
    {13, 0x7000000, 0, "CARD_TYP_SIEMENS_CARDOS_41", "3B F2 18 00 02 C1 10 31 FE 55 C8 04 12",
     "FF FF 00 FF 00 FF FF FF FF FF FF 00 00"},
    {13, 0x7000000, 0, "CARD_TYP_SIEMENS_CARDOS_43", "3B F2 18 00 02 C1 0A 31 FE 55 C8 07 76",
     "FF FF 00 FF 00 FF FF FF FF FF FF FF 00"},
    {13, 0x7000000, 0, "CARD_TYP_SIEMENS_CARDOS_43B", "3B F2 18 00 02 C1 0A 31 FE 58 C8 08 74",
     "FF FF 00 FF 00 FF FF FF FF FF FF FF 00"},
    {26, 0x8000000, 0, "CARD_TYP_ORGA_MICARDO 3.0 x",
     "3B DF 95 FF 81 B1 FE 45 1F 03 00 6A D2 76 00 00 28 04 16 FF 00 00 00 90 00 B9",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00"},
    {26, 0x8000000, 1, "CARD_TYP_ORGA_MICARDO 3.0 1.0",
     "3B DF 96 FF 81 B1 FE 45 1F 03 00 64 04 05 11 00 31 BE 73 9E 21 53 00 90 00 D5",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00"},
    {26, 0x8000000, 2, "CARD_TYP_ORGA_MICARDO 3.2",
     "3B DF 96 FF 81 B1 FE 45 1F 03 00 64 04 05 06 00 31 BE 73 9E 21 53 00 90 00 C2",
     "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00"},
    {24, 0xA000000, 0, "CARD_TYP_ACOS", "3B BF 11 00 81 31 FE 45 45 50 41 00 00 00 00 00 00 00 00 00 00 00 00 00",
     "FF FF FF FF FF FF FF FF F0 00 FF FF FF FF FF FF FF FF FF FF FF FF FF 00"},
    {21, 0xB000000, 0, "CARD_TYP_STARCOS_3X", "3B BB 18 00 C0 10 31 FE 45 80 67 04 12 B0 03 04 00 10 81 05 2B", "all"},
    {25, 0xC000000, 0, "CARD_TYP_STARCOS_32",
     "3B 9F 96 81 B1 FE 45 1F 07 00 64 05 1E B2 00 31 B0 73 96 21 DB 05 90 00 5C", "all"},
    {20, 0xD000000, 0, "CARD_TYP_EIDSPAIN", "3B 7F 38 00 00 00 6A 43 45 52 45 53 02 2C 34 03 10 03 90 00", "all"},
    {22, 0xE000000, 0, "CARD_TYP_ECARDATG2", "3B BD 18 00 81 31 FE 45 80 51 02 67 04 14 B1 01 01 02 00 81 05 3D",
     "FF FF FF FF FF FF FF FF FF FF 00 FF 00 00 00 00 00 00 00 FF FF 00"},
    {25, 0xF000000, 0, "CARD_TYP_INCRYPTO 34v2DSD",
     "3B FF 18 00 FF 81 31 FE 55 00 6B 02 09 02 00 01 01 01 44 53 44 10 31 80 92", "all"},
};

// Every row's ATR and mask hold exactly the row's length in bytes.
constexpr bool rowTextsConsistent()
{
    for (const RowText& t : rowTexts) {
        if (t.atrLength > static_cast<DWORD>(BasicCardTypeRow::maxAtrLength))
            return false;
        if (countHexBytes(t.atr) != static_cast<int>(t.atrLength))
            return false;
        // isAll has to be asked first: "all" is not hex text, and countHexBytes would return -1
        // for it because the a counts as a lone digit.
        if (!isAll(t.mask) && countHexBytes(t.mask) != static_cast<int>(t.atrLength))
            return false;
    }
    return true;
}
static_assert(rowTextsConsistent(), "an ATR or mask of the basic card type table does not match its length");

constexpr std::array<BasicCardTypeRow, basicCardTypeCount> makeTable()
{
    std::array<BasicCardTypeRow, basicCardTypeCount> table{};
    for (int i = 0; i < basicCardTypeCount; ++i)
        table[static_cast<std::size_t>(i)] = makeRow(rowTexts[i]);
    return table;
}

constexpr std::array<BasicCardTypeRow, basicCardTypeCount> BasicCardTypeTable = makeTable();

// True when the lengths are equal and all bits selected by the mask agree.
bool rowMatches(const BasicCardTypeRow& row, const ByteBuffer& atr)
{
    // The length test comes first because the loop below reads row.atrLength bytes from the ATR
    // without further checks.
    if (static_cast<DWORD>(atr.size()) != row.atrLength)
        return false;
    const BYTE* bytes = atr.data();
    // Both sides are masked because rows keep real values in ignored positions.
    // CARD_TYP_SECCOS_D62 holds 15 at offset 18 under mask 00; masking only the card's byte would
    // compare 0 with 15 and reject every card.
    for (DWORD j = 0; j < row.atrLength; ++j)
        if ((bytes[j] & row.mask[j]) != (row.atr[j] & row.mask[j]))
            return false;
    return true;
}

} // namespace

// Returns whether a row matched. Judge success by the return value or by index, not by type, since
// some rows have type 0 themselves. An empty ATR matches nothing, as no row has length 0.
bool findBasicCardType(const ByteBuffer& atr, std::string& name, DWORD& type, int& index)
{
    // The outputs are reset before the search, so a failed lookup leaves -1, an empty name and 0
    // rather than values from an earlier call.
    index = -1;
    name.clear();
    type = 0;
    for (int i = 0; i < basicCardTypeCount; ++i) {
        const BasicCardTypeRow& row = BasicCardTypeTable[static_cast<std::size_t>(i)];
        if (!rowMatches(row, atr))
            continue;
        index = i;
        name = row.name;
        type = row.cardType;
        return true;
    }
    return false;
}

// On success row points into the constant table, so it stays valid for the life of the program and
// must not be freed. On failure row is left as the caller had it.
bool getBasicCardTypeRow(int index, const BasicCardTypeRow*& row)
{
    // The unsigned cast lets one comparison reject both ends of the range: -1, the index of a
    // failed lookup, becomes the largest unsigned value and is refused.
    if (static_cast<unsigned int>(index) >= static_cast<unsigned int>(basicCardTypeCount))
        return false;
    row = &BasicCardTypeTable[static_cast<std::size_t>(index)];
    return true;
}
