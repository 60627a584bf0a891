// The status-word texts of a card family as a table, and the getSwText rule every family
// follows: an answer below 2 bytes gives "response.size () < 2" and false; otherwise the text of
// the status word replaces `text` (empty when the table has none), and the result says whether
// it is not empty.
//
//     constexpr StatusWordText orgaTexts[] = {
//         {0x63, 0xC0, 0xC0, " Update Retry Warning"},   // 63 C0 to 63 FF
//         {0x6A, 0x82, 0xFF, " File Not Found Error"},
//     };
//     bool CardOrgaModifyAble::getSwText(const ByteBuffer& response, UniString& text)
//     {
//         return familySwText(orgaTexts, response, text);
//     }
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"

#include <cstddef>

// A row matches when SW1 equals sw1 and SW2 AND mask equals sw2 (mask FF: that SW2 only, 00: any).
struct StatusWordText {
    BYTE sw1;
    BYTE sw2;
    BYTE mask;
    const char* text;
};

// The text of the first matching row; null when none matches.
const char* statusWordText(const StatusWordText* rows, std::size_t count, BYTE sw1, BYTE sw2);

bool familySwText(const StatusWordText* rows, std::size_t count, const ByteBuffer& response, UniString& text);

template <std::size_t N>
bool familySwText(const StatusWordText (&rows)[N], const ByteBuffer& response, UniString& text)
{
    return familySwText(rows, N, response, text);
}
