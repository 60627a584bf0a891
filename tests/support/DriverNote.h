// Drivers held as after a start that ended in their call (platform/DriverNotes.h):
//
//     PrivateStateFolder state;                          // the process's notes in a folder of the test
//     ASSERT_TRUE(leaveNoteOfAnEndedCall(library));      // the program "ended" in its first call
//     ... the next start: platform::DriverNotes::process() holds it ...
//
// leaveNoteOfAnEndedCall makes the first call of the driver `name` in a forked child of the test
// process (the same user, the state folder the environment names now), which is killed while
// the call runs, so that its note stays as a crash leaves it; then the process's notes are read
// anew at their next use, as at the next start (DriverNotes::startAgainForTests). `name` must
// name a file the holder's rule reaches (its load would run it). True when the driver is held.
//
// Another copy of the program inside a driver's first call, holding its note:
//
//     DriverCallElsewhere first(library);               // a forked child in the call
//     ASSERT_TRUE(first.inCall());
//     ... this process (a second start) uses the driver, leaves the note ...
//     first.crash();                                    // or the object goes: the call returns
//
// The child makes the first call of the driver `name` (its note in `folder`, or in the state
// folder the environment names now) and stays in it until the object goes (the call returns, its
// note goes) or crash() kills it there (its note stays, as a crash leaves it). The process's own
// notes are read anew at their next use, as at a start, once the child is in the call and again
// when it has ended.
#pragma once

#include "platform/DriverNotes.h"
#include "support/EnvOverride.h"
#include "support/ScratchDir.h"

#include <optional>
#include <string>

#include <sys/types.h>

bool leaveNoteOfAnEndedCall(const std::string& name, platform::DriverUse use = platform::DriverUse::reader);

// The state folder ($XDG_STATE_HOME) of the test's own for the life of the object: the process's
// notes are read anew from it, and from the one before it once the object goes (never a
// folder that is gone, which a later note would make again).
class PrivateStateFolder {
public:
    PrivateStateFolder();
    ~PrivateStateFolder();
    PrivateStateFolder(const PrivateStateFolder&) = delete;
    PrivateStateFolder& operator=(const PrivateStateFolder&) = delete;
    // The program's notes folder in it.
    std::string notes() const { return dir / "Palvorin"; }

private:
    ScratchDir dir;
    std::optional<EnvOverride> state;
};

class DriverCallElsewhere {
public:
    explicit DriverCallElsewhere(const std::string& name, const std::string& folder = {});
    ~DriverCallElsewhere();
    DriverCallElsewhere(const DriverCallElsewhere&) = delete;
    DriverCallElsewhere& operator=(const DriverCallElsewhere&) = delete;
    // Whether the child is in the call, its note written.
    bool inCall() const { return noted; }
    // Ends the child in the call (SIGKILL); true when it ended so.
    bool crash();

private:
    bool end(bool kill);

    pid_t child = -1;
    int release = -1;  // the write end the child waits on: closed, the call returns
    bool noted = false;
};
