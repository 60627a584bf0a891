// Starting another program (the desktop's file opener, the mail hand-off): the program and its
// arguments go to posix_spawnp as an argument vector, never through a shell, so no argument can
// change what is run. The program is looked up on PATH.
//
//     platform::LaunchResult r = platform::launchProgram("xdg-open", {"/run/user/1000/palvorin/a.cer"});
//     if (!r.started) ... r.error is the errno value (ENOENT: no such program) ...
//
// Tests replace a program: when the environment variable PALVORIN_LAUNCH_<NAME> is set and not
// empty (NAME: the program's file name in upper case, every character other than a letter or
// digit as '_', e.g. PALVORIN_LAUNCH_XDG_OPEN), the program it names is started instead, with
// the same arguments.
//
// The child gets the caller's environment, stdin from /dev/null, no descriptor above stderr,
// an empty signal mask and default signal actions. It runs on its own: a background thread
// reaps it when it ends, so the caller never waits (waitForLaunched lets tests wait).
#pragma once

#include <string>
#include <vector>

namespace platform {

struct LaunchResult {
    bool started = false;  // the program was found and executed
    int error = 0;         // errno value when not started
    int pid = -1;
};

// The name of the variable that replaces `program` ("xdg-open" → "PALVORIN_LAUNCH_XDG_OPEN").
std::string launchOverrideVariable(const std::string& program);

// Starts `program` (or its replacement) with `arguments` as argv[1] onwards; argv[0] is the
// program as started. Any thread.
LaunchResult launchProgram(const std::string& program, const std::vector<std::string>& arguments);

// Waits at most timeoutMs for a program started by launchProgram to end: its exit code
// (0 … 255), or -1 when it has not ended in time, was ended by a signal or is unknown.
int waitForLaunched(int pid, int timeoutMs);

} // namespace platform
