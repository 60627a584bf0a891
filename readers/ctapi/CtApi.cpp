/*
 * Translates the numeric results of CT-API calls into trace texts and, for an answer the terminal
 * gave in the card's place, into an ExchangeFailure. The texts come from constant tables searched
 * from the top, with a fallback for values not listed. No state is kept between calls.
 */
#include "readers/ctapi/CtApi.h"

#include <cstdio>

namespace {

struct StatusTextRow {
    BYTE sw1;
    BYTE sw2;
    const char* text;
};

const StatusTextRow statusTexts[] = {
    {0x64, 0xA1, "64A1 = No card present"},
    {0x64, 0xA2, "64A2 = Card not activated"},
    {0x64, 0x00, "6400 = Reset not successful"},
    {0x67, 0x00, "6700 = Wrong length"},
    {0x69, 0x00, "6900 = Command not allowed"},
    {0x6A, 0x00, "6A00 = Wrong parameters P1, P2"},
    {0x6C, 0x00, "6C00 = Wrong length Le"},
    {0x6D, 0x00, "6D00 = Wrong instruction"},
    {0x6E, 0x00, "6E00 = Class not supported"},
    {0x6F, 0x00, "6F00 = Communication with ICC not possible"},
    {0x90, 0x00, "9000 = success"},
};

// Each format goes to snprintf with the same two arguments, so a new row needs one %X and one %i,
// in that order.
struct ReturnCodeRow {
    signed char code;
    const char* format;
};

const ReturnCodeRow returnCodeTexts[] = {
    {CtApi::OK, "Error (OK) %2.2X %i"},
    {CtApi::ERR_INVALID, "Error (ERR_INVALID) %2.2X %i"},
    {CtApi::ERR_CT, "Error (ERR_CT) %2.2X %i"},
    {CtApi::ERR_TRANS, "Error (ERR_TRANS) %2.2X %i"},
    {CtApi::ERR_MEMORY, "Error (ERR_MEMORY) %2.2X %i"},
    {CtApi::ERR_HOST, "Error (ERR_HOST) %2.2X %i"},
    {CtApi::ERR_HTSI, "Error (ERR_HTSI) %2.2X %i"},
};

const char* const unknownReturnCode = "Error (Unknown Error) %2.2X %i";

} // namespace

const char* CtApi::addressName(BYTE address)
{
    // Address 2 prints as HOST even where it is meant as card 2, since both share the number.
    switch (address) {
    case ADDR_CARD:
        return "CARD";
    case ADDR_CT:
        return "CT";
    case ADDR_HOST:
        return "HOST";
    default:
        return "UNKNOWN";
    }
}

const char* CtApi::statusText(BYTE sw1, BYTE sw2)
{
    for (const StatusTextRow& row : statusTexts)
        if (row.sw1 == sw1 && row.sw2 == sw2)
            return row.text;
    return "Unknown Error";
}

std::string CtApi::returnCodeText(signed char returnCode)
{
    const char* format = unknownReturnCode;
    for (const ReturnCodeRow& row : returnCodeTexts)
        if (row.code == returnCode)
            format = row.format;
    const int value = returnCode;  // extended with its sign
    char text[64];
    // ERR_TRANS (-10) ends in "FFFFFFF6 -10", OK in "00 0".
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value), value);
    return text;
}

ExchangeFailure CtApi::terminalAnswerFailure(BYTE sw1, BYTE sw2)
{
    if (sw1 == 0x64 && sw2 == 0xA1)
        return ExchangeFailure::cardRemoved;
    if (sw1 == 0x64 && sw2 == 0xA2)
        return ExchangeFailure::cardReset;
    // Both bytes must match above, so 64 00 and even 90 00 end here.
    return ExchangeFailure::noAnswer;
}
