// Fuzz target of the loader configuration reader (/etc/ld.so.conf and what it includes): the
// input is one file's text. Every folder and include pattern it gives is absolute (a relative
// pattern once put after the including file's folder) and holds no NUL.
#include "platform/LoaderConfiguration.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const platform::LoaderConfigurationEntry& entry : platform::parseLoaderConfiguration(text, "/etc/"))
        if (entry.path.empty() || entry.path[0] != '/' || entry.path.find('\0') != std::string::npos)
            std::abort();
    return 0;
}
