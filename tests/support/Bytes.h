// Byte strings for tests: from a list of values, from and to hex text, from and to plain text.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>

inline ByteBuffer bytes(std::initializer_list<int> values)
{
    ByteBuffer out;
    for (int v : values)
        out.append(static_cast<BYTE>(v));
    return out;
}

// Bytes from hex digit pairs such as "30 03 02 01 05" or "300302"; white space between the
// pairs is passed over. Any other character, or an odd number of digits, throws
// std::invalid_argument (a typing error in a test's data, reported as its failure).
inline ByteBuffer fromHex(const std::string& hex)
{
    ByteBuffer out;
    int high = -1;
    for (char c : hex) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isspace(u))
            continue;
        if (!std::isxdigit(u))
            throw std::invalid_argument("bad hex text: " + hex);
        const int v = std::isdigit(u) ? c - '0' : std::tolower(u) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.append(static_cast<BYTE>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd hex text: " + hex);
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

inline std::string textOf(const ByteBuffer& data)
{
    return std::string(reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(data.size()));
}

// The program's own hex text of bytes (upper-case pairs, one blank between them), as trace
// lines and dumps show it.
inline std::string hexText(const ByteBuffer& data)
{
    std::string text = bytes2hexString(data);
    if (!text.empty())
        text.pop_back();
    return text;
}
