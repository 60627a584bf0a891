#include "platform/DriverNotes.h"

#include "platform/DynLib.h"
#include "platform/Locations.h"
#include "platform/LockedFiles.h"
#include "platform/PosixWrite.h"
#include "platform/Refusals.h"
#include "platform/SecureRandom.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A note: this line, then the use, the name and the file, each ended by a NUL (no path holds
// one).
constexpr const char* NOTE_HEADER = "Palvorin driver call 1\n";
// Far more than three paths take: a larger file is no note.
constexpr std::size_t MAX_NOTE_SIZE = 64 * 1024;
// Names tried for one note before it is given up (each one is new: a random part).
constexpr int NOTE_ATTEMPTS = 4;
// Tries at the lock of a note found unheld that is to be removed: a write lock met then is held
// only for a moment (a note's temporary file as it is made).
constexpr int REMOVE_ATTEMPTS = 20;

std::atomic<DriverNotes::NoteWriteHook> noteWriteHook{nullptr};
std::atomic<DriverNotes::NoteOpenHook> noteOpenHook{nullptr};
std::atomic<DriverNotes::FolderSyncHook> folderSyncHook{nullptr};
std::atomic<DriverNotes::NoteUnlockHook> noteUnlockHook{nullptr};

std::string noteText(DriverUse use, const std::string& name, const std::string& file)
{
    std::string text = NOTE_HEADER;
    text += use == DriverUse::search ? "search" : "reader";
    text += '\0';
    text += name;
    text += '\0';
    text += file;
    text += '\0';
    return text;
}

bool parseNote(const std::string& text, HeldDriver& out)
{
    const std::string header = NOTE_HEADER;
    if (text.compare(0, header.size(), header) != 0)
        return false;
    std::vector<std::string> fields;
    std::size_t at = header.size();
    while (at < text.size()) {
        const std::size_t end = text.find('\0', at);
        if (end == std::string::npos)
            return false;
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() != 3 || (fields[0] != "reader" && fields[0] != "search") || fields[1].empty() ||
        (!fields[2].empty() && fields[2][0] != '/'))
        return false;
    out.use = fields[0] == "search" ? DriverUse::search : DriverUse::reader;
    out.name = fields[1];
    out.file = fields[2];
    return true;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string processFolder()
{
    return stateDir() + "/Palvorin";
}


using FileId = std::pair<dev_t, ino_t>;

FileId idOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino};
}

// The note files this process holds locked (its notes of calls running, and each while it is
// being written) are held files of platform/LockedFiles.h, by device and inode, from the moment
// each is made until its lock has gone.
//
// The writer's lock is a POSIX record lock, which the kernel ties to the process: it goes when
// that process ends (a fork does not pass it on: a driver's helper forked in its first call does
// not keep the note alive once the program has ended), and when that process closes ANY
// descriptor of the file, whichever open it came from. So no road of this process opens one of
// its own live notes: every open of a file by a path goes through platform::openFileAt, which
// refuses them without opening them (reading a folder, the clean-up and "try again" meet them
// there too); and a lock test in the holding process (F_GETLK, F_SETLK) would find its own locks
// no obstacle anyway. Every name this process gives one of its note files (its making, its
// rename) is given under `mutex`, its noting as held with its making, and a note file found in a
// folder is opened under it too, so that a note is held before any reader of a notes folder can
// open it.
struct OwnNotes {
    std::mutex mutex;
};

OwnNotes& ownNotes()
{
    static OwnNotes* const notes = new OwnNotes;  // never destroyed: a worker may still write a note
    return *notes;
}

void letGoOf(const FileId& id)
{
    letGoOfLockedFile(id.first, id.second);
}

// A POSIX record lock of `type` on the whole file, not waited for. False when another process
// holds one that conflicts (or the file takes no locks).
bool lockNote(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// Whether no other process holds the note open as `fd` (a read lock had: no writer's lock is on
// it), tried `attempts` times a few milliseconds apart. The read lock stays until the descriptor
// is closed.
bool unheld(int fd, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (lockNote(fd, F_RDLCK))
            return true;
        if (errno != EAGAIN && errno != EACCES)
            return false;
        if (attempt + 1 < attempts)
            ::usleep(5000);
    }
    return false;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the entry `name` of `folder` still is the file open as `fd` (links not followed).
bool stillNamed(const ProgramFolder& folder, const std::string& name, int fd)
{
    struct stat opened {};
    struct stat there {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(folder.fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(opened, there);
}

// Flushes the notes folder, so that a power loss brings back no note removed and loses none
// written.
void syncFolder(const ProgramFolder& folder)
{
    (void)::fsync(folder.fd());
    if (const DriverNotes::FolderSyncHook hook = folderSyncHook.load())
        hook(folder.path());
}

// Opens the entry `name` of `folder` by the checked road, unless it is one of this process's
// own notes (which the open refuses without opening it: see OwnNotes); -1 then, or when it is
// gone or refused.
int openOthers(const ProgramFolder& folder, const std::string& name)
{
    OwnNotes& own = ownNotes();
    const std::lock_guard<std::mutex> guard(own.mutex);
    std::string why;
    return folder.openFile(name, why);  // a refusal is told by the open
}

// Removes the entry `name` of `folder` while it still is the file open as `fd` (device and
// inode); the caller flushes the folder once for all it removed. Only the holder's processes
// write the folder (0700, the holder's rule), and none puts a file in place of a note's name.
bool removeIfStill(const ProgramFolder& folder, const std::string& name, int fd)
{
    if (!stillNamed(folder, name, fd))
        return false;
    return ::unlinkat(folder.fd(), name.c_str(), 0) == 0 || errno == ENOENT;
}

// Removes the entry `name` of `folder` when no other process holds it, it is none of this
// process's own and it still is the file `expected`. True when it was removed.
bool removeUnheld(const ProgramFolder& folder, const std::string& name, const struct stat& expected)
{
    const int fd = openOthers(folder, name);
    if (fd < 0)
        return false;
    struct stat opened {};
    bool removed = false;
    if (::fstat(fd, &opened) == 0 && sameFile(opened, expected) && unheld(fd, REMOVE_ATTEMPTS))
        removed = removeIfStill(folder, name, fd);
    ::close(fd);
    return removed;
}

// Whether the file a note names is gone: its path (links not followed) is no longer there.
// Judged by the name alone on purpose: nothing is opened or acted on here, only a note dropped.
// A driver found at that name later still goes the checked road of every load, and a name that
// another user could empty is in a folder that road refuses.
bool fileGone(const HeldDriver& driver)
{
    const std::string& path = !driver.file.empty() ? driver.file : driver.name;
    if (path.empty() || path[0] != '/')
        return false;  // a bare name with no file found: nothing to judge by
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::string randomPart()
{
    std::uint64_t value = 0;
    if (!secureRandom(&value, sizeof value))
        return {};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

// --- DriverCall ---

DriverCall::~DriverCall()
{
    finish();
}

DriverCall::DriverCall(DriverCall&& other) noexcept
{
    *this = std::move(other);
}

DriverCall& DriverCall::operator=(DriverCall&& other) noexcept
{
    if (this != &other) {
        finish();
        notes_ = std::exchange(other.notes_, nullptr);
        noted_ = std::exchange(other.noted_, false);
        key_ = std::move(other.key_);
        name_ = std::move(other.name_);
        file_ = std::move(other.file_);
        thread_ = other.thread_;
        returned_ = std::exchange(other.returned_, false);
    }
    return *this;
}

void DriverCall::finish()
{
    if (notes_ != nullptr)
        notes_->finished(*this);
    notes_ = nullptr;
    noted_ = false;
}

// --- DriverNotes ---

DriverNotes::DriverNotes(std::string folder, Fallback fallback)
    : folder_(std::move(folder)), fallback_(std::move(fallback))
{
}

DriverNotes::~DriverNotes()
{
    for (auto& [key, running] : running_)
        closeRunning(running);
}

void DriverNotes::closeRunning(Running& running)
{
    if (running.fd < 0)
        return;
    ::close(running.fd);  // its lock goes with it
    running.fd = -1;
    letGoOf(running.id);
    if (const NoteUnlockHook hook = noteUnlockHook.load()) {
        const ProgramFolder& folder = places_[running.place].folder;
        hook(folder ? folder.filePath(running.note) : running.note);
    }
}

DriverNotes& DriverNotes::process()
{
    // Never destroyed: a worker still in a driver at the exit may return into it.
    static DriverNotes* const notes =
        new DriverNotes(processFolder(), [](TemporaryChoice& choice) {
            return temporaryFolder(RefusedContent::temporaryFiles, &choice);
        });
    return *notes;
}

void DriverNotes::startAgainForTests()
{
    DriverNotes& notes = process();
    const std::lock_guard<std::mutex> guard(notes.lock_);
    for (auto& [key, running] : notes.running_)
        notes.closeRunning(running);
    notes.running_.clear();
    notes.folder_ = processFolder();
    notes.read_ = false;
    for (Place& place : notes.places_)
        place = Place();
    notes.keeping_ = Keeping::nowhere;
    notes.held_.clear();
    notes.returned_.clear();
    ++notes.changes_;
}

void DriverNotes::setNoteWriteHookForTests(NoteWriteHook hook)
{
    noteWriteHook = hook;
}

void DriverNotes::setNoteOpenHookForTests(NoteOpenHook hook)
{
    noteOpenHook = hook;
}

void DriverNotes::setFolderSyncHookForTests(FolderSyncHook hook)
{
    folderSyncHook = hook;
}

void DriverNotes::setNoteUnlockHookForTests(NoteUnlockHook hook)
{
    noteUnlockHook = hook;
}

void DriverNotes::reachLocked()
{
    Place& own = places_[0];
    if (own.tried)
        return;
    own.tried = true;
    // Walked without telling: what is told depends on whether the fallback keeps the notes.
    own.folder = ProgramFolder(folder_, FolderUse::probe(RefusedContent::driverNotes), ProgramFolder::Make::privately);
    // The fallback is read at every start, so that notes left there while the notes folder was
    // refused are found once it is mended.
    Place& fallback = places_[1];
    TemporaryChoice choice;
    if (fallback_) {
        fallback.tried = true;
        fallback.folder = fallback_(choice);
        if (fallback.folder && own.folder && fallback.folder.realPath() == own.folder.realPath())
            fallback.folder = ProgramFolder();  // one folder, read once
    }
    keeping_ = own.folder ? Keeping::inFolder : fallback.folder ? Keeping::inFallback : Keeping::nowhere;
    if (own.folder)
        return;
    // Told with what is kept meanwhile, before any driver is called (the start reads the notes
    // first): a refusal as the walk found it, any other failure (a read-only home) by its error.
    const RefusalReason reason =
        own.folder.refused() ? own.folder.reason() : RefusalReason{RefusalKind::other, -1, own.folder.why()};
    // Where they are kept meanwhile, and the places passed over on the way there (a folder
    // another user made first at the place of the holder's), told in this one record: the holder
    // chose none of them, and has nothing to mend there.
    Refusal refusal{folder_,
                    own.folder.failedAt() == folder_ ? std::string() : own.folder.failedAt(),
                    reason,
                    keeping_ == Keeping::nowhere ? RefusedContent::driverNotes
                    : choice.lasting             ? RefusedContent::driverNotesKept
                                                 : RefusedContent::driverNotesForAWhile,
                    {},
                    {}};
    if (keeping_ == Keeping::inFallback) {
        refusal.keptIn = fallback.folder.path();
        refusal.passedOver = choice.passedOver;
    }
    noteRefusal(refusal);
}

void DriverNotes::readPlaceLocked(int place)
{
    const ProgramFolder& folder = places_[place].folder;
    if (!folder)
        return;
    const std::string prefix = notePrefix;
    const std::string leftover = "." + prefix;
    const auto ours = [&](const std::string& name) { return startsWith(name, prefix) || startsWith(name, leftover); };
    std::vector<ProgramFolder::Entry> entries = folder.entries(ours);
    std::sort(entries.begin(), entries.end(),
              [](const ProgramFolder::Entry& a, const ProgramFolder::Entry& b) { return a.name < b.name; });
    bool dropped = false;
    for (const ProgramFolder::Entry& entry : entries) {
        // This process's own notes (another DriverNotes's in it) are live, and not to be opened.
        const int fd = openOthers(folder, entry.name);
        if (fd < 0)
            continue;
        if (const NoteOpenHook hook = noteOpenHook.load())
            hook(folder.filePath(entry.name));
        // Held: another copy of the program is in that call, or writing that note. Not ours to
        // judge nor to touch. Unheld, it is taken only while its name still is that file: a
        // writer whose call returned removes its note's name before its lock goes, so a note
        // opened just before that is found gone here, and is no crash.
        if (!unheld(fd, 1) || !stillNamed(folder, entry.name, fd)) {
            ::close(fd);
            continue;
        }
        std::string text;
        const bool whole = !startsWith(entry.name, leftover) && readUpTo(fd, MAX_NOTE_SIZE + 1, text) &&
                           text.size() <= MAX_NOTE_SIZE;
        HeldDriver driver;
        // A temporary file of a write that never ended, or a file that is no note this program
        // wrote whole, holds nothing back; nor does a note naming a file that is gone.
        if (!whole || !parseNote(text, driver) || fileGone(driver)) {
            dropped = removeIfStill(folder, entry.name, fd) || dropped;
            ::close(fd);
            continue;
        }
        struct stat st {};
        const bool known = ::fstat(fd, &st) == 0;
        ::close(fd);
        if (!known)
            continue;
        const Found found{place, entry.name, st.st_dev, st.st_ino};
        const auto same = [&](const Held& h) {
            return h.driver.name == driver.name || (!driver.file.empty() && h.driver.file == driver.file);
        };
        const auto it = std::find_if(held_.begin(), held_.end(), same);
        Held& into = it != held_.end() ? *it : held_.emplace_back(Held{driver, {}});
        into.driver.notes.push_back(folder.filePath(entry.name));
        into.notes.push_back(found);
    }
    // Once for all the notes dropped: a folder of many notes of gone files costs one flush.
    if (dropped)
        syncFolder(folder);
}

void DriverNotes::readLocked()
{
    if (read_)
        return;
    read_ = true;
    reachLocked();
    readPlaceLocked(0);
    readPlaceLocked(1);
    // Each held driver is told in the start's box, once.
    for (const Held& held : held_) {
        const HeldDriver& driver = held.driver;
        noteRefusal(Refusal{driver.file.empty() ? driver.name : driver.file,
                            {},
                            {driver.use == DriverUse::search ? RefusalKind::libraryEndedSearch
                                                             : RefusalKind::libraryEndedProgram,
                             -1,
                             {}},
                            RefusedContent::heldDriver,
                            driver.name,
                            {}});
    }
}

DriverNotes::Keeping DriverNotes::keeping()
{
    const std::lock_guard<std::mutex> guard(lock_);
    readLocked();
    return keeping_;
}

std::vector<HeldDriver> DriverNotes::heldDrivers()
{
    const std::lock_guard<std::mutex> guard(lock_);
    readLocked();
    std::vector<HeldDriver> out;
    for (const Held& held : held_)
        out.push_back(held.driver);
    return out;
}

std::string DriverNotes::fileOf(const std::string& name, LibraryFolders* folders)
{
    const LibraryFile resolved = folders != nullptr ? resolveLibraryName(name, *folders) : resolveLibraryName(name);
    if (resolved.file.empty())
        return {};
    // Walked by the rule without telling: the load that may follow tells what it refuses.
    const CheckedFile checked = openCheckedFileFollowingLinks(resolved.file, FolderUse::probe(RefusedContent::readerLibrary));
    if (checked.fd >= 0)
        ::close(checked.fd);
    return checked.realPath.empty() ? resolved.file : checked.realPath;
}

bool DriverNotes::held(const std::string& name, LibraryFolders* folders)
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        readLocked();
        if (held_.empty())
            return false;
        for (const Held& held : held_)
            if (held.driver.name == name)
                return true;
    }
    const std::string file = fileOf(name, folders);
    if (file.empty())
        return false;
    const std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.driver.file == file; });
}

bool DriverNotes::writeNoteLocked(Running& running, DriverUse use, const std::string& name, const std::string& file)
{
    // The notes folder, else the fallback; a note the notes folder does not take (a full disk)
    // goes to the fallback too.
    for (int place = keeping_ == Keeping::inFolder ? 0 : 1; place < 2; ++place)
        if (places_[place].folder && writeNoteIn(place, running, noteText(use, name, file)))
            return true;
    return false;
}

bool DriverNotes::writeNoteIn(int place, Running& running, const std::string& text)
{
    const ProgramFolder* folder = &places_[place].folder;
    for (int attempt = 0; attempt < NOTE_ATTEMPTS; ++attempt) {
        const std::string random = randomPart();
        if (random.empty())
            return false;
        const std::string note = notePrefix + std::to_string(::getpid()) + "-" + random;
        const std::string temporary = "." + note;
        OwnNotes& own = ownNotes();
        std::unique_lock<std::mutex> naming(own.mutex);
        const int fd = folder->createFile(temporary, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // This process's own from its first name on (see OwnNotes).
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            (void)::unlinkat(folder->fd(), temporary.c_str(), 0);
            ::close(fd);
            return false;
        }
        const FileId id = idOf(st);
        holdLockedFile(id.first, id.second);
        naming.unlock();
        // Locked before a byte is in it; a start that opened it in between (and removes it as a
        // leftover) leaves no name to rename, and the next attempt takes another.
        bool written = ::fchmod(fd, 0600) == 0 && lockNote(fd, F_WRLCK) && writeAll(fd, text.data(), text.size()) &&
                       ::fsync(fd) == 0;
        if (written) {
            naming.lock();
            // Never over another file: a name taken stays the other's.
            written = ::renameat2(folder->fd(), temporary.c_str(), folder->fd(), note.c_str(), RENAME_NOREPLACE) == 0;
            if (!written && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without that rename: a second name, which fails where one is.
                written = ::linkat(folder->fd(), temporary.c_str(), folder->fd(), note.c_str(), 0) == 0;
                if (written)
                    (void)::unlinkat(folder->fd(), temporary.c_str(), 0);
            }
            naming.unlock();
        }
        if (!written) {
            const int error = errno;
            removeIfStill(*folder, temporary, fd);
            ::close(fd);
            letGoOf(id);
            if (error == EEXIST || error == ENOENT || error == EAGAIN || error == EACCES)
                continue;
            return false;
        }
        syncFolder(*folder);  // the note's name is on disk before the driver runs
        running.place = place;
        running.note = note;
        running.fd = fd;
        running.id = id;
        if (const NoteWriteHook hook = noteWriteHook.load())
            hook(folder->filePath(note));
        return true;
    }
    return false;
}

DriverCall DriverNotes::firstCall(const std::string& name, const std::string& file, DriverUse use)
{
    const std::string key = file.empty() ? name : file;
    const std::lock_guard<std::mutex> guard(lock_);
    // The notes of earlier starts are read before this process writes its own.
    readLocked();
    if (returned_.count(name) != 0 || returned_.count(key) != 0) {
        returned_.insert(name);
        return {};
    }
    Running& running = running_[key];
    const bool noted = running.calls > 0 || writeNoteLocked(running, use, name, file);
    if (noted) {
        ++running.calls;
        running.threads.insert(std::this_thread::get_id());
    } else {
        running_.erase(key);
    }
    calling_.emplace_back(name, key);
    ++changes_;
    DriverCall call;
    call.thread_ = std::this_thread::get_id();
    call.notes_ = this;
    call.noted_ = noted;
    call.key_ = key;
    call.name_ = name;
    call.file_ = file;
    return call;
}

std::vector<std::string> DriverNotes::firstCallsRunning() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> names;
    for (const auto& call : calling_)
        if (std::find(names.begin(), names.end(), call.first) == names.end())
            names.push_back(call.first);
    return names;
}

bool DriverNotes::inFirstCall(const std::string& name, LibraryFolders* folders) const
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (calling_.empty())
            return false;
        for (const auto& call : calling_)
            if (call.first == name)
                return true;
    }
    const std::string file = fileOf(name, folders);
    if (file.empty())
        return false;
    const std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(calling_.begin(), calling_.end(), [&](const auto& call) { return call.second == file; });
}

void DriverNotes::removeRunningLocked(Running& running)
{
    if (running.fd < 0)
        return;
    const ProgramFolder& folder = places_[running.place].folder;
    // Ours, locked by us since it was made: its name removed while it still is our file, before
    // its lock goes (a start that opened it meanwhile finds it gone, no crash).
    if (folder && removeIfStill(folder, running.note, running.fd))
        syncFolder(folder);
    closeRunning(running);
}

void DriverNotes::finished(const DriverCall& call)
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (const auto at = std::find(calling_.begin(), calling_.end(), std::make_pair(call.name_, call.key_));
        at != calling_.end()) {
        calling_.erase(at);
        ++changes_;
    }
    // A call that wrote no note shares none: another call of the driver may hold one.
    if (!call.noted_)
        return;
    const auto found = running_.find(call.key_);
    if (found != running_.end())
        if (const auto thread = found->second.threads.find(call.thread_); thread != found->second.threads.end())
            found->second.threads.erase(thread);
    if (found != running_.end() && --found->second.calls <= 0) {
        removeRunningLocked(found->second);
        running_.erase(found);
    }
    if (call.returned_) {
        returned_.insert(call.name_);
        if (!call.file_.empty())
            returned_.insert(call.file_);
    }
}

bool DriverNotes::release(const std::string& name, LibraryFolders* folders)
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        readLocked();
        if (held_.empty())
            return false;
    }
    const std::string file = fileOf(name, folders);
    const std::lock_guard<std::mutex> guard(lock_);
    const auto matches = [&](const Held& h) {
        return h.driver.name == name || (!file.empty() && h.driver.file == file);
    };
    const auto first = std::partition(held_.begin(), held_.end(), [&](const Held& h) { return !matches(h); });
    if (first == held_.end())
        return false;
    bool removedIn[2] = {false, false};
    for (auto it = first; it != held_.end(); ++it) {
        // Each note as it was found, and only while nobody holds it; each folder flushed once.
        for (const Found& note : it->notes) {
            const ProgramFolder& folder = places_[note.place].folder;
            struct stat expected {};
            expected.st_dev = note.device;
            expected.st_ino = note.inode;
            if (folder && removeUnheld(folder, note.name, expected))
                removedIn[note.place] = true;
        }
    }
    for (int place = 0; place < 2; ++place)
        if (removedIn[place])
            syncFolder(places_[place].folder);
    held_.erase(first, held_.end());
    ++changes_;
    return true;
}

void DriverNotes::keepCallsAnExitEnded(bool onAThreadOfTheProgram)
{
    const std::lock_guard<std::mutex> guard(lock_);
    for (auto it = running_.begin(); it != running_.end();) {
        if (onAThreadOfTheProgram && it->second.threads.count(std::this_thread::get_id()) == 0) {
            ++it;
            continue;
        }
        // Kept as a crash leaves it: its descriptor stays open, and its lock goes with the
        // process; no end removes it now.
        it = running_.erase(it);
    }
}

void DriverNotes::endRunningCalls()
{
    const std::lock_guard<std::mutex> guard(lock_);
    for (auto& [key, running] : running_)
        removeRunningLocked(running);
    running_.clear();
}

} // namespace platform
