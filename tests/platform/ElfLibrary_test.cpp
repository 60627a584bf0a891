#include "platform/ElfLibrary.h"

#include "support/ElfFiles.h"
#include "support/TestData.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <link.h>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;

// The names every read below asks for: the two interfaces', and names of data and hidden symbols.
const Names asked = {"CT_init", "CT_data", "CT_close", "C_GetFunctionList", "shared_data", "hidden_export"};

platform::ElfLibrary readFile(const std::string& path, const Names& functions = asked)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const platform::ElfLibrary library = platform::readElfLibrary(fd, functions);
    ::close(fd);
    return library;
}

platform::ElfLibrary readBytes(const std::string& bytes, const Names& functions = asked)
{
    return platform::readElfLibrary(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), functions);
}

void expectSame(const platform::ElfLibrary& a, const platform::ElfLibrary& b)
{
    EXPECT_EQ(a.readable, b.readable);
    EXPECT_EQ(a.forThisProcess, b.forThisProcess);
    EXPECT_EQ(a.exported, b.exported);
    EXPECT_EQ(a.searchPath, b.searchPath);
    EXPECT_EQ(a.runPath, b.runPath);
    EXPECT_EQ(a.needed, b.needed);
    EXPECT_EQ(a.auxiliary, b.auxiliary);
    EXPECT_EQ(a.filters, b.filters);
}

std::string seed(const std::string& name)
{
    return testDataPath("../fuzz/platform_elf_library/corpus/" + name);
}

} // namespace

// What a file says of itself, read from its descriptor and from its bytes alike, in either class
// and byte order, with or without section headers: the functions it offers of those asked (a data
// object, a thread-local variable or a hidden symbol of the name offers none), its search path as
// written (RUNPATH, or the old RPATH, an empty entry kept), its dependencies and filters as
// written, and whether this process's loader would take it.
TEST(ElfLibrary, ReadsWhatTheLoaderReads)
{
    struct Row {
        const char* seed;
        bool readable;
        bool forThisProcess;
        Names exported;
        Names searchPath;
        bool runPath;
        Names needed;
        Names auxiliary;
        Names filters;
    };
    const Names ctApi = {"CT_init", "CT_data", "CT_close"};
    const Names both = {"CT_init", "CT_data", "CT_close", "C_GetFunctionList"};
    const Row rows[] = {
        {"ctapi-runpath.so", true, true, ctApi, {"$ORIGIN", "/opt/vendor/$LIB"}, true, {}, {}, {}},
        {"ctapi-no-sections.so", true, true, ctApi, {"$ORIGIN", "/opt/vendor/$LIB"}, true, {}, {}, {}},
        {"pkcs11-rpath.so", true, true, {"C_GetFunctionList"}, {"deps", "", "/usr/lib"}, false, {}, {}, {}},
        {"plain.so", true, true, {"C_GetFunctionList"}, {}, false, {}, {}, {}},
        {"data-tls-sysv.so", true, true, {"CT_close", "C_GetFunctionList"}, {}, false, {}, {}, {}},
        {"needed-filters.so", true, true, ctApi, {"$ORIGIN/lib"}, false, {"/opt/vendor/lib/libpalvorinneeded.so"},
         {"/opt/vendor/lib/libaux.so"}, {"libfilter.so.1"}},
        {"elf32-sysv.so", true, false, both, {"/opt/x86/lib"}, true, {}, {}, {}},
        {"ppc64-big-endian.so", true, false, both, {"$ORIGIN"}, true, {}, {}, {}},
        {"mips-big-endian-sysv.so", true, false, both, {}, false, {}, {}, {}},
        {"elf32-header.so", false, false, {}, {}, false, {}, {}, {}},
        {"truncated.so", false, false, {}, {}, false, {}, {}, {}},
        {"linker-script.so", false, false, {}, {}, false, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seed);
        const std::string path = seed(row.seed);
        const std::string bytes = readText(path);
        for (const platform::ElfLibrary& library : {readFile(path), readBytes(bytes)}) {
            EXPECT_EQ(library.readable, row.readable);
            EXPECT_EQ(library.forThisProcess, row.forThisProcess);
            EXPECT_EQ(library.exported, row.exported);
            EXPECT_EQ(library.searchPath, row.searchPath);
            EXPECT_EQ(library.runPath, row.runPath);
            EXPECT_EQ(library.needed, row.needed);
            EXPECT_EQ(library.auxiliary, row.auxiliary);
            EXPECT_EQ(library.filters, row.filters);
        }
        EXPECT_EQ(platform::elfHeaderIsForThisProcess(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                      bytes.size()),
                  row.forThisProcess || std::string(row.seed) == "truncated.so");
    }
}

// The section headers are not read: a built library says the same without them, and with a
// section table that points at other bytes for its dynamic section and its names.
TEST(ElfLibrary, SectionHeadersPlayNoPart)
{
    const std::string bytes = readText(PALVORIN_CTAPI_TESTLIB);
    const platform::ElfLibrary library = readBytes(bytes);
    ASSERT_TRUE(library.readable);
    EXPECT_TRUE(library.forThisProcess);
    EXPECT_EQ(library.exported, (Names {"CT_init", "CT_data", "CT_close"}));
    EXPECT_FALSE(library.searchPath.empty());
    EXPECT_TRUE(library.runPath);
    EXPECT_NE(std::find(library.needed.begin(), library.needed.end(), "libpalvorinsimcard.so"), library.needed.end());
    const std::string stripped = withoutSectionHeaders(bytes);
    const std::string misleading = withMisleadingSections(bytes);
    ASSERT_FALSE(stripped.empty());
    ASSERT_FALSE(misleading.empty());
    ASSERT_NE(misleading, bytes);
    expectSame(readBytes(stripped), library);
    expectSame(readBytes(misleading), library);
}

// Where the loader would read bytes the file does not hold, or a table that cannot be walked to
// its end, the file is not readable.
TEST(ElfLibrary, ADamagedFileIsNotReadable)
{
    const std::string bytes = readText(seed("ctapi-runpath.so"));
    ElfW(Ehdr) header {};
    ASSERT_GE(bytes.size(), sizeof header);
    std::memcpy(&header, bytes.data(), sizeof header);
    // Each edit of the program headers, the dynamic segment or the hash table.
    const auto programs = [&](std::string& b, const std::function<void(ElfW(Phdr)&)>& edit) {
        for (std::size_t i = 0; i < header.e_phnum; ++i) {
            ElfW(Phdr) entry {};
            std::memcpy(&entry, b.data() + header.e_phoff + i * sizeof entry, sizeof entry);
            edit(entry);
            std::memcpy(b.data() + header.e_phoff + i * sizeof entry, &entry, sizeof entry);
        }
    };
    const auto dynamic = [&](std::string& b, const std::function<void(ElfW(Dyn)&)>& edit) {
        programs(b, [&](ElfW(Phdr)& entry) {
            if (entry.p_type != PT_DYNAMIC)
                return;
            for (std::size_t at = entry.p_offset; at + sizeof(ElfW(Dyn)) <= entry.p_offset + entry.p_filesz;
                 at += sizeof(ElfW(Dyn))) {
                ElfW(Dyn) d {};
                std::memcpy(&d, b.data() + at, sizeof d);
                edit(d);
                std::memcpy(b.data() + at, &d, sizeof d);
            }
        });
    };
    struct Case {
        const char* what;
        std::function<void(std::string&)> edit;
    };
    const Case cases[] = {
        {"dynamic segment outside every mapping",
         [&](std::string& b) {
             programs(b, [](ElfW(Phdr)& p) {
                 if (p.p_type == PT_DYNAMIC)
                     p.p_vaddr += 0x100000;
             });
         }},
        {"no DT_NULL in the file's part of the mapping",
         [&](std::string& b) {
             dynamic(b, [](ElfW(Dyn)& d) {
                 if (d.d_tag == DT_NULL)
                     d.d_tag = DT_DEBUG;
             });
         }},
        {"a name past the string table's size",
         [&](std::string& b) {
             dynamic(b, [](ElfW(Dyn)& d) {
                 if (d.d_tag == DT_STRSZ)
                     d.d_un.d_val = 1;
             });
         }},
        {"a hash table outside the file",
         [&](std::string& b) {
             dynamic(b, [](ElfW(Dyn)& d) {
                 if (d.d_tag == DT_GNU_HASH)
                     d.d_un.d_ptr += 0x100000;
             });
         }},
        {"program headers of another size",
         [&](std::string& b) {
             ElfW(Ehdr) h = header;
             h.e_phentsize = sizeof(ElfW(Phdr)) - 8;
             std::memcpy(b.data(), &h, sizeof h);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        c.edit(damaged);
        ASSERT_NE(damaged, bytes);
        EXPECT_FALSE(readBytes(damaged).readable);
    }
}

// The descriptor's offset is the caller's: the reader reads from the file's start and leaves it.
TEST(ElfLibrary, ReadsABuiltLibraryFromItsDescriptorWhereverItStands)
{
    const int fd = ::open(PALVORIN_TESTLIB, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 100, SEEK_SET), 100);
    const platform::ElfLibrary library = platform::readElfLibrary(fd, {"palvorin_test_answer", "no_such_function"});
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 100);
    ::close(fd);
    EXPECT_TRUE(library.readable);
    EXPECT_TRUE(library.forThisProcess);
    EXPECT_EQ(library.exported, Names {"palvorin_test_answer"});
    EXPECT_FALSE(platform::readElfLibrary(-1).readable);
}

// Large libraries, whose tables lie far beyond the file's first pages and are looked into
// forwards and backwards, read from their descriptor give what their bytes give: the system's C
// and C++ libraries (found by a function of each) and the CT-API test library, whose dynamic
// segment lies at its end.
TEST(ElfLibrary, ALargeLibraryReadsFromItsDescriptorAsFromItsBytes)
{
    const auto fileOf = [](const void* function) {
        Dl_info info {};
        EXPECT_NE(::dladdr(function, &info), 0);
        return info.dli_fname != nullptr ? std::string(info.dli_fname) : std::string();
    };
    struct Row {
        std::string path;
        Names asked;
        Names offered;
    };
    const Row rows[] = {
        {fileOf(reinterpret_cast<const void*>(&::getauxval)), {"getauxval", "environ", "no_such_function", "qsort"},
         {"getauxval", "qsort"}},
        {fileOf(reinterpret_cast<const void*>(&std::terminate)), {"_ZSt9terminatev", "_ZSt4cout", "no_such_function"},
         {"_ZSt9terminatev"}},
        {PALVORIN_CTAPI_TESTLIB, {"CT_init", "CT_data", "CT_close"}, {"CT_init", "CT_data", "CT_close"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const std::string bytes = readText(row.path);
        ASSERT_GT(bytes.size(), 64u * 1024);
        const platform::ElfLibrary fromFile = readFile(row.path, row.asked);
        EXPECT_TRUE(fromFile.readable);
        EXPECT_EQ(fromFile.exported, row.offered);
        expectSame(fromFile, readBytes(bytes, row.asked));
    }
}
