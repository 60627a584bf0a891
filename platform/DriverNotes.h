// Notes of reader drivers' first calls, so that a driver that ended the program is not called
// again at the next start until the holder says so:
//
//     platform::DriverNotes& notes = platform::DriverNotes::process();
//     if (notes.held(name, folders))           // a note an earlier start left: not called
//         return ...;
//     {
//         platform::DriverCall call = notes.firstCall(name, platform::DriverUse::reader, folders);
//         ... load the library, CT_init ...
//         call.returned();                      // CT_init came back: later calls are not noted
//     }                                         // its note is gone
//     notes.release(name);                      // the holder's "try again"
//
// A driver (a CT-API library) runs in the program's process: one that crashes in its first call
// ends the program, and would end it again at every start and in every reader search. So before
// a driver's first call in a process (its load and its first CT_init, at a start or in the reader
// search) a note naming it goes to the program's state folder ($XDG_STATE_HOME/Palvorin,
// platform/Locations.h) by the checked road (platform/ProgramFolder.h: the folder reached by the
// holder's rule and made 0700, the note a file of its own, 0600, written as a whole), and when
// the call returns the note goes. A note found at the next start belongs to a call that never
// returned: its driver is held, not called in that process, and told to the holder in the start's
// box (platform/Refusals.h: kind libraryEndedProgram or libraryEndedSearch, losing heldDriver;
// noted when the notes are read) until the holder tries it again (release), which removes its
// notes. A driver that hangs keeps its caller's deadline: at an orderly end the notes of calls
// still running go (endRunningCalls), as such a driver did not end the program.
//
// A driver is known by the name it was called by (a stored reader's path, a file the search
// found) and by its checked real path (the file every link on the way leads to, walked by the
// holder's rule): a driver held under one name is held under every name of its file. A note is
// a file per call in progress, "driver-call-<process id>-<number>", so that two programs, and
// threads calling two drivers, never share one; calls of one driver on several threads share one
// note, which goes when the last of them returns. Once a driver's first call has returned (the
// caller says so: a load alone is no such call, so that the reader search's look at a library
// leaves its first CT_init noted), its later calls in the process are not noted.
//
// Any thread. The folder is read once per process, at the first question.
#pragma once

#include "platform/ProgramFolder.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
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
    std::vector<std::string> notes;  // the note files naming it
};

// A first call in progress (DriverNotes::firstCall): its note goes when the last such object of
// its driver goes. Moves only.
class DriverCall {
public:
    DriverCall() = default;
    ~DriverCall();
    DriverCall(DriverCall&& other) noexcept;
    DriverCall& operator=(DriverCall&& other) noexcept;
    DriverCall(const DriverCall&) = delete;
    DriverCall& operator=(const DriverCall&) = delete;

    // Whether this call is a first call that is noted.
    bool noted() const { return notes_ != nullptr; }
    // The driver's call (CT_init) came back: its later calls in the process are not noted.
    void returned() { returned_ = true; }

private:
    friend class DriverNotes;
    void finish();

    DriverNotes* notes_ = nullptr;
    std::string key_;
    std::string name_;
    std::string file_;
    bool returned_ = false;
};

class DriverNotes {
public:
    // The notes of the folder at `folder` (reached, and made when a note is written, by the
    // holder's rule).
    explicit DriverNotes(std::string folder);
    DriverNotes(const DriverNotes&) = delete;
    DriverNotes& operator=(const DriverNotes&) = delete;

    // The process's notes, in <stateDir()>/Palvorin. Never destroyed.
    static DriverNotes& process();
    // Test hook: the process's notes are read anew at their next use, from the state folder the
    // environment names then, as at a start (nothing held, no call counted as returned).
    static void startAgainForTests();
    // The name a note file begins with.
    static constexpr const char* notePrefix = "driver-call-";

    const std::string& folder() const { return folder_; }

    // The drivers held in this process: one per driver whose notes an earlier start left.
    std::vector<HeldDriver> heldDrivers();
    // Whether the driver called `name` (a path, or a bare name looked up in `folders`, or in the
    // loader's folders read for this question) is held, by that name or by its file's real path.
    bool held(const std::string& name, LibraryFolders* folders = nullptr);
    // Notes the call of the driver `name` that is about to start, when it is the driver's first
    // in this process (by its name and its real path); a call that is no first call, one of a
    // file the holder's rule does not reach (its load runs nothing), or one whose note cannot be
    // written (the folder refused, which is told, or failing) is not noted.
    DriverCall firstCall(const std::string& name, DriverUse use, LibraryFolders* folders = nullptr);
    // The holder's "try again": the driver `name` (by name or real path) is held no longer, and
    // its notes are removed. True when it was held.
    bool release(const std::string& name, LibraryFolders* folders = nullptr);
    // At an orderly end: the notes of the calls still running go (their drivers hang, they did
    // not end the program); the calls are not noted any more.
    void endRunningCalls();

private:
    friend class DriverCall;
    struct Running {
        std::string note;  // the note file
        int calls = 0;
    };

    // Reads the folder's notes, once; under the lock.
    void readLocked();
    // The driver's checked real path (empty when none is found), and whether the rule reached
    // the file there (a load of one it does not reach runs nothing of it).
    static std::string realPathOf(const std::string& name, LibraryFolders* folders, bool* reached = nullptr);
    bool writeNoteLocked(const std::string& note, DriverUse use, const std::string& name, const std::string& file);
    void finished(const DriverCall& call);

    std::mutex lock_;
    std::string folder_;
    bool read_ = false;
    std::vector<HeldDriver> held_;
    // The folder the notes are written to, reached at the first note; tried once.
    ProgramFolder writeFolder_;
    bool writeFolderTried_ = false;
    unsigned nextNote_ = 0;
    std::map<std::string, Running> running_;  // by real path, or name without a file
    std::set<std::string> returned_;          // names and real paths whose first call returned
};

} // namespace platform
