/*
 * Stages driver calls that die or are still running by making them in forked children, and gives
 * tests a state folder of their own. A child that must stay in its call reports through one pipe
 * whether the call was noted, then waits on a second pipe until the parent closes it or kills the
 * child. Afterwards startAgainForTests makes this process's notes begin anew.
 */
#include "support/DriverNote.h"

#include "support/ChildRun.h"

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

bool leaveNoteOfAnEndedCall(const std::string& name, platform::DriverUse use)
{
    platform::DriverNotes::startAgainForTests();  // the state folder the environment names now
    const int code = runInChild(
        [&] {
            platform::DriverCall call =
                platform::DriverNotes::process().firstCall(name, platform::DriverNotes::fileOf(name), use);
            if (!call.noted())
                return 1;
            ::raise(SIGKILL);  // the program ends in the call
            return 2;
        },
        std::chrono::seconds(30));
    platform::DriverNotes::startAgainForTests();
    // Only death by SIGKILL, 128 + 9 = 137, counts; 1 means that the call was not noted.
    return code == 128 + SIGKILL && platform::DriverNotes::process().held(name);
}

PrivateStateFolder::PrivateStateFolder()
{
    state.emplace("XDG_STATE_HOME", dir.path());
    platform::DriverNotes::startAgainForTests();
}

PrivateStateFolder::~PrivateStateFolder()
{
    // state goes first, so that the notes start again without the setting it holds.
    state.reset();
    platform::DriverNotes::startAgainForTests();
}

DriverCallElsewhere::DriverCallElsewhere(const std::string& name, const std::string& folder)
{
    int ready[2] = {-1, -1};
    int wait[2] = {-1, -1};
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (::pipe2(wait, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    child = ::fork();
    // The child closes its copy of the wait pipe's writing end; otherwise its read below would
    // never see the end.
    if (child == 0) {
        ::close(ready[0]);
        ::close(wait[1]);
        char noted = '0';
        {
            // own and call live in an inner block because _exit runs no destructors.
            std::optional<platform::DriverNotes> own;
            if (!folder.empty())
                own.emplace(folder);
            else
                platform::DriverNotes::startAgainForTests();
            platform::DriverNotes& notes = own ? *own : platform::DriverNotes::process();
            platform::DriverCall call =
                notes.firstCall(name, platform::DriverNotes::fileOf(name), platform::DriverUse::reader);
            noted = call.noted() ? '1' : '0';
            (void)!::write(ready[1], &noted, 1);
            char byte = 0;
            while (::read(wait[0], &byte, 1) < 0 && errno == EINTR) {
            }
            call.returned();
        }
        ::_exit(noted == '1' ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(wait[0]);
    release = wait[1];
    char byte = 0;
    ssize_t got = -1;
    while (child > 0 && (got = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    // A failed fork leaves got at -1, and a child that died before writing gives 0; both count as
    // not noted.
    noted = got == 1 && byte == '1';
    platform::DriverNotes::startAgainForTests();
}

DriverCallElsewhere::~DriverCallElsewhere()
{
    end(false);
}

bool DriverCallElsewhere::crash()
{
    return end(true);
}

bool DriverCallElsewhere::end(bool kill)
{
    if (child <= 0)
        return false;
    // The kill comes before the release is closed, or the child could wake and mark the call as
    // returned.
    if (kill)
        ::kill(child, SIGKILL);
    ::close(release);
    release = -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Makes a second call, such as the destructor's after crash, return at once.
    child = -1;
    platform::DriverNotes::startAgainForTests();
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
