// Byte strings for tests: from a list of values, from and to hex text, from plain text.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string>

inline ByteBuffer bytes(std::initializer_list<int> values)
{
    ByteBuffer out;
    for (int v : values)
        out.append(static_cast<BYTE>(v));
    return out;
}

// Hex digits in pairs; anything else (blanks) is passed over.
inline ByteBuffer fromHex(const std::string& hex)
{
    ByteBuffer out;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.append(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Lower-case hex digits without separators.
inline std::string toHex(const ByteBuffer& data)
{
    std::string out;
    char two[3];
    for (int i = 0; i < data.size(); ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
    }
    return out;
}

inline ByteBuffer fromText(const std::string& text)
{
    return ByteBuffer(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()));
}
