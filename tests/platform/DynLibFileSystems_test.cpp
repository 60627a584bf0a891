// Reader libraries on the file systems a holder's machine has: btrfs (the top level and a
// subvolume, each with a device of its own in stat, another in /proc/self/maps), overlayfs
// (a lower and an upper layer) and tmpfs, each mounted for the test (support/PrivateMounts.h) in
// a forked child with a mount namespace of its own, so that nothing of them outlives it. Each
// road of the comparison of a loaded object with the checked file is taken: root's (stat through
// /proc/self/map_files) and every other user's (the links' text), as "nobody" in a grandchild;
// and each way of finding the two mappings compared: the kernel asked for them by address, or
// /proc/self/maps read up to them (kernels that cannot be asked), in pieces too, with the
// compare's page of the checked file listed before the loaded object or after it. A folder or a
// tmpfs mounted over the library's folder after the check shows that both the device and the
// inode number of the mapped files are compared.
#include "platform/DynLib.h"
#include "platform/Refusals.h"

#include "support/ChildRun.h"
#include "support/OtherUser.h"
#include "support/PrivateMounts.h"
#include "support/ScratchDir.h"
#include "support/TestLibraryHandle.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <p11-kit/pkcs11.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The exit code of a child that could not make its file systems (the reason in its report).
constexpr int CANNOT_MOUNT = 77;

// What a child finds, for the test to tell: lines appended to a file the test made, through a
// descriptor the child and its grandchild (as another user) inherit.
class ChildReport {
public:
    explicit ChildReport(const ScratchDir& dir)
        : path(dir / "report"), fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600))
    {
    }
    ~ChildReport()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ChildReport(const ChildReport&) = delete;
    ChildReport& operator=(const ChildReport&) = delete;
    void say(const std::string& line) const
    {
        const std::string text = line + "\n";
        if (::write(fd, text.data(), text.size()) < 0) {
            // Nothing to tell it to: the exit code still says the child failed.
        }
    }
    std::string text() const { return readText(path); }

private:
    std::string path;
    int fd;
};

// The outcome of a child that made file systems: skipped (or failed under CI=true) where the
// machine cannot mount, else failed with the report unless the child passed.
#define EXPECT_CHILD_PASSED(code, report)                                                                 \
    do {                                                                                                  \
        if ((code) == CANNOT_MOUNT) {                                                                     \
            if (privateMountsRequired())                                                                  \
                FAIL() << "cannot mount (CI=true): " << (report).text();                                  \
            GTEST_SKIP() << "cannot mount: " << (report).text();                                          \
        }                                                                                                 \
        EXPECT_EQ((code), 0) << (report).text();                                                          \
    } while (false)

bool copyLibrary(const std::string& source, const std::string& target)
{
    std::error_code error;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
    return !error && ::chmod(target.c_str(), 0644) == 0;
}

bool makeFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0755) == 0;
}

std::string failureText(const platform::LibraryLoad& load)
{
    return platform::reasonWords(load.reason, load.folder) + " / " + platform::lastLoaderError();
}

// ---- Reader libraries loaded and called on each file system ----

enum class Place { testFolder, btrfsTopLevel, btrfsSubvolume, overlay, tmpfs };

struct FileSystemRow {
    const char* name;
    Place place;
    unsigned long magic;  // what statfs says the libraries' folder is on (0: whatever the test folder is)
};

// How the loaded object's mapping and the checked file's are found (0: the kernel is asked by
// address; else /proc/self/maps read with a buffer of that many bytes; a small one cuts most
// lines, and splits them between reads), and whether the compare's page of the checked file
// lies below the loaded object (listed before it, as the compare places it) or above it
// (listed after it, as where no page below is free).
struct MappingRoad {
    const char* name;
    std::size_t listBuffer;
    bool pageAfterTheObject = false;
};

const auto mappingRoads =
    testing::Values(MappingRoad{"Asked", 0}, MappingRoad{"Listed", 65536}, MappingRoad{"ListedInPieces", 100},
                    MappingRoad{"ListedPageAfter", 65536, true});

void PrintTo(const MappingRoad& road, std::ostream* out)
{
    *out << road.name;
}

void PrintTo(const FileSystemRow& row, std::ostream* out)
{
    *out << row.name;
}

// The libraries a row loads, as they lie on its file system.
struct Libraries {
    std::string ctApi;
    std::string fakeP11;
    std::string softHsm;  // empty where SoftHSM2 is not installed
};

// Makes the row's place below `dir` and the libraries in it; false with `why` where the machine
// cannot mount. The CT-API library lies in overlayfs's lower layer, the modules are written
// through the overlay (into its upper layer).
bool placeLibraries(const FileSystemRow& row, const ScratchDir& dir, PrivateMounts* mounts, Libraries& out,
                    std::string& why)
{
    std::string folder;
    switch (row.place) {
    case Place::testFolder:
        folder = dir / "libraries";
        makeFolder(folder);
        break;
    case Place::btrfsTopLevel:
    case Place::btrfsSubvolume:
        if (!mounts->btrfs(dir / "btrfs.img", dir / "btrfs")) {
            why = mounts->why();
            return false;
        }
        folder = dir / "btrfs/libraries";
        if (row.place == Place::btrfsTopLevel)
            makeFolder(folder);
        else if (!mounts->subvolume(folder)) {
            why = mounts->why();
            return false;
        }
        break;
    case Place::overlay:
        for (const char* layer : {"lower", "upper", "work"})
            makeFolder(dir / layer);
        copyLibrary(PALVORIN_CTAPI_TESTLIB, dir / "lower/libpalvorinctapi.so");
        if (!mounts->overlay(dir / "lower", dir / "upper", dir / "work", dir / "overlay")) {
            why = mounts->why();
            return false;
        }
        folder = dir / "overlay";
        break;
    case Place::tmpfs:
        if (!mounts->tmpfs(dir / "tmpfs")) {
            why = mounts->why();
            return false;
        }
        folder = dir / "tmpfs";
        break;
    }
    out.ctApi = folder + "/libpalvorinctapi.so";
    out.fakeP11 = folder + "/libpalvorinfakep11.so";
    if (row.place != Place::overlay)
        copyLibrary(PALVORIN_CTAPI_TESTLIB, out.ctApi);
    copyLibrary(PALVORIN_FAKEP11, out.fakeP11);
    if (std::string(PALVORIN_SOFTHSM2_MODULE).empty()) {
        out.softHsm.clear();
    } else {
        out.softHsm = folder + "/libsofthsm2.so";
        copyLibrary(PALVORIN_SOFTHSM2_MODULE, out.softHsm);
    }
    return true;
}

// Whether the libraries lie where the row says: on its kind of file system, a btrfs subvolume a
// device of its own beside the top level's.
std::string placeMismatch(const FileSystemRow& row, const ScratchDir& dir, const Libraries& libraries)
{
    struct statfs fs {};
    if (::statfs(libraries.ctApi.c_str(), &fs) != 0)
        return "cannot statfs " + libraries.ctApi;
    if (row.magic != 0 && static_cast<unsigned long>(fs.f_type) != row.magic)
        return "not on the file system of the row: " + std::to_string(fs.f_type);
    if (row.place == Place::btrfsSubvolume) {
        struct stat top {};
        struct stat library {};
        if (::stat((dir / "btrfs").c_str(), &top) != 0 || ::stat(libraries.ctApi.c_str(), &library) != 0 ||
            top.st_dev == library.st_dev)
            return "the subvolume has no device of its own";
    }
    return {};
}

using CtInit = signed char (*)(unsigned short, unsigned short);
using CtClose = signed char (*)(unsigned short);

// Each library loaded through the checked road (what the readers' DynamicLibrary::openChecked
// does) and called; every failure said to the report under `road`. The number of failures.
int loadAndCall(const Libraries& libraries, const ChildReport& report, const std::string& road)
{
    int failures = 0;
    const auto fail = [&](const std::string& what) {
        report.say(road + ": " + what);
        ++failures;
    };

    const platform::LibraryLoad ctApi = platform::loadCheckedLibrary(libraries.ctApi, platform::ctApiInterface());
    if (ctApi.module == nullptr) {
        fail("CT-API library not loaded: " + failureText(ctApi));
    } else {
        if (platform::checkedLibraryPath(ctApi.module) != libraries.ctApi)
            fail("CT-API library named " + platform::checkedLibraryPath(ctApi.module));
        auto reset = reinterpret_cast<void (*)()>(GetProcAddress(ctApi.module, "palvorin_ctapi_reset"));
        auto init = reinterpret_cast<CtInit>(GetProcAddress(ctApi.module, "CT_init"));
        auto close = reinterpret_cast<CtClose>(GetProcAddress(ctApi.module, "CT_close"));
        if (reset == nullptr || init == nullptr || close == nullptr) {
            fail("CT-API functions missing");
        } else {
            reset();
            if (const int rc = init(1, 1); rc != 0)
                fail("CT_init gave " + std::to_string(rc));
            else if (const int closed = close(1); closed != 0)
                fail("CT_close gave " + std::to_string(closed));
        }
    }

    struct Module {
        std::string path;
        const char* manufacturer;
    };
    std::vector<Module> modules{{libraries.fakeP11, "Palvorin"}};
    if (!libraries.softHsm.empty())
        modules.push_back({libraries.softHsm, "SoftHSM"});
    for (const Module& module : modules) {
        const platform::LibraryLoad load = platform::loadCheckedLibrary(module.path, platform::pkcs11Interface());
        if (load.module == nullptr) {
            fail(module.path + " not loaded: " + failureText(load));
            continue;
        }
        auto getList = reinterpret_cast<CK_C_GetFunctionList>(GetProcAddress(load.module, "C_GetFunctionList"));
        CK_FUNCTION_LIST_PTR list = nullptr;
        if (getList == nullptr || getList(&list) != CKR_OK || list == nullptr) {
            fail(module.path + ": no function list");
            continue;
        }
        if (const CK_RV rv = list->C_Initialize(nullptr); rv != CKR_OK) {
            fail(module.path + ": C_Initialize gave " + std::to_string(rv));
            continue;
        }
        CK_INFO info{};
        const CK_RV rv = list->C_GetInfo(&info);
        const std::string manufacturer(reinterpret_cast<const char*>(info.manufacturerID), sizeof info.manufacturerID);
        if (rv != CKR_OK || manufacturer.rfind(module.manufacturer, 0) != 0)
            fail(module.path + ": C_GetInfo gave " + std::to_string(rv) + ", \"" + manufacturer + "\"");
        list->C_Finalize(nullptr);
    }
    return failures;
}

// The row in the child: the place made, then the libraries loaded and called as another user
// (as root: "nobody", in a grandchild that has loaded nothing yet) and as the process's user.
int loadOnFileSystem(const FileSystemRow& row, const ScratchDir& dir, const ChildReport& report)
{
    std::optional<PrivateMounts> mounts;
    if (row.place != Place::testFolder) {
        mounts.emplace();
        if (!mounts->why().empty()) {
            report.say(mounts->why());
            return CANNOT_MOUNT;
        }
    }
    Libraries libraries;
    std::string why;
    if (!placeLibraries(row, dir, mounts ? &*mounts : nullptr, libraries, why)) {
        report.say(why);
        return CANNOT_MOUNT;
    }
    if (const std::string mismatch = placeMismatch(row, dir, libraries); !mismatch.empty()) {
        report.say(mismatch);
        return 1;
    }
    // SoftHSM2 reads its configuration and an empty token folder, as any user may.
    const std::string tokens = dir / "tokens";
    makeFolder(tokens);
    writeText(dir / "softhsm2.conf", "directories.tokendir = " + tokens + "/\nobjectstore.backend = file\nlog.level = ERROR\n");
    ::chmod((dir / "softhsm2.conf").c_str(), 0644);
    ::setenv("SOFTHSM2_CONF", (dir / "softhsm2.conf").c_str(), 1);
    // Another user reaches the libraries: every folder on the way root's and open to read.
    ::chmod(dir.path().c_str(), 0755);

    int failures = 0;
    if (::geteuid() == 0) {
        const int other = runAsUnprivileged([&] { return loadAndCall(libraries, report, "as another user") == 0 ? 0 : 1; });
        if (other != 0) {
            report.say("as another user: exit " + std::to_string(other));
            ++failures;
        }
    }
    failures += loadAndCall(libraries, report, ::geteuid() == 0 ? "as root" : "as the user");
    return failures == 0 ? 0 : 1;
}

class ReaderLibrariesOnFileSystems : public testing::TestWithParam<std::tuple<FileSystemRow, MappingRoad>> {};

// On every file system a holder's machine uses, a CT-API library and PKCS#11 modules (the fake
// module, SoftHSM2's) load through the checked road, by the path checked, and are called.
TEST_P(ReaderLibrariesOnFileSystems, LoadThroughTheCheckedRoadAndAreCalled)
{
    if (std::string(PALVORIN_SOFTHSM2_MODULE).empty() && privateMountsRequired())
        ADD_FAILURE() << "SoftHSM2 is not installed (CI=true)";
    ScratchDir dir;
    const ChildReport report(dir);
    const auto& [row, road] = GetParam();
    const int code = runInChild(
        [&] {
            platform::setMappingListReadForTests(road.listBuffer, road.pageAfterTheObject);
            return loadOnFileSystem(row, dir, report);
        },
        std::chrono::minutes(2));
    EXPECT_EQ(loopDevicesOf(dir / "btrfs.img"), std::vector<std::string>{}) << "loop devices left behind";
    EXPECT_CHILD_PASSED(code, report);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReaderLibrariesOnFileSystems,
    testing::Combine(testing::Values(FileSystemRow{"TestFolder", Place::testFolder, 0},
                                     FileSystemRow{"BtrfsTopLevel", Place::btrfsTopLevel, BTRFS_SUPER_MAGIC},
                                     FileSystemRow{"BtrfsSubvolume", Place::btrfsSubvolume, BTRFS_SUPER_MAGIC},
                                     FileSystemRow{"Overlayfs", Place::overlay, OVERLAYFS_SUPER_MAGIC},
                                     FileSystemRow{"Tmpfs", Place::tmpfs, TMPFS_MAGIC}),
                     mappingRoads),
    [](const testing::TestParamInfo<std::tuple<FileSystemRow, MappingRoad>>& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// ---- Another file at the loader's name ----

// The test library's one function stands for a reader's interface.
const platform::LibraryInterface testInterface{{"palvorin_test_answer"}, platform::RefusalKind::libraryWithoutCtApi};

// A road's folder on the btrfs: copies of the test library for each case, owned by `owner`.
//   hook/lib.so, hook/other.so      another file renamed over the name between check and load
//   held/lib.so, held/update.so     the loader holds the file that was at the name before
//   volume/lib.so, spare/lib.so     two subvolumes, the first file of each: one inode number
bool plantSwapCases(const std::string& road, PrivateMounts& mounts, uid_t owner, std::string& why)
{
    if (!makeFolder(road) || !makeFolder(road + "/hook") || !makeFolder(road + "/held") ||
        !mounts.subvolume(road + "/volume") || !mounts.subvolume(road + "/spare")) {
        why = mounts.why().empty() ? "folders of " + road : mounts.why();
        return false;
    }
    for (const char* file : {"hook/lib.so", "hook/other.so", "held/lib.so", "held/update.so", "volume/lib.so",
                             "spare/lib.so"})
        if (!copyLibrary(PALVORIN_TESTLIB, road + "/" + file)) {
            why = "copies in " + road;
            return false;
        }
    for (const char* item : {"", "/hook", "/held", "/volume", "/spare", "/hook/lib.so", "/hook/other.so",
                             "/held/lib.so", "/held/update.so", "/volume/lib.so", "/spare/lib.so"})
        if (::lchown((road + item).c_str(), owner, static_cast<gid_t>(-1)) != 0) {
            why = "owner of " + road + item;
            return false;
        }
    return true;
}

// The rename the check hook makes: the other file over the name once it has been checked.
std::string hookFrom;
std::string hookTo;

// The cases in `road`, by its owner (the process's user): each load refused as "changed while it
// was loaded", and the file the loader holds asked for by its own name handed out. The number of
// failures, said to the report.
int swapUnderTheName(const std::string& road, const ChildReport& report, const std::string& who)
{
    int failures = 0;
    const auto refused = [&](const std::string& which, const std::string& path) {
        const platform::LibraryLoad load = platform::loadCheckedLibrary(path, testInterface);
        if (load.module != nullptr || load.failure != platform::LibraryFailure::notLoadable ||
            platform::lastLoaderError().find("changed while it was loaded") == std::string::npos) {
            report.say(who + ", " + which + ": not refused as changed: " + failureText(load));
            ++failures;
        }
    };

    hookFrom = road + "/hook/other.so";
    hookTo = road + "/hook/lib.so";
    platform::setLibraryCheckHookForTests([](const std::string& resolved) {
        if (resolved == hookTo)
            std::rename(hookFrom.c_str(), hookTo.c_str());
    });
    refused("swapped after the check", road + "/hook/lib.so");
    platform::setLibraryCheckHookForTests(nullptr);

    // Loaded by the loader's own road, then another file put at its name.
    if (::dlopen((road + "/held/lib.so").c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr ||
        std::rename((road + "/held/update.so").c_str(), (road + "/held/lib.so").c_str()) != 0) {
        report.say(who + ": the loader's own load or the update failed");
        return failures + 1;
    }
    refused("the loader holds the file that was there", road + "/held/lib.so");

    // The same inode number at the same name, on another subvolume: the subvolume renamed away
    // and another renamed into its place.
    struct stat first {};
    struct stat second {};
    if (::stat((road + "/volume/lib.so").c_str(), &first) != 0 || ::stat((road + "/spare/lib.so").c_str(), &second) != 0 ||
        first.st_ino != second.st_ino || first.st_dev == second.st_dev) {
        report.say(who + ": the subvolumes' files do not share an inode number");
        return failures + 1;
    }
    if (::dlopen((road + "/volume/lib.so").c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr ||
        std::rename((road + "/volume").c_str(), (road + "/moved").c_str()) != 0 ||
        std::rename((road + "/spare").c_str(), (road + "/volume").c_str()) != 0) {
        report.say(who + ": the subvolumes could not be swapped");
        return failures + 1;
    }
    refused("a subvolume renamed into the folder's place", road + "/volume/lib.so");

    // The file the loader holds, asked for by the name it has now, is what is checked.
    const platform::LibraryLoad held = platform::loadCheckedLibrary(road + "/moved/lib.so", testInterface);
    auto answer = held.module != nullptr
                      ? reinterpret_cast<int (*)()>(GetProcAddress(held.module, "palvorin_test_answer"))
                      : nullptr;
    if (answer == nullptr || answer() != 42) {
        report.say(who + ": the held file by its own name not handed out: " + failureText(held));
        ++failures;
    }
    return failures;
}

int swapOnBtrfs(const ScratchDir& dir, const ChildReport& report)
{
    PrivateMounts mounts;
    if (!mounts.why().empty() || !mounts.btrfs(dir / "btrfs.img", dir / "btrfs")) {
        report.say(mounts.why());
        return CANNOT_MOUNT;
    }
    ::chmod(dir.path().c_str(), 0755);
    std::string why;
    const std::optional<uid_t> other = unprivilegedUser();
    if (!plantSwapCases(dir / "btrfs/root", mounts, 0, why) ||
        (other && !plantSwapCases(dir / "btrfs/user", mounts, *other, why))) {
        report.say(why);
        return 1;
    }
    int failures = 0;
    if (other) {
        const std::string road = dir / "btrfs/user";
        const int code = runAsUnprivileged([&] { return swapUnderTheName(road, report, "as another user") == 0 ? 0 : 1; });
        if (code != 0) {
            report.say("as another user: exit " + std::to_string(code));
            ++failures;
        }
    }
    failures += swapUnderTheName(dir / "btrfs/root", report, "as root");
    return failures == 0 ? 0 : 1;
}

} // namespace

// On btrfs, where two subvolumes hold files of one inode number, the loaded object is still the
// file that was checked, on either road: another file renamed over the name after the check, a
// file the loader held under the name before an update, and a subvolume renamed into the place
// of the library's folder are each refused; the file the loader holds is handed out by its own
// name. The btrfs is new and root's: another user's cases lie in a folder of its own there.
class ReaderLibrariesOnBtrfs : public testing::TestWithParam<MappingRoad> {};

TEST_P(ReaderLibrariesOnBtrfs, AnotherFileAtTheLoadersNameIsRefused)
{
    ScratchDir dir;
    const ChildReport report(dir);
    const int code = runInChild(
        [&] {
            platform::setMappingListReadForTests(GetParam().listBuffer, GetParam().pageAfterTheObject);
            return swapOnBtrfs(dir, report);
        },
        std::chrono::minutes(2));
    EXPECT_EQ(loopDevicesOf(dir / "btrfs.img"), std::vector<std::string>{}) << "loop devices left behind";
    EXPECT_CHILD_PASSED(code, report);
}

INSTANTIATE_TEST_SUITE_P(Roads, ReaderLibrariesOnBtrfs, mappingRoads,
                         [](const testing::TestParamInfo<MappingRoad>& info) { return std::string(info.param.name); });

namespace {

// A library loaded where /proc/self/map_files is hidden: refused, with the reason in the trace.
int loadWithoutMapFiles(const ScratchDir& dir, const ChildReport& report)
{
    PrivateMounts mounts;
    if (!mounts.why().empty() || !mounts.hide("/proc/" + std::to_string(::getpid()) + "/map_files")) {
        report.say(mounts.why());
        return CANNOT_MOUNT;
    }
    const std::string library = dir / "libpalvorintestlib.so";
    copyLibrary(PALVORIN_TESTLIB, library);
    const platform::LibraryLoad load = platform::loadCheckedLibrary(library, testInterface);
    const std::string error = platform::lastLoaderError();
    if (load.module != nullptr || load.failure != platform::LibraryFailure::notLoadable ||
        error.find("cannot be compared with the file checked") == std::string::npos ||
        error.find("/proc/self/map_files") == std::string::npos) {
        report.say("not refused with the reason: " + failureText(load));
        return 1;
    }
    // Not handed out, and not unloaded: its constructors ran.
    if (!TestLibraryHandle::isLoaded(library)) {
        report.say("unloaded");
        return 1;
    }
    return 0;
}

} // namespace

// Where the loaded object cannot be compared with the checked file (a sandbox that hides
// /proc/self/map_files), it is not handed out, and the trace says why, not "changed".
TEST(ReaderLibrariesWithoutMapFiles, AreRefusedWithTheReason)
{
    ScratchDir dir;
    const ChildReport report(dir);
    const int code = runInChild([&] { return loadWithoutMapFiles(dir, report); }, std::chrono::minutes(1));
    EXPECT_CHILD_PASSED(code, report);
}

// ---- A folder or a file system mounted over the library's folder after the check ----

namespace {

// What covers the library's folder between the check and the load, so that the library's path
// names another file of one copy's bytes: another folder of the same file system bound over it
// (the same device, another inode) or another tmpfs mounted over the library's own, whose first
// file has the number the first file of the library's tmpfs has (the same inode number at the
// same path, another device). Only the mapped files' devices and inode numbers tell the loaded
// object from the checked file then.
enum class Cover { folder, tmpfs };

struct CoverRow {
    const char* name;
    Cover cover;
};

void PrintTo(const CoverRow& row, std::ostream* out)
{
    *out << row.name;
}

// A process as root beside the test's body, in its mount namespace, that covers the folder
// once when the body asks: the check hook of a body running as another user cannot mount.
class CoverOnRequest {
public:
    explicit CoverOnRequest(const std::function<bool()>& cover)
    {
        if (::pipe2(request, O_CLOEXEC) != 0 || ::pipe2(reply, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            // The body's ends only: the request ends when the body is gone.
            ::close(request[1]);
            ::close(reply[0]);
            char asked = 0;
            if (::read(request[0], &asked, 1) == 1) {
                const char done = cover() ? 'y' : 'n';
                if (::write(reply[1], &done, 1) != 1)
                    ::_exit(1);
            }
            ::_exit(0);
        }
    }
    ~CoverOnRequest()
    {
        for (int fd : {request[0], request[1], reply[0], reply[1]})
            if (fd >= 0)
                ::close(fd);
        if (pid > 0)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    CoverOnRequest(const CoverOnRequest&) = delete;
    CoverOnRequest& operator=(const CoverOnRequest&) = delete;

    // Whether the folder was covered.
    bool ask() const
    {
        char done = 0;
        return pid > 0 && ::write(request[1], "c", 1) == 1 && ::read(reply[0], &done, 1) == 1 && done == 'y';
    }

private:
    int request[2] = {-1, -1};
    int reply[2] = {-1, -1};
    pid_t pid = -1;
};

// What the check hook covers, and whether it did.
const CoverOnRequest* coverer = nullptr;
std::string coveredLibrary;
bool covered = false;

// The road's library on a tmpfs of its own below `road` (and the other file that will cover it);
// its path, empty with `why` where it cannot be made. The cover itself, made on request.
std::string plantCoverCase(const CoverRow& row, const std::string& road, PrivateMounts& mounts,
                           std::function<bool()>& cover, std::string& why)
{
    const std::string top = road + "/tmpfs";
    if (!makeFolder(road) || !mounts.tmpfs(top)) {
        why = mounts.why().empty() ? "folder " + road : mounts.why();
        return {};
    }
    if (row.cover == Cover::folder) {
        if (!makeFolder(top + "/lib") || !makeFolder(top + "/other") ||
            !copyLibrary(PALVORIN_TESTLIB, top + "/lib/lib.so") || !copyLibrary(PALVORIN_TESTLIB, top + "/other/lib.so")) {
            why = "copies in " + top;
            return {};
        }
        cover = [&mounts, top] { return mounts.bind(top + "/other", top + "/lib"); };
        return top + "/lib/lib.so";
    }
    if (!copyLibrary(PALVORIN_TESTLIB, top + "/lib.so")) {
        why = "copy in " + top;
        return {};
    }
    cover = [&mounts, top] { return mounts.tmpfs(top) && copyLibrary(PALVORIN_TESTLIB, top + "/lib.so"); };
    return top + "/lib.so";
}

// The library loaded with its folder covered after the check: refused as changed. The number of
// failures, said to the report.
int loadCovered(const CoverRow& row, const std::string& library, const CoverOnRequest& cover,
                const ChildReport& report, const std::string& who)
{
    struct stat checked {};
    if (::stat(library.c_str(), &checked) != 0) {
        report.say(who + ": cannot stat " + library);
        return 1;
    }
    coverer = &cover;
    coveredLibrary = library;
    covered = false;
    platform::setLibraryCheckHookForTests([](const std::string& resolved) {
        if (resolved == coveredLibrary)
            covered = coverer->ask();
    });
    const platform::LibraryLoad load = platform::loadCheckedLibrary(library, testInterface);
    platform::setLibraryCheckHookForTests(nullptr);

    // The path names a file that only its device or its inode number tells from the one checked.
    struct stat now {};
    if (!covered || ::stat(library.c_str(), &now) != 0 ||
        (row.cover == Cover::folder ? now.st_dev != checked.st_dev || now.st_ino == checked.st_ino
                                    : now.st_dev == checked.st_dev || now.st_ino != checked.st_ino)) {
        report.say(who + ": the folder is not covered as the row says");
        return 1;
    }
    if (load.module != nullptr || load.failure != platform::LibraryFailure::notLoadable ||
        platform::lastLoaderError().find("changed while it was loaded") == std::string::npos) {
        report.say(who + ": not refused as changed: " + failureText(load));
        return 1;
    }
    return 0;
}

int loadUnderCover(const CoverRow& row, const ScratchDir& dir, const ChildReport& report)
{
    PrivateMounts mounts;
    if (!mounts.why().empty()) {
        report.say(mounts.why());
        return CANNOT_MOUNT;
    }
    ::chmod(dir.path().c_str(), 0755);
    int failures = 0;
    std::string why;
    std::function<bool()> cover;
    // Another user's road first, in a grandchild that has loaded nothing yet.
    if (unprivilegedUser()) {
        const std::string library = plantCoverCase(row, dir / "user", mounts, cover, why);
        if (library.empty()) {
            report.say(why);
            return CANNOT_MOUNT;
        }
        const CoverOnRequest onRequest(cover);
        const int code =
            runAsUnprivileged([&] { return loadCovered(row, library, onRequest, report, "as another user"); });
        if (code != 0) {
            report.say("as another user: exit " + std::to_string(code));
            ++failures;
        }
    } else if (otherUserRequired()) {
        report.say("no user to drop to (CI=true)");
        ++failures;
    }
    const std::string library = plantCoverCase(row, dir / "root", mounts, cover, why);
    if (library.empty()) {
        report.say(why);
        return CANNOT_MOUNT;
    }
    const CoverOnRequest onRequest(cover);
    failures += loadCovered(row, library, onRequest, report, "as root");
    return failures == 0 ? 0 : 1;
}

} // namespace

// A folder of the same file system bound over the library's folder after the check (the same
// device, another inode), or another tmpfs mounted over it (the same inode number, another
// device): the path the loader opens names another file, which is not handed out, on either
// road of the compare (as root and as another user) and however the mappings are found.
class ReaderLibrariesUnderACover : public testing::TestWithParam<std::tuple<CoverRow, MappingRoad>> {};

TEST_P(ReaderLibrariesUnderACover, AFileMountedOverTheNameAfterTheCheckIsRefused)
{
    ScratchDir dir;
    const ChildReport report(dir);
    const auto& [row, road] = GetParam();
    const int code = runInChild(
        [&] {
            platform::setMappingListReadForTests(road.listBuffer, road.pageAfterTheObject);
            return loadUnderCover(row, dir, report);
        },
        std::chrono::minutes(2));
    EXPECT_CHILD_PASSED(code, report);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReaderLibrariesUnderACover,
                         testing::Combine(testing::Values(CoverRow{"Folder", Cover::folder},
                                                          CoverRow{"Tmpfs", Cover::tmpfs}),
                                          mappingRoads),
                         [](const testing::TestParamInfo<std::tuple<CoverRow, MappingRoad>>& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });
