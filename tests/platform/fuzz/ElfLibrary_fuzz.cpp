// Fuzz target of the ELF reader that looks at a reader library before it is loaded, on the road
// the loader takes (program headers, dynamic segment, hash tables): the input is one file's bytes.
// Whatever it gives must be what a library could say: only names asked for are offered, in the
// order asked; names and entries are text without NUL, search path entries without ':'; a file
// that is not readable says nothing else.
#include "platform/ElfLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> asked = {"CT_init", "CT_data", "CT_close", "C_GetFunctionList"};

void check(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        if (name.find('\0') != std::string::npos)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const platform::ElfLibrary library = platform::readElfLibrary(data, size, asked);
    if (!library.readable &&
        (library.forThisProcess || library.runPath || !library.exported.empty() || !library.searchPath.empty() ||
         !library.needed.empty() || !library.auxiliary.empty() || !library.filters.empty()))
        std::abort();
    std::size_t next = 0;
    for (const std::string& name : library.exported) {
        while (next < asked.size() && asked[next] != name)
            ++next;
        if (next == asked.size())
            std::abort();
        ++next;
    }
    for (const std::string& entry : library.searchPath)
        if (entry.find(':') != std::string::npos)
            std::abort();
    check(library.searchPath);
    check(library.needed);
    check(library.auxiliary);
    check(library.filters);
    (void)platform::elfHeaderIsForThisProcess(data, size);
    return 0;
}
