/*
 * Tests the lookup that turns an ATR into a table row, a card type and a name. A literal list of
 * expected rows is compared with the table, and each row's own ATR is then searched for, so a row
 * hidden behind an equal one shows up as a different index. Further tests change single bytes to
 * show which ones a row's mask leaves out, alter the length, and ask for indexes outside the
 * table. The searches go through find, which fills the outputs with junk beforehand.
 */
#include "foundation/core/ByteBuffer.h"
#include "readers/BasicCardType.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

struct Found {
    bool ok;
    int index;
    DWORD type;
    std::string name;
};

Found find(const ByteBuffer& atr)
{
    Found f{};
    // None of these values belongs to a row or to the no-match result, so a search that left an
    // output alone could not pass for one that set it.
    f.name = "stale";
    f.type = 0xDEAD;
    f.index = 77;
    f.ok = findBasicCardType(atr, f.name, f.type, f.index);
    return f;
}

// The index must be one of the table's, 0 to 31: EXPECT_TRUE records a failure but does not
// return, and row is dereferenced right after it.
ByteBuffer rowAtr(int index)
{
    const BasicCardTypeRow* row = nullptr;
    EXPECT_TRUE(getBasicCardTypeRow(index, row));
    return ByteBuffer(row->atr, static_cast<int>(row->atrLength));
}

// Every row as typed in the table of card types: length, family value, variant and name.
struct RowCase {
    int index;
    DWORD length;
    // Rows 13 to 16 have 0 here. They are still found with ok set, so a type of 0 does not by
    // itself mean that nothing matched.
    DWORD type;
    DWORD subtype;
    const char* name;
};

// Entry n must describe row n, without gaps, because the test below also uses a row index as a
// position in this array.
const RowCase rowCases[] = {
    {0, 19, 0x1000000, 0, "CARD_TYP_ORGA T0"},
    {1, 27, 0x1000000, 0, "CARD_TYP_ORGA T1"},
    {2, 19, 0x2000000, 0, "CARD_TYP_TELESEC 1"},
    {3, 19, 0x2000000, 0, "CARD_TYP_TELESEC 2"},
    {4, 24, 0x9000000, 0, "TCOS 3.0"},
    {5, 16, 0x3000000, 0, "CARD_TYP_STARCOS"},
    {6, 12, 0x4000000, 0, "CARD_TYP_GEMPLUS"},
    {7, 20, 0x5000000, 0, "CARD_TYP_SETCOS"},
    {8, 25, 0x6000000, 0, "CARD_TYP_SECCOS_D62"},
    {9, 25, 0x6000000, 0, "CARD_TYP_SECCOS_D63"},
    {10, 25, 0x6000000, 0, "CARD_TYP_SECCOS_D64"},
    {11, 25, 0x6000000, 0, "CARD_TYP_SECCOS_D65"},
    {12, 25, 0x6000000, 1, "CARD_TYP_SECCOS_D66"},
    {13, 25, 0x0, 2, "CARD_TYP_SECCOS_D7.1.2"},
    {14, 25, 0x0, 2, "CARD_TYP_SECCOS_D7.2.1"},
    {15, 25, 0x0, 2, "CARD_TYP_SECCOS_ZKA680 V6A 1"},
    {16, 25, 0x0, 2, "CARD_TYP_SECCOS_ZKA680 V6A 2"},
    {17, 25, 0x6000000, 1, "CARD_TYP_SAGEM_ORGA"},
    {18, 25, 0x6000000, 1, "CARD_GEMPLUS_ZKA"},
    {19, 24, 0x6000000, 0, "CARD_TYP_SECCOS"},
    {20, 13, 0x7000000, 0, "CARD_TYP_SIEMENS_CARDOS_41"},
    {21, 13, 0x7000000, 0, "CARD_TYP_SIEMENS_CARDOS_43"},
    {22, 13, 0x7000000, 0, "CARD_TYP_SIEMENS_CARDOS_43B"},
    {23, 26, 0x8000000, 0, "CARD_TYP_ORGA_MICARDO 3.0 x"},
    {24, 26, 0x8000000, 1, "CARD_TYP_ORGA_MICARDO 3.0 1.0"},
    {25, 26, 0x8000000, 2, "CARD_TYP_ORGA_MICARDO 3.2"},
    {26, 24, 0xA000000, 0, "CARD_TYP_ACOS"},
    {27, 21, 0xB000000, 0, "CARD_TYP_STARCOS_3X"},
    {28, 25, 0xC000000, 0, "CARD_TYP_STARCOS_32"},
    {29, 20, 0xD000000, 0, "CARD_TYP_EIDSPAIN"},
    {30, 22, 0xE000000, 0, "CARD_TYP_ECARDATG2"},
    {31, 25, 0xF000000, 0, "CARD_TYP_INCRYPTO 34v2DSD"},
};

TEST(BasicCardType, EveryRowHasItsTypeAndIsFoundByItsOwnAtr)
{
    for (const RowCase& c : rowCases) {
        SCOPED_TRACE(c.name);
        const BasicCardTypeRow* row = nullptr;
        // ASSERT, not EXPECT: row stays null if the lookup fails, and the next lines read through
        // it.
        ASSERT_TRUE(getBasicCardTypeRow(c.index, row));
        EXPECT_EQ(row->atrLength, c.length);
        EXPECT_EQ(row->cardType, c.type);
        EXPECT_EQ(row->subtype, c.subtype);
        EXPECT_STREQ(row->name, c.name);

        // Row 16 repeats row 15, so its ATR always stops at row 15.
        const int expected = c.index == 16 ? 15 : c.index;
        const Found f = find(rowAtr(c.index));
        EXPECT_TRUE(f.ok);
        EXPECT_EQ(f.index, expected);
        // Name and type are taken from the row found, not from c: for c.index 16 the search stops
        // at 15 and gives the name ending in "V6A 1".
        EXPECT_EQ(f.name, rowCases[expected].name);
        EXPECT_EQ(f.type, rowCases[expected].type);
    }
}

TEST(BasicCardType, MasksDecideWhichBytesCount)
{
    const ByteBuffer telesec1 = fromHex("3B BA 14 00 81 31 86 5D 00 64 05 14 02 02 31 80 90 00 91");
    const ByteBuffer orgaT1 = fromHex("3B FF 94 00 FF 80 B1 FE 45 1F 03 00 68 D2 76 00 00 28 FF 05 1E 31 80 00 90 00 23");
    for (int xy : {0x00, 0x60, 0x66, 0xA5, 0xFF}) {
        SCOPED_TRACE(xy);
        // Row 3 ignores byte 11 and the last byte.
        ByteBuffer telesec2 = fromHex("3B BA 96 00 81 31 86 5D 00 64 05 00 02 03 31 80 90 00 00");
        telesec2[11] = static_cast<BYTE>(xy);
        // Byte 18 gets the complement, so the two ignored bytes differ in each round: 0x60 in byte
        // 11 goes with 0x9F here.
        telesec2[18] = static_cast<BYTE>(0xFF - xy);
        const Found f = find(telesec2);
        EXPECT_TRUE(f.ok);
        EXPECT_EQ(f.index, 3);
        EXPECT_EQ(f.type, 0x2000000u);
        EXPECT_EQ(f.name, "CARD_TYP_TELESEC 2");

        // Row 1 ignores its third and its last byte.
        ByteBuffer orga = orgaT1;
        orga[2] = static_cast<BYTE>(xy);
        orga[26] = static_cast<BYTE>(xy ^ 0x5A);
        EXPECT_EQ(find(orga).index, 1);

        // Row 2 counts every byte.
        if (xy != 0x14) {
            // Byte 11 of this ATR is 0x14. None of the values tried equals it; the condition keeps
            // the check valid if 0x14 joins the list, since the ATR would then be unchanged and
            // match.
            ByteBuffer other = telesec1;
            other[11] = static_cast<BYTE>(xy);
            EXPECT_EQ(find(other).index, -1);
        }
    }
    // The unchanged ATR does match, so the -1 results above come from byte 11 alone.
    EXPECT_EQ(find(telesec1).index, 2);
}

TEST(BasicCardType, LengthMustMatchExactlyAndNoMatchClearsTheOutputs)
{
    // Row 3 has 19 bytes. The longer copy has 20, a length that rows 7 and 29 also have, and the
    // shorter one has 18, which no row has.
    ByteBuffer longer = rowAtr(3);
    longer.append(0x00);
    ByteBuffer shorter = rowAtr(3);
    shorter.resize(shorter.size() - 1);
    // An ATR of row 20's length whose masked bytes match no row of that length.
    const ByteBuffer unknown = fromHex("3B 00 00 00 00 00 00 00 00 00 00 00 00");
    for (const ByteBuffer* atr : std::initializer_list<const ByteBuffer*>{&longer, &shorter, &unknown}) {
        const Found f = find(*atr);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.index, -1);
        EXPECT_EQ(f.type, 0u);
        EXPECT_EQ(f.name, "");
    }
    const Found empty = find(ByteBuffer());
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.index, -1);
    EXPECT_EQ(empty.type, 0u);
    EXPECT_EQ(empty.name, "");
}

TEST(BasicCardType, RowLookupTakesOnlyTheTableIndexes)
{
    const BasicCardTypeRow* row = nullptr;
    ASSERT_TRUE(getBasicCardTypeRow(31, row));
    EXPECT_STREQ(row->name, "CARD_TYP_INCRYPTO 34v2DSD");
    for (int bad : {32, -1, 1000}) {
        // The pointer starts on row 31, so a failed lookup that cleared or moved it would be
        // noticed. This differs from findBasicCardType, which resets its outputs when it fails.
        const BasicCardTypeRow* untouched = row;
        EXPECT_FALSE(getBasicCardTypeRow(bad, untouched)) << bad;
        EXPECT_EQ(untouched, row);
    }
}

} // namespace
