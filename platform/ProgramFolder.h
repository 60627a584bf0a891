// The one road to the files of the program's own folders (configuration, data, temporary,
// runtime), and the rule of whose files the program takes:
//
//     const platform::ProgramFolder folder(platform::userDataDir() + "/Palvorin",
//                                          platform::RefusedContent::readerConfiguration,
//                                          platform::ProgramFolder::Make::privately);
//     if (!folder) ... folder.refused() ? "<failedAt()> refused (<why()>)" : a failure (why() its error) ...
//     std::string why;
//     const int fd = folder.openFile("cardreader.ini", why);   // read from fd, never from the path again
//     const platform::FileLock lock(folder.fd(), "cardreader.ini.lock");
//     folder.replaceFile("cardreader.ini", rule, write);
//
// The rule, the same for every folder and file of the program:
// - Whose: a file or folder is taken only when root or the holder (the effective user) owns it
//   and nobody else can write it (foreignReason).
// - The folder is reached step by step: from the holder's home when it lies in it (HOME, opened
//   by its path, its text then taken from the folder opened: /proc/self/fd), else from "/"; each
//   step is opened relative to the one before without following a link (openat with O_NOFOLLOW |
//   O_DIRECTORY) and checked on its descriptor. Every path the walk reports (realPath, failedAt)
//   is the text of what it reached: "..", and a relative link, lead from the folder reached. A step on the
//   way may also be a folder of root's with the sticky bit (/tmp): there nobody else can rename
//   or remove the entries that lead on. The last folder, the one holding the files, may not (a
//   sticky folder others can write is refused as that: "a sticky folder others can write").
// - A link is judged by who can move it, by one table on every road (the walk, a file opened
//   following links, a save's way and its name, a library's path and what the loader opens for
//   it): in a folder only root and the holder can write, any link is followed, whoever owns it;
//   in a folder others can write, sticky or not, none, root's included. Whoever can write a
//   folder can rename a link into it, the sticky bit notwithstanding (it guards the entries
//   there, not the names still free): a link of the holder's or of root's, made in a team folder
//   and renamed into /tmp by another user, is no more to rely on there than it was in the team
//   folder. So in a sticky folder of root's or the holder's that others can write, the holder's
//   and root's are "a symbolic link in a sticky folder, which others could have moved in",
//   another user's "a symbolic link of user <uid> in a sticky folder"; in any other folder others
//   can write, every link is "a symbolic link in a folder where others can replace it".
//   Its target is walked by the same rule, at most 40 links. A link is judged and read on one
//   descriptor (O_PATH | O_NOFOLLOW, fstat, readlinkat).
// - A file is opened relative to the last folder's descriptor: never through a link, never
//   waiting on a FIFO (O_NONBLOCK), never a file this process holds locked (a driver's live
//   note: EBUSY, platform/LockedFiles.h), checked with fstat on the open descriptor (a regular
//   file that passes foreignReason), and read from that descriptor, never opened again by its
//   path.
// - A file is written as a whole inside the checked folder: a temporary file beside it, flushed
//   (fsync), renamed over it (renameat) (platform/PosixWrite.h). Writers of one file take turns
//   under an advisory lock on "<name>.lock" beside it (platform/FileLock.h).
// - A file the holder saves to by its path (replaceFile below) is written in a folder reached
//   the same way; a folder that fails the rule (a team folder) is reached from "/" component by
//   component all the same, following the links the table above lets it follow. A link at the
//   save's name that the table does not follow is replaced by the new file, not written through,
//   and the result names it, so that the caller tells the holder.
// - The temporary folder (temporaryFolder) is the holder's own and closed to others (0700); it
//   is made only where the folder above it passes as a step on the way (the holder's, or a
//   sticky folder of root's).
// - Every refusal is told: the walk, openFile, openCheckedFile and temporaryFolder note each
//   refusal they make (platform/Refusals.h) with what the holder loses meanwhile, which the
//   caller names when it asks for the folder or file; replaceFile by path hands its refusal to
//   its caller, who tells it with the failed save. A failure that is no refusal (missing, no
//   permission) is the caller's to report.
// Any thread.
#pragma once

#include "platform/PosixWrite.h"
#include "platform/Refusals.h"
#include "platform/WriteAccess.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace platform {

struct CheckedFile;
class FolderWalks;
struct TemporaryChoice;

// What the program asks for a folder for: what the holder loses while it is refused, and the
// item a refusal is told of (a file in the folder, a library below it); empty: the folder
// itself.
struct FolderUse {
    FolderUse(RefusedContent lost, std::string item = {}) : lost(lost), item(std::move(item)) {}
    // A walk that only looks (a reader search's probe of a candidate the holder never named):
    // its refusals are not noted. Every other walk is told.
    static FolderUse probe(RefusedContent lost)
    {
        FolderUse use(lost);
        use.told = false;
        return use;
    }
    RefusedContent lost;
    std::string item;
    bool told = true;
};

// A folder reached by the rule above and held open.
class ProgramFolder {
public:
    enum class Make {
        no,        // only a folder that is there
        missing,   // the missing steps are made (mode 0700, whatever the umask)
        privately  // and the last folder, when it is the holder's and open to others but writable
                   // by nobody else (foreignReason), is made 0700; one others can write is refused.
                   // A folder that is a link's target (a link at its name) is what the link names,
                   // not the program's own: its mode is left as it is
    };
    struct Entry {
        std::string name;
        struct stat status;  // the entry itself, a link not followed
    };

    ProgramFolder() = default;
    // Reaches the folder at `path` (a relative path is taken from the current folder). A refusal
    // is noted with `use`: the item (the folder itself unless named), the step refused when it
    // is another, why, and what is lost.
    ProgramFolder(const std::string& path, FolderUse use, Make make = Make::no);
    ~ProgramFolder();
    ProgramFolder(ProgramFolder&& other) noexcept;
    ProgramFolder& operator=(ProgramFolder&& other) noexcept;
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    explicit operator bool() const { return fd_ >= 0; }
    // The open folder; -1 when it was not reached.
    int fd() const { return fd_; }
    // The path it was asked for, without a trailing slash; its files' paths for other programs.
    const std::string& path() const { return path_; }
    std::string filePath(const std::string& name) const;
    // The folder's own status (after links).
    const struct stat& status() const { return status_; }
    // The folder's path as the walk reached it: links followed, "." and ".." gone, the home's
    // text its real one.
    const std::string& realPath() const { return realPath_; }

    // When it was not reached: the step where the walk stopped, and why. A refusal ("owned by
    // user <uid>", "writable by others", "writable by its group", "a sticky folder others can
    // write", "not a folder", "a symbolic link of user <uid> in a sticky folder", "a symbolic
    // link in a sticky folder, which others could have moved in", "a symbolic link in a folder
    // where others can replace it") is refused(); any other failure gives its
    // error's text ("No such file or directory") and errno().
    bool refused() const { return refused_; }
    const std::string& failedAt() const { return failedAt_; }
    const std::string& why() const { return why_; }
    // A refusal's reason as a record (why() has its words); kind none otherwise.
    const RefusalReason& reason() const { return reason_; }
    int error() const { return error_; }

    // Opens the file `name` of the folder for reading: its descriptor (close-on-exec, blocking).
    // -1 with `why` set when it is refused ("a symbolic link", "not a regular file",
    // foreignReason's; noted with the folder's use), or -1 with `why` empty and errno set when it
    // cannot be opened (missing, no permission).
    int openFile(const std::string& name, std::string& why) const;
    // The same with why as a record (kind none when it is not refused), and the file's status as
    // its descriptor gave it when it was judged (`status`, when asked for).
    int openFile(const std::string& name, RefusalReason& reason, struct stat* status = nullptr) const;
    // Makes the new file `name` (never one that is there, never through a link) open for
    // reading and writing; -1 with errno set.
    int createFile(const std::string& name, mode_t mode) const;
    // Replaces the file `name` as a whole (platform/PosixWrite.h, replaceFileIn): anything but a
    // regular file there, a link included, is refused at the step "target".
    ReplaceResult replaceFile(const std::string& name, const ReplaceRule& rule,
                              const std::function<bool(int fd)>& write) const;
    // Removes the entry `name` (a link itself, never its target; no folder). True when it is
    // gone, also when it was not there.
    bool removeFile(const std::string& name) const;
    // The entries of the folder ("." and ".." left out). The folder is listed once, and the
    // status is taken only of the entries whose names `wanted` takes (all without one).
    std::vector<Entry> entries(const std::function<bool(const std::string& name)>& wanted = {}) const;
    // The folder `relative` below this one, reached by the same rule, for the same use; without
    // followLinks a link at any of its steps is refused ("a symbolic link").
    ProgramFolder subfolder(const std::string& relative, Make make = Make::no, bool followLinks = true) const;

private:
    friend ProgramFolder temporaryFolder(RefusedContent lost, TemporaryChoice* choice);
    friend ReplaceResult replaceFile(const std::string& path, const ReplaceRule& rule,
                                     const std::function<bool(int fd)>& write);
    // A save's way to its folder: from "/", every step opened without following a link and
    // taken whoever can write it; a link followed as the table of links says (one it refuses
    // refuses the save: the one refusal it makes, which is not noted); anything else where a
    // folder belongs fails with ENOTDIR.
    struct SaveWay {};
    ProgramFolder(const std::string& path, SaveWay);
    // A folder reached to look at a link in it (openCheckedFileFollowingLinks): the folder itself
    // may be a sticky folder of root's, as a step on the way may; whoever opens a file in it
    // judges the folder as the last one first.
    friend CheckedFile openCheckedFileFollowingLinks(const std::string& path, const FolderUse& use);
    friend CheckedFile openCheckedFileFollowingLinks(const std::string& path, FolderWalks& walks);
    friend class FolderWalks;
    // Both of them: each folder walked here, or taken from `walks` when given.
    static CheckedFile openFollowingLinks(const std::string& path, const FolderUse& use, FolderWalks* walks);
    struct LinkHolder {};
    ProgramFolder(const std::string& path, FolderUse use, LinkHolder);
    // The same folder on a descriptor of its own (dup), with what its walk found.
    ProgramFolder copy() const;
    void reach(Make make);
    void fail(const std::string& at, int error);
    void refuse(const std::string& at, const RefusalReason& reason);
    void walk(int start, struct stat startStatus, std::string reached, const std::string& relative, Make make,
              bool followLinks);

    int fd_ = -1;
    std::string path_;
    std::string realPath_;
    FolderUse use_{RefusedContent::settings};  // named by every constructor that walks
    bool saveWay_ = false;
    bool stickyLast_ = false;
    struct stat status_ {};
    bool refused_ = false;
    std::string failedAt_;
    std::string why_;
    RefusalReason reason_;
    int error_ = 0;
};

// Test hook: called with each name whose status entries() takes (a test counts them).
using EntryStatusHook = void (*)(const std::string& name);
void setEntryStatusHookForTests(EntryStatusHook hook);

// Makes a file of the holder's, opened by the rule, that an earlier version left open to others
// (0644, or 0664 in a user private group): its mode less the group's and others' bits. A file
// that others can write is left as it is (openFile refuses it), and so is a file with a second
// name (a hard link elsewhere is not the program's own).
void makeOwnFilePrivate(int fd);

// Opens the file at `path` by the rule: its folder reached (nothing made), the file opened
// relative to it. Its descriptor; -1 with `why` set when it or its folder is refused (a folder's
// refusal as "folder <step> <reason>"; noted as the file's, with the folder, losing `lost`), or
// -1 with `why` empty and errno set when it or its folder is not there or cannot be opened.
int openCheckedFile(const std::string& path, std::string& why, RefusedContent lost);

// The file at `path` (absolute) opened by the rule, as openCheckedFile does, except that a link
// at the file's own name is followed as a link at a step is (by the table of links: any link in a
// folder that passes the rule, none in a folder others can write; its target walked by the rule
// again; at most 40 links, a link put at the name between two looks judged as one; links that
// lead back to one already followed are told as a loop). The folder of the file itself passes
// the rule as a last folder does. For files the program reads but does not own (a reader library, the loader's
// configuration).
struct CheckedFile {
    int fd = -1;           // open for reading; -1 when not reached
    std::string realPath;  // the file's path with every link followed (also when the file
                           // itself failed, then equal to `failedAt`)
    bool refused = false;  // the rule refused it: at `failedAt` (the file, a link or a folder)
    std::string failedAt;
    RefusalReason reason;  // when refused: why, as the walk's record
    std::string folder;    // when refused on the way: the folder or link refused (`failedAt`);
                           // empty when the file itself (its links followed) was
    std::string why;       // the trace's words: reasonWords(reason), or the error's text
    struct stat status {}; // when opened: the file's status, taken on `fd` when it was judged
    int error = 0;         // when not refused: the error (ENOENT for a missing step or file;
                           // ELOOP for more than 40 links on the way or at the name)
    bool linkLoop = false; // with ELOOP: the links at the name led back to one already followed
};
// Each folder is walked for `use` (a caller that tells the refusal itself walks with
// FolderUse::probe).
CheckedFile openCheckedFileFollowingLinks(const std::string& path, const FolderUse& use);

// The folders one task that only looks (FolderUse::probe) reaches, kept while it runs: a reader
// library's check walks its own path, the folders of its search path and the paths of its
// dependencies, which mostly lie in those same folders. Each folder path is walked once by the
// rule; a later ask gets the folder then reached on a descriptor of its own, or the refusal or
// failure then met. What the walk
// judged stays true while the task runs: every step it passed can be changed only by root and
// the holder (or, in a sticky folder of root's, made anew by others, but not renamed or
// removed), the same who can change the file the loader then opens by its path. Kept for one
// task only (one library's load): the holder may mend a folder between two.
class FolderWalks {
public:
    explicit FolderWalks(RefusedContent lost) : use_(FolderUse::probe(lost)) {}
    const FolderUse& use() const { return use_; }
    // The folder at `path` reached as a step on the way is (ProgramFolder's LinkHolder: a sticky
    // folder of root's passes), for openCheckedFileFollowingLinks.
    ProgramFolder onTheWay(const std::string& path);
    // The folder at `path` reached as the folder of files is (as ProgramFolder(path, use) reaches
    // it): the same walk, the folder then judged as the last one.
    ProgramFolder last(const std::string& path);

private:
    // Folders kept open at most: a library with many dependencies in many folders walks the
    // rest again rather than hold a descriptor for each.
    static constexpr std::size_t kept = 64;
    FolderUse use_;
    std::vector<std::pair<std::string, ProgramFolder>> reached_;
};
// openCheckedFileFollowingLinks for `walks`' use, each folder on the way taken from `walks`.
CheckedFile openCheckedFileFollowingLinks(const std::string& path, FolderWalks& walks);

// Replaces the file at `path` as a whole (replaceFileIn of platform/PosixWrite.h in its folder,
// reached by the rule's walk, never by its path again). A link at the path that the table of
// links lets be followed in its folder (any link in a folder only root and the holder can write)
// stands for the file it names: that file is replaced, in its own folder, and the link stays (as
// editors save); so on through a chain of such links, at most 40, a relative one taken from the
// folder reached: one more, or a link met again (a loop), fails at the step "target" with ELOOP
// and replaces nothing (notAFile tooManyLinks or linkLoop, at the path given). Any other link at
// the name (any in a folder others can write, the holder's own and root's in /tmp too) is not
// followed: it is replaced itself, where the folder lets the holder (a sticky folder not hers lets her
// replace her own entries alone: another's link there fails at the step "rename"), as a new
// file, and the file it named keeps its bytes; the result names that link, why and where it led (linkAt, linkRefusal,
// linkTarget), for the caller to tell the holder. A
// folder that fails the rule is reached by the save's way (from "/", each step without following
// a link, a link on the way judged by the same table): a link it refuses on the way refuses the
// save at the step "folder" (EACCES) with that link and why in the result (refusedAt, refusal:
// "a symbolic link in a folder where others can replace it", "a symbolic link of user <uid> in a
// sticky folder", "a symbolic link in a sticky folder, which others could have moved in"), which
// the caller tells the holder. Failures as replaceFileIn's; a folder that
// cannot be reached fails at the step "create" with its error.
ReplaceResult replaceFile(const std::string& path, const ReplaceRule& rule, const std::function<bool(int fd)>& write);
ReplaceResult replaceFile(const std::string& path, const ReplaceRule& rule, const void* data, std::size_t size);

// The private temporary folder, made when missing: $XDG_RUNTIME_DIR/palvorin, else
// $TMPDIR/palvorin-<uid> (TMPDIR by default /tmp), else $XDG_DATA_HOME/Palvorin/tmp: the first
// that is reached by the rule, is the holder's own and is closed to others (0700; a folder of
// the holder's open to others is closed). Not reached: the first one's failure. Each candidate
// refused on the way is noted: as a temporary folder not used (RefusedContent::temporaryFiles)
// with the place taken instead (Refusal::keptIn) when a later one is taken (a folder another
// user made first: nothing the holder chose or has to mend), losing `lost` when none is. A file
// refused in the folder taken loses `lost`.
//
// A caller that tells where something is kept meanwhile (the notes of drivers' calls) passes
// `choice`: the candidates refused before the folder taken are handed to it instead of noted, so
// that its record names them (the box tells a place once: where another walk noted it in a
// record of its own, there), and it learns whether the folder taken is the last place, which
// outlives the session. Where none is taken they are noted as without it.
struct TemporaryChoice {
    std::vector<PassedOver> passedOver;
    bool lasting = false;  // the data folder's place: kept across logouts and restarts
};
ProgramFolder temporaryFolder(RefusedContent lost, TemporaryChoice* choice = nullptr);

} // namespace platform
