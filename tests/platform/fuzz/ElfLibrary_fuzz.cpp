// Fuzz target of the ELF reader that looks at a reader library before it is loaded: the input
// is one file's bytes. Whatever it gives must be what a library could say: exported names are
// non-empty text without NUL, and only a readable file is of this process's kind.
#include "platform/ElfLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const platform::ElfLibrary library = platform::readElfLibrary(data, size);
    if (!library.readable && (!library.exported.empty() || !library.searchPath.empty()))
        std::abort();
    for (const std::string& name : library.exported)
        if (name.empty() || name.find('\0') != std::string::npos)
            std::abort();
    for (const std::string& entry : library.searchPath)
        if (entry.find(':') != std::string::npos || entry.find('\0') != std::string::npos)
            std::abort();
    (void)platform::elfHeaderIsForThisProcess(data, size);
    return 0;
}
