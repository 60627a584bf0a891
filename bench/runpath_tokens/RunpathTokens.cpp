// The judgement of what the loader opens for a reader library (platform::LibraryDependencies)
// whose RUNPATH is one entry of k $LIB tokens, "<folder>/$LIB/$LIB/…": the loader gives $LIB one
// value for the whole entry, so there is one folder to judge for each name $LIB may have (three
// on a multiarch system: lib, lib64, lib/<triplet>), k steps deep. Each of them is made, so that
// every step of every walk is taken. k runs from 1 to 32, 12 among them (a vendor's RUNPATH that
// once took 39 s on the window's thread, expanding every token on its own: 3^k folders). The
// time per token should stay about flat from row to row ("x previous" about 1 for the doubling
// rows); a growing one means the expansion multiplies again.
//
//     scripts/bench runpath_tokens
#include "platform/ElfLibrary.h"
#include "platform/LibraryDependencies.h"

#include "support/BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

int main()
{
    char pattern[] = "/tmp/palvorin-bench-runpath-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string folder = pattern;
    const std::vector<long> sizes = {1, 2, 4, 8, 12, 16, 32};
    // The folders every expansion names, for the deepest entry (the shallower ones lie on its way).
    for (const std::string& name : platform::expandLoaderTokens("$LIB", folder)) {
        std::string path = folder;
        for (long token = 0; token < sizes.back(); ++token)
            path += "/" + name;
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error) {
            std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), error.message().c_str());
            return 1;
        }
    }
    bool refused = false;
    bench::runScaling("RUNPATH of k $LIB tokens judged (LibraryDependencies::judge), time per token", sizes,
                      [&](long k) {
                          platform::ElfLibrary library;
                          library.readable = library.forThisProcess = library.runPath = true;
                          std::string entry = folder;
                          for (long token = 0; token < k; ++token)
                              entry += "/$LIB";
                          library.searchPath = {entry};
                          return bench::bestTimes(5, [&] {
                              platform::LibraryDependencies dependencies;
                              refused = refused || static_cast<bool>(dependencies.judge(folder + "/libreader.so",
                                                                                         library, {0, 0}));
                          });
                      });
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (refused) {
        std::fprintf(stderr, "a RUNPATH of the holder's own folders was refused\n");
        return 1;
    }
    return 0;
}
