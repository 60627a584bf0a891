/*
 * Turns fixture state files into settings for a test, then starts, watches and ends the program
 * under test. fixtures() exports the display and bus address into this process, so it has to run
 * before ChildProgram::start(), which copies the environment as it stands at that moment. A
 * child's end is noticed only in wait(), which running() and terminate() go through and which
 * stores the status for later calls. The /proc scans work from the environment of running
 * processes, independent of any ChildProgram.
 */
#include "support/E2eEnvironment.h"
#include "support/TextFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace e2e {

std::string stateLine(const char* stateVariable, const std::string& name)
{
    const char* dir = std::getenv(stateVariable);
    if (!dir)
        return {};
    std::ifstream in(std::string(dir) + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

Fixtures fixtures(bool needPcscd)
{
    Fixtures f;
    if (!std::getenv("PALVORIN_E2E_STATE"))
        f.unavailable = "PALVORIN_E2E_STATE is not set (run through ctest)";
    else if (std::string why = stateLine("PALVORIN_E2E_STATE", "unavailable"); !why.empty())
        f.unavailable = "display fixture: " + why;
    f.display = stateLine("PALVORIN_E2E_STATE", "display");
    f.bus = stateLine("PALVORIN_E2E_STATE", "bus");
    f.screen = stateLine("PALVORIN_E2E_STATE", "screen");
    // An earlier reason is kept: missing values would only follow from it.
    if (f.unavailable.empty() && (f.display.empty() || f.bus.empty()))
        f.unavailable = "display fixture: no display or bus recorded";
    if (needPcscd) {
        // Two reasons are joined, as in "display fixture: A; pcscd fixture: B". An unset
        // PALVORIN_PCSCD_STATE gives no reason here and shows up below as a missing port.
        if (std::string why = stateLine("PALVORIN_PCSCD_STATE", "unavailable"); !why.empty())
            f.unavailable += (f.unavailable.empty() ? "" : "; ") + ("pcscd fixture: " + why);
        f.pcscdPort = stateLine("PALVORIN_PCSCD_STATE", "port");
        f.bridgeReader = stateLine("PALVORIN_PCSCD_STATE", "reader-bridge");
        if (f.unavailable.empty() && f.pcscdPort.empty())
            f.unavailable = "pcscd fixture: no port recorded";
    }
    // With one fixture failed, this process's DISPLAY and bus address stay as they were.
    if (f.unavailable.empty()) {
        setenv("DISPLAY", f.display.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", f.bus.c_str(), 1);
    }
    return f;
}

ChildProgram::~ChildProgram()
{
    if (pid_ > 0 && !status_)
        terminate(std::chrono::seconds(5));
}

bool ChildProgram::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                         const std::string& logPath, const std::string& workingDirectory)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    // The map holds one value per name, so a passed entry replaces the inherited one instead of
    // standing beside it.
    for (const auto& [k, v] : environment)
        env[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : env)
        envText.push_back(k + "=" + v);
    // Bare pointers into envText and argCopy: both vectors must be complete before the first
    // pointer is taken, and must outlive the spawn.
    std::vector<char*> envp, args;
    for (auto& s : envText)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in order: descriptor 2 copies the log already opened as 1, and the directory
    // changes last, so a relative logPath counts from this process's directory.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = 0;
        return false;
    }
    status_.reset();
    return true;
}

bool ChildProgram::running()
{
    return pid_ > 0 && !wait(std::chrono::milliseconds(0));
}

std::optional<int> ChildProgram::wait(std::chrono::milliseconds limit)
{
    // A child can be reaped only once, so a known status is returned without asking the system
    // again.
    if (status_ || pid_ <= 0)
        return status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // Exit code 3 gives 3; an end by SIGTERM (15) gives 128 + 15 = 143.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (r < 0 && errno != EINTR)
            return std::nullopt;
        // Checked after the poll, so a limit of 0, as running() passes, still looks once and
        // returns without sleeping.
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<int> ChildProgram::terminate(std::chrono::milliseconds limit)
{
    if (status_ || pid_ <= 0)
        return status_;
    kill(pid_, SIGTERM);
    if (auto st = wait(limit))
        return st;
    // The late end is still reaped and stored: this call returns nothing, but a later wait() gives
    // 137 (128 + 9) if SIGKILL ended it.
    kill(pid_, SIGKILL);
    wait(std::chrono::seconds(5));
    return std::nullopt;
}

std::vector<pid_t> processesWithEnvironment(const std::string& name, const std::string& value)
{
    std::vector<pid_t> out;
    const std::string needle = name + "=" + value;
    const std::unique_ptr<DIR, int (*)(DIR*)> d(opendir("/proc"), closedir);
    if (!d)
        return out;
    while (dirent* e = readdir(d.get())) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Entries such as "self" leave unparsed characters at end and are skipped; only numeric
        // names are processes.
        if (*end || pid <= 0 || pid == getpid())
            continue;
        // A process may end while it is looked at: its files then read as "".
        const std::string env = readText("/proc/" + std::string(e->d_name) + "/environ");
        const std::string stat = readText("/proc/" + std::string(e->d_name) + "/stat");
        // The command name stands in parentheses and may hold some itself: in "12 (a) b) S 1" only
        // the last ")" leads to the state, two characters on.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;  // gone
        if (close + 2 < stat.size() && stat[close + 2] == 'Z')
            continue;  // ended, its parent not yet told
        std::size_t at = 0;
        while (at < env.size()) {
            // Entries are separated by NUL and compared whole, so a search for A=1 does not match
            // A=12.
            const std::size_t zero = env.find('\0', at);
            const std::string entry = env.substr(at, zero == std::string::npos ? std::string::npos : zero - at);
            if (entry == needle) {
                out.push_back(static_cast<pid_t>(pid));
                break;
            }
            if (zero == std::string::npos)
                break;
            at = zero + 1;
        }
    }
    return out;
}

std::string commandLineOf(pid_t pid)
{
    // Each argument ends in NUL, so "ls", "-l" comes out as "ls -l " with a trailing space.
    std::string s = readText("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : s)
        if (c == '\0')
            c = ' ';
    return s;
}

} // namespace e2e
