/*
 * Starts programs with posix_spawnp and records how they end. launchProgram picks the program,
 * builds argv, spawns, then gives the child to a detached thread running reap. waitForLaunched
 * does not call waitpid itself: it waits on the mutex-guarded map that reap fills. Entries stay in
 * the map, so a code can be read more than once.
 */
#include "platform/Launcher.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform {
namespace {

// Exit states of the children started here, filled by their reaper threads. Never destroyed,
// so a reaper that ends while the process exits finds it intact.
struct Reaped {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, int> exitCodes;  // pid → exit code, -1 for a signal
};

Reaped& reaped()
{
    static Reaped* instance = new Reaped;
    return *instance;
}

void reap(pid_t pid)
{
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // If waitpid fails, status is still 0 and would read as a normal exit with code 0, hence the
    // check of r.
    const int code = (r == pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    Reaped& state = reaped();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.exitCodes[pid] = code;
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    state.changed.notify_all();
}

// The spawn attributes and file actions, released on every path.
class SpawnSetup {
public:
    SpawnSetup()
    {
        ::posix_spawnattr_init(&attr);
        ::posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int prepare()
    {
        sigset_t none;
        sigemptyset(&none);
        // exec resets caught signals but keeps ignored ones, so a caller that ignores SIGPIPE
        // would pass that on without this set.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
            sigaddset(&defaults, sig);
        int rc = ::posix_spawnattr_setsigmask(&attr, &none);
        if (rc == 0)
            rc = ::posix_spawnattr_setsigdefault(&attr, &defaults);
        // The mask and the default set take effect only with these flags.
        if (rc == 0)
            rc = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (rc == 0)
            rc = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Descriptors 0, 1 and 2 survive, so output still goes to the caller's stdout and stderr.
        if (rc == 0)
            rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        return rc;
    }

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
};

} // namespace

std::string launchOverrideVariable(const std::string& program)
{
    std::string base = program.substr(program.find_last_of('/') == std::string::npos ? 0 : program.find_last_of('/') + 1);
    std::string name = "PALVORIN_LAUNCH_";
    for (char c : base) {
        // Plain ASCII ranges keep the result independent of the locale. Each byte outside them
        // becomes '_', so a two-byte UTF-8 letter gives two.
        if (c >= 'a' && c <= 'z')
            name += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += c;
        else
            name += '_';
    }
    return name;
}

LaunchResult launchProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    LaunchResult result;
    std::string toStart = program;
    if (const char* replacement = std::getenv(launchOverrideVariable(program).c_str()); replacement && *replacement)
        toStart = replacement;
    if (toStart.empty()) {
        result.error = ENOENT;
        return result;
    }
    std::vector<char*> argv;
    // Two extra slots: argv[0] and the terminating null pointer.
    argv.reserve(arguments.size() + 2);
    argv.push_back(toStart.data());
    // argv needs writable char pointers, and it points into toStart and copies, so neither may be
    // changed until posix_spawnp has returned.
    std::vector<std::string> copies(arguments);
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (int rc = setup.prepare(); rc != 0) {
        result.error = rc;
        return result;
    }
    pid_t pid = -1;
    // glibc reports a failed exec (no such program, no permission) as the result.
    const int rc = ::posix_spawnp(&pid, toStart.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        result.error = rc;
        return result;
    }
    result.started = true;
    result.pid = pid;
    // Without a waitpid the ended child would remain a zombie.
    std::thread(reap, pid).detach();
    return result;
}

int waitForLaunched(int pid, int timeoutMs)
{
    Reaped& state = reaped();
    std::unique_lock<std::mutex> lock(state.mutex);
    // The predicate is tested before waiting, so a child that has already been reaped returns at
    // once, and a timeout of 0 merely polls.
    const bool ended = state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [&] { return state.exitCodes.count(pid) != 0; });
    return ended ? state.exitCodes[pid] : -1;
}

} // namespace platform
