// Fuzz target of the attribute-certificate parser: any input, taken as the DER file a user
// opened, must give a result, never a crash, a fatal stop, a sanitizer report, an escaping
// exception or an object that breaks its promises (see AttributeCertificateExercise.h).
#include "support/AttributeCertificateExercise.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        return 0;
    const std::string failure = exerciseAttributeCertificate(ByteBuffer(data, static_cast<int>(size)));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
