/*
 * Spawns a program with both output streams on one pipe, reads that pipe to its end and only then
 * waits, since a child facing a full pipe would block and never exit.
 */
#include "support/RunProgram.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

RunResult runProgram(const std::vector<std::string>& argv)
{
    RunResult result;
    if (argv.empty())
        return result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or read() would never report the end of the
    // output.
    close(fds[1]);
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (rc != 0)
        return result;
    int status = 0;
    // A program ended by a signal has no exit code, so the initial -1 stays.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}
