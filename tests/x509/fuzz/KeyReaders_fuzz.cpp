// Fuzz target of the key and validity readers: any input must give a result, never a crash, a
// fatal stop, a sanitizer report, an exception or a broken promise (see KeyReaders.h).
#include "support/KeyReaders.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        return 0;
    const std::string failure = exerciseKeyReaders(ByteBuffer(data, static_cast<int>(size)));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
