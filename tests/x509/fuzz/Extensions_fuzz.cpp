// Fuzz target of the extension parser: any input, taken as an extensions list, must give a
// result, never a crash, a fatal stop, a sanitizer report, an escaping exception or a container
// that breaks its rules (see ExtensionsExercise.h).
#include "x509/extensions/support/ExtensionsExercise.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        return 0;
    const std::string failure = exerciseExtensions(ByteBuffer(data, static_cast<int>(size)));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
