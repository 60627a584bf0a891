#include "platform/DynLib.h"
#include "platform/LastError.h"
#include "platform/LibraryDependencies.h"
#include "platform/ModuleName.h"
#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"

#include "support/ElfFiles.h"
#include "support/EnvOverride.h"
#include "support/LinkChain.h"
#include "support/OtherUser.h"
#include "support/TestLibraryHandle.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gnu/libc-version.h>
#include <fcntl.h>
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

// The trace's words of a load's failure: the reason, with the folder on the way before it.
std::string words(const platform::LibraryLoad& load)
{
    return platform::reasonWords(load.reason, load.folder);
}

// Whether a refusal was noted for `path` (a library's file, a folder of libraries, a loader
// configuration file) whose trace's words are `why` ("folder <folder> <reason>" for one on the
// way), losing `lost`.
bool refusalNoted(const std::vector<platform::Refusal>& refusals, const std::string& path, const std::string& why,
                  platform::RefusedContent lost = platform::RefusedContent::readerLibrary)
{
    for (const platform::Refusal& refusal : refusals)
        if (refusal.path == path && platform::reasonWords(refusal.reason, refusal.folder) == why && refusal.lost == lost)
            return true;
    return false;
}

// The test library's one function stands for a reader's interface.
const platform::LibraryInterface testInterface {{"palvorin_test_answer"}, platform::RefusalKind::libraryWithoutCtApi};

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
    using platform::RefusalKind;
    struct Row {
        std::string name;
        mode_t mode;
        uid_t owner;
        platform::RefusalReason reason;
    };
    // The group with its number: the box names it.
    const long long group = othersGroup() ? static_cast<long long>(*othersGroup()) : -1;
    std::vector<Row> rows = {
        {"libworld.so", 0666, ::geteuid(), {RefusalKind::writableByOthers, -1, {}}},
        {"libgroup.so", 0664, ::geteuid(), {RefusalKind::writableByGroup, group, {}}},
    };
    if (::geteuid() == 0)
        rows.push_back({"libforeign.so", 0644, 65534, {RefusalKind::ownedByUser, 65534, {}}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.plant(row.name, row.mode);
        ASSERT_EQ(::chown(path.c_str(), row.owner, static_cast<gid_t>(-1)), 0);
        if ((row.mode & S_IWGRP) != 0) {  // a group with another user in it
            if (!othersGroup())
                continue;
            ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), *othersGroup()), 0);
        }
        const platform::LibraryLoad refused = platform::loadCheckedLibrary(path, testInterface);
        EXPECT_EQ(refused.module, nullptr);
        EXPECT_EQ(refused.failure, platform::LibraryFailure::refused);
        EXPECT_EQ(refused.reason, row.reason) << words(refused);
        EXPECT_EQ(refused.folder, "");
        EXPECT_EQ(platform::lastLoaderError(), path + ": " + platform::reasonWords(row.reason));
        EXPECT_FALSE(TestLibraryHandle::isLoaded(path));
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
        const platform::LibraryLoad load = platform::loadCheckedLibrary(path, testInterface);
        EXPECT_EQ(load.module, nullptr);
        EXPECT_EQ(load.failure, platform::LibraryFailure::refused);
        EXPECT_EQ(load.reason.kind, platform::RefusalKind::writableByOthers);
        EXPECT_EQ(load.folder, open);
    }
}

TEST(DynLib, CheckedLoadingTakesTheUsersOwnFileAndNamesItByItsPath)
{
    LibraryFolder folder;
    const std::string path = folder.plant("libown.so", 0644);
    const platform::LibraryLoad load = platform::loadCheckedLibrary(path, testInterface);
    HMODULE lib = load.module;
    ASSERT_NE(lib, nullptr) << platform::lastLoaderError();
    EXPECT_EQ(load.reason.kind, platform::RefusalKind::none);
    EXPECT_EQ(load.failure, platform::LibraryFailure::none);
    EXPECT_EQ(load.file, path);
    EXPECT_EQ(callAnswer(lib), 42);
    char name[1000];
    const DWORD n = GetModuleFileNameA(lib, name, sizeof name);
    EXPECT_EQ(std::string(name, n), path);

    // Loaded again, it is the same object, named by its path for good.
    HMODULE again = platform::loadCheckedLibrary(path, testInterface).module;
    EXPECT_EQ(again, lib);
    FreeLibrary(again);
    FreeLibrary(lib);
    EXPECT_EQ(platform::checkedLibraryPath(lib), path);
}

// What loads is the file that was checked: a file swapped in at the path between the check and
// the load (only root or the holder could, every folder on the way being theirs) is not handed
// out, and the file that was checked is not loaded in its place.
TEST(DynLib, AFileSwappedAfterTheCheckIsNotHandedOut)
{
    LibraryFolder folder;
    const std::string path = folder.plant("libswapped.so", 0644);
    const std::string other = folder.plant("libother.so", 0644);
    static std::string swapFrom;
    static std::string swapTo;
    swapFrom = other;
    swapTo = path;
    platform::setLibraryCheckHookForTests([](const std::string& resolved) {
        if (resolved == swapTo)
            std::rename(swapFrom.c_str(), swapTo.c_str());
    });
    const platform::LibraryLoad load = platform::loadCheckedLibrary(path, testInterface);
    platform::setLibraryCheckHookForTests(nullptr);
    EXPECT_EQ(load.module, nullptr);
    EXPECT_EQ(load.failure, platform::LibraryFailure::notLoadable);
    EXPECT_NE(platform::lastLoaderError().find("changed while it was loaded"), std::string::npos)
        << platform::lastLoaderError();
    // What the loader mapped stays mapped: its constructors ran, and threads they started must
    // not run on into unmapped code.
    EXPECT_TRUE(isMapped(path));
}

// With the home a link (/home/u -> /data/users/u, as autofs and NFS homes are), a library typed
// with ".." and one reached by the holder's relative link lead from the folder the home is: the
// file judged is loaded, and the loader is handed a path naming it, never the link's neighbour.
TEST(DynLib, WithTheHomeALinkTheLoaderIsHandedThePathOfTheFileJudged)
{
    LibraryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string s = folder.path;
    for (const char* sub : {"/data", "/data/users", "/data/users/u", "/data/users/u/lib", "/data/users/nachbar", "/home",
                            "/home/nachbar"})
        ASSERT_EQ(::mkdir((s + sub).c_str(), 0700), 0) << sub;
    const std::string judged = folder.plant("data/users/nachbar/lib.so", 0644);
    writeText(s + "/home/nachbar/lib.so", "not the file judged");
    ASSERT_EQ(::symlink((s + "/data/users/u").c_str(), (s + "/home/u").c_str()), 0);
    ASSERT_EQ(::symlink("../../nachbar/lib.so", (s + "/data/users/u/lib/reader.so").c_str()), 0);
    const EnvOverride home("HOME", s + "/home/u");
    static std::vector<std::string> handed;
    handed.clear();
    platform::setLibraryCheckHookForTests([](const std::string& path) { handed.push_back(path); });
    for (const std::string& typed : {s + "/home/u/../nachbar/lib.so", s + "/home/u/lib/reader.so"}) {
        SCOPED_TRACE(typed);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(typed, testInterface);
        EXPECT_NE(load.module, nullptr) << platform::reasonWords(load.reason, load.folder) << ": " << platform::lastLoaderError();
        EXPECT_EQ(platform::checkedLibraryPath(load.module), judged);
        EXPECT_EQ(callAnswer(load.module), 42);
        FreeLibrary(load.module);
    }
    platform::setLibraryCheckHookForTests(nullptr);
    // Loaded once: the second time it is known by its file.
    EXPECT_EQ(handed, std::vector<std::string>{judged});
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
// were judged: another user's folder is not searched. A relative path stands for nothing the rule can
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

    const platform::LibraryLoad load = platform::loadCheckedLibrary("libbare.so", testInterface);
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
        const platform::LibraryLoad refused = platform::loadCheckedLibrary(row.name, testInterface);
        EXPECT_EQ(refused.module, nullptr);
        EXPECT_EQ(refused.failure, row.failure);
        EXPECT_EQ(words(refused), row.why);
    }

    const std::optional<uid_t> other = otherUser();
    if (!other) {
        if (otherUserRequired())
            ADD_FAILURE() << "needs root and the user \"nobody\" (CI=true)";
        return;
    }
    // Her folder is not searched (and the holder is told): the name stands for the next file.
    platform::forgetRefusalsForTests();
    const std::string firstOnly = folder.plant("first/libfirstonly.so", 0644);
    ASSERT_EQ(::chown(first.c_str(), *other, static_cast<gid_t>(-1)), 0);
    const platform::LibraryLoad theirs = platform::loadCheckedLibrary("Bare.dll", testInterface);
    EXPECT_NE(theirs.module, nullptr) << platform::lastLoaderError();
    EXPECT_EQ(theirs.file, mapped2);
    EXPECT_FALSE(TestLibraryHandle::isLoaded(mapped1));
    const std::string owned = "owned by user " + std::to_string(*other);
    EXPECT_TRUE(refusalNoted(platform::takeRefusals(), first, owned, platform::RefusedContent::libraryFolder));

    // A name whose only file lies in her folder is refused for that folder, not missing: noted
    // under the name with the file and the folder, and loaded once the holder mended it and a
    // later load reads the loader's folders again.
    const platform::LibraryLoad refused = platform::loadCheckedLibrary("libfirstonly.so", testInterface);
    EXPECT_EQ(refused.module, nullptr);
    EXPECT_EQ(refused.failure, LibraryFailure::refused);
    EXPECT_EQ(refused.file, firstOnly);
    EXPECT_EQ(refused.reason, (platform::RefusalReason{platform::RefusalKind::ownedByUser, *other, {}}));
    EXPECT_EQ(refused.folder, first);
    EXPECT_TRUE(platform::isLibraryRefused("libfirstonly.so"));
    const std::vector<platform::Refusal> told = platform::takeRefusals();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].library, "libfirstonly.so");
    EXPECT_TRUE(refusalNoted(told, firstOnly, "folder " + first + " " + owned));
    ASSERT_EQ(::chown(first.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    const platform::LibraryLoad mended = platform::loadCheckedLibrary("libfirstonly.so", testInterface);
    EXPECT_NE(mended.module, nullptr) << platform::lastLoaderError();
    EXPECT_FALSE(platform::isLibraryRefused("libfirstonly.so"));
    EXPECT_FALSE(platform::isLibraryRefused(firstOnly));
}

// A reader library stays loaded however often it is freed; an ordinary library goes with its
// last free.
TEST(DynLib, AReaderLibraryStaysLoaded)
{
    LibraryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string checked = folder.plant("libchecked.so", 0644);
    const std::string ordinary = folder.plant("libordinary.so", 0644);

    HMODULE first = platform::loadCheckedLibrary(checked, testInterface).module;
    ASSERT_NE(first, nullptr) << platform::lastLoaderError();
    EXPECT_TRUE(platform::isReaderLibrary(first));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(TestLibraryHandle::isLoaded(checked));
    EXPECT_EQ(platform::loadCheckedLibrary(checked, testInterface).module, first);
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
        const platform::LibraryLoad load = platform::loadCheckedLibrary(path, testInterface);
        ASSERT_NE(load.module, nullptr) << i << ": " << platform::lastLoaderError();
        EXPECT_EQ(platform::checkedLibraryPath(load.module), path);
        EXPECT_EQ(callAnswer(load.module), 42);
        modules.insert(load.module);
    }
    EXPECT_EQ(modules.size(), 40u);
}

// Where the kernel cannot be asked for a mapping by its address, a first load finds the loaded
// object's mapping and its page of the checked file in /proc/self/maps, read up to the later of
// the two: as far with 240 libraries more kept as with few, so that N readers do not cost N².
// (The few are what earlier tests of the process keep: only this test's two counts are compared;
// each library kept adds four lines or more to the list.)
TEST(DynLib, AFirstLoadReadsNoMoreOfTheMappingListWithManyLibrariesKept)
{
    LibraryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const auto linesRead = [&](const std::string& name) -> std::size_t {
        platform::setMappingListReadForTests(65536);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(folder.plant(name, 0644), testInterface);
        platform::setMappingListReadForTests(0);
        EXPECT_NE(load.module, nullptr) << name << ": " << platform::lastLoaderError();
        return load.module != nullptr ? platform::mappingListLinesForTests() : 0;
    };
    const std::size_t few = linesRead("libfew.so");
    for (int i = 0; i < 240; ++i) {
        const std::string path = folder.plant("libkept" + std::to_string(i) + ".so", 0644);
        ASSERT_NE(platform::loadCheckedLibrary(path, testInterface).module, nullptr) << platform::lastLoaderError();
    }
    const std::size_t many = linesRead("libmany.so");
    EXPECT_GT(few, 0u);
    EXPECT_LE(many, few + 20) << "lines read with few libraries kept: " << few;
}

namespace {

// A copy of a build of the origin test libraries (sim/origin) at `target`.
std::string copyOrigin(const std::string& name, const std::string& target)
{
    const std::string copy = copyLibrary(std::string(PALVORIN_ORIGIN_DIR) + "/" + name, target);
    EXPECT_FALSE(copy.empty()) << name;
    return copy;
}

} // namespace

// Vendor middleware in a folder of its own: through the holder's link to it, its RUNPATH
// $ORIGIN takes the dependency from beside it, on the road of either interface, and its own
// code knows its real path however many files the program opened since.
TEST(DynLib, ALibraryTakesItsDependencyFromBesideItAndKnowsItsPath)
{
    LibraryFolder folder;
    const std::string vendor = folder.path + "/vendor";
    ASSERT_EQ(::mkdir(vendor.c_str(), 0755), 0);
    const OriginMiddleware middleware = plantOriginMiddleware(PALVORIN_ORIGIN_DIR, "libpalvorinorigin.so", vendor);
    const std::string& real = middleware.library;
    ASSERT_FALSE(real.empty() || middleware.dependency.empty());
    const std::string link = folder.path + "/libreader.so";
    ASSERT_EQ(::symlink("vendor/libpalvorinorigin.so", link.c_str()), 0);

    HMODULE module = nullptr;
    for (const platform::LibraryInterface* interface : {&platform::ctApiInterface(), &platform::pkcs11Interface()}) {
        const platform::LibraryLoad load = platform::loadCheckedLibrary(link, *interface);
        ASSERT_NE(load.module, nullptr) << platform::lastLoaderError();
        EXPECT_EQ(load.file, link);
        EXPECT_TRUE(module == nullptr || module == load.module);
        module = load.module;
    }
    EXPECT_TRUE(TestLibraryHandle::isLoaded(middleware.dependency));

    std::vector<std::FILE*> opened;
    for (int i = 0; i < 8; ++i)
        opened.push_back(std::fopen(PALVORIN_TESTLIB, "rb"));
    auto selfPath = reinterpret_cast<const char* (*)()>(GetProcAddress(module, "palvorin_origin_self_path"));
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "palvorin_origin_answer"));
    ASSERT_NE(selfPath, nullptr);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::string(selfPath()), real);
    EXPECT_EQ(answer(), 42);
    char name[1000];
    const DWORD n = GetModuleFileNameA(module, name, sizeof name);
    EXPECT_EQ(std::string(name, n), real);
    EXPECT_EQ(platform::checkedLibraryPath(module), real);
    for (std::FILE* file : opened)
        if (file != nullptr)
            std::fclose(file);
}

// The folders a library's dependencies come from pass the holder's rule too: one that others
// can write, or the working folder (a relative entry), refuses the library before anything of
// it or of its dependency is mapped, and the holder is told. (Nothing here loads: the one
// dependency, known to the loader by its name, is the test above's to map.)
TEST(DynLib, TheFoldersOfALibrarysDependenciesAreJudged)
{
    platform::forgetRefusalsForTests();
    LibraryFolder folder;
    const std::string vendor = folder.path + "/vendor";
    const std::string deps = vendor + "/deps";
    ASSERT_EQ(::mkdir(vendor.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(deps.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(deps.c_str(), 0777), 0);
    const std::string dependency = copyOrigin("libpalvorinorigindep.so", deps + "/libpalvorinorigindep.so");
    const std::string inDeps = copyOrigin("libpalvorinorigindeps.so", vendor + "/libpalvorinorigindeps.so");
    const std::string relative = copyOrigin("libpalvorinoriginrelative.so", vendor + "/libpalvorinoriginrelative.so");

    struct Row {
        std::string path;
        std::string why;
    };
    const Row rows[] = {
        {inDeps, "folder " + deps + " writable by others"},
        {relative, "a relative folder for its dependencies"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(row.path, platform::ctApiInterface());
        EXPECT_EQ(load.module, nullptr);
        EXPECT_EQ(load.failure, platform::LibraryFailure::refused);
        EXPECT_EQ(words(load), row.why);
        EXPECT_FALSE(TestLibraryHandle::isLoaded(row.path));
    }
    EXPECT_FALSE(TestLibraryHandle::isLoaded(dependency));
    const std::vector<platform::Refusal> refusals = platform::takeRefusals();
    for (const Row& row : rows)
        EXPECT_TRUE(refusalNoted(refusals, row.path, row.why)) << row.path;

    // A search folder missing in a sticky folder others can write (a vendor's leftover below
    // /tmp) could be made by any of them: refused as that folder, missing where others can make
    // it, never as the shared folder. (A sticky folder of root's when the tests run as root.)
    const std::string shared = vendor + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_GT(std::filesystem::remove_all(deps), 0u);
    ASSERT_EQ(::symlink("shared/build-1/deps", deps.c_str()), 0);
    const platform::LibraryLoad missing = platform::loadCheckedLibrary(inDeps, platform::ctApiInterface());
    EXPECT_EQ(missing.failure, platform::LibraryFailure::refused);
    EXPECT_EQ(missing.reason.kind, platform::RefusalKind::missingWhereOthersCanMake);
    EXPECT_EQ(missing.folder, deps);
    EXPECT_EQ(words(missing), "folder " + deps + " missing where others can make it");
    // Made by root (or the holder), it passes (judged, not loaded).
    ASSERT_EQ(::mkdir((shared + "/build-1").c_str(), 0755), 0);
    const int fd = ::open(inDeps.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const platform::ElfLibrary elf = platform::readElfLibrary(fd);
    ::close(fd);
    const platform::DependencyRefusal made = platform::LibraryDependencies().judge(inDeps, elf, {0, 0});
    EXPECT_FALSE(made) << made.words();
}

// Nothing of a file runs unless its symbol table offers the interface asked for; a file that is
// no library of this process's kind is none.
TEST(DynLib, AFileWithoutTheInterfaceIsNeverLoaded)
{
    LibraryFolder folder;
    const std::string lookalike = folder.plant("libctf.so.0", 0644);
    const std::string text = folder.path + "/libtext.so";
    writeText(text, "INPUT(-lc)\n");
    ::chmod(text.c_str(), 0644);
    using platform::LibraryFailure;
    struct Row {
        std::string path;
        const platform::LibraryInterface* interface;
        LibraryFailure failure;
        std::string why;
    };
    const Row rows[] = {
        {lookalike, &platform::ctApiInterface(), LibraryFailure::noInterface, "no CT-API functions"},
        {lookalike, &platform::pkcs11Interface(), LibraryFailure::noInterface, "no PKCS#11 functions"},
        {text, &platform::ctApiInterface(), LibraryFailure::notLoadable, "not a library"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(row.path, *row.interface);
        EXPECT_EQ(load.module, nullptr);
        EXPECT_EQ(load.failure, row.failure);
        EXPECT_EQ(words(load), row.why);
    }
    EXPECT_FALSE(TestLibraryHandle::isLoaded(lookalike));
}

// A bare name skips what the loader skips: a 32-bit copy, or a file that is no library, in an
// earlier folder; the 64-bit file after them is the one found and loaded.
TEST(DynLib, ABareNameSkipsFilesOfAnotherKind)
{
    LibraryFolder folder;
    for (const char* sub : {"/lib32", "/text", "/lib"})
        ASSERT_EQ(::mkdir((folder.path + sub).c_str(), 0755), 0);
    // The header of a 32-bit x86 shared object: class 1, little-endian, type 3, machine 3.
    std::string header(52, '\0');
    const unsigned char ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
    header.replace(0, sizeof ident, reinterpret_cast<const char*>(ident), sizeof ident);
    header[16] = 3;
    header[18] = 3;
    header[20] = 1;
    writeText(folder.path + "/lib32/libkind.so", header);
    writeText(folder.path + "/text/libkind.so", "INPUT(-lc)\n");
    const std::string right = folder.plant("lib/libkind.so", 0644);
    platform::LibraryFolders folders([&] {
        return std::vector<std::string> {folder.path + "/lib32", folder.path + "/text", folder.path + "/lib"};
    });
    EXPECT_EQ(platform::resolveLibraryName("libkind.so", folders).file, right);
    const platform::LibraryLoad load = platform::loadCheckedLibrary("libkind.so", testInterface, &folders);
    ASSERT_NE(load.module, nullptr) << platform::lastLoaderError();
    EXPECT_EQ(load.file, right);
}

// The loader's folders are read for a bare name only, once for every load that shares them.
TEST(DynLib, OnlyABareNameReadsTheLoadersFoldersAndOnlyOnce)
{
    LibraryFolder folder;
    const std::string path = folder.plant("libonce.so", 0644);
    int reads = 0;
    platform::LibraryFolders folders([&] {
        ++reads;
        return std::vector<std::string> {folder.path};
    });
    ASSERT_NE(platform::loadCheckedLibrary(path, testInterface, &folders).module, nullptr)
        << platform::lastLoaderError();
    EXPECT_EQ(platform::resolveLibraryName("/no/such/libx.so", folders).failure, platform::LibraryFailure::notFound);
    EXPECT_EQ(platform::resolveLibraryName("relative/libonce.so", folders).failure,
              platform::LibraryFailure::notAbsolute);
    EXPECT_EQ(reads, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(platform::loadCheckedLibrary("libonce.so", testInterface, &folders).module, nullptr);
    EXPECT_EQ(platform::resolveLibraryName("libnone.so", folders).failure, platform::LibraryFailure::notFound);
    EXPECT_EQ(reads, 1);
}

// A library's path whose links the program does not follow to a file is told as what it is,
// never as a file not found: more than 40 links (a chain at the library's name, or links on the
// way to its folder), or links at its name that come back to one already followed. Up to 40
// links are followed, as the system's own calls follow them. Not found is only what is missing.
TEST(DynLib, APathOfTooManyLinksOrALoopIsToldAsThatNotAsMissing)
{
    platform::forgetRefusalsForTests();
    LibraryFolder folder;
    const std::string p = folder.path;
    folder.plant("libend.so", 0644);
    ASSERT_EQ(::mkdir((p + "/lib").c_str(), 0700), 0);
    folder.plant("lib/libway.so", 0644);
    makeLinkChain(p, 40, numberedLink("forty"), "libend.so");
    makeLinkChain(p, 41, numberedLink("many"), "libend.so");
    makeLinkChain(p, 40, numberedLink("fine"), "lib");
    makeLinkChain(p, 41, numberedLink("way"), "lib");
    makeLinkChain(p, 3, numberedLink("loop"), "loop1");
    using platform::LibraryFailure;
    using platform::RefusalKind;
    const struct {
        std::string path;
        LibraryFailure failure;
        RefusalKind kind;
        std::string words;
    } rows[] = {
        {p + "/forty0", LibraryFailure::none, RefusalKind::none, ""},
        {p + "/many0", LibraryFailure::tooManyLinks, RefusalKind::libraryTooManyLinks, "more than 40 symbolic links"},
        {p + "/fine0/libway.so", LibraryFailure::none, RefusalKind::none, ""},
        {p + "/way0/libway.so", LibraryFailure::tooManyLinks, RefusalKind::libraryTooManyLinks,
         "more than 40 symbolic links"},
        {p + "/loop0", LibraryFailure::linkLoop, RefusalKind::libraryLinkLoop, "symbolic links that lead round in a loop"},
        {p + "/missing.so", LibraryFailure::notFound, RefusalKind::libraryNotFound, "not found"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(row.path, testInterface);
        EXPECT_EQ(load.failure, row.failure) << platform::lastLoaderError();
        EXPECT_EQ(load.module != nullptr, row.failure == LibraryFailure::none);
        EXPECT_EQ(load.reason, (platform::RefusalReason{row.kind, -1, {}}));
        EXPECT_EQ(words(load), row.words);
        EXPECT_EQ(platform::libraryFailureReason(row.failure).kind, row.kind);
    }
    // No refusal of the holder's rule: the loader of a stored reader notes these itself.
    EXPECT_TRUE(platform::takeRefusals().empty());
}

// A library path is walked as written, and a link on it is judged by who can move it: in a
// folder only root and the holder can write, any link is followed (a vendor's driver unpacked as
// root whose soname links, and its dependency's, belong to another user id); in a sticky folder
// of root's others can write, none, at a step or at the library's own name: the holder's (root's
// here, as the tests run as root; ALinkIsJudgedAlikeOnEveryRoad has a holder who is not root as
// well) may have been moved in, another user's is hers. Another user's folder or a link in a
// sticky folder refuses the library even where it leads to the holder's own file, and the holder
// is told.
TEST(DynLib, ALinkOnALibrarysPathIsFollowedWhereNobodyElseCanMoveIt)
{
    NEED_OTHER_USER(other);
    platform::forgetRefusalsForTests();
    LibraryFolder folder;
    const std::string p = folder.path;
    const auto link = [&](const std::string& target, const std::string& name, bool hers) {
        ASSERT_EQ(::symlink(target.c_str(), (p + "/" + name).c_str()), 0) << name;
        if (hers) {
            ASSERT_EQ(::lchown((p + "/" + name).c_str(), *other, static_cast<gid_t>(-1)), 0) << name;
        }
    };
    for (const char* sub : {"own", "vendor", "vendor2", "theirs", "sticky"})
        ASSERT_EQ(::mkdir((p + "/" + sub).c_str(), 0755), 0);
    ASSERT_EQ(::chmod((p + "/sticky").c_str(), 01777), 0);
    const std::string own = folder.plant("own/libheld.so", 0644);
    // The vendor's soname chain and its dependency's, links of another user id.
    folder.plant("vendor/libvendor.so.1.0", 0644);
    link("libvendor.so.1.0", "vendor/libvendor.so.1", true);
    link("libvendor.so.1", "vendor/libvendor.so", true);
    const std::string origin = copyOrigin("libpalvorinorigin.so", p + "/vendor2/libpalvorinorigin.so");
    copyOrigin("libpalvorinorigindep.so", p + "/vendor2/libpalvorinorigindep.so.1");
    link("libpalvorinorigindep.so.1", "vendor2/libpalvorinorigindep.so", true);
    link(own, "theirs/libheld.so", false);
    ASSERT_EQ(::chown((p + "/theirs").c_str(), *other, static_cast<gid_t>(-1)), 0);
    link(p + "/own", "herdir", true);
    link(own, "libhers.so", true);
    link(p + "/own", "sticky/mine", false);
    link(p + "/own", "sticky/hers", true);
    link(own, "sticky/libmine.so", false);
    link(own, "sticky/libhers.so", true);
    const std::string user = std::to_string(*other);
    const std::string inSticky = "a symbolic link of user " + user + " in a sticky folder";
    const std::string movedIn = "a symbolic link in a sticky folder, which others could have moved in";

    struct Row {
        std::string path;
        std::string why;  // empty: loaded
    };
    const Row rows[] = {
        {p + "/libhers.so", ""},
        {p + "/herdir/libheld.so", ""},
        {p + "/vendor/libvendor.so", ""},
        {p + "/sticky/mine/libheld.so", "folder " + p + "/sticky/mine " + movedIn},
        {p + "/sticky/libmine.so", movedIn},
        {p + "/sticky/hers/libheld.so", "folder " + p + "/sticky/hers " + inSticky},
        {p + "/sticky/libhers.so", inSticky},  // the library path itself
        {p + "/theirs/libheld.so", "folder " + p + "/theirs owned by user " + user},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(row.path, testInterface);
        if (row.why.empty()) {
            EXPECT_NE(load.module, nullptr) << platform::lastLoaderError();
            continue;
        }
        EXPECT_EQ(load.module, nullptr);
        EXPECT_EQ(load.failure, platform::LibraryFailure::refused);
        EXPECT_EQ(words(load), row.why);
    }
    const std::vector<platform::Refusal> refusals = platform::takeRefusals();
    for (const Row& row : rows)
        EXPECT_EQ(refusalNoted(refusals, row.path, row.why), !row.why.empty()) << row.path;

    // A dependency the loader takes through such a link passes the judgement. (Judged, not loaded:
    // the loader, knowing the dependency's name from another test, would not look for it.)
    const int fd = ::open(origin.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    const platform::ElfLibrary elf = platform::readElfLibrary(fd);
    ::close(fd);
    ASSERT_FALSE(elf.needed.empty());
    const platform::DependencyRefusal dependency = platform::LibraryDependencies().judge(origin, elf, {st.st_dev, st.st_ino});
    EXPECT_FALSE(dependency) << dependency.words();
}

// A configuration file, include file or include folder another user could change is not read,
// and a folder it lists that others could change is not searched; each refusal is told.
TEST(DynLib, LoaderConfigurationOthersCouldChangeIsNotUsedAndTold)
{
    platform::forgetRefusalsForTests();
    LibraryFolder folder;
    const std::string conf = folder.path + "/ld.so.conf";
    const std::string own = folder.path + "/conf.d";
    const std::string open = folder.path + "/open.d";
    const std::string openLibraries = folder.path + "/openlib";
    for (const std::string& sub : {own, open, openLibraries})
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    writeText(conf, "include conf.d/*.conf open.d/*.conf\n/opt/own\n" + openLibraries + "\n");
    writeText(own + "/a.conf", "/opt/from-writable\n");
    writeText(own + "/b.conf", "/opt/from-b\n");
    writeText(open + "/c.conf", "/opt/from-open-folder\n");
    for (const std::string& file : {conf, own + "/a.conf", own + "/b.conf", open + "/c.conf"})
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(::chmod((own + "/a.conf").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(openLibraries.c_str(), 0777), 0);

    std::vector<std::string> expected = {"/opt/from-b", "/opt/own"};
    for (const std::string& system : platform::systemLibraryDirectories())
        expected.push_back(system);
    EnvOverride configuration(platform::loaderConfigurationVariable, conf);
    EXPECT_EQ(platform::loaderLibraryDirectories(), expected);
    // A file as the loader's configuration (on the way: with its folder), a listed folder as a
    // folder of libraries; none as a reader's library.
    const std::vector<platform::Refusal> refusals = platform::takeRefusals();
    using platform::RefusedContent;
    EXPECT_TRUE(refusalNoted(refusals, own + "/a.conf", "writable by others", RefusedContent::loaderConfiguration));
    EXPECT_TRUE(refusalNoted(refusals, open + "/c.conf", "folder " + open + " writable by others",
                             RefusedContent::loaderConfiguration));
    EXPECT_TRUE(refusalNoted(refusals, openLibraries, "writable by others", RefusedContent::libraryFolder));
    EXPECT_EQ(refusals.size(), 3u);
    for (const platform::Refusal& refusal : refusals)
        EXPECT_FALSE(platform::isLibraryRefused(refusal.path)) << refusal.path;
}

namespace {

// A copy of a build of the loader test libraries (sim/loader) at `target`, the placeholder path it
// names written over with `named` when one is given, and the names written over.
std::string copyLoader(const std::string& name, const std::string& target, const std::string& named = {},
                       LibraryRenames renames = {})
{
    if (!named.empty())
        renames.emplace_back(PALVORIN_LOADER_PLACEHOLDER, named);
    const std::string copy = copyLibrary(std::string(PALVORIN_LOADER_DIR) + "/" + name, target, renames);
    EXPECT_FALSE(copy.empty()) << name;
    return copy;
}

// The refusal noted for the library at `path`, if any.
std::optional<platform::Refusal> refusalOf(const std::vector<platform::Refusal>& refusals, const std::string& path)
{
    for (const platform::Refusal& refusal : refusals)
        if (refusal.path == path && refusal.lost == platform::RefusedContent::readerLibrary)
            return refusal;
    return std::nullopt;
}

using CtFunction = signed char (*)(unsigned short, unsigned short);

} // namespace

// A library without section headers (as some vendors strip theirs) is read as the loader reads
// it: the CT-API test library so stripped is loaded and its CT_init called.
TEST(DynLib, ALibraryWithoutSectionHeadersLoadsAndItsCtInitIsCalled)
{
    LibraryFolder folder;
    const std::string path = folder.path + "/libstripped.so";
    writeText(path, withoutSectionHeaders(readText(PALVORIN_CTAPI_TESTLIB)));
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const platform::LibraryLoad load = platform::loadCheckedLibrary(path, platform::ctApiInterface());
    ASSERT_NE(load.module, nullptr) << platform::lastLoaderError();
    auto reset = reinterpret_cast<void (*)()>(GetProcAddress(load.module, "palvorin_ctapi_reset"));
    auto calls = reinterpret_cast<unsigned long (*)(const char*)>(GetProcAddress(load.module, "palvorin_ctapi_call_count"));
    auto init = reinterpret_cast<CtFunction>(GetProcAddress(load.module, "CT_init"));
    auto close = reinterpret_cast<signed char (*)(unsigned short)>(GetProcAddress(load.module, "CT_close"));
    ASSERT_TRUE(reset && calls && init && close);
    reset();
    EXPECT_EQ(init(1, 1), 0);
    EXPECT_EQ(calls("CT_init"), 1u);
    close(1);
}

// The interface is functions: a CT_init that is a data object or a thread-local variable makes no
// CT-API library, and nothing of it is mapped.
TEST(DynLib, ACtInitThatIsNoFunctionIsNoCtApiLibrary)
{
    LibraryFolder folder;
    for (const char* name : {"libpalvorinctinitdata.so", "libpalvorinctinittls.so"}) {
        SCOPED_TRACE(name);
        const std::string path = copyLoader(name, folder.path + "/" + name);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(path, platform::ctApiInterface());
        EXPECT_EQ(load.module, nullptr);
        EXPECT_EQ(load.failure, platform::LibraryFailure::noInterface);
        EXPECT_EQ(load.reason.kind, platform::RefusalKind::libraryWithoutCtApi);
        EXPECT_FALSE(isMapped(path));
    }
}

// A dependency or auxiliary filter named by a path is what the loader opens as it stands: one in
// another user's folder, or a relative one (the working folder), refuses the library before any
// of it or of the dependency is mapped, naming the dependency and the library that needs it. The
// same library naming the holder's own file loads it.
TEST(DynLib, DependenciesNamedByPathAreJudged)
{
    NEED_OTHER_USER(other);
    platform::forgetRefusalsForTests();
    LibraryFolder folder;
    const std::string own = folder.path + "/own";
    const std::string hers = folder.path + "/hers";
    for (const std::string& sub : {own, hers})
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string herFile = copyLoader("libpalvorinforeign.so", hers + "/libpalvorinforeign.so");
    const std::string ownFile = copyLoader("libpalvorinforeign.so", own + "/libpalvorinforeign.so");
    ASSERT_EQ(::chown(hers.c_str(), *other, static_cast<gid_t>(-1)), 0);
    using Kind = platform::RefusalKind;
    struct Row {
        const char* library;
        std::string named;
        Kind kind;
        std::string folder;
    };
    const Row rows[] = {
        {"libpalvorinneedspath.so", herFile, Kind::ownedByUser, hers},
        {"libpalvorinauxiliary.so", herFile, Kind::ownedByUser, hers},
        {"libpalvorinneedspath.so", "hers/libpalvorinforeign.so", Kind::libraryRelativeDependency, ""},
        {"libpalvorinauxiliary.so", "./libpalvorinforeign.so", Kind::libraryRelativeDependency, ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.library) + " naming " + row.named);
        const std::string path = copyLoader(row.library, folder.path + "/lib" + std::to_string(++n) + ".so", row.named);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(path, platform::ctApiInterface());
        EXPECT_EQ(load.module, nullptr);
        EXPECT_EQ(load.failure, platform::LibraryFailure::refused);
        EXPECT_EQ(load.reason.kind, row.kind);
        EXPECT_EQ(load.reason.id, row.kind == Kind::ownedByUser ? static_cast<long long>(*other) : -1);
        EXPECT_EQ(load.folder, row.folder);
        EXPECT_EQ(load.dependency, row.named);
        EXPECT_EQ(load.neededBy, path);
        EXPECT_FALSE(isMapped(path));
        // A reader's road notes the load's record again under its stored name: still one record.
        platform::noteLibraryRefusal(path, load.file, load.reason, load.folder, load.dependency, load.neededBy);
        const std::vector<platform::Refusal> refusals = platform::takeRefusals();
        EXPECT_EQ(std::count_if(refusals.begin(), refusals.end(),
                                [&](const platform::Refusal& r) { return r.path == path; }),
                  1);
        const std::optional<platform::Refusal> noted = refusalOf(refusals, path);
        ASSERT_TRUE(noted.has_value());
        EXPECT_EQ(noted->reason.kind, row.kind);
        EXPECT_EQ(noted->folder, row.folder);
        EXPECT_EQ(noted->dependency, row.named);
        EXPECT_EQ(noted->neededBy, path);
    }
    EXPECT_FALSE(isMapped(herFile));

    for (const char* library : {"libpalvorinneedspath.so", "libpalvorinauxiliary.so"}) {
        SCOPED_TRACE(library);
        const std::string path = copyLoader(library, folder.path + "/lib" + std::to_string(++n) + ".so", ownFile);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(path, platform::ctApiInterface());
        EXPECT_NE(load.module, nullptr) << platform::lastLoaderError();
    }
    EXPECT_TRUE(isMapped(ownFile));
}

// The subfolders the loader searches inside a folder of the search path before the folder itself
// are judged as the folder is: another user's glibc-hwcaps level (or, where this glibc still
// searches them, legacy "tls" or "x86_64") subfolder in the holder's vendor folder refuses the library, and
// her copy of the dependency there is never mapped.
TEST(DynLib, ACapabilitySubfolderOfAnotherUserRefusesTheLibrary)
{
    NEED_OTHER_USER(other);
    platform::forgetRefusalsForTests();
    std::vector<std::string> subfolders = {"glibc-hwcaps/x86-64-v2"};
    int major = 0;
    int minor = 0;
    if (std::sscanf(::gnu_get_libc_version(), "%d.%d", &major, &minor) == 2 && major == 2 && minor < 37) {
        subfolders.push_back("tls");
#if defined(__x86_64__)
        // A name that stands in two of the loader's places (the platform's and a capability's).
        subfolders.push_back("x86_64");
#endif
    }
    for (const std::string& subfolder : subfolders) {
        SCOPED_TRACE(subfolder);
        LibraryFolder folder;
        const std::string vendor = folder.path + "/vendor";
        const std::string hers = vendor + "/" + subfolder;
        std::filesystem::create_directories(hers);
        const std::string library = copyOrigin("libpalvorinorigin.so", vendor + "/libpalvorinorigin.so");
        copyOrigin("libpalvorinorigindep.so", vendor + "/libpalvorinorigindep.so");
        const std::string herCopy = copyOrigin("libpalvorinorigindep.so", hers + "/libpalvorinorigindep.so");
        ASSERT_EQ(::chown(hers.c_str(), *other, static_cast<gid_t>(-1)), 0);
        const platform::LibraryLoad load = platform::loadCheckedLibrary(library, platform::ctApiInterface());
        EXPECT_EQ(load.module, nullptr);
        EXPECT_EQ(load.failure, platform::LibraryFailure::refused);
        EXPECT_EQ(load.reason, (platform::RefusalReason {platform::RefusalKind::ownedByUser, *other, {}}));
        EXPECT_EQ(load.folder, hers);
        EXPECT_FALSE(isMapped(herCopy));
        EXPECT_FALSE(isMapped(library));
        const std::optional<platform::Refusal> noted = refusalOf(platform::takeRefusals(), library);
        ASSERT_TRUE(noted.has_value());
        EXPECT_EQ(noted->folder, hers);
        EXPECT_EQ(noted->reason.kind, platform::RefusalKind::ownedByUser);
    }
}

// A dependency the loader takes from beside the library (RUNPATH $ORIGIN) is judged as the library
// is: its own RUNPATH into another user's folder refuses the library, naming that dependency and
// the library that needs it, and nothing of the three is mapped. The holder's own folder there
// lets them load.
TEST(DynLib, ADependencyWhoseRunpathIsAnotherUsersFolderRefusesTheLibrary)
{
    NEED_OTHER_USER(other);
    platform::forgetRefusalsForTests();
    LibraryFolder folder;
    const std::string vendor = folder.path + "/vendor";
    const std::string hers = vendor + "/hers";
    std::filesystem::create_directories(hers);
    const LibraryRenames names = {{"libpalvorinmiddle.so", freshLibraryName("middle")},
                                  {"libpalvorinforeign.so", freshLibraryName("foreign")}};
    const std::string library =
        copyLoader("libpalvorinneedsmiddle.so", vendor + "/libpalvorinneedsmiddle.so", {}, {names[0]});
    const std::string middle = copyLoader("libpalvorinmiddle.so", vendor + "/" + names[0].second, {}, names);
    const std::string foreign = copyLoader("libpalvorinforeign.so", hers + "/" + names[1].second, {}, {names[1]});
    ASSERT_EQ(::chown(hers.c_str(), *other, static_cast<gid_t>(-1)), 0);

    const platform::LibraryLoad load = platform::loadCheckedLibrary(library, platform::ctApiInterface());
    EXPECT_EQ(load.module, nullptr);
    EXPECT_EQ(load.failure, platform::LibraryFailure::refused);
    EXPECT_EQ(load.reason, (platform::RefusalReason {platform::RefusalKind::ownedByUser, *other, {}}));
    EXPECT_EQ(load.folder, hers);
    EXPECT_EQ(load.dependency, middle);
    EXPECT_EQ(load.neededBy, library);
    for (const std::string& file : {library, middle, foreign})
        EXPECT_FALSE(isMapped(file)) << file;
    const std::optional<platform::Refusal> noted = refusalOf(platform::takeRefusals(), library);
    ASSERT_TRUE(noted.has_value());
    EXPECT_EQ(noted->folder, hers);
    EXPECT_EQ(noted->reason.kind, platform::RefusalKind::ownedByUser);
    EXPECT_EQ(noted->dependency, middle);
    EXPECT_EQ(noted->neededBy, library);

    ASSERT_EQ(::chown(hers.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    const platform::LibraryLoad own = platform::loadCheckedLibrary(library, platform::ctApiInterface());
    EXPECT_NE(own.module, nullptr) << platform::lastLoaderError();
    for (const std::string& file : {library, middle, foreign})
        EXPECT_TRUE(isMapped(file)) << file;
}

// A driver updated during the run (a new file at the same path): the loader hands back the module
// it holds under that path, the one this program checked and keeps, and the reader goes on with it
// without a refusal; the new file is what a later start loads.
TEST(DynLib, ALibraryReplacedAtItsPathLoadsAsTheKeptModule)
{
    platform::forgetRefusalsForTests();
    LibraryFolder folder;
    const std::string path = folder.plant("libupdated.so", 0644);
    const platform::LibraryLoad first = platform::loadCheckedLibrary(path, testInterface);
    ASSERT_NE(first.module, nullptr) << platform::lastLoaderError();
    const std::string update = folder.plant("libupdate.so.new", 0644);
    ASSERT_EQ(std::rename(update.c_str(), path.c_str()), 0);
    ASSERT_FALSE(isMapped(path));  // the new file

    for (int i = 0; i < 2; ++i) {
        const platform::LibraryLoad again = platform::loadCheckedLibrary(path, testInterface);
        EXPECT_EQ(again.module, first.module) << platform::lastLoaderError();
        EXPECT_EQ(again.failure, platform::LibraryFailure::none);
        EXPECT_EQ(callAnswer(again.module), 42);
    }
    EXPECT_FALSE(refusalOf(platform::takeRefusals(), path).has_value());
    EXPECT_FALSE(platform::isLibraryRefused(path));
    EXPECT_FALSE(isMapped(path));
}

// The loader gives $LIB and $PLATFORM one value for a whole entry, wherever a token stands: an
// entry expands once for each pair of the names they may have, however many tokens it holds.
TEST(DynLib, ALoaderTokenHasOneValueForTheWholeEntry)
{
    const std::vector<std::string> lib = platform::expandLoaderTokens("$LIB", "/o");
    ASSERT_FALSE(lib.empty());
    EXPECT_EQ(platform::expandLoaderTokens("$ORIGIN/x/${ORIGIN}", "/o"), std::vector<std::string>{"/o/x//o"});
    EXPECT_EQ(platform::expandLoaderTokens("/a/$LIBRARY/$ORIGINAL", "/o"),
              std::vector<std::string>{"/a/$LIBRARY/$ORIGINAL"});
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += "/$LIB";
    const std::vector<std::string> expanded = platform::expandLoaderTokens(twelve + "/${LIB}", "/o");
    ASSERT_EQ(expanded.size(), lib.size());
    for (std::size_t i = 0; i < lib.size(); ++i) {
        std::string whole;
        for (int token = 0; token < 13; ++token)
            whole += "/" + lib[i];
        EXPECT_EQ(expanded[i], whole);
    }
    const std::vector<std::string> platforms = platform::expandLoaderTokens("$PLATFORM", "/o");
    EXPECT_EQ(platform::expandLoaderTokens("/$LIB/$PLATFORM/$LIB/$PLATFORM", "/o").size(), lib.size() * platforms.size());
}

// The dependency walk takes as many dependency files as it promises, and refuses the library
// for one more, naming it: 256 libraries beside the library (its RUNPATH) pass, a 257th refuses.
TEST(DynLib, TheDependencyWalkTakesItsBoundAndRefusesOneMore)
{
    LibraryFolder folder;
    const std::size_t bound = platform::LibraryDependencies::maxFiles;
    platform::ElfLibrary library;
    library.readable = library.forThisProcess = library.runPath = true;
    library.searchPath = {folder.path};
    for (std::size_t i = 0; i <= bound; ++i) {
        const std::string name = "libdep" + std::to_string(i) + ".so";
        copyLoader("libpalvorinforeign.so", folder.path + "/" + name);
        library.needed.push_back(name);
    }
    const std::string self = folder.path + "/libreader.so";
    const std::string last = folder.path + "/" + library.needed.back();
    platform::ElfLibrary atTheBound = library;
    atTheBound.needed.pop_back();
    const platform::DependencyRefusal taken = platform::LibraryDependencies().judge(self, atTheBound, {0, 0});
    EXPECT_FALSE(taken) << taken.words();
    const platform::DependencyRefusal refused = platform::LibraryDependencies().judge(self, library, {0, 0});
    EXPECT_EQ(refused.reason.kind, platform::RefusalKind::libraryDependencyUnchecked) << refused.words();
    EXPECT_EQ(refused.dependency, last);
    EXPECT_EQ(refused.neededBy, self);
}

// One table of links for every road: each kind of folder with a link of root's, of the holder's
// and of another user's in it, walked by a holder who is not root and by root as the holder
// (while the tests run as root, root's links are the holder's). A link is judged by who can move
// it: in a folder only root and the holder can write, any is followed, whoever owns it; in a
// folder others can write, none, root's in a sticky folder of root's included: the sticky bit
// keeps nobody from moving a link in (root's, made in a team folder, renamed into /tmp by any
// member), so the holder's and root's there are links others could have moved in, another
// user's hers. Each row gives its one answer on every road: a folder reached through the link, a
// file opened following links, a library's path, a dependency's RUNPATH folder, a save's way
// (refused, naming the link) and a save's name (the link replaced by the new file where the
// folder lets the holder, else not saved: a sticky folder not hers keeps her from replacing
// another's entry; never written through). The walks that judge every folder stop before the
// link where the folder holding it fails the holder's rule as a step on the way.
TEST(DynLib, ALinkIsJudgedAlikeOnEveryRoad)
{
    NEED_OTHER_USER(other);
    const std::optional<uid_t> spare = spareHolder();
    ASSERT_TRUE(spare.has_value()) << "no free user id for a second holder";
    enum Link { followed, shared, movedIn, hers };
    enum Name { through, replaced, notSaved };
    struct Cell {
        Link link;
        Name name;  // at the save's name
    };
    struct FolderKind {
        std::string name;
        uid_t owner;
        mode_t mode;
        std::string step;  // why the folder is refused as a step on the way; empty: it is not
        Cell root, holders, theirs;
    };
    const std::string herId = std::to_string(*other);
    const std::map<Link, std::string> linkWords = {
        {shared, "a symbolic link in a folder where others can replace it"},
        {movedIn, "a symbolic link in a sticky folder, which others could have moved in"},
        {hers, "a symbolic link of user " + herId + " in a sticky folder"},
    };
    struct Owner {
        std::string name;
        uid_t uid;
        Cell FolderKind::*cell;
    };

    // As root: the holder's folder "kept" with a file and a library for each row, the folders of
    // each kind, and in each a link of each owner to "kept" ("way-<owner>") and to the row's file
    // ("file-<owner>.txt"); then what the holder meets on each road, compared with the table.
    const auto judge = [&](uid_t holder, const std::vector<FolderKind>& kinds) {
        std::vector<Owner> owners = {{"root", 0, &FolderKind::root}};
        if (holder != 0)
            owners.push_back({"holder", holder, &FolderKind::holders});
        owners.push_back({"other", *other, &FolderKind::theirs});
        LibraryFolder folder;
        const std::string p = folder.path;
        ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
        const auto own = [](const std::string& path, uid_t owner) {
            ASSERT_EQ(::lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
        };
        const std::string kept = p + "/kept";
        ASSERT_EQ(::mkdir(kept.c_str(), 0700), 0);
        own(kept, holder);
        own(copyLoader("libpalvorinforeign.so", kept + "/libpalvorinforeign.so"), holder);
        for (const FolderKind& kind : kinds) {
            const std::string k = p + "/" + kind.name;
            ASSERT_EQ(::mkdir(k.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(k.c_str(), kind.mode), 0);
            own(k, kind.owner);
            for (const Owner& owner : owners) {
                const std::string row = kind.name + "-" + owner.name;
                writeText(kept + "/file-" + row + ".txt", "old");
                ASSERT_EQ(::chmod((kept + "/file-" + row + ".txt").c_str(), 0600), 0);
                own(kept + "/file-" + row + ".txt", holder);
                own(folder.plant("kept/libheld-" + row + ".so", 0644), holder);
                ASSERT_EQ(::symlink(kept.c_str(), (k + "/way-" + owner.name).c_str()), 0);
                own(k + "/way-" + owner.name, owner.uid);
                const std::string name = k + "/file-" + owner.name + ".txt";
                ASSERT_EQ(::symlink((kept + "/file-" + row + ".txt").c_str(), name.c_str()), 0);
                own(name, owner.uid);
            }
        }

        // What the holder meets on each road, a line a road: "followed", or why and where (below
        // the scratch folder) it was refused; for the save's name what became of the file and
        // the link.
        const auto below = [&](const std::string& path) {
            return path.compare(0, p.size() + 1, p + "/") == 0 ? path.substr(p.size() + 1) : path;
        };
        const auto refusal = [&](const platform::RefusalReason& why, const std::string& at) {
            return platform::reasonWords(why) + " at " + below(at);
        };
        const std::optional<std::string> met = runAsHolder(holder, [&] {
            platform::ReplaceRule rule;
            rule.temporaryName = platform::hiddenTemporaryName;
            rule.mode = [](const struct stat*) { return std::optional<mode_t>(0600); };
            std::string lines;
            for (const FolderKind& kind : kinds)
                for (const Owner& owner : owners) {
                    const std::string row = kind.name + "-" + owner.name;
                    const std::string way = p + "/" + kind.name + "/way-" + owner.name;
                    const std::string name = p + "/" + kind.name + "/file-" + owner.name + ".txt";
                    const std::string file = kept + "/file-" + row + ".txt";
                    const auto line = [&](const char* road, const std::string& answer) {
                        lines += row + " " + road + ": " + answer + "\n";
                    };

                    const platform::ProgramFolder reached(
                        way, platform::FolderUse::probe(platform::RefusedContent::settings));
                    line("walk", reached ? (reached.realPath() == kept ? "followed" : "reached " + reached.realPath())
                                         : refusal(reached.reason(), reached.failedAt()));

                    const platform::CheckedFile opened = platform::openCheckedFileFollowingLinks(
                        name, platform::FolderUse::probe(platform::RefusedContent::readerLibrary));
                    if (opened.fd >= 0)
                        ::close(opened.fd);
                    line("open", opened.fd >= 0 ? (opened.realPath == file ? "followed" : "opened " + opened.realPath)
                                 : opened.refused ? refusal(opened.reason, opened.failedAt)
                                                  : "failed " + opened.why);

                    const platform::LibraryLoad load =
                        platform::loadCheckedLibrary(way + "/libheld-" + row + ".so", testInterface);
                    line("library", load.module != nullptr ? "followed"
                                    : load.failure == platform::LibraryFailure::refused
                                        ? refusal(load.reason, load.folder.empty() ? load.file : load.folder)
                                        : "failed " + platform::lastLoaderError());

                    platform::ElfLibrary runpath;
                    runpath.readable = runpath.forThisProcess = runpath.runPath = true;
                    runpath.searchPath = {way};
                    runpath.needed = {"libpalvorinforeign.so"};
                    const platform::DependencyRefusal judged =
                        platform::LibraryDependencies().judge(p + "/libreader.so", runpath, {0, 0});
                    line("runpath", judged ? refusal(judged.reason, judged.folder) : "followed");

                    const platform::ReplaceResult onTheWay =
                        platform::replaceFile(way + "/saved-" + row + ".txt", rule, "new", 3);
                    const bool inKept = readText(kept + "/saved-" + row + ".txt") == "new";
                    line("save way", onTheWay ? (inKept ? "followed" : "written elsewhere")
                                     : platform::refuses(onTheWay.refusal)
                                         ? refusal(onTheWay.refusal, onTheWay.refusedAt)
                                         : std::string("failed at ") + onTheWay.step);

                    const platform::ReplaceResult atName = platform::replaceFile(name, rule, "new", 3);
                    const bool saved = static_cast<bool>(atName);
                    struct stat st {};
                    const bool link = ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
                    const std::string target = readText(file);
                    // A link not followed is named in the result, with why and where it led.
                    const bool named = atName.linkAt == name && atName.linkTarget == file &&
                                       platform::refuses(atName.linkRefusal);
                    line("save name",
                         target == "new" && link && saved && atName.linkAt.empty() ? "written through the link"
                         : target == "old" && !link && saved && readText(name) == "new" && named ? "link replaced"
                         : target == "old" && link && !saved && named ? "not saved"
                                                                      : "saved " + std::to_string(saved) + ", link " +
                                                                            std::to_string(link) + ", target " + target +
                                                                            ", named " + std::to_string(named));
                }
            return lines;
        });
        ASSERT_TRUE(met.has_value()) << "the holder's child did not report";

        std::string expected;
        for (const FolderKind& kind : kinds)
            for (const Owner& owner : owners) {
                const std::string row = kind.name + "-" + owner.name;
                const Cell cell = kind.*(owner.cell);
                const std::string at = kind.name + "/way-" + owner.name;
                const auto linkAnswer = [&](const std::string& link) {
                    return cell.link == followed ? std::string("followed") : linkWords.at(cell.link) + " at " + link;
                };
                // The roads that judge every folder on the way meet the folder first.
                const auto walked = [&](const std::string& link) {
                    return kind.step.empty() ? linkAnswer(link) : kind.step + " at " + kind.name;
                };
                expected += row + " walk: " + walked(at) + "\n";
                expected += row + " open: " + walked(kind.name + "/file-" + owner.name + ".txt") + "\n";
                expected += row + " library: " + walked(at) + "\n";
                expected += row + " runpath: " + walked(at) + "\n";
                expected += row + " save way: " + linkAnswer(at) + "\n";
                const char* const saved = cell.name == through    ? "written through the link"
                                          : cell.name == replaced ? "link replaced"
                                                                  : "not saved";
                expected += row + " save name: " + saved + "\n";
            }
        EXPECT_EQ(*met, expected);
    };

    const uid_t holder = *spare;
    {
        SCOPED_TRACE("a holder who is not root");
        judge(holder, {
            {"own", holder, 0700, "", {followed, through}, {followed, through}, {followed, through}},
            {"rootOnly", 0, 0755, "", {followed, through}, {followed, through}, {followed, through}},
            {"rootSticky", 0, 01777, "", {movedIn, notSaved}, {movedIn, replaced}, {hers, notSaved}},
            {"ownSticky", holder, 01777, "a sticky folder others can write", {movedIn, replaced},
             {movedIn, replaced}, {hers, replaced}},
            {"team", 0, 0777, "writable by others", {shared, replaced}, {shared, replaced}, {shared, replaced}},
            {"hersSticky", *other, 01777, "owned by user " + herId, {shared, notSaved}, {shared, replaced},
             {shared, notSaved}},
        });
    }
    // Root's sticky folder is the holder's own then: root's links there (the holder's) replaced.
    SCOPED_TRACE("root as the holder");
    const Cell none{followed, through};  // no row: root's links are the holder's
    judge(0, {
        {"own", 0, 0700, "", {followed, through}, none, {followed, through}},
        {"rootSticky", 0, 01777, "", {movedIn, replaced}, none, {hers, replaced}},
        {"team", 0, 0777, "writable by others", {shared, replaced}, none, {shared, replaced}},
        {"hersSticky", *other, 01777, "owned by user " + herId, {shared, replaced}, none, {shared, replaced}},
    });
}
