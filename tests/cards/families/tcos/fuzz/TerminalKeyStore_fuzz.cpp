// Fuzz target of TerminalKeyStore::parse, the reader of the TCOS 3.0 terminal key store (a file
// the operator provides). Accepted input must give the exact element lengths; refused input
// must leave nothing behind.
#include "cards/families/tcos/TerminalKeyStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(TerminalKeyStore::maxFileSize))
        return 0;
    const ByteBuffer bytes(data, static_cast<int>(size));
    TerminalKeyMaterial material;
    std::string why;
    if (TerminalKeyStore::parse(bytes, material, why)) {
        if (material.a.size() != 64 || material.b.size() != 64 || material.p.size() != 64 ||
            material.q.size() != 64 || material.caCertificate.size() != 196 ||
            material.terminalCertificate.size() != 195 || !why.empty())
            std::abort();
    } else if (why.empty() || !material.a.isEmpty() || !material.terminalCertificate.isEmpty()) {
        std::abort();
    }
    return 0;
}
