// The folders the system's loader searches for a bare library name, as its configuration
// (/etc/ld.so.conf and what it includes) and its built-in folders give them:
//
//     for (const std::string& folder : platform::loaderLibraryDirectories()) ...
//
// The configuration is read as the loader's cache builder reads it (parseLoaderConfiguration),
// but each file by the holder's rule (platform/ProgramFolder.h, openCheckedFileFollowingLinks):
// a configuration file, an include file or a folder on their way that another user could
// change is not read, and a folder the configuration lists that another user could change is
// not searched; each such refusal is noted for the holder (platform/Refusals.h: a file as the
// loader's configuration, a listed folder as a folder of libraries). LD_LIBRARY_PATH plays no
// part. Any thread.
#pragma once

#include "platform/Refusals.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The environment variable that names another loader configuration than /etc/ld.so.conf (tests).
inline constexpr const char* loaderConfigurationVariable = "PALVORIN_LD_SO_CONF";

// The loader's built-in folders, most specific first: /usr/lib/<multiarch>, /lib/<multiarch>
// when the build knows its multiarch triplet, else /usr/lib64, /lib64 on a 64-bit build; then
// /usr/lib, /lib.
std::vector<std::string> systemLibraryDirectories();

// One line of a loader configuration that counts: a folder, or a pattern of an "include" line.
struct LoaderConfigurationEntry {
    bool include = false;
    std::string path;  // absolute, no NUL; a folder without a trailing slash
};
// One loader configuration text read as the loader's cache builder reads it, in its order: "#"
// starts a comment; a line is a folder (an old "=TYPE" after it dropped; relative ones are
// skipped), "include" and patterns (a relative one put after `base`, the including file's
// folder with its slash), or "hwcap" and anything (ignored).
std::vector<LoaderConfigurationEntry> parseLoaderConfiguration(std::string_view text, const std::string& base);

// The most a configuration file may hold, and how deep includes nest.
inline constexpr std::size_t maxLoaderConfigurationSize = 1u << 20;
inline constexpr int maxLoaderConfigurationDepth = 16;

// A folder the loader's configuration lists that the rule refused: the folder, the folder or
// link on its way that was refused (empty: the folder itself), and why.
struct RefusedLibraryFolder {
    std::string path;
    std::string folder;
    RefusalReason reason;
};
struct LoaderFolders {
    std::vector<std::string> folders;
    std::vector<RefusedLibraryFolder> refused;  // in the configuration's order
};
// The folders the system's loader searches for a bare name, in its order and each once: the
// absolute folders its configuration names ("include" lines followed: their patterns, each
// match in name order, each file once), then the system library directories. A file that is
// refused, cannot be read, or is no regular file of at most maxLoaderConfigurationSize adds
// nothing; a listed folder that is refused is left out of `folders` and kept in `refused`.
LoaderFolders loaderLibraryFolders();
// loaderLibraryFolders().folders.
std::vector<std::string> loaderLibraryDirectories();

} // namespace platform
