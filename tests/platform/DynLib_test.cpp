#include "platform/DynLib.h"
#include "platform/LastError.h"
#include "platform/ModuleName.h"

#include "support/EnvOverride.h"
#include "support/OtherUser.h"
#include "support/TestLibraryHandle.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

TEST(DynLib, LoadsResolvesAndFrees)
{
    HMODULE lib = LoadLibraryA(PALVORIN_TESTLIB);
    ASSERT_NE(lib, nullptr) << platform::lastLoaderError();
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(lib, "palvorin_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    EXPECT_EQ(GetProcAddress(lib, "no_such_symbol"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(platform::lastLoaderError().find("no_such_symbol"), std::string::npos);
    EXPECT_TRUE(FreeLibrary(lib));
}

TEST(DynLib, MissingLibraryGivesItsError)
{
    EXPECT_EQ(LoadLibraryA("NoSuchReaderLib.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(platform::lastLoaderError().find("nosuchreaderlib.so"), std::string::npos);
    EXPECT_EQ(LoadLibraryA(""), nullptr);

    // Asking a library that was never loaded does not repeat an older failure's text.
    EXPECT_EQ(GetProcAddress(nullptr, "palvorin_test_answer"), nullptr);
    EXPECT_EQ(platform::lastLoaderError(), "no library loaded");
}

TEST(DynLib, DllNamesMapToSharedObjects)
{
    const auto names = platform::libraryCandidates("WinSCard.dll");
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "libwinscard.so");
    EXPECT_EQ(names[1], "WinSCard.so");
    EXPECT_EQ(platform::libraryCandidates("/opt/x/lib.so"), std::vector<std::string>{"/opt/x/lib.so"});
}

namespace {

// A scratch folder of the user's (mode 0700) below /tmp, removed at the end.
struct LibraryFolder {
    LibraryFolder()
    {
        char pattern[] = "/tmp/palvorin-dynlib-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~LibraryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // A copy of the test library named `name`, with the mode.
    std::string plant(const std::string& name, mode_t mode) const
    {
        const std::string target = path + "/" + name;
        std::filesystem::copy_file(PALVORIN_TESTLIB, target, std::filesystem::copy_options::overwrite_existing);
        ::chmod(target.c_str(), mode);
        return target;
    }
    std::string path;
};

int callAnswer(HMODULE lib)
{
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(lib, "palvorin_test_answer"));
    return answer ? answer() : -1;
}

} // namespace

// A library found by a search runs its initialisation code when loaded: only a file that
// nobody but root and the user can change is taken, with the reason traced otherwise.
TEST(DynLib, CheckedLoadingRefusesFilesOthersCanChange)
{
    LibraryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    struct Row {
        std::string name;
        mode_t mode;
        uid_t owner;
        std::string reason;
    };
    std::vector<Row> rows = {
        {"libworld.so", 0666, ::geteuid(), "writable by others"},
        {"libgroup.so", 0664, ::geteuid(), "writable by its group"},
    };
    if (::geteuid() == 0)
        rows.push_back({"libforeign.so", 0644, 65534, "owned by user 65534"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.plant(row.name, row.mode);
        ASSERT_EQ(::chown(path.c_str(), row.owner, static_cast<gid_t>(-1)), 0);
        if ((row.mode & S_IWGRP) != 0) {  // a group with another user in it
            if (!othersGroup())
                continue;
            ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), *othersGroup()), 0);
        }
        const platform::LibraryLoad refused = platform::loadCheckedLibrary(path, platform::LibraryTrust::required);
        EXPECT_EQ(refused.module, nullptr);
        EXPECT_EQ(refused.failure, platform::LibraryFailure::refused);
        EXPECT_EQ(refused.why, row.reason);
        EXPECT_EQ(platform::lastLoaderError(), path + ": " + row.reason);

        // Loaded only where the checks merely warn, with the reason as the warning.
        const platform::LibraryLoad chosen = platform::loadCheckedLibrary(path, platform::LibraryTrust::warnOnly);
        ASSERT_NE(chosen.module, nullptr) << platform::lastLoaderError();
        EXPECT_EQ(chosen.why, row.reason);
        EXPECT_EQ(callAnswer(chosen.module), 42);
        FreeLibrary(chosen.module);
    }

    // A sound file in a folder others can write into, or reached through a link into one.
    const std::string open = folder.path + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string inOpen = open + "/libsound.so";
    std::filesystem::copy_file(PALVORIN_TESTLIB, inOpen);
    ASSERT_EQ(::chmod(inOpen.c_str(), 0644), 0);
    const std::string link = folder.path + "/liblink.so";
    ASSERT_EQ(::symlink(inOpen.c_str(), link.c_str()), 0);
    for (const std::string& path : {inOpen, link}) {
        SCOPED_TRACE(path);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(path, platform::LibraryTrust::required);
        EXPECT_EQ(load.module, nullptr);
        EXPECT_EQ(load.failure, platform::LibraryFailure::refused);
        EXPECT_EQ(load.why, "directory " + open + " writable by others");
    }
}

TEST(DynLib, CheckedLoadingTakesTheUsersOwnFileAndNamesItByItsPath)
{
    LibraryFolder folder;
    const std::string path = folder.plant("libown.so", 0644);
    const platform::LibraryLoad load = platform::loadCheckedLibrary(path, platform::LibraryTrust::required);
    HMODULE lib = load.module;
    ASSERT_NE(lib, nullptr) << platform::lastLoaderError();
    EXPECT_EQ(load.why, "");
    EXPECT_EQ(load.failure, platform::LibraryFailure::none);
    EXPECT_EQ(load.file, path);
    EXPECT_EQ(callAnswer(lib), 42);
    char name[1000];
    const DWORD n = GetModuleFileNameA(lib, name, sizeof name);
    EXPECT_EQ(std::string(name, n), path);

    // Loaded again, it is the same object, named by its path for good.
    HMODULE again = platform::loadCheckedLibrary(path, platform::LibraryTrust::required).module;
    EXPECT_EQ(again, lib);
    FreeLibrary(again);
    FreeLibrary(lib);
    EXPECT_EQ(platform::checkedLibraryPath(lib), path);
}

// What loads is the file that was checked, through its descriptor: a file swapped in at the
// path between the check and the load is not what runs.
TEST(DynLib, AFileSwappedAfterTheCheckIsNotLoaded)
{
    LibraryFolder folder;
    const std::string path = folder.plant("libswapped.so", 0644);
    static std::string swapTarget;
    swapTarget = path;
    platform::setLibraryCheckHookForTests([](const std::string& resolved) {
        if (resolved != swapTarget)
            return;
        const std::string junk = swapTarget + ".junk";
        std::FILE* file = std::fopen(junk.c_str(), "w");
        std::fputs("not a library\n", file);
        std::fclose(file);
        std::rename(junk.c_str(), swapTarget.c_str());
    });
    HMODULE lib = platform::loadCheckedLibrary(path, platform::LibraryTrust::required).module;
    platform::setLibraryCheckHookForTests(nullptr);
    ASSERT_NE(lib, nullptr) << platform::lastLoaderError();
    EXPECT_EQ(callAnswer(lib), 42);
    std::FILE* now = std::fopen(path.c_str(), "r");
    ASSERT_NE(now, nullptr);
    char text[32] = {};
    EXPECT_NE(std::fgets(text, sizeof text, now), nullptr);
    std::fclose(now);
    EXPECT_STREQ(text, "not a library\n");  // the path holds the swapped file
    FreeLibrary(lib);
}

// The loader's folders as its configuration names them, in its order: folders line by line,
// include patterns (relative to the including file, matches in name order, nested, even into
// themselves), old "=TYPE" suffixes and trailing slashes dropped, comments, blank, "hwcap" and
// relative lines skipped, each folder once; then the multiarch defaults.
TEST(DynLib, TheLoadersFoldersComeFromItsConfiguration)
{
    LibraryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string conf = folder.path + "/ld.so.conf";
    ASSERT_EQ(::mkdir((folder.path + "/ld.so.conf.d").c_str(), 0755), 0);
    // A device, a FIFO and a folder are no configuration (an include of /dev/zero would never
    // end); a file included twice over is read once.
    ASSERT_EQ(::mkfifo((folder.path + "/fifo.conf").c_str(), 0600), 0);
    writeText(conf, "# the machine's own\n/opt/first/\ninclude ld.so.conf.d/*.conf\n  /opt/second=libc5  # old type\n"
                    "hwcap 0 nosegneg\nrelative/folder\n\ninclude loop.conf\n/opt/first\n"
                    "include /dev/zero fifo.conf ld.so.conf.d\n");
    writeText(folder.path + "/ld.so.conf.d/b.conf", "/opt/from-b\ninclude " + folder.path + "/nested.conf\n");
    writeText(folder.path + "/ld.so.conf.d/a.conf", "/opt/from-a\n");
    writeText(folder.path + "/ld.so.conf.d/c.txt", "/opt/not-a-conf\n");
    writeText(folder.path + "/nested.conf", "\t/opt/nested\n");
    writeText(folder.path + "/loop.conf", "/opt/loop\ninclude loop.conf loop.conf ld.so.conf\n");

    std::vector<std::string> expected = {"/opt/first", "/opt/from-a", "/opt/from-b", "/opt/nested",
                                         "/opt/second", "/opt/loop"};
    for (const std::string& system : platform::systemLibraryDirectories())
        expected.push_back(system);
    {
        EnvOverride configuration(platform::loaderConfigurationVariable, conf);
        EXPECT_EQ(platform::loaderLibraryDirectories(), expected);
        std::vector<std::string> fixed = platform::fixedLibraryDirectories();
        ASSERT_FALSE(fixed.empty());
        fixed.pop_back();  // the executable's folder
        EXPECT_EQ(fixed, expected);
    }
    EnvOverride missing(platform::loaderConfigurationVariable, folder.path + "/none.conf");
    EXPECT_EQ(platform::loaderLibraryDirectories(), platform::systemLibraryDirectories());
}

// A bare name is the first of its file names in the first of the loader's folders that holds
// one (never along LD_LIBRARY_PATH), loaded as that file after it and every folder on its way
// were judged: another user's folder is refused. A relative path stands for nothing the rule can
// judge.
TEST(DynLib, ABareNameIsItsFileInTheLoadersFolders)
{
    LibraryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string first = folder.path + "/first";
    const std::string second = folder.path + "/second";
    const std::string elsewhere = folder.path + "/elsewhere";
    for (const std::string& f : {first, second, elsewhere})
        ASSERT_EQ(::mkdir(f.c_str(), 0755), 0);
    const std::string mapped1 = folder.plant("first/Bare.so", 0644);
    const std::string mapped2 = folder.plant("second/libbare.so", 0644);
    folder.plant("elsewhere/libonly.so", 0644);
    writeText(folder.path + "/ld.so.conf", first + "\n" + second + "\n");
    EnvOverride configuration(platform::loaderConfigurationVariable, folder.path + "/ld.so.conf");
    EnvOverride loaderPath("LD_LIBRARY_PATH", elsewhere);

    using platform::LibraryFailure;
    struct Row {
        std::string name;
        std::string file;
        LibraryFailure failure;
    };
    const Row rows[] = {
        {"Bare.dll", mapped1, LibraryFailure::none},  // "libbare.so" and "Bare.so": the first folder's
        {"libbare.so", mapped2, LibraryFailure::none},
        {"libonly.so", "", LibraryFailure::notFound},
        {"", "", LibraryFailure::notFound},
        {"second/libbare.so", "", LibraryFailure::notAbsolute},
        {"./libbare.so", "", LibraryFailure::notAbsolute},
        {"/no/such/libx.so", "", LibraryFailure::notFound},
        {mapped2, mapped2, LibraryFailure::none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const platform::LibraryFile found = platform::resolveLibraryName(row.name);
        EXPECT_EQ(found.file, row.file);
        EXPECT_EQ(found.failure, row.failure);
    }

    const platform::LibraryLoad load = platform::loadCheckedLibrary("libbare.so", platform::LibraryTrust::required);
    ASSERT_NE(load.module, nullptr) << platform::lastLoaderError();
    EXPECT_EQ(load.file, mapped2);
    EXPECT_EQ(callAnswer(load.module), 42);

    struct Failing {
        std::string name;
        LibraryFailure failure;
        std::string why;
    };
    const Failing failing[] = {
        {"second/libbare.so", LibraryFailure::notAbsolute, "a relative path"},
        {"libonly.so", LibraryFailure::notFound, "not found"},
        {"/no/such/libx.so", LibraryFailure::notFound, "not found"},
    };
    for (const Failing& row : failing) {
        SCOPED_TRACE(row.name);
        const platform::LibraryLoad refused = platform::loadCheckedLibrary(row.name, platform::LibraryTrust::required);
        EXPECT_EQ(refused.module, nullptr);
        EXPECT_EQ(refused.failure, row.failure);
        EXPECT_EQ(refused.why, row.why);
    }

    const std::optional<uid_t> other = otherUser();
    if (!other) {
        if (otherUserRequired())
            ADD_FAILURE() << "needs root and the user \"nobody\" (CI=true)";
        return;
    }
    ASSERT_EQ(::chown(first.c_str(), *other, static_cast<gid_t>(-1)), 0);
    const platform::LibraryLoad theirs = platform::loadCheckedLibrary("Bare.dll", platform::LibraryTrust::required);
    EXPECT_EQ(theirs.module, nullptr);
    EXPECT_EQ(theirs.failure, LibraryFailure::refused);
    EXPECT_EQ(theirs.file, mapped1);
    EXPECT_EQ(theirs.why, "directory " + first + " owned by user " + std::to_string(*other));
    EXPECT_FALSE(TestLibraryHandle::isLoaded(mapped1));
}

// A reader library stays loaded however often it is freed; an ordinary library goes with its
// last free.
TEST(DynLib, AReaderLibraryStaysLoaded)
{
    LibraryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string checked = folder.plant("libchecked.so", 0644);
    const std::string ordinary = folder.plant("libordinary.so", 0644);

    HMODULE first = platform::loadCheckedLibrary(checked, platform::LibraryTrust::required).module;
    ASSERT_NE(first, nullptr) << platform::lastLoaderError();
    EXPECT_TRUE(platform::isReaderLibrary(first));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(TestLibraryHandle::isLoaded(checked));
    EXPECT_EQ(platform::loadCheckedLibrary(checked, platform::LibraryTrust::required).module, first);
    EXPECT_EQ(callAnswer(first), 42);

    HMODULE plain = LoadLibraryA(ordinary.c_str());
    ASSERT_NE(plain, nullptr) << platform::lastLoaderError();
    EXPECT_FALSE(platform::isReaderLibrary(plain));
    EXPECT_TRUE(FreeLibrary(plain));
    EXPECT_FALSE(TestLibraryHandle::isLoaded(ordinary));
}

// Every file loaded through its descriptor goes by a name the loader has not seen, so that
// many libraries kept for good each load as themselves.
TEST(DynLib, ManyKeptLibrariesEachLoadAsThemselves)
{
    LibraryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::set<HMODULE> modules;
    for (int i = 0; i < 40; ++i) {
        const std::string path = folder.plant("libmany" + std::to_string(i) + ".so", 0644);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(path, platform::LibraryTrust::required);
        ASSERT_NE(load.module, nullptr) << i << ": " << platform::lastLoaderError();
        EXPECT_EQ(platform::checkedLibraryPath(load.module), path);
        EXPECT_EQ(callAnswer(load.module), 42);
        modules.insert(load.module);
    }
    EXPECT_EQ(modules.size(), 40u);
}
