// The checked load of a reader library with 100,000 exported functions besides CT_init, CT_data
// and CT_close (ManyExports.c), as a "Scan" or a start pays it for each reader of such a library:
//
//     bench_library_load [--runs N]
//
// 1. Reading the file before any of it runs: the CT-API functions looked up in the hash table the
//    loader looks them up in (platform::readElfLibrary), against reading and copying every name of
//    the dynamic symbol table, as a reader that lists the exports must.
// 2. The first checked load of a copy (the walk, the ELF reading, what the loader will open for
//    it, the load), against a plain dlopen of another copy.
// 3. A checked load of the library once it is kept (the kept module is looked up first, by
//    device and inode), against a plain dlopen of the loaded library: the median of N loads
//    (default 1,000).
// Times are wall times in microseconds; a test build (sanitizers) is slower throughout, the
// ratios tell.
#include "platform/DynLib.h"
#include "platform/ElfLibrary.h"

#include "support/BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace {

double microseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double median(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(microseconds(work));
    return bench::quantile(times, 0.5);
}

bool readAll(int fd, std::uint64_t offset, void* out, std::size_t size)
{
    return ::pread(fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// Every name of the dynamic symbol table, read through the section headers and copied.
std::size_t everyExportedName(int fd)
{
    ElfW(Ehdr) header {};
    if (!readAll(fd, 0, &header, sizeof header))
        return 0;
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!readAll(fd, header.e_shoff, sections.data(), sections.size() * sizeof(ElfW(Shdr))))
        return 0;
    std::vector<std::string> names;
    for (const ElfW(Shdr)& section : sections) {
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size())
            continue;
        std::vector<ElfW(Sym)> symbols(section.sh_size / sizeof(ElfW(Sym)));
        const ElfW(Shdr)& strings = sections[section.sh_link];
        std::vector<char> text(strings.sh_size + 1);
        if (!readAll(fd, section.sh_offset, symbols.data(), symbols.size() * sizeof(ElfW(Sym))) ||
            !readAll(fd, strings.sh_offset, text.data(), strings.sh_size))
            return 0;
        for (const ElfW(Sym)& symbol : symbols)
            if (symbol.st_shndx != SHN_UNDEF && symbol.st_name < strings.sh_size)
                names.emplace_back(text.data() + symbol.st_name);
    }
    return names.size();
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 1000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    char pattern[] = "/tmp/palvorin-bench-load-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string folder = pattern;
    const std::string checked = folder + "/libchecked.so";
    const std::string plain = folder + "/libplain.so";
    for (const std::string& copy : {checked, plain})
        std::filesystem::copy_file(PALVORIN_BENCH_MANY_EXPORTS, copy);

    const int fd = ::open(checked.c_str(), O_RDONLY | O_CLOEXEC);
    const std::vector<std::string>& ctApi = platform::ctApiInterface().functions;
    std::size_t offered = 0;
    std::size_t listed = 0;
    const double lookedUp = median(20, [&] { offered = platform::readElfLibrary(fd, ctApi).exported.size(); });
    const double everyName = median(20, [&] { listed = everyExportedName(fd); });
    ::close(fd);
    std::printf("Reading a library with %zu exported names before it is loaded:\n", listed);
    std::printf("  CT-API functions looked up in its hash table: %10.1f us (%zu of 3 offered)\n", lookedUp, offered);
    std::printf("  every exported name read and copied:          %10.1f us (x%.0f)\n", everyName,
                everyName / lookedUp);

    void* handle = nullptr;
    const double firstChecked =
        microseconds([&] { handle = platform::loadCheckedLibrary(checked, platform::ctApiInterface()).module; });
    void* plainHandle = nullptr;
    const double firstPlain = microseconds([&] { plainHandle = ::dlopen(plain.c_str(), RTLD_NOW | RTLD_LOCAL); });
    if (handle == nullptr || plainHandle == nullptr) {
        std::fprintf(stderr, "not loaded: %s\n", platform::lastLoaderError().c_str());
        return 1;
    }
    std::printf("First load:\n  checked: %10.1f us\n  dlopen:  %10.1f us (checked x%.2f)\n", firstChecked, firstPlain,
                firstChecked / firstPlain);

    const double keptChecked =
        median(runs, [&] { (void)platform::loadCheckedLibrary(checked, platform::ctApiInterface()); });
    const double keptPlain = median(runs, [&] {
        void* again = ::dlopen(plain.c_str(), RTLD_NOW | RTLD_LOCAL);
        ::dlclose(again);
    });
    std::printf("Loading it again, %d times (median):\n  checked (kept module): %8.1f us\n"
                "  dlopen of the loaded:  %8.1f us (checked x%.2f)\n",
                runs, keptChecked, keptPlain, keptChecked / keptPlain);
    std::filesystem::remove_all(folder);
    return 0;
}
