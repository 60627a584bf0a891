#include "platform/ElfLibrary.h"

#include "support/TestData.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;

platform::ElfLibrary readFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const platform::ElfLibrary library = platform::readElfLibrary(fd);
    ::close(fd);
    return library;
}

} // namespace

// What a file says of itself, read from its descriptor and from its bytes alike: the names it
// exports (hidden and local ones are not), its search path entries as written (RUNPATH or the
// old RPATH, an empty entry kept), and whether this process's loader would take it.
TEST(ElfLibrary, ReadsExportsSearchPathAndKind)
{
    struct Row {
        const char* seed;
        bool readable;
        bool forThisProcess;
        Names exported;
        Names notExported;
        Names searchPath;
    };
    const Row rows[] = {
        {"ctapi-runpath.so", true, true, {"CT_init", "CT_data", "CT_close", "shared_data"},
         {"hidden_export", "hidden_helper"}, {"$ORIGIN", "/opt/vendor/$LIB"}},
        {"pkcs11-rpath.so", true, true, {"C_GetFunctionList"}, {"CT_init"}, {"deps", "", "/usr/lib"}},
        {"plain.so", true, true, {"C_GetFunctionList"}, {}, {}},
        {"elf32-header.so", false, false, {}, {}, {}},
        {"truncated.so", false, false, {}, {"CT_init"}, {}},
        {"linker-script.so", false, false, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seed);
        const std::string path = testDataPath(std::string("../fuzz/platform_elf_library/corpus/") + row.seed);
        const std::string bytes = readText(path);
        const platform::ElfLibrary fromMemory =
            platform::readElfLibrary(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        for (const platform::ElfLibrary& library : {readFile(path), fromMemory}) {
            EXPECT_EQ(library.readable, row.readable);
            EXPECT_EQ(library.readable && library.forThisProcess, row.forThisProcess);
            for (const std::string& name : row.exported)
                EXPECT_TRUE(library.exports(name)) << name;
            for (const std::string& name : row.notExported)
                EXPECT_FALSE(library.exports(name)) << name;
            EXPECT_EQ(library.searchPath, row.searchPath);
        }
        EXPECT_EQ(platform::elfHeaderIsForThisProcess(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                      bytes.size()),
                  row.forThisProcess || std::string(row.seed) == "truncated.so");
    }
}

// The descriptor's offset is the caller's: the reader reads from the file's start and leaves it.
TEST(ElfLibrary, ReadsABuiltLibraryFromItsDescriptorWhereverItStands)
{
    const int fd = ::open(PALVORIN_TESTLIB, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 100, SEEK_SET), 100);
    const platform::ElfLibrary library = platform::readElfLibrary(fd);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 100);
    ::close(fd);
    EXPECT_TRUE(library.readable);
    EXPECT_TRUE(library.forThisProcess);
    EXPECT_TRUE(library.exports("palvorin_test_answer"));
    EXPECT_FALSE(platform::readElfLibrary(-1).readable);
}
