// Every road that ends the program takes its one list of last steps (MfcGuiApp::lastSteps): the
// program's temporary files removed, the notes of drivers' first calls still running let go of,
// and the trace closed (its manager retired: a line written after it goes nowhere), with the
// application's own end, an exit() before it, an exit() inside it, and an end cut short by the
// holder's Ctrl+C. Only a call that ended the program keeps its note; a helper that a driver
// forked and that answers through a pipe and calls exit() ends alone, its answer read whole,
// and touches none of it. Each case in a child process of the test's own, with a temporary
// file, a driver's first call running on another thread (its note written) and every scope
// traced, in a state folder of the test's own.
#include "app/MfcGuiApp.h"
#include "platform/DriverNotes.h"
#include "platform/ExitGuard.h"
#include "platform/TemporaryFiles.h"
#include "platform/Workers.h"
#include "platform/gui/SignalClose.h"

#include "support/ChildRun.h"
#include "support/DriverNote.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::vector<std::string> notesIn(const std::string& folder)
{
    std::vector<std::string> notes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(platform::DriverNotes::notePrefix, 0) == 0)
            notes.push_back(entry.path().string());
    return notes;
}

// A driver's first call running on a thread of the program (the card worker), never returning;
// its note written. `then` runs on that thread once the call is noted (a driver that calls
// exit() in it); without it the thread returns, the call left running.
void startACall(const std::string& driver, const std::function<void()>& then = {})
{
    std::atomic<bool> noted{false};
    std::thread worker([&noted, driver, then] {
        const platform::RunningWorker counted;
        auto* call = new platform::DriverCall(
            platform::DriverNotes::process().firstCall(driver, driver, platform::DriverUse::reader));
        (void)call;  // never finished: the call runs on
        noted = true;  // not touched after: the caller may have returned
        if (then)
            then();
    });
    if (then) {
        while (!noted)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        worker.detach();
        return;
    }
    worker.join();
}

} // namespace

TEST(ProgramEnd, EveryRoadTakesTheLastSteps)
{
    struct Row {
        const char* name;
        // In the child, once the temporary file and the call are there; the child's code.
        std::function<int(MfcGuiApp& app, const std::string& driver)> end;
        int code;
        bool temporaryFileStays;
        bool noteStays;
        bool traceClosed = true;  // its last line; else none such
    };
    const Row rows[] = {
        {"the application's own end",
         [](MfcGuiApp& app, const std::string& driver) {
             startACall(driver);
             app.releaseApplication();
             // A thread of the program's still running: its trace goes nowhere now.
             CTX_SCOPE("ProgramEnd::afterTheEnd");
             ctxPrintf(ctx, "a line after the end");
             return 0;
         },
         0, false, false},
        {"exit() before the program's end, on the GUI thread",
         [](MfcGuiApp&, const std::string& driver) {
             startACall(driver);
             std::exit(1);
             return 99;
         },
         1, false, false},
        {"a driver's exit() in its first call: it ended the program",
         [](MfcGuiApp&, const std::string& driver) {
             startACall(driver, [] { std::exit(7); });
             for (;;)
                 ::pause();
             return 99;
         },
         7, false, true},
        {"an exit() inside the program's own end",
         [](MfcGuiApp&, const std::string& driver) {
             startACall(driver);
             platform::ExitGuard::ownEndBegins(0);
             std::exit(4);  // a driver's CT_close while the card service is released
             return 99;
         },
         0, false, false},
        {"the holder's Ctrl+C twice: the end cut short",
         [](MfcGuiApp&, const std::string& driver) {
             startACall(driver);
             if (!platform::gui::closeMainWindowOnSignals())
                 return 98;
             ::raise(SIGINT);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             ::raise(SIGINT);
             std::this_thread::sleep_for(std::chrono::seconds(20));
             return 99;
         },
         128 + SIGINT, false, false},
        {"a helper the driver forked answers through a pipe and calls exit(): it ends alone",
         [](MfcGuiApp&, const std::string& driver) {
             int status = -1;
             std::string answer;
             startACall(driver, [&] {
                 int fds[2];
                 if (::pipe(fds) != 0)
                     return;
                 const pid_t helper = ::fork();
                 if (helper == 0) {
                     ::dup2(fds[1], STDOUT_FILENO);
                     ::close(fds[0]);
                     ::close(fds[1]);
                     std::printf("the helper's answer");
                     std::exit(5);
                 }
                 ::close(fds[1]);
                 answer = readToTheEnd(fds[0]);
                 ::waitpid(helper, &status, 0);
             });
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             // The program goes on; the test's child ends without an end of its own.
             return WIFEXITED(status) && answer == "the helper's answer" ? 100 + WEXITSTATUS(status) : 99;
         },
         105, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir scratch;
        PrivateStateFolder state;
        const std::string temporary = scratch / "attachment.txt";
        const std::string driver = scratch / "libdriver.so";
        const std::string traceFile = scratch / "trace.txt";
        writeText(temporary, "Protokoll");
        writeText(driver, "a driver's file");
        const int code = runInChild(
            [&] {
                TraceCapture trace(traceFile);
                MfcGuiApp app;
                platform::ExitGuard::arm([&app](int status, bool onMainThread) { app.endOnExit(status, onMainThread); });
                platform::noteTemporaryFile(temporary);
                return row.end(app, driver);
            },
            std::chrono::seconds(30));
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(std::filesystem::exists(temporary), row.temporaryFileStays);
        EXPECT_EQ(notesIn(state.notes()).size(), row.noteStays ? 1u : 0u);
        const std::vector<std::string> trace = readLines(traceFile);
        if (row.traceClosed)
            EXPECT_TRUE(!trace.empty() && trace.back() == "trace closed") << readText(traceFile);
        else
            EXPECT_EQ(std::count(trace.begin(), trace.end(), "trace closed"), 0) << readText(traceFile);
    }
}
