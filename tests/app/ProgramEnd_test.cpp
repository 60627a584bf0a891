// Every road that ends the program takes its one list of last steps (MfcGuiApp::lastSteps): the
// program's temporary files removed, the notes of drivers' first calls still running let go of,
// and the trace closed (its manager retired: a line written after it goes nowhere), with the
// application's own end, an exit() before it, an exit() inside it, and an end cut short by the
// holder's Ctrl+C. Only the calls that ended the program keep their notes: the one on the
// program's thread that called exit(), or every call running when a thread of a driver's own
// called it; a helper that a driver forked and that answers through a pipe and calls exit()
// ends alone, its answer read whole, and touches none of it. Each case in a child process of
// the test's own, with a temporary file, a driver's first call running on another thread (its
// note written), another driver's first call running on a third in some, and every scope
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
// exit() in it, or hangs there: a call whose thread lives on, so that no later thread comes
// with its id); without it the thread returns, the call left running.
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

// A driver's first call that hangs on a worker of its own.
void startAHangingCall(const std::string& driver)
{
    startACall(driver, [] {
        for (;;)
            ::pause();
    });
}

} // namespace

TEST(ProgramEnd, EveryRoadTakesTheLastSteps)
{
    struct Row {
        const char* name;
        // In the child, once the temporary file is there; the child's code. `other` is another
        // driver's file.
        std::function<int(MfcGuiApp& app, const std::string& driver, const std::string& other)> end;
        int code;
        bool temporaryFileStays;
        size_t notesLeft;
        bool traceClosed = true;  // its last line; else none such
    };
    const Row rows[] = {
        {"the application's own end",
         [](MfcGuiApp& app, const std::string& driver, const std::string&) {
             startACall(driver);
             app.releaseApplication();
             // A thread of the program's still running: its trace goes nowhere now.
             CTX_SCOPE("ProgramEnd::afterTheEnd");
             ctxPrintf(ctx, "a line after the end");
             return 0;
         },
         0, false, 0},
        {"exit() before the program's end, on the GUI thread",
         [](MfcGuiApp&, const std::string& driver, const std::string&) {
             startACall(driver);
             std::exit(1);
             return 99;
         },
         1, false, 0},
        {"a driver's exit() in its first call, another driver's running: it ended the program, not the other",
         [](MfcGuiApp&, const std::string& driver, const std::string& other) {
             startAHangingCall(other);
             startACall(driver, [] { std::exit(7); });
             for (;;)
                 ::pause();
             return 99;
         },
         7, false, 1},
        {"a thread of a driver's own calls exit() in its first call: every running call ended the program",
         [](MfcGuiApp&, const std::string& driver, const std::string& other) {
             startAHangingCall(other);
             startACall(driver, [] {
                 std::thread([] { std::exit(7); }).detach();
                 for (;;)
                     ::pause();
             });
             for (;;)
                 ::pause();
             return 99;
         },
         7, false, 2},
        {"exit() on another worker of the program while a first call runs",
         [](MfcGuiApp&, const std::string& driver, const std::string&) {
             startAHangingCall(driver);
             std::thread([] {
                 const platform::RunningWorker counted;
                 std::exit(6);
             }).detach();
             for (;;)
                 ::pause();
             return 99;
         },
         6, false, 0},
        {"an exit() inside the program's own end",
         [](MfcGuiApp&, const std::string& driver, const std::string&) {
             startACall(driver);
             platform::ExitGuard::ownEndBegins(0);
             std::exit(4);  // a driver's CT_close while the card service is released
             return 99;
         },
         0, false, 0},
        {"the holder's Ctrl+C twice: the end cut short",
         [](MfcGuiApp&, const std::string& driver, const std::string&) {
             startACall(driver);
             if (!platform::gui::closeMainWindowOnSignals())
                 return 98;
             ::raise(SIGINT);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             ::raise(SIGINT);
             std::this_thread::sleep_for(std::chrono::seconds(20));
             return 99;
         },
         128 + SIGINT, false, 0},
        {"a helper the driver forked answers through a pipe and calls exit(): it ends alone",
         [](MfcGuiApp&, const std::string& driver, const std::string&) {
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
         105, true, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir scratch;
        PrivateStateFolder state;
        const std::string temporary = scratch / "attachment.txt";
        const std::string driver = scratch / "libdriver.so";
        const std::string other = scratch / "libother.so";
        const std::string traceFile = scratch / "trace.txt";
        writeText(temporary, "Protokoll");
        writeText(driver, "a driver's file");
        writeText(other, "another driver's file");
        const int code = runInChild(
            [&] {
                TraceCapture trace(traceFile);
                MfcGuiApp app;
                platform::ExitGuard::arm([&app](int status, platform::ExitThread thread) { app.endOnExit(status, thread); });
                platform::noteTemporaryFile(temporary);
                return row.end(app, driver, other);
            },
            std::chrono::seconds(30));
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(std::filesystem::exists(temporary), row.temporaryFileStays);
        EXPECT_EQ(notesIn(state.notes()).size(), row.notesLeft);
        const std::vector<std::string> trace = readLines(traceFile);
        if (row.traceClosed)
            EXPECT_TRUE(!trace.empty() && trace.back() == "trace closed") << readText(traceFile);
        else
            EXPECT_EQ(std::count(trace.begin(), trace.end(), "trace closed"), 0) << readText(traceFile);
    }
}
