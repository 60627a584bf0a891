// Notes of reader drivers' first calls, so that a driver that ended the program is not called
// again at the next start until the holder says so:
//
//     platform::DriverNotes& notes = platform::DriverNotes::process();
//     if (notes.held(name, folders))           // a note an earlier start left: not called
//         return ...;
//     platform::DriverCall call;
//     platform::loadCheckedLibrary(name, platform::ctApiInterface(), folders,
//         [&](const std::string& file, bool) { call = notes.firstCall(name, file, platform::DriverUse::reader); });
//     ... CT_init ...
//     call.returned();                          // CT_init came back: later calls are not noted
//     ...                                       // its note goes with `call`
//     notes.release(name);                      // the holder's "try again", then the call
//
// A driver (a CT-API library) runs in the program's process: one that crashes in its first call
// ends the program, and would end it again at every start and in every reader search. So before
// a driver's first call in a process (its load and its first CT_init, at a start or in the reader
// search) a note naming it goes to the program's state folder ($XDG_STATE_HOME/Palvorin,
// platform/Locations.h), and when the call returns the note goes. The note is written only for a
// file about to run: the loader calls firstCall once the file has passed the holder's rule and
// shown the interface's functions, right before it maps it (platform/DynLib.h), so a file that
// merely matches a name pattern, or a stored reader's file without the functions, writes none.
//
// Whose note it is: the process that wrote it holds a POSIX record lock (F_SETLK, write lock)
// on the whole note while the call runs. The kernel ties that lock to the process itself: it
// goes when the process ends, and a fork does not pass it on, so a driver that forks a helper in
// its first call (without exec) and then ends the program leaves its note unheld although the
// helper still has the note's descriptor open. (An open file description lock, or flock, would
// stay with that shared descriptor as long as the helper lived, and every start until then would
// take the note for another copy at work, call the driver and end again.) Such a lock holds across
// process id namespaces too: a copy of the program in a container is still alive to a start
// outside it. A note nobody holds belongs to a call that never returned; one held belongs to
// another copy of the program at work, and is neither taken as a crash nor touched: a start
// holds only drivers whose notes nobody holds, and the clean-up, "try again" and the removal of
// a deleted reader's note remove only notes nobody holds (tested with a read lock on the note's
// descriptor opened by the checked road, then removed by its name only while that name still is
// the file tested). A note is taken only while its name still is the file opened: a writer whose
// call returned removes its note's name before its lock goes, so a start that opened the note
// just before finds it gone, not unheld. The lock's two pitfalls: it goes when its process
// closes any descriptor of the file, whichever open it came from, and a test of it in the
// holding process finds its own locks no obstacle. So no road of this process opens one of its
// own live notes: each is a held file of platform/LockedFiles.h from its making until its lock
// has gone, and every open of a file by a path goes through platform::openFileAt (or
// openFileStream), which looks at the object with O_PATH, refuses a held one with EBUSY without
// opening it, and opens any other through that look's descriptor: the notes' own reads, the
// clean-up and "try again", the checked open of the program's folders and of a library's file,
// and every file a path the holder or a setting names (a certificate, a CT-API library, a trace
// file, key store or INI path) alike; the loader is handed no path that names one
// (LoadLibraryA); and the window layer's file dialogs judge the files they list by name and
// kind, never reading one (Qt's own icons and types would read a file without an extension,
// whatever the name filter shows: platform/gui, Dialogs.cpp). A
// driver that closes every descriptor of its host process (a loop over the descriptor numbers,
// as some do before they start a helper) closes the note's too: that is beyond any lock, and a
// start that reads the notes meanwhile takes such a call for one that ended the program. A
// note's name is "driver-call-<process id>-<random>", made under a hidden name with O_EXCL,
// locked before a byte is written and renamed to its name without replacing anything: a process
// id that comes again (after a reboot, in another process id namespace) never meets, overwrites
// or removes a note of another run.
//
// A note found at a start whose lock nobody holds belongs to a call that never returned: its
// driver is held, not called in that process, and told to the holder in the start's box
// (platform/Refusals.h: kind libraryEndedProgram or libraryEndedSearch, losing heldDriver;
// noted when the notes are read) until the holder tries it again (release) or deletes its reader
// (release too), which remove its notes. A note naming a file that is gone (the box's other
// remedy: the file removed from its folder) is dropped at the start. A driver that hangs keeps
// its caller's deadline: at an orderly end the notes of calls still running go
// (endRunningCalls), as such a driver did not end the program. Writing and removing a note are
// both made durable (the file and the folder flushed), so that a power loss brings back neither
// a note of a call that returned nor loses one of a call in progress; the notes a start drops
// are flushed together, the folder once.
//
// Where notes cannot be kept: the notes folder is reached (and made, 0700, by the holder's rule,
// platform/ProgramFolder.h) when the notes are first read, which the start does before any
// driver is called. Where the rule refuses it (an umask of 002 with a shared primary group leaves
// ~/.local/state open to the group), the notes go to the fallback the owner names, for the
// process the private temporary folder: it passes the rule by construction (the holder's own,
// 0700), but its first places live only until the holder logs out or the machine restarts
// ($XDG_RUNTIME_DIR/palvorin, else $TMPDIR/palvorin-<uid>), so a crash noted there is named at
// the next start of the same session only; its last place ($XDG_DATA_HOME/Palvorin/tmp, taken
// where another user made $TMPDIR/palvorin-<uid> first) keeps them. That is why such a start
// tells the holder before any driver is called (keeping() is not inFolder: the start's box comes
// first, app/), with where the notes are kept meanwhile and the places passed over on the way
// there, in the one record (losing driverNotesForAWhile, or driverNotesKept in the last place,
// Refusal::keptIn and passedOver; driverNotes where the fallback failed too, and then no note
// is kept at all). Notes are read from both places at every start, so a note left
// in the fallback is found again once the holder has mended the folder.
//
// A driver is known by the name it was called by (a stored reader's path, a file the search
// found) and by its checked real path (the file every link on the way leads to, walked by the
// holder's rule): a driver held under one name is held under every name of its file. Calls of
// one driver on several threads share one note, which goes when the last of them returns. Once a
// driver's first call has returned (the caller says so: a load alone is no such call, so that the
// reader search's look at a library leaves its first CT_init noted), its later calls in the
// process are not noted.
//
// Any thread. The folders are read once per process, at the first question.
#pragma once

#include "platform/ProgramFolder.h"

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

class LibraryFolders;
class DriverNotes;

// Where a driver is called: setting up a stored reader (a start, the holder's "try again"), or
// the reader search probing the libraries it found.
enum class DriverUse { reader, search };

// A driver held back: a note of an earlier start named it.
struct HeldDriver {
    std::string name;  // the name it was called by
    std::string file;  // its checked real path; empty when none was found
    DriverUse use = DriverUse::reader;
    std::vector<std::string> notes;  // the paths of the note files naming it
};

// A first call in progress (DriverNotes::firstCall): its note goes when the last such object of
// its driver goes, and it counts as running (DriverNotes::firstCallsRunning) until it goes.
// Moves only.
class DriverCall {
public:
    DriverCall() = default;
    ~DriverCall();
    DriverCall(DriverCall&& other) noexcept;
    DriverCall& operator=(DriverCall&& other) noexcept;
    DriverCall(const DriverCall&) = delete;
    DriverCall& operator=(const DriverCall&) = delete;

    // Whether this call is a first call that is noted.
    bool noted() const { return noted_; }
    // The driver's call (CT_init) came back: its later calls in the process are not noted.
    void returned() { returned_ = true; }

private:
    friend class DriverNotes;
    void finish();

    DriverNotes* notes_ = nullptr;  // set for every first call, noted or not
    bool noted_ = false;
    std::string key_;
    std::string name_;
    std::string file_;
    std::thread::id thread_;  // the thread that made the call
    bool returned_ = false;
};

class DriverNotes {
public:
    // The folder notes go to while the notes folder cannot keep them (already reached; not
    // reached: none can be kept).
    // It says in `choice` the places passed over on the way, and whether it outlives the session.
    using Fallback = std::function<ProgramFolder(TemporaryChoice& choice)>;

    // The notes of the folder at `folder` (reached, and made, by the holder's rule), with
    // `fallback` where that folder cannot keep them (none: no note is kept then).
    explicit DriverNotes(std::string folder, Fallback fallback = {});
    ~DriverNotes();
    DriverNotes(const DriverNotes&) = delete;
    DriverNotes& operator=(const DriverNotes&) = delete;

    // The process's notes, in <stateDir()>/Palvorin, else in the private temporary folder
    // (platform::temporaryFolder). Never destroyed.
    static DriverNotes& process();
    // Test hook: the process's notes are read anew at their next use, from the state folder the
    // environment names then, as at a start (nothing held, no call counted as returned; the
    // notes of calls still running are let go of as a crash leaves them).
    static void startAgainForTests();
    // Test hook: called with each note's path when it has been written (a test counts them).
    using NoteWriteHook = void (*)(const std::string& note);
    static void setNoteWriteHookForTests(NoteWriteHook hook);
    // Test hook: called with a note's path when a start has opened it, before it tests the
    // note's lock (a test pauses there).
    using NoteOpenHook = void (*)(const std::string& note);
    static void setNoteOpenHookForTests(NoteOpenHook hook);
    // Test hook: called with a notes folder's path each time it is flushed (a test counts them).
    using FolderSyncHook = void (*)(const std::string& folder);
    static void setFolderSyncHookForTests(FolderSyncHook hook);
    // Test hook: called with a note's path right after this process let go of its lock (closed
    // it), as a returned call's note goes (a test starts another copy there).
    using NoteUnlockHook = void (*)(const std::string& note);
    static void setNoteUnlockHookForTests(NoteUnlockHook hook);
    // The name a note file begins with.
    static constexpr const char* notePrefix = "driver-call-";

    const std::string& folder() const { return folder_; }

    // Where this process's notes are kept: in the notes folder; only in the fallback, which may
    // not outlive the session; nowhere. The holder is told before any driver is called unless
    // it is inFolder (the refusal of the notes folder is noted when the notes are first read).
    enum class Keeping { inFolder, inFallback, nowhere };
    Keeping keeping();

    // The drivers held in this process: one per driver whose notes an earlier start left.
    std::vector<HeldDriver> heldDrivers();
    // The checked real path of the driver called `name` (a path, or a bare name looked up in
    // `folders`, or in the loader's folders read for this question): the file every link on the
    // way leads to, walked by the holder's rule; empty when none is found.
    static std::string fileOf(const std::string& name, LibraryFolders* folders = nullptr);
    // Whether the driver called `name` (a path, or a bare name looked up in `folders`, or in the
    // loader's folders read for this question) is held, by that name or by its file's real path.
    bool held(const std::string& name, LibraryFolders* folders = nullptr);
    // Notes the call of the driver `name`, whose checked real path is `file`, that is about to
    // start (the loader is about to map the file, or to hand out the module it keeps for it),
    // when it is the driver's first in this process (by its name and its real path); a call
    // that is no first call, or one whose note cannot be written (none can be kept, which the
    // holder was told at the start, or a write that fails) is not noted. A first call counts
    // as running until its object goes, noted or not.
    DriverCall firstCall(const std::string& name, const std::string& file, DriverUse use);
    // The drivers whose first call runs now in this process, each once by the name it was called
    // by, the longest running first; whether its note could be written or not. What keeps the
    // card service busy when a driver hangs in that call (its set-up of a reader, the reader
    // search's probe): the holder is told which driver (app/).
    std::vector<std::string> firstCallsRunning() const;
    // Whether a first call of the driver called `name` (a path, or a bare name looked up in
    // `folders`, or in the loader's folders read for this question) runs now in this process, by
    // that name or by its file's real path: whether or not its library is loaded yet, the
    // driver is being tried until the call returns.
    bool inFirstCall(const std::string& name, LibraryFolders* folders = nullptr) const;
    // The holder's "try again", or the reader of a held driver deleted: the driver `name` (by
    // name or real path) is held no longer, and its notes that nobody holds are removed, the
    // folders flushed once for all of them. True when it was held. The holder's "try again"
    // calls the driver at once after it (app/), so that its first call is noted anew.
    bool release(const std::string& name, LibraryFolders* folders = nullptr);
    // A count that changes whenever a driver comes to be held no longer, and whenever a first
    // call starts or ends: a page that shows held drivers, or the drivers a first call keeps
    // waiting, shows them anew when it changed.
    unsigned long long changes() const { return changes_.load(); }
    // At an end, on every road (platform/ProgramEnd.h): the notes of the calls still running go
    // (their drivers hang, or the end cut them short: they did not end the program); the calls
    // are not noted any more.
    void endRunningCalls();
    // At an end by exit() (platform/ExitGuard.h), on the thread that called it, before anything
    // else: the notes of the calls that ended the program stay, held at the next start like those
    // of a driver that crashed there; no later endRunningCalls removes them. On a thread of the
    // program's own (the GUI thread, a worker the guard watches) those are the calls running on
    // that thread (a driver that calls exit() in its first call; Qt's exit() on a lost display
    // ended none). A thread that is none of the program's was started by a library (a driver's
    // CT_init that lets a thread of its own call exit()), and no note tells whose: every call
    // running keeps its note, as a crash on such a thread leaves them all.
    void keepCallsAnExitEnded(bool onAThreadOfTheProgram);

private:
    friend class DriverCall;
    // A folder notes are read from and written to: the notes folder, the fallback.
    struct Place {
        ProgramFolder folder;
        bool tried = false;
    };
    // A note file found at the start: where, and which file it was (device and inode).
    struct Found {
        int place = 0;
        std::string name;
        dev_t device = 0;
        ino_t inode = 0;
    };
    struct Held {
        HeldDriver driver;
        std::vector<Found> notes;
    };
    struct Running {
        int place = 0;
        std::string note;  // the note file's name
        int fd = -1;       // its descriptor, locked while the call runs
        std::pair<dev_t, ino_t> id{};  // its device and inode
        int calls = 0;
        std::multiset<std::thread::id> threads;  // the threads of the calls
    };
    // Reaches the folders and reads their notes, once; under the lock.
    void readLocked();
    void reachLocked();
    void readPlaceLocked(int place);
    bool writeNoteLocked(Running& running, DriverUse use, const std::string& name, const std::string& file);
    bool writeNoteIn(int place, Running& running, const std::string& text);
    void removeRunningLocked(Running& running);
    // Closes a running note's descriptor (its lock goes, the note stays, as a crash leaves it).
    void closeRunning(Running& running);
    void finished(const DriverCall& call);

    mutable std::mutex lock_;
    std::string folder_;
    Fallback fallback_;
    bool read_ = false;
    Place places_[2];  // the notes folder, the fallback
    Keeping keeping_ = Keeping::nowhere;
    std::vector<Held> held_;
    std::map<std::string, Running> running_;  // by real path
    std::set<std::string> returned_;          // names and real paths whose first call returned
    // Each first call running, in order: the name it was called by, its real path (the name
    // when none was given).
    std::vector<std::pair<std::string, std::string>> calling_;
    std::atomic<unsigned long long> changes_{0};
};

} // namespace platform
