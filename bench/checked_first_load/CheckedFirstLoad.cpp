// A reader library's first checked load (platform::loadCheckedLibrary: the walk, the ELF
// reading, what the loader will open for it, the load and the compare of the loaded object
// with the checked file) against a plain dlopen of an equal copy, in a process that has the
// program's libraries mapped and 0, 100 and 1,000 other libraries kept loaded besides:
//
//     bench_checked_first_load [--runs N]
//
// Each load is a first load: the CT-API test library is copied under a fresh name for every
// one (N of each kind per row, default 25, the medians shown), all copies of a row made before
// its loads, and the three kinds take turns at going first: a load right after copying
// megabytes pays for the caches the copy left cold. The
// kept libraries are copies of one small library under their own names, loaded and never let
// go of, as a process keeps its reader libraries. The ratio checked/plain should stay about
// flat from row to row (aim: at most 1.5); one that grows with the row means a checked load
// does work for every mapping of the process, and N readers cost N². The columns "list" are a
// checked load that finds the two mappings it compares in /proc/self/maps, as on a kernel that
// cannot be asked for a mapping by its address (before 6.11): it reads the list up to them. Its
// ratio to dlopen should stay as flat (aim: each row within 1.5 times of the first row's), and
// "list-asked", what it takes over the checked load next to it (the median of the differences),
// should not grow with the libraries kept: the read stops at the loaded object's line, which
// comes early (a new library lies below the older ones), never at the end of the list.
#include "platform/DynLib.h"

#include "support/BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

double microseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// How many mappings the process has: the lines of its memory map.
long mappingCount()
{
    std::ifstream maps("/proc/self/maps");
    long lines = 0;
    for (std::string line; std::getline(maps, line);)
        ++lines;
    return lines;
}

bool copyTo(const char* from, const std::string& to)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, error);
    if (error)
        std::fprintf(stderr, "cannot copy %s to %s: %s\n", from, to.c_str(), error.message().c_str());
    return !error;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 25;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    char pattern[] = "/tmp/palvorin-bench-first-load-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string folder = pattern;
    int status = 0;
    // The copies of one load of each kind, made before the loads of their row: copying a library
    // (megabytes through the page cache) leaves the caches cold for whatever runs next, and a load
    // that ran right after the copies would pay for that.
    const auto copyName = [&](const char* kind, long index) {
        return folder + "/lib" + kind + std::to_string(index) + ".so";
    };
    const auto makeCopies = [&](long from, long count) {
        for (long index = from; index < from + count; ++index)
            for (const char* kind : {"checked", "listed", "plain"})
                if (!copyTo(PALVORIN_CTAPI_TESTLIB, copyName(kind, index)))
                    return false;
        return true;
    };
    // A checked load, one on the list's road and a plain load of the copies `index`, in an order
    // that turns with it (whichever runs first finds the caches as the last row's work left
    // them); false when one did not load.
    const auto loadCopies = [&](long index, double& checked, double& listed, double& plain) {
        void* module = nullptr;
        void* listedModule = nullptr;
        void* handle = nullptr;
        const auto loadChecked = [&] {
            const std::string copy = copyName("checked", index);
            checked = microseconds([&] { module = platform::loadCheckedLibrary(copy, platform::ctApiInterface()).module; });
        };
        const auto loadListed = [&] {
            const std::string copy = copyName("listed", index);
            platform::setMappingListReadForTests(65536);
            listed = microseconds(
                [&] { listedModule = platform::loadCheckedLibrary(copy, platform::ctApiInterface()).module; });
            platform::setMappingListReadForTests(0);
        };
        const auto loadPlain = [&] {
            const std::string copy = copyName("plain", index);
            plain = microseconds([&] { handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL); });
        };
        switch (index % 3) {
        case 0: loadChecked(); loadListed(); loadPlain(); break;
        case 1: loadPlain(); loadChecked(); loadListed(); break;
        default: loadListed(); loadPlain(); loadChecked(); break;
        }
        if (module == nullptr || listedModule == nullptr || handle == nullptr) {
            std::fprintf(stderr, "not loaded: %s %s\n", platform::lastLoaderError().c_str(),
                         handle == nullptr ? ::dlerror() : "");
            return false;
        }
        return true;
    };

    // The first of each pays what every later one finds done (the simulator's card library, the
    // loader's folders read once).
    double ignored = 0;
    long copies = 0;
    if (!makeCopies(copies, 1) || !loadCopies(copies++, ignored, ignored, ignored))
        status = 1;

    std::printf("First load of a reader library, checked against a plain dlopen of an equal copy (median of %d):\n",
                runs);
    std::printf("  %6s  %8s  %10s  %10s  %7s  %7s  %10s  %7s  %7s  %15s\n", "kept", "mappings", "checked us",
                "dlopen us", "ratio", "x first", "list us", "ratio", "x first", "list-asked us");
    long kept = 0;
    double firstRatio = 0;
    double firstListRatio = 0;
    for (const long wanted : {0L, 100L, 1000L}) {
        if (status != 0)
            break;
        for (; kept < wanted; ++kept) {
            const std::string copy = folder + "/libkept" + std::to_string(kept) + ".so";
            if (!copyTo(PALVORIN_TESTLIB, copy) || ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
                std::fprintf(stderr, "cannot keep %s loaded\n", copy.c_str());
                status = 1;
                break;
            }
        }
        const long mappings = mappingCount();
        if (status == 0 && !makeCopies(copies, runs))
            status = 1;
        std::vector<double> checked;
        std::vector<double> listed;
        std::vector<double> plain;
        std::vector<double> listOver;
        for (int run = 0; run < runs && status == 0; ++run) {
            double checkedTime = 0;
            double listedTime = 0;
            double plainTime = 0;
            if (!loadCopies(copies++, checkedTime, listedTime, plainTime))
                status = 1;
            checked.push_back(checkedTime);
            listed.push_back(listedTime);
            plain.push_back(plainTime);
            listOver.push_back(listedTime - checkedTime);
        }
        if (status != 0)
            break;
        const double checkedMedian = bench::quantile(checked, 0.5);
        const double listedMedian = bench::quantile(listed, 0.5);
        const double plainMedian = bench::quantile(plain, 0.5);
        const double ratio = checkedMedian / plainMedian;
        const double listRatio = listedMedian / plainMedian;
        if (firstRatio == 0) {
            firstRatio = ratio;
            firstListRatio = listRatio;
        }
        std::printf("  %6ld  %8ld  %10.1f  %10.1f  %6.2fx  %6.2fx  %10.1f  %6.2fx  %6.2fx  %15.1f\n", kept, mappings,
                    checkedMedian, plainMedian, ratio, ratio / firstRatio, listedMedian, listRatio,
                    listRatio / firstListRatio, bench::quantile(listOver, 0.5));
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return status;
}
