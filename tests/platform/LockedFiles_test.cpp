// No road of the process opens a driver's live note (closing any descriptor of a file drops the
// process's POSIX lock on it): every road that opens a file by a path, handed a live note of
// this process or a link to it, fails cleanly, the note's lock still holds seen from another
// process and its bytes are whole, while the same road opens any other file (a save by the path
// alike: saved over, the note's name would be gone); and the one open
// under them gives what openat gives, the descriptor's flags and the kernel's checks included,
// with /proc and without it.
#include "platform/LockedFiles.h"

#include "platform/DriverNotes.h"
#include "platform/DynLib.h"
#include "platform/FileLock.h"
#include "platform/LibraryDependencies.h"
#include "platform/Locations.h"
#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"
#include "platform/TextConv.h"
#include "platform/gui/WinGdi.h"

#include "cards/families/tcos/TerminalKeyStore.h"

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/files/FileKW05.h"
#include "foundation/files/IniDictionary.h"

#include "support/ChildRun.h"
#include "support/EnvOverride.h"
#include "support/OtherUser.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::DriverCall;
using platform::DriverNotes;
using platform::DriverUse;

std::string written;  // the path of the note written last
void noteWritten(const std::string& note)
{
    written = note;
}

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

std::string nameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

bool opened(int fd)
{
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool openedStream(std::FILE* file)
{
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

// DER: tag, short or two-byte length, value.
std::string der(char tag, const std::string& value)
{
    std::string out(1, tag);
    if (value.size() > 0xFF)
        out += {'\x82', static_cast<char>(value.size() >> 8)};
    else if (value.size() > 0x7F)
        out += '\x81';
    return out + static_cast<char>(value.size() & 0xFF) + value;
}

// A terminal key store the TCOS 3.0 trusted channel takes (no real key: its format only).
std::string keyStore()
{
    std::string content = der('\x02', "\x01");
    for (const std::size_t length : {64, 64, 64, 64, 196, 195})
        content += der('\x04', std::string(length, '\x5a'));
    return der('\x30', content);
}

// A bitmap of one red pixel, as a BMP file: the file's header (58 bytes, the pixels at 54), the
// bitmap's (1 x 1, 24 bits, 4 bytes of pixels), and the pixel (blue, green, red, padding).
std::string onePixelBitmap()
{
    return std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0"
                       "\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0"
                       "\0\0\0\0\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                       "\0\0\xff\0",
                       58);
}

class LockedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::forgetRefusalsForTests();
        DriverNotes::setNoteWriteHookForTests(noteWritten);
    }
    void TearDown() override
    {
        DriverNotes::setNoteWriteHookForTests(nullptr);
        platform::setWithoutProcForTests(false);
        platform::forgetRefusalsForTests();
    }

    ScratchDir scratch;
    TraceContextGuard guard{"LockedFilesTest"};
};

// One road: whether it opened (and read) the file at the path it is handed.
struct Road {
    const char* name;
    std::function<bool(const std::string& path)> opens;
    bool opensOthers = true;  // whether it opens the other file (a library road does not)
    bool withoutProc = false;
    std::string other = "[Abschnitt]\nSchl\u00fcssel=Wert\n";  // what the other file holds
};

TEST_F(LockedFilesTest, NoRoadOpensALiveNoteOfThisProcess)
{
    const platform::FolderUse look = platform::FolderUse::probe(platform::RefusedContent::readerLibrary);
    // The desktop folder that the other file names for the desktop folder's road.
    const std::string desktop = scratch / "Schreibtisch";
    std::filesystem::create_directory(desktop);
    const std::vector<Road> roads = {
        {"openFileAt",
         [](const std::string& p) { return opened(platform::openFileAt(AT_FDCWD, p.c_str(), O_RDONLY | O_CLOEXEC)); }},
        {"openFileAt, truncating or making",
         [](const std::string& p) {
             return opened(platform::openFileAt(AT_FDCWD, p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
         }},
        {"openFileAt without /proc, truncating",
         [](const std::string& p) {
             return opened(platform::openFileAt(AT_FDCWD, p.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC));
         },
         true, true},
        {"openFileStream appending",
         [](const std::string& p) { return openedStream(platform::openFileStream(p.c_str(), "a+e")); }},
        {"the byte buffer's file read",
         [](const std::string& p) {
             ByteBuffer bytes;
             return readFile(bytes, p);
         }},
        {"FileKW05::fopenU",
         [](const std::string& p) {
             FILE* stream = nullptr;
             return FileKW05::fopenU(UniString(p), "rb", stream) && openedStream(stream);
         }},
        {"FileKW05::hasExclusiveFileAccess",
         [](const std::string& p) {
             bool exclusive = false;
             return FileKW05::hasExclusiveFileAccess(UniString(p), exclusive);
         }},
        {"an INI file's value",
         [](const std::string& p) {
             char value[64] = {};
             return GetPrivateProfileString("Abschnitt", "Schl\u00fcssel", "", value, sizeof value, p.c_str()) >= 0;
         }},
        {"the trace file",
         [](const std::string& p) {
             std::string why;
             const bool set = setTraceFile(p.c_str(), "a", why) == 0;
             if (set)
                 (void)setTraceFile("/dev/null", "a", why);
             return set;
         }},
        {"the checked open in a folder",
         [](const std::string& p) {
             const platform::ProgramFolder folder(folderOf(p),
                                                  platform::FolderUse::probe(platform::RefusedContent::settings));
             std::string why;
             return opened(folder.openFile(nameOf(p), why));
         }},
        {"the checked open of a path",
         [](const std::string& p) {
             std::string why;
             return opened(platform::openCheckedFile(p, why, platform::RefusedContent::settings));
         }},
        {"the checked open following links",
         [&](const std::string& p) { return opened(platform::openCheckedFileFollowingLinks(p, look).fd); }},
        {"a lock file beside a file",
         [](const std::string& p) {
             const platform::ProgramFolder folder(folderOf(p),
                                                  platform::FolderUse::probe(platform::RefusedContent::settings));
             return static_cast<bool>(platform::FileLock(folder.fd(), nameOf(p), 0));
         }},
        {"the check of a CT-API library",
         [](const std::string& p) {
             return platform::loadCheckedLibrary(p, platform::ctApiInterface()).module != nullptr;
         },
         false},
        {"a library the loader's search would take",
         [](const std::string& p) { return platform::isLoadableCandidate(p); }, false},
        {"LoadLibraryA", [](const std::string& p) { return LoadLibraryA(p.c_str()) != nullptr; }, false},
        {"the terminal key store",
         [](const std::string& p) {
             const EnvOverride configured(TerminalKeyStore::environmentVariable, p);
             TerminalKeyMaterial material;
             return TerminalKeyStore::read(nullptr, material);
         },
         true, false, keyStore()},
        {"an image loaded from a file",
         [](const std::string& p) {
             const std::wstring name = platform::utf8ToWide(p);
             const HANDLE image = LoadImageW(nullptr, name.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
             if (image != nullptr)
                 DeleteObject(static_cast<HGDIOBJ>(image));
             return image != nullptr;
         },
         true, false, onePixelBitmap()},
        // The file's name is the configuration folder's user-dirs.dirs: a link there leads to the
        // file handed.
        {"the desktop folder's file",
         [&](const std::string& p) {
             const std::string config = scratch / "Konfiguration";
             std::filesystem::create_directory(config);
             std::filesystem::remove(config + "/user-dirs.dirs");
             std::filesystem::create_symlink(p, config + "/user-dirs.dirs");
             const EnvOverride configured("XDG_CONFIG_HOME", config);
             return platform::desktopFolder() == desktop;
         },
         true, false, "XDG_DESKTOP_DIR=\"" + desktop + "\"\n"},
        // Not an open, but the same end: a file saved over the note's name would leave the lock on
        // a file no start finds.
        {"a save by the path",
         [](const std::string& p) {
             ByteBuffer bytes;
             bytes.insert(0, "[Abschnitt]\n");
             return writeFile(bytes, p);
         }},
    };

    DriverNotes store(scratch / "Zustand/Palvorin");
    const std::string link = scratch / "Verweis auf die Notiz";
    int number = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string driver = scratch / ("libctapi-" + std::to_string(++number) + ".so");
        writeText(driver, "\x7f" "ELF driver");
        written.clear();
        DriverCall call = store.firstCall(driver, driver, DriverUse::reader);
        ASSERT_TRUE(call.noted());
        const std::string note = written;
        ASSERT_FALSE(note.empty());
        ASSERT_FALSE(readLockableInChild(note));
        std::filesystem::remove(link);
        std::filesystem::create_symlink(note, link);
        // Another file beside the note, the holder's alone: every road but a library's opens it.
        const std::string other = folderOf(note) + "/andere Datei.ini";
        writeText(other, road.other);
        ASSERT_EQ(::chmod(other.c_str(), 0600), 0);
        struct stat before {};
        ASSERT_EQ(::stat(note.c_str(), &before), 0);

        platform::setWithoutProcForTests(road.withoutProc);
        const bool openedNote = road.opens(note);
        const int error = errno;
        EXPECT_FALSE(openedNote);
        if (std::string(road.name).rfind("openFileAt", 0) == 0) {
            EXPECT_EQ(error, EBUSY);
        }
        EXPECT_FALSE(road.opens(link));
        if (road.opensOthers) {
            EXPECT_TRUE(road.opens(other)) << "another file is opened as before";
        }
        platform::setWithoutProcForTests(false);

        EXPECT_FALSE(readLockableInChild(note)) << "the writer's lock went";
        struct stat after {};
        EXPECT_EQ(::stat(note.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size) << "the note's bytes changed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        call.returned();
    }
}

// What a case makes in its folder before the open. In a sticky folder any user may write, the
// file or FIFO is another user's (while the tests run as root). A file or FIFO others may only
// read is the holder's, opened by another user (root may write anything).
enum class Before {
    nothing,
    file,
    link,
    danglingLink,
    fifo,
    folder,
    othersFileInStickyFolder,
    othersFifoInStickyFolder,
    fileOthersMayOnlyRead,
    fifoOthersMayOnlyRead,
};

// While a note is live (the open looks at every object first), an open of anything else gives
// what openat gives and leaves the same thing behind, through /proc and without it: the same
// object or error, a descriptor with the same access mode, status flags and close-on-exec, and
// the kernel's own checks. O_CREAT on a file or FIFO of another user in a sticky folder others
// may write is refused with EACCES where fs.protected_regular (fs.protected_fifos) is set, and
// opened where it is not: either way as openat does it. O_TRUNC asks for write access even with
// O_RDONLY: a FIFO the caller may only read is refused at once, never waited on for a writer.
TEST_F(LockedFilesTest, WhileANoteIsLiveEveryOtherOpenKeepsTheCallersFlags)
{
    struct Case {
        const char* name;
        Before before;
        int flags;
    };
    const std::vector<Case> cases = {
        {"a file, read", Before::file, O_RDONLY},
        {"a file, read where a link is refused", Before::file, O_RDONLY | O_NOFOLLOW},
        {"a file, read and appended to where a link is refused", Before::file, O_RDWR | O_APPEND | O_NOFOLLOW},
        {"a file, truncated where a link is refused", Before::file, O_WRONLY | O_TRUNC | O_NOFOLLOW},
        {"a file, read and truncated where a link is refused", Before::file, O_RDONLY | O_TRUNC | O_NOFOLLOW},
        {"a file, made or truncated where a link is refused", Before::file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW},
        {"a file, read without waiting", Before::file, O_RDONLY | O_NONBLOCK},
        {"a file, truncated", Before::file, O_WRONLY | O_TRUNC},
        {"a file, read and truncated", Before::file, O_RDONLY | O_TRUNC},
        {"a file, read, made or truncated", Before::file, O_RDONLY | O_CREAT | O_TRUNC},
        {"a file, written, made or truncated", Before::file, O_WRONLY | O_CREAT | O_TRUNC},
        {"a file, appended to", Before::file, O_WRONLY | O_APPEND | O_CREAT},
        {"a file, read and appended to without waiting", Before::file, O_RDWR | O_APPEND | O_NONBLOCK},
        {"a file, made exclusively", Before::file, O_WRONLY | O_CREAT | O_EXCL},
        {"nothing, read", Before::nothing, O_RDONLY},
        {"nothing, made", Before::nothing, O_RDWR | O_CREAT | O_TRUNC},
        {"a link, followed", Before::link, O_RDONLY},
        {"a link, not followed", Before::link, O_RDONLY | O_NOFOLLOW},
        {"a link, followed, made or truncated", Before::link, O_WRONLY | O_CREAT | O_TRUNC},
        {"a link leading nowhere, made through", Before::danglingLink, O_WRONLY | O_CREAT},
        {"a link leading nowhere, not followed", Before::danglingLink, O_WRONLY | O_CREAT | O_NOFOLLOW},
        {"a FIFO without a writer, not waited on", Before::fifo, O_RDONLY | O_NONBLOCK},
        {"a FIFO without a reader, not waited on", Before::fifo, O_WRONLY | O_NONBLOCK},
        {"a FIFO, read and truncated, not waited on", Before::fifo, O_RDONLY | O_TRUNC | O_NONBLOCK},
        {"a FIFO without a writer, not waited on where a link is refused", Before::fifo,
         O_RDONLY | O_NONBLOCK | O_NOFOLLOW},
        {"a folder, read", Before::folder, O_RDONLY},
        {"a folder, written", Before::folder, O_WRONLY},
        {"a folder, read with O_CREAT", Before::folder, O_RDONLY | O_CREAT},
        {"a folder, read and truncated", Before::folder, O_RDONLY | O_TRUNC},
        {"a folder, read where a link is refused", Before::folder, O_RDONLY | O_NOFOLLOW},
        {"another user's file in a sticky folder, appended to or made", Before::othersFileInStickyFolder,
         O_WRONLY | O_APPEND | O_CREAT},
        {"another user's file in a sticky folder, made or truncated", Before::othersFileInStickyFolder,
         O_WRONLY | O_CREAT | O_TRUNC},
        {"another user's file in a sticky folder, read", Before::othersFileInStickyFolder, O_RDONLY},
        {"another user's FIFO in a sticky folder, made or read", Before::othersFifoInStickyFolder,
         O_RDONLY | O_CREAT | O_NONBLOCK},
        {"a file the caller may only read, read and truncated", Before::fileOthersMayOnlyRead, O_RDONLY | O_TRUNC},
        {"a file the caller may only read, read, made or truncated", Before::fileOthersMayOnlyRead,
         O_RDONLY | O_CREAT | O_TRUNC},
        {"a FIFO the caller may only read, read and truncated", Before::fifoOthersMayOnlyRead, O_RDONLY | O_TRUNC},
        {"a FIFO the caller may only read, read, made or truncated", Before::fifoOthersMayOnlyRead,
         O_RDONLY | O_CREAT | O_TRUNC},
        {"a FIFO the caller may only read, read and truncated where a link is refused",
         Before::fifoOthersMayOnlyRead, O_RDONLY | O_TRUNC | O_NOFOLLOW},
        {"a FIFO the caller may only read, read, not waited on", Before::fifoOthersMayOnlyRead,
         O_RDONLY | O_NONBLOCK},
    };
    const std::optional<uid_t> other = otherUser();
    EXPECT_TRUE(other || !otherUserRequired()) << "needs a second user: run as root with the user \"nobody\"";
    DriverNotes store(scratch / "Zustand/Palvorin");
    const std::string driver = scratch / "libctapi-lebt.so";
    writeText(driver, "\x7f" "ELF driver");
    DriverCall call = store.firstCall(driver, driver, DriverUse::reader);
    ASSERT_TRUE(call.noted());

    // The other user reaches the cases' folders.
    if (other) {
        ASSERT_EQ(::chmod(scratch.path().c_str(), 0711), 0);
    }

    // What an open left: whether it opened, with what kind of object (the one the name leads to
    // or another) and which flags on the descriptor (all of F_GETFL's: O_NOFOLLOW stays there as
    // openat gives it), or its error; and what is at the name then. Asked in a child as well: no
    // GoogleTest assertion.
    const auto outcome = [](int fd, const std::string& path) {
        std::string text = fd >= 0 ? "opened" : std::string("error ") + std::strerror(errno);
        struct stat at {};
        const bool there = ::stat(path.c_str(), &at) == 0;
        if (fd >= 0) {
            struct stat st {};
            text += ::fstat(fd, &st) == 0 ? "" : ", no status";
            text += there && st.st_dev == at.st_dev && st.st_ino == at.st_ino ? ", the name's object" : ", another object";
            text += ", mode " + std::to_string(st.st_mode);
            text += S_ISREG(st.st_mode) ? ", " + std::to_string(st.st_size) + " bytes" : "";
            text += ", status flags " + std::to_string(::fcntl(fd, F_GETFL));
            text += ", close-on-exec " + std::to_string(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
            ::close(fd);
        }
        if (there)
            text += ", there: mode " + std::to_string(at.st_mode) + ", " + std::to_string(at.st_size) + " bytes";
        return text;
    };
    int number = 0;
    for (const bool withoutProc : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withoutProc ? ", without /proc" : ""));
            std::string paths[2];
            for (std::string& path : paths) {
                const std::string folder = scratch / ("Fall " + std::to_string(++number));
                std::filesystem::create_directory(folder);
                path = folder + "/Datei";
                switch (c.before) {
                case Before::nothing: break;
                case Before::file: writeText(path, "Inhalt"); break;
                case Before::link:
                    writeText(folder + "/Ziel", "Inhalt");
                    std::filesystem::create_symlink("Ziel", path);
                    break;
                case Before::danglingLink: std::filesystem::create_symlink("Ziel", path); break;
                case Before::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
                case Before::folder: std::filesystem::create_directory(path); break;
                case Before::othersFileInStickyFolder:
                case Before::othersFifoInStickyFolder:
                case Before::fileOthersMayOnlyRead:
                case Before::fifoOthersMayOnlyRead: {
                    const bool sticky =
                        c.before == Before::othersFileInStickyFolder || c.before == Before::othersFifoInStickyFolder;
                    const mode_t mode = sticky ? 0666 : 0644;
                    ASSERT_EQ(::chmod(folder.c_str(), sticky ? 01777 : 0755), 0);
                    if (c.before == Before::othersFifoInStickyFolder || c.before == Before::fifoOthersMayOnlyRead)
                        ASSERT_EQ(::mkfifo(path.c_str(), mode), 0);
                    else
                        writeText(path, "Inhalt");
                    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
                    if (sticky && other) {
                        ASSERT_EQ(::chown(path.c_str(), *other, static_cast<gid_t>(-1)), 0);
                    }
                    break;
                }
                }
            }
            const auto openBoth = [&] {
                const std::string plain =
                    outcome(::openat(AT_FDCWD, paths[0].c_str(), c.flags | O_CLOEXEC, 0600), paths[0]);
                platform::setWithoutProcForTests(withoutProc);
                const std::string ours =
                    outcome(platform::openFileAt(AT_FDCWD, paths[1].c_str(), c.flags | O_CLOEXEC, 0600), paths[1]);
                platform::setWithoutProcForTests(false);
                return std::pair{plain, ours};
            };
            if (c.before != Before::fileOthersMayOnlyRead && c.before != Before::fifoOthersMayOnlyRead) {
                const auto [plain, ours] = openBoth();
                EXPECT_EQ(ours, plain);
                continue;
            }
            if (!other)
                continue;
            // Opened as the other user, in a child that an open waiting on the FIFO ends (SIGALRM).
            const std::optional<std::string> both = runAsHolder(*other, [&] {
                ::alarm(10);
                const auto [plain, ours] = openBoth();
                return plain + "\n" + ours;
            });
            ASSERT_TRUE(both.has_value()) << "the open as another user did not return: it waits";
            const std::size_t cut = both->find('\n');
            EXPECT_EQ(both->substr(cut + 1), both->substr(0, cut));
        }
    call.returned();
}

// How many of the process's descriptors lead to the file `st` tells.
int descriptorsOf(const struct stat& st)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat open {};
        if (::fstat(std::stoi(entry.path().filename().string()), &open) == 0 && open.st_dev == st.st_dev &&
            open.st_ino == st.st_ino)
            ++count;
    }
    return count;
}

// A name that stands for a live note and another file in turn (another thread swaps them under
// it) is opened again and again by the roads that open by the name after the look (O_CREAT on a
// file that is there, O_NOFOLLOW, no /proc; a truncation by hand opens it once more): the note is
// never handed out nor truncated, its lock holds, and a descriptor of it that an open met after
// the look stays open only while the note is held: letting go of another note held meanwhile
// closes none of them (closing one would drop the raced note's lock).
TEST_F(LockedFilesTest, ANoteSwappedInUnderTheNameIsNeverOpenedAndNoneOfItsDescriptorsOutlivesIt)
{
    struct Case {
        const char* name;
        int flags;
        bool withoutProc;
    };
    const std::vector<Case> cases = {
        {"made or truncated", O_WRONLY | O_CREAT | O_TRUNC, false},
        {"read, made or truncated", O_RDONLY | O_CREAT | O_TRUNC, false},
        {"appended to where a link is refused", O_WRONLY | O_APPEND | O_NOFOLLOW, false},
        {"read and truncated where a link is refused", O_RDONLY | O_TRUNC | O_NOFOLLOW, false},
        {"read, without /proc", O_RDONLY, true},
        {"truncated, without /proc", O_WRONLY | O_TRUNC, true},
        {"read and truncated, without /proc", O_RDONLY | O_TRUNC, true},
    };
    DriverNotes store(scratch / "Zustand/Palvorin");
    const std::string other = scratch / "andere Datei";
    const std::string name = scratch / "Datei";
    const std::string swapping = scratch / "Datei im Tausch";
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string driver = scratch / ("libctapi-" + std::to_string(++number) + ".so");
        writeText(driver, "\x7f" "ELF driver");
        written.clear();
        std::optional<DriverCall> call(store.firstCall(driver, driver, DriverUse::reader));
        ASSERT_TRUE(call->noted());
        const std::string note = written;
        const std::string bystanderDriver = scratch / ("libctapi-daneben-" + std::to_string(number) + ".so");
        writeText(bystanderDriver, "\x7f" "ELF driver");
        std::optional<DriverCall> bystander(store.firstCall(bystanderDriver, bystanderDriver, DriverUse::reader));
        ASSERT_TRUE(bystander->noted());
        struct stat before {};
        ASSERT_EQ(::stat(note.c_str(), &before), 0);
        writeText(other, "Inhalt");
        std::filesystem::remove(name);
        ASSERT_EQ(::link(other.c_str(), name.c_str()), 0);

        // The swaps: a second name of either file renamed over the name, the note's and the
        // other's in turn, until the opens are done (or for a bounded while).
        std::atomic<bool> done{false};
        std::thread swapper([&] {
            for (int round = 0; round < 200000 && !done.load(); ++round)
                for (const std::string& file : {note, other})
                    if (::link(file.c_str(), swapping.c_str()) == 0)
                        (void)::rename(swapping.c_str(), name.c_str());
        });
        int notesHandedOut = 0;
        int kept = 0;
        for (int open = 1; open <= 20000 && kept < 3; ++open) {
            platform::setWithoutProcForTests(c.withoutProc);
            const int fd = platform::openFileAt(AT_FDCWD, name.c_str(), c.flags | O_CLOEXEC, 0600);
            platform::setWithoutProcForTests(false);
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == before.st_dev && st.st_ino == before.st_ino)
                ++notesHandedOut;
            if (fd >= 0)
                ::close(fd);
            if (open % 100 == 0)
                kept = descriptorsOf(before) - 1;  // the writer's own aside
        }
        done = true;
        swapper.join();
        std::filesystem::remove(name);
        std::filesystem::remove(swapping);

        EXPECT_EQ(notesHandedOut, 0);
        EXPECT_FALSE(readLockableInChild(note)) << "the writer's lock went";
        struct stat after {};
        EXPECT_EQ(::stat(note.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size) << "the note's bytes changed";
        EXPECT_GT(kept, 0) << "no open met the note after its look: the race was not shown";
        const int keptBefore = descriptorsOf(before) - 1;
        bystander->returned();
        bystander.reset();  // the other note goes first
        EXPECT_EQ(descriptorsOf(before) - 1, keptBefore) << "letting go of another note closed this one's";
        EXPECT_FALSE(readLockableInChild(note)) << "the lock went with the other note";
        call->returned();
        call.reset();  // the note goes, its lock with it
        EXPECT_EQ(descriptorsOf(before), 0) << "descriptors of the note outlive it";
    }
}

} // namespace
