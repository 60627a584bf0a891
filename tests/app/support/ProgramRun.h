// The program palvorin run from a test as a user starts it: its own home folder (HOME and the
// XDG folders inside it), the offscreen platform, German, no PC/SC library unless the test
// names one; output into <home>/output.txt, the frame trace into
// <home>/.config/Palvorin/trace.wri (writeTraceIni), and the steps of the shut-down.
#pragma once

#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace programtest {

// One run of the program with its own environment; its output goes to a file.
class ProgramRun {
public:
    // extraEnv replaces or adds variables ("NAME=value"); launcher: a program and its first
    // arguments that start it and exec it in their place (nohup, a shell), given its path and
    // arguments after theirs.
    ProgramRun(const ScratchDir& home, const std::vector<std::string>& arguments,
               const std::vector<std::string>& extraEnv = {}, const std::vector<std::string>& launcher = {})
        : home(home)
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
        for (const std::string& extra : extraEnv) {
            const std::string name = extra.substr(0, extra.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(extra);
        }
        std::vector<std::string> args = {PALVORIN_PROGRAM};
        args.insert(args.begin(), launcher.begin(), launcher.end());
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
        const std::string file = launcher.empty() ? std::string(PALVORIN_PROGRAM) : launcher.front();
        if (posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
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

    // Waits (bounded) until the file exists.
    bool waitForFile(const std::string& path, int seconds = 60)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(path))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Waits (bounded) until the trace holds the text; false when the program ended first.
    bool waitForTrace(const std::string& text, int seconds = 60)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (trace().find(text) != std::string::npos)
                return true;
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                reaped = true;
                return trace().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Sends the signal, without waiting; false when the program has ended.
    bool send(int signalNumber) { return pid > 0 && ::kill(pid, signalNumber) == 0; }
    // Whether it still runs (not ended, or ended but not reaped: a zombie still counts as ended).
    bool running()
    {
        if (pid <= 0)
            return false;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            reaped = true;
            return false;
        }
        return true;
    }
    // Sends the signal and waits (bounded) for the end; the wait status, or -1.
    int stop(int signalNumber, int seconds = 60)
    {
        if (pid <= 0)
            return -1;
        ::kill(pid, signalNumber);
        return waitForEnd(seconds);
    }
    // Waits (bounded) for the program to end by itself; the wait status (also when a wait
    // above saw the end), or -1.
    int waitForEnd(int seconds)
    {
        if (pid <= 0)
            return reaped ? status : -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                reaped = true;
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
    bool reaped = false;
};

// The trace of the start, the built items and the shut-down, into the user's folder (not as
// "*.txt": the program deletes those there at every start as old reports).
// moreScopes: further scopes to trace, each with a blank before it.
inline void writeTraceIni(const ScratchDir& home, const std::string& moreScopes = {})
{
    std::filesystem::create_directories(home / ".config/Palvorin");
    writeText(home / ".config/Palvorin/palvorin.ini",
              "[Trace]\nFile = trace.wri\nFileMode = w\n"
              "Options = nohdr MfcGuiMainWin::OnCreate MfcGuiMainWin::OnDestroy MainApp::releaseApplication "
              "Label::create" + moreScopes + "\n");
}

// The steps of the shut-down, in the order the trace must show them.
inline std::vector<std::string> shutDownSteps(const std::string& trace)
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

inline const std::vector<std::string> ALL_STEPS = {"KillTimer 1", "card work stopped", "main GUI object deleted",
                                            "singletons released", "trace closed"};

} // namespace programtest
