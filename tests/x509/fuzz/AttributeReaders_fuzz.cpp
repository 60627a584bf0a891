// Fuzz target of the attribute readers of attribute certificates: any input, taken as an
// attribute and as the values of one, must give a result or an error the attribute-certificate
// parser catches, never a crash, a fatal stop, a sanitizer report or an attribute that breaks
// its rules (see AttributesExercise.h).
#include "x509/extensions/support/AttributesExercise.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        return 0;
    const std::string failure = exerciseAttributes(ByteBuffer(data, static_cast<int>(size)));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
