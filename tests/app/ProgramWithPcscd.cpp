// The program palvorin against a running pcscd that has no reader: it reaches the daemon
// (pcscd's debug log shows the context it opened), writes the default reader configuration,
// shows the same "no card" state as without PC/SC, and SIGTERM ends it with status 0 after the
// whole shut-down. It starts its own pcscd with an empty reader configuration, under the
// machine-wide lock /tmp/palvorin-pcscd.lock and only when no other pcscd runs, and stops
// exactly that pcscd by its PID. The lock as the pcscd fixture has it (sim/pcscd/pcscd-lock):
// held already when the run holds it (an ancestor of this process, as ctest under flock on
// it), else taken here with a bounded wait. Without pcscd it skips, except with CI=true.
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>

using namespace programtest;

namespace {

bool inCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// The pcscd this test started; stopped by its PID however the test ends.
struct OwnPcscd {
    pid_t pid = -1;
    ~OwnPcscd()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

struct MachineLock {
    int fd = -1;
    ~MachineLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

constexpr const char* lockPath = "/tmp/palvorin-pcscd.lock";

// How long another run's hold on the lock is waited for: PALVORIN_PCSCD_LOCK_WAIT seconds, 1200
// by default (the fixture's set-up waits as long).
std::chrono::seconds lockWait()
{
    const char* text = std::getenv("PALVORIN_PCSCD_LOCK_WAIT");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 1200);
}

// The PIDs that hold a flock on the lock file, from /proc/locks (waiters, "->", left out).
std::vector<pid_t> lockHolders()
{
    struct stat info {};
    if (::stat(lockPath, &info) != 0)
        return {};
    std::vector<pid_t> holders;
    std::istringstream locks(readText("/proc/locks"));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, id;
        if (!(fields >> number >> kind >> mode >> access >> pid >> id) || kind != "FLOCK")
            continue;
        const std::string inode = id.substr(id.rfind(':') + 1);
        if (inode == std::to_string(info.st_ino))
            holders.push_back(static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10)));
    }
    return holders;
}

// Whether the process holds the lock: a descriptor of the lock file whose open file holds a
// flock on it (its fdinfo lists the lock).
bool processHoldsLock(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base + "/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError) != lockPath)
            continue;
        std::istringstream info(readText(base + "/fdinfo/" + entry.path().filename().string()));
        for (std::string line; std::getline(info, line);)
            if (line.rfind("lock:", 0) == 0 && line.find("FLOCK") != std::string::npos)
                return true;
    }
    return false;
}

// This process or one of its ancestors holds the lock: the run holds it (ctest under flock on
// it).
bool runHoldsLock()
{
    for (pid_t pid = ::getpid(); pid > 1;) {
        if (processHoldsLock(pid))
            return true;
        // The parent is the field after the command's closing parenthesis and the state.
        const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
        const size_t end = stat.rfind(')');
        if (end == std::string::npos)
            return false;
        std::istringstream rest(stat.substr(end + 1));
        std::string state;
        pid_t parent = 0;
        if (!(rest >> state >> parent) || parent == pid)
            return false;
        pid = parent;
    }
    return false;
}

bool pcscdRunning()
{
    return std::system(("'" + std::string(PCSCD_TOOL) + "' running >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(PalvorinProgramWithPcscd, NoReaderGivesTheSameStateAndACleanEnd)
{
    const std::string pcscd = "/usr/sbin/pcscd";
    if (::access(pcscd.c_str(), X_OK) != 0) {
        if (inCi())
            FAIL() << "no pcscd (Debian package pcscd)";
        GTEST_SKIP() << "no pcscd";
    }
    MachineLock lock;
    if (!runHoldsLock()) {
        lock.fd = ::open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(lock.fd, 0);
        // Another pcscd user on this machine (a test run, a benchmark) holds the lock while its
        // pcscd runs.
        const auto lockEnd = std::chrono::steady_clock::now() + lockWait();
        while (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() >= lockEnd) {
                std::string holders;
                for (pid_t pid : lockHolders())
                    holders += " " + std::to_string(pid);
                if (inCi())
                    FAIL() << "the pcscd lock " << lockPath << " stayed taken (by pid" << holders << ")";
                GTEST_SKIP() << "the pcscd lock " << lockPath << " stayed taken (by pid" << holders << ")";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    // A pcscd that another run started without the lock may be on its way out.
    const auto quietEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pcscdRunning() && std::chrono::steady_clock::now() < quietEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (pcscdRunning()) {
        if (inCi())
            FAIL() << "a pcscd is running already; this test never stops one it did not start";
        GTEST_SKIP() << "a pcscd is running already";
    }

    ScratchDir home;
    std::filesystem::create_directories(home / "readers");
    OwnPcscd daemon;
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = home / "pcscd.log";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::vector<std::string> args = {pcscd, "--foreground", "--debug", "--config", home / "readers"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        char* noEnv[] = {nullptr};
        ASSERT_EQ(posix_spawn(&daemon.pid, pcscd.c_str(), &actions, &attributes, argv.data(), noEnv), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    const auto upEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pcscdRunning()) {
        ASSERT_LT(std::chrono::steady_clock::now(), upEnd) << readText(home / "pcscd.log");
        ASSERT_NE(::waitpid(daemon.pid, nullptr, WNOHANG), daemon.pid) << "pcscd ended: " << readText(home / "pcscd.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    writeTraceIni(home);
    ProgramRun run(home, {}, {"PALVORIN_PCSC_LIBRARY=libpcsclite.so.1"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForTrace("SetTimer 75 ms: id 1")) << run.output() << run.trace();
    ASSERT_TRUE(run.waitForFile(home / ".config/Palvorin/cardreader.ini")) << run.output();
    // The card work of the timer reached the daemon.
    const auto contextEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readText(home / "pcscd.log").find("ESTABLISH_CONTEXT") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), contextEnd) << readText(home / "pcscd.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string trace = run.trace();
    EXPECT_NE(trace.find("name=Kein Zertifikat verfügbar."), std::string::npos) << trace;
    EXPECT_NE(trace.find("Keine Karte verfügbar."), std::string::npos) << trace;

    const int status = run.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << run.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
    EXPECT_EQ(shutDownSteps(run.trace()), ALL_STEPS) << run.trace();
}
