// The program palvorin itself, started as a user starts it: offscreen, with a fresh home
// folder and without a PC/SC library. It comes up in its own "nothing there" state, opens on
// the diagnosis page with "/TEST", and SIGTERM and SIGINT end it with status 0 after the
// whole shut-down, as its close button does.
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// One run of the program with its own environment; its output goes to a file.
class ProgramRun {
public:
    ProgramRun(const ScratchDir& home, const std::vector<std::string>& arguments) : home(home)
    {
        std::vector<std::string> env = {
            "HOME=" + home.path(),
            "XDG_CONFIG_HOME=" + home / ".config",
            "XDG_DATA_HOME=" + home / ".local/share",
            "TMPDIR=" + home.path(),
            "PALVORIN_REGISTRY_HKLM=" + home / "hklm.ini",
            "PALVORIN_REGISTRY_HKCU=" + home / "hkcu.ini",
            "PALVORIN_PCSC_LIBRARY=" + home / "missing/libpcsclite.so.1",
            "QT_QPA_PLATFORM=offscreen",
            "LANG=de_DE.UTF-8",
        };
        for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        std::vector<std::string> args = {PALVORIN_PROGRAM};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = home / "output.txt";
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid, PALVORIN_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProgramRun()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return pid > 0; }
    std::string trace() const { return readText(home / ".config/Palvorin/trace.wri"); }
    std::string output() const { return readText(home / "output.txt"); }

    // Waits (bounded) until the trace holds the text; false when the program ended first.
    bool waitForTrace(const std::string& text, int seconds = 60)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (trace().find(text) != std::string::npos)
                return true;
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return trace().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Sends the signal and waits (bounded) for the end; the wait status, or -1.
    int stop(int signalNumber, int seconds = 60)
    {
        if (pid <= 0)
            return -1;
        ::kill(pid, signalNumber);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    const ScratchDir& home;
    pid_t pid = -1;
    int status = 0;
};

// The trace of the start, the built items and the shut-down, into the user's folder (not as
// "*.txt": the program deletes those there at every start as old reports).
void writeTraceIni(const ScratchDir& home)
{
    std::filesystem::create_directories(home / ".config/Palvorin");
    writeText(home / ".config/Palvorin/palvorin.ini",
              "[Trace]\nFile = trace.wri\nFileMode = w\n"
              "Options = nohdr MfcGuiMainWin::OnCreate MfcGuiMainWin::OnDestroy MainApp::releaseApplication "
              "Label::create\n");
}

// The steps of the shut-down, in the order the trace must show them.
std::vector<std::string> shutDownSteps(const std::string& trace)
{
    const std::vector<std::string> steps = {"KillTimer 1", "card work stopped", "main GUI object deleted",
                                            "singletons released", "trace closed"};
    std::vector<std::string> seen;
    size_t from = 0;
    for (const std::string& step : steps) {
        const size_t at = trace.find(step, from);
        if (at == std::string::npos)
            break;
        seen.push_back(step);
        from = at;
    }
    return seen;
}

const std::vector<std::string> ALL_STEPS = {"KillTimer 1", "card work stopped", "main GUI object deleted",
                                            "singletons released", "trace closed"};

} // namespace

TEST(PalvorinProgram, ComesUpWithoutReadersAndEndsOnSignals)
{
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        ScratchDir home;
        writeTraceIni(home);
        ProgramRun run(home, {});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForTrace("SetTimer 75 ms: id 1")) << run.output() << run.trace();
        const std::string trace = run.trace();
        EXPECT_NE(trace.find("page 0"), std::string::npos) << trace;
        EXPECT_NE(trace.find("name=Kein Zertifikat verfügbar."), std::string::npos) << trace;
        EXPECT_NE(trace.find("Keine Karte verfügbar."), std::string::npos) << trace;

        const int status = run.stop(signalNumber);
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << run.output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
        EXPECT_EQ(shutDownSteps(run.trace()), ALL_STEPS) << run.trace();
        // The language entry came from the system's language.
        EXPECT_TRUE(std::filesystem::exists(home / ".local/share/Palvorin/Palvorin.pob"));
    }
}

TEST(PalvorinProgram, TestOnTheCommandLineOpensTheDiagnosisPage)
{
    ScratchDir home;
    writeTraceIni(home);
    ProgramRun run(home, {"/TEST"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForTrace("SetTimer 75 ms: id 1")) << run.output() << run.trace();
    EXPECT_NE(run.trace().find("page 2"), std::string::npos) << run.trace();
    const int status = run.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << run.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
}

TEST(PalvorinProgram, WithoutADisplaySaysWhatToDo)
{
    ScratchDir home;
    const std::string command = std::string("env -i HOME='") + home.path() + "' '" + PALVORIN_PROGRAM + "' > '" +
                                (home / "out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string out = readText(home / "out.txt");
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
    EXPECT_NE(out.find("xvfb-run"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}
