// Byte layouts for secure-messaging tests: hex bytes, with "{n}" standing for n bytes of any
// value (cryptograms, MACs, signatures), e.g. "0C 22 41 B6 15 87 09 01 {8} 8E 08 {8} 00".
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace smtest {

inline ::testing::AssertionResult hasLayout(const ByteBuffer& bytes, const std::string& layout)
{
    std::istringstream tokens(layout);
    std::string token;
    int pos = 0;
    while (tokens >> token) {
        if (token.front() == '{') {
            pos += std::stoi(token.substr(1));
            continue;
        }
        const int expected = std::stoi(token, nullptr, 16);
        if (pos >= bytes.size() || bytes[pos] != expected)
            return ::testing::AssertionFailure() << "byte " << pos << " differs from " << token << ": "
                                                 << hexText(bytes) << " against " << layout;
        ++pos;
    }
    if (pos != bytes.size())
        return ::testing::AssertionFailure() << bytes.size() << " bytes where the layout has " << pos << ": "
                                             << hexText(bytes) << " against " << layout;
    return ::testing::AssertionSuccess();
}

// Bytes first, first+1, … as hex text.
inline std::string counting(int first, int count)
{
    ByteBuffer b;
    for (int i = 0; i < count; ++i)
        b.append(static_cast<BYTE>(first + i));
    return hexText(b);
}

} // namespace smtest
