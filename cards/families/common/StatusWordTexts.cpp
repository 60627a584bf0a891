/*
 * Matches the last two bytes of a card answer against a family's table, row by row from the top,
 * so an earlier row wins over a later one.
 */
#include "cards/families/common/StatusWordTexts.h"

const char* statusWordText(const StatusWordText* rows, std::size_t count, BYTE sw1, BYTE sw2)
{
    for (std::size_t i = 0; i < count; ++i)
        if (rows[i].sw1 == sw1 && (sw2 & rows[i].mask) == rows[i].sw2)
            return rows[i].text;
    return nullptr;
}

bool familySwText(const StatusWordText* rows, std::size_t count, const ByteBuffer& response, UniString& text)
{
    if (response.size() < 2) {
        text = "response.size () < 2";
        return false;
    }
    const char* found = statusWordText(rows, count, response[response.size() - 2], response[response.size() - 1]);
    // A missing row and a row with an empty text end alike, with false.
    text = found != nullptr ? found : "";
    return !text.isEmpty();
}
