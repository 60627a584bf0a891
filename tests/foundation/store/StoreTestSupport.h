// Helpers of the data-store tests: the shared test support and a byte pattern.
#pragma once

#include "foundation/core/ErrorInfo.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <cstddef>
#include <string>

namespace storetest {

// A pattern of n bytes that does not repeat with a short period.
inline std::string patternBytes(std::size_t n, unsigned seed = 1)
{
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

} // namespace storetest
