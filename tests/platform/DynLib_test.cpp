#include "platform/DynLib.h"
#include "platform/LastError.h"
#include "platform/ModuleName.h"

#include "support/OtherUser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
        std::string why;
        EXPECT_EQ(platform::loadCheckedLibrary(path, platform::LibraryTrust::required, why), nullptr);
        EXPECT_EQ(why, row.reason);
        EXPECT_EQ(platform::lastLoaderError(), path + ": " + row.reason);

        // A library the user names is the user's choice: loaded, with the reason as a warning.
        HMODULE chosen = platform::loadCheckedLibrary(path, platform::LibraryTrust::warnOnly, why);
        ASSERT_NE(chosen, nullptr) << platform::lastLoaderError();
        EXPECT_EQ(why, row.reason);
        EXPECT_EQ(callAnswer(chosen), 42);
        FreeLibrary(chosen);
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
        std::string why;
        EXPECT_EQ(platform::loadCheckedLibrary(path, platform::LibraryTrust::required, why), nullptr);
        EXPECT_EQ(why, "directory " + open + " writable by others");
    }
    std::string why;
    EXPECT_EQ(platform::loadCheckedLibrary("libpalvorintestlib.so", platform::LibraryTrust::required, why), nullptr);
    EXPECT_EQ(why, "not an absolute path");
}

TEST(DynLib, CheckedLoadingTakesTheUsersOwnFileAndNamesItByItsPath)
{
    LibraryFolder folder;
    const std::string path = folder.plant("libown.so", 0644);
    std::string why = "stale";
    HMODULE lib = platform::loadCheckedLibrary(path, platform::LibraryTrust::required, why);
    ASSERT_NE(lib, nullptr) << platform::lastLoaderError();
    EXPECT_EQ(why, "");
    EXPECT_EQ(callAnswer(lib), 42);
    char name[1000];
    const DWORD n = GetModuleFileNameA(lib, name, sizeof name);
    EXPECT_EQ(std::string(name, n), path);

    // Loaded again (the loader hands out the same object), it stays named until the last free.
    HMODULE again = platform::loadCheckedLibrary(path, platform::LibraryTrust::required, why);
    EXPECT_EQ(again, lib);
    FreeLibrary(again);
    EXPECT_EQ(platform::checkedLibraryPath(lib), path);
    FreeLibrary(lib);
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
    std::string why;
    HMODULE lib = platform::loadCheckedLibrary(path, platform::LibraryTrust::required, why);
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
