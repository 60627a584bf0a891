/*
 * Converts hex or plain text to ByteBuffer and back. Reading skips whatever is not a hex digit, so
 * blanks may group the digits; writing gives lower case.
 */
#include "support/Hex.h"

#include <cctype>
#include <cstdio>

ByteBuffer fromHex(const std::string& hex)
{
    ByteBuffer out;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    // A single digit left at the end is dropped: "ABC" gives the one byte AB.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.append(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const ByteBuffer& bytes)
{
    std::string out;
    char two[3];
    for (int i = 0; i < bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

ByteBuffer fromText(const std::string& text)
{
    return ByteBuffer(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()));
}
