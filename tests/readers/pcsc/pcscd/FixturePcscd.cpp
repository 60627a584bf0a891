/*
 * Finds a running pcscd through a recorded PID and start time, keeps its program path and
 * arguments, and uses them to stop the daemon and run it again. What the constructor learns
 * decides the rest: without a program path, start refuses. A daemon started here is a child of the
 * test process, which changes how stop notices its end.
 */
#include "FixturePcscd.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A file that cannot be opened gives an empty string. It is read to its end without asking for a
// size, since files under /proc report size 0.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Field n (1-based, as in proc(5)) of /proc/<pid>/stat, or "" when the process is gone.
std::string statField(pid_t pid, int n)
{
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    // Field 2 is the program name in parentheses and may itself hold spaces or parentheses, so
    // counting starts after the last one. Skipping two characters makes field 3 the first word
    // read; n = 22 then reads twenty words and keeps the last.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= n && rest >> field; ++i) {
    }
    return n >= 3 ? field : std::string();
}

} // namespace

FixturePcscd::FixturePcscd()
{
    const char* dir = std::getenv("PALVORIN_PCSCD_STATE");
    stateDir = dir != nullptr ? dir : "";
    std::istringstream recorded(readAll(stateDir + "/pcscd.pid"));
    std::string start;
    recorded >> pid >> start;
    // PIDs are reused, so the start time, field 22, must match too. A missing or empty record
    // leaves pid at -1.
    if (pid <= 0 || start.empty() || statField(pid, 22) != start) {
        why = "the fixture's pcscd is not running (" + stateDir + "/pcscd.pid)";
        pid = -1;
        return;
    }
    const std::string commandLine = readAll("/proc/" + std::to_string(pid) + "/cmdline");
    // The kernel ends each argument with a NUL byte; an empty argument is kept as an empty string.
    for (size_t from = 0; from < commandLine.size();) {
        const size_t end = commandLine.find('\0', from);
        arguments.push_back(commandLine.substr(from, end - from));
        from = end == std::string::npos ? commandLine.size() : end + 1;
    }
    char exe[4096] = {};
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0 || arguments.empty()) {
        why = "cannot read the command line of pcscd " + std::to_string(pid);
        arguments.clear();
        return;
    }
    // readlink writes no closing NUL, so its result gives the length. Set last, because usable()
    // goes by program.
    program.assign(exe, static_cast<size_t>(n));
}

FixturePcscd::~FixturePcscd()
{
    if (usable() && !running())
        start();
}

bool FixturePcscd::stop()
{
    if (!running()) {
        why = "pcscd is not running";
        return false;
    }
    if (::kill(pid, SIGTERM) != 0) {
        why = "kill " + std::to_string(pid) + " failed";
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        // An ended child stays a zombie until it is waited for, so a daemon started here is
        // reaped. One started elsewhere cannot be waited for and is watched through /proc, where Z
        // also counts as ended.
        if (ownChild && ::waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        const std::string state = statField(pid, 3);
        if (!ownChild && (state.empty() || state == "Z"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Looked up again because the loop also ends when its 20 seconds run out.
    const std::string state = statField(pid, 3);
    if (!state.empty() && state != "Z") {
        why = "pcscd " + std::to_string(pid) + " did not end on SIGTERM";
        return false;
    }
    pid = -1;
    ownChild = false;
    return true;
}

bool FixturePcscd::start()
{
    if (!usable() || running()) {
        // An unusable fixture keeps the constructor's reason.
        why = usable() ? "pcscd is running" : why;
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = stateDir + "/pcscd.log";
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in order, so descriptor 1 must already be the log when 2 is copied from it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // posix_spawn takes non-const pointers, so it gets a copy. The copy must not grow once argv
    // points into it.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int rc = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        why = "cannot start " + program;
        return false;
    }
    pid = child;
    ownChild = true;
    // The start time as the fixture records it, once the kernel shows the process.
    std::string started;
    for (int i = 0; i < 100 && started.empty(); ++i) {
        started = statField(pid, 22);
        if (started.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The constructor reads this same form. The temporary stream closes at the end of the
    // statement, so the record is written out before start returns.
    std::ofstream(stateDir + "/pcscd.pid") << pid << " " << started << "\n";
    return true;
}
