#include "support/main/PrivateHome.h"

#include "platform/DynLib.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <stdlib.h>
#include <sys/stat.h>

namespace {

constexpr const char* HOLDER_FOLDER = "J\u00fcrgen Gr\u00f6\u00dfmann";

bool makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    std::fprintf(stderr, "test main: cannot make %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

} // namespace

PrivateHome::PrivateHome()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/palvorin-test-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "test main: cannot make a private home below %s: %s\n", pattern.c_str(),
                     std::strerror(errno));
        return;
    }
    // Named as a German holder's folders are: umlauts and a space, so that every file a test
    // touches goes through a path beyond ASCII.
    const std::string home = pattern + "/" + HOLDER_FOLDER;
    const std::string runtime = pattern + "/Laufzeit " + HOLDER_FOLDER;
    if (!makeFolder(home) || !makeFolder(runtime)) {
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
        return;
    }
    root_ = pattern;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The system loader's configuration of the machine is never read: the process's own names
    // no folder until a test writes one.
    const std::string loaderConfiguration = pattern + "/ld.so.conf";
    if (std::FILE* empty = std::fopen(loaderConfiguration.c_str(), "w"))
        std::fclose(empty);
    ::setenv(platform::loaderConfigurationVariable, loaderConfiguration.c_str(), 1);
}

PrivateHome::~PrivateHome()
{
    if (root_.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}
