/*
 * Turns the status word at the end of a card answer into an English text. It holds one constant
 * table and hands it to familySwText, which checks the answer's length, searches the rows and sets
 * the result.
 */
#include "cards/families/common/TelesecStatusWords.h"

#include "cards/families/common/StatusWordTexts.h"

namespace {

// Compares all eight bits of SW2, so a row with this mask stands for one status word.
constexpr BYTE exact = 0xFF;

// No two rows match the same status word, so their order is free; a row with a wider mask placed
// above exact rows of the same SW1 would hide them. For 63 C2, C2 AND C0 is C0 and the retry row
// matches, while 63 00 gives 00 and finds no row. A row with mask 00 must have sw2 00, or it could
// never match.
constexpr StatusWordText telesecTexts[] = {
    {0x61, 0x00, 0x00, " Response Data Available\n"},
    {0x62, 0x81, exact, " Corrupt Data Warning\n"},
    {0x62, 0x82, exact, " End Of Record Warning\n"},
    {0x62, 0x83, exact, " File Invalid Warning\n"},
    {0x63, 0xC0, 0xC0, " Update Retry Warning\n"},
    {0x64, 0x00, exact, " Undefined Technical Problem Error\n"},
    {0x65, 0x81, exact, " Memory Failure Error\n"},
    {0x67, 0x00, exact, " Wrong Length Error\n"},
    {0x69, 0x00, exact, " No keyreference Error\n"},
    {0x69, 0x81, exact, " Incompatible File Structure Error\n"},
    {0x69, 0x82, exact, " Security Status Not Satisfied\n"},
    {0x69, 0x83, exact, " Authentication Blocked Error\n"},
    {0x69, 0x84, exact, " Refarence Data Invalidated Error\n"},
    {0x69, 0x85, exact, " Condition Of Use Not Statisfied Error\n"},
    {0x69, 0x86, exact, " Command Not Allowed Error\n"},
    {0x69, 0x87, exact, " Sm Data Objects Missing Error\n"},
    {0x69, 0x88, exact, " Sm Data Object Incorrect Error\n"},
    {0x69, 0x89, exact, " Sm With Sessionkeys Error\n"},
    {0x6A, 0x80, exact, " Incorrect Parameter Datafield Error\n"},
    {0x6A, 0x82, exact, " File Not Found Error\n"},
    {0x6A, 0x83, exact, " Record Not Found Error\n"},
    {0x6A, 0x84, exact, " Not Enough Memory Space Error\n"},
    {0x6A, 0x86, exact, " Incorrect Parameter Error\n"},
    {0x6A, 0x87, exact, " Lc Inconsistent With P1 P2 Error\n"},
    {0x6A, 0x88, exact, " Refereced Data Not Found Error\n"},
    {0x6A, 0x89, exact, " File Exist Error\n"},
    {0x6A, 0x8A, exact, " Df Name Exist Error\n"},
    {0x6B, 0x00, exact, " Wrong Parameters Error\n"},
    {0x6C, 0x00, 0x00, " Wrong Le Error\n"},
    {0x6D, 0x00, exact, " Instruction Code Not Supported Error\n"},
    {0x6E, 0x00, exact, " Class Not Supported\n"},
    {0x6F, 0x00, exact, " No Precise Diagnosis Error\n"},
    {0x90, 0x00, exact, " No Error\n"},
};

} // namespace

bool telesecSwText(const ByteBuffer& response, UniString& text)
{
    return familySwText(telesecTexts, response, text);
}
