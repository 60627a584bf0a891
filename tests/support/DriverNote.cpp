#include "support/DriverNote.h"

#include "support/ChildRun.h"

#include <signal.h>

bool leaveNoteOfAnEndedCall(const std::string& name, platform::DriverUse use)
{
    platform::DriverNotes::startAgainForTests();  // the state folder the environment names now
    const int code = runInChild(
        [&] {
            platform::DriverCall call = platform::DriverNotes::process().firstCall(name, use);
            if (!call.noted())
                return 1;
            ::raise(SIGKILL);  // the program ends in the call
            return 2;
        },
        std::chrono::seconds(30));
    platform::DriverNotes::startAgainForTests();
    return code == 128 + SIGKILL && platform::DriverNotes::process().held(name);
}

PrivateStateFolder::PrivateStateFolder()
{
    state.emplace("XDG_STATE_HOME", dir.path());
    platform::DriverNotes::startAgainForTests();
}

PrivateStateFolder::~PrivateStateFolder()
{
    state.reset();
    platform::DriverNotes::startAgainForTests();
}
