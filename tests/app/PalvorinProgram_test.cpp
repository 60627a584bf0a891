// The program palvorin itself, started as a user starts it: offscreen, with a fresh home
// folder and without a PC/SC library. It comes up in its own "nothing there" state, opens on
// the diagnosis page with "/TEST", and SIGTERM and SIGINT end it with status 0 after the
// whole shut-down, as its close button does; SIGHUP too, unless it was ignored at the start.
// When its X server goes away, or a driver calls exit() (on the thread that called it, or on one
// of its own), it ends by itself, cleanly, without a static destructor running; the signals and
// the display's end of a logout, in any order, end it once; a driver's forked helper that calls
// exit() ends alone.
#include "support/ChildRun.h"
#include "support/ProgramRun.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace programtest;

namespace {

bool inCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// An X server of the test's own (Xvfb on a free display, -displayfd), ended by its process id.
class PrivateXServer {
public:
    PrivateXServer()
    {
        for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
            if (::access(candidate, X_OK) == 0)
                program = candidate;
        int fds[2];
        if (program.empty() || ::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        pid = ::fork();
        if (pid == 0) {
            ::fcntl(fds[1], F_SETFD, 0);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                    "1024x768x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            display = ":" + number;
    }
    ~PrivateXServer() { end(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool running() const { return !display.empty(); }
    const std::string& name() const { return display; }
    // The server goes away, as when it crashes or the session ends first.
    void end()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

private:
    std::string program;
    std::string display;
    pid_t pid = -1;
};

// The notes of drivers' first calls left in the program's state folder.
std::vector<std::string> driverNotes(const ScratchDir& home)
{
    std::vector<std::string> notes;
    const std::filesystem::path folder = home / ".local/state/Palvorin";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind("driver-call-", 0) == 0)
            notes.push_back(entry.path().string());
    return notes;
}

size_t countLines(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The CT-API test library stored as the one reader, driven through its control folder.
std::string storeTestDriver(const ScratchDir& home)
{
    std::filesystem::create_directories(home / ".config/Palvorin");
    std::filesystem::create_directories(home / "ctapi");
    writeText(home / ".config/Palvorin/cardreader.ini",
              "\"VERSION\" 1\r\n\"CT_API\" \"" PALVORIN_CTAPI_TEST "\" 1 1\r\n\"PCSC\" 0\r\n");
    return "PALVORIN_CTAPI_CONTROL=" + home / "ctapi";
}

// What a sanitizer or the C library says when memory was used after it was freed.
bool reportsAFault(const std::string& output)
{
    for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "malloc(", "free(", "double free"})
        if (output.find(mark) != std::string::npos)
            return true;
    return false;
}

// Waits (bounded) until the file holds the text.
bool waitForText(const std::string& path, const std::string& text, int seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (readText(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The program's environment on the test's own X server; no session bus (D-Bus would start one
// for the display otherwise).
std::vector<std::string> onDisplay(const ScratchDir& home, const PrivateXServer& server)
{
    return {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.name(), "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home / "no-bus"};
}

// A start after a run whose driver was in its slow first call: the driver is called, not held.
void expectTheNextStartCallsTheDriver(const ScratchDir& home, const std::string& control)
{
    const std::string log = home / "ctapi/log";
    std::filesystem::remove(home / "ctapi/slow");
    const size_t callsBefore = countLines(readText(log), "terminal ");
    ProgramRun next(home, {}, {control});
    ASSERT_TRUE(next.started());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (countLines(readText(log), "terminal ") == callsBefore && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(countLines(readText(log), "terminal "), callsBefore) << "the driver is held\n" << readText(log);
    const int status = next.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << next.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << next.output();
}

} // namespace

// Xvfb is a Debian package the set-up installs: in CI its absence fails.
#define NEED_X_SERVER(server)                                                                                          \
    do {                                                                                                               \
        if (!(server).running()) {                                                                                     \
            if (inCi())                                                                                                \
                FAIL() << "no Xvfb (Debian package xvfb)";                                                             \
            GTEST_SKIP() << "no Xvfb (Debian package xvfb)";                                                           \
        }                                                                                                              \
    } while (false)

TEST(PalvorinProgram, ComesUpWithoutReadersAndEndsOnSignals)
{
    // Without the PC/SC library, and with it but without a pcscd to reach (a socket that is
    // not there); each ended by one of the two signals.
    struct Row {
        const char* name;
        int signalNumber;
        bool realLibrary;
    };
    const Row rows[] = {{"no PC/SC library, SIGTERM", SIGTERM, false}, {"no pcscd, SIGINT", SIGINT, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir home;
        writeTraceIni(home);
        std::vector<std::string> env;
        if (row.realLibrary)
            env = {"PALVORIN_PCSC_LIBRARY=libpcsclite.so.1", "PCSCLITE_CSOCK_NAME=" + home / "no-pcscd.comm"};
        ProgramRun run(home, {}, env);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForTrace("SetTimer 75 ms: id 1")) << run.output() << run.trace();
        const std::string trace = run.trace();
        EXPECT_NE(trace.find("page 0"), std::string::npos) << trace;
        EXPECT_NE(trace.find("name=Kein Zertifikat verfügbar."), std::string::npos) << trace;
        // The PIN page says so once it has its window, right after the first frame.
        EXPECT_TRUE(run.waitForTrace("Keine Karte verfügbar.")) << run.trace();
        // The first timer tick writes the default reader configuration, for the user only.
        const std::string config = home / ".config/Palvorin/cardreader.ini";
        ASSERT_TRUE(run.waitForFile(config)) << run.output();
        struct stat st {};
        ASSERT_EQ(::stat(config.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_NE(readText(config).find("\"PCSC\" 1"), std::string::npos) << readText(config);

        const int status = run.stop(row.signalNumber);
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

// The X server goes away while the program runs (a logout where the display ends first, a
// server that crashes): Qt ends the process by exit(1) from its event loop. The program then
// ends as on SIGTERM, without touching its windows: by itself, within the card work's bounded
// wait, not by a signal, nothing used after it was freed (no sanitizer report, no abort of the
// C library's heap checks), its reader configuration as it was, and no note of a driver's call
// left (a driver that hangs did not end the program).
TEST(PalvorinProgram, EndsByItselfWhenItsDisplayGoes)
{
    enum class Reader { none, driverAtWork, driverInItsFirstCall };
    struct Row {
        const char* name;
        Reader reader;
    };
    const Row rows[] = {{"no stored reader", Reader::none},
                        {"the CT-API test library at work", Reader::driverAtWork},
                        {"the CT-API test library in a slow first call", Reader::driverInItsFirstCall}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrivateXServer server;
        NEED_X_SERVER(server);
        ScratchDir home;
        writeTraceIni(home, " MainApp::endOnExit PalvorinMfcGui::endWithoutWindows");
        std::vector<std::string> env = onDisplay(home, server);
        const std::string log = home / "ctapi/log";
        if (row.reader != Reader::none)
            env.push_back(storeTestDriver(home));
        if (row.reader == Reader::driverInItsFirstCall)
            writeText(home / "ctapi/slow", "60000");
        ProgramRun run(home, {}, env);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForTrace("SetTimer 75 ms: id 1")) << run.output() << run.trace();
        const std::string config = home / ".config/Palvorin/cardreader.ini";
        switch (row.reader) {
        case Reader::none:
            ASSERT_TRUE(run.waitForFile(config)) << run.output();
            break;
        case Reader::driverAtWork:
            ASSERT_TRUE(waitForText(log, "terminal ")) << readText(log) << run.output();
            break;
        case Reader::driverInItsFirstCall:
            ASSERT_TRUE(waitForText(log, "CT_init waits")) << readText(log) << run.output();
            EXPECT_EQ(driverNotes(home).size(), 1u);
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::string configBefore = readText(config);

        const auto lost = std::chrono::steady_clock::now();
        server.end();
        const int status = run.waitForEnd(30);
        const auto took = std::chrono::steady_clock::now() - lost;
        ASSERT_NE(status, -1) << "still running 30 s after its display went\n" << run.output();
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << run.output();
        EXPECT_FALSE(reportsAFault(run.output())) << run.output();
        // Qt's status on a lost display, passed on.
        EXPECT_EQ(WEXITSTATUS(status), 1) << run.output();
        EXPECT_LT(took, std::chrono::seconds(15));
        const std::string trace = run.trace();
        EXPECT_NE(trace.find("exit(1) on the GUI thread before the program's end"), std::string::npos) << trace;
        EXPECT_NE(trace.find("trace closed"), std::string::npos) << trace;
        if (row.reader == Reader::driverAtWork) {  // closed while its own objects live
            EXPECT_NE(trace.find("card service released"), std::string::npos) << trace;
        }
        EXPECT_EQ(readText(config), configBefore);
        EXPECT_TRUE(driverNotes(home).empty());
    }
}

// SIGHUP (a terminal closed, a logout) ends the program as SIGTERM does, also while a driver
// is in its slow first call: that call did not end the program, so the next start uses the
// driver again instead of holding it.
TEST(PalvorinProgram, SighupInADriversSlowFirstCallLeavesNoNote)
{
    ScratchDir home;
    writeTraceIni(home);
    const std::string control = storeTestDriver(home);
    const std::string log = home / "ctapi/log";
    writeText(home / "ctapi/slow", "3000");
    {
        ProgramRun run(home, {}, {control});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(waitForText(log, "CT_init waits")) << readText(log) << run.output();
        EXPECT_EQ(driverNotes(home).size(), 1u);
        const int status = run.stop(SIGHUP);
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << run.output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
        EXPECT_FALSE(reportsAFault(run.output())) << run.output();
        EXPECT_EQ(shutDownSteps(run.trace()), ALL_STEPS) << run.trace();
        EXPECT_TRUE(driverNotes(home).empty());
    }
    expectTheNextStartCallsTheDriver(home, control);
}

// A driver that calls exit() itself in its first call (on the card worker, while the GUI
// thread runs on): the process ends with the driver's status, not by a signal, without a
// static destructor closing the driver after its own objects have gone or destroying windows
// from that thread; the driver ended the program, so its note stays for the next start.
TEST(PalvorinProgram, ADriverThatCallsExitEndsTheProgramCleanly)
{
    ScratchDir home;
    writeTraceIni(home, " MainApp::endOnExit");
    const std::string control = storeTestDriver(home);
    writeText(home / "ctapi/exit", "7");
    ProgramRun run(home, {}, {control});
    ASSERT_TRUE(run.started());
    const int status = run.waitForEnd(60);
    ASSERT_NE(status, -1) << run.output();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << run.output();
    EXPECT_EQ(WEXITSTATUS(status), 7) << run.output();
    EXPECT_FALSE(reportsAFault(run.output())) << run.output();
    EXPECT_NE(run.trace().find("exit(7) on a worker of the program's before the program's end"), std::string::npos)
        << run.trace();
    EXPECT_EQ(driverNotes(home).size(), 1u);
}

// A driver whose CT_init lets threads of its own call exit() while it waits for them (one, and
// three at the same instant): the driver ended the program, as if it had crashed there. The
// process ends with the driver's status, by itself, and the note of the call stays; the next
// start calls nothing of the driver's and its box names the driver. (The display's end in a
// slow first call, Qt's exit() on the GUI thread, leaves no note: EndsByItselfWhenItsDisplayGoes
// and the logout's rows.)
TEST(PalvorinProgram, ADriverWhoseOwnThreadCallsExitInItsFirstCallIsHeldAtTheNextStart)
{
    struct Row {
        const char* name;
        int threads;
    };
    const Row rows[] = {{"one thread", 1}, {"three threads at the same instant", 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir home;
        writeTraceIni(home, " MainApp::endOnExit PalvorinMfcGui::tellRefusals");
        const std::string control = storeTestDriver(home);
        const std::string log = home / "ctapi/log";
        writeText(home / "ctapi/thread-exit", "7 " + std::to_string(row.threads));
        {
            ProgramRun run(home, {}, {control});
            ASSERT_TRUE(run.started());
            const int status = run.waitForEnd(60);
            ASSERT_NE(status, -1) << readText(log) << run.output();
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << run.output();
            EXPECT_EQ(WEXITSTATUS(status), 7) << run.output();
            EXPECT_FALSE(reportsAFault(run.output())) << run.output();
            EXPECT_NE(readText(log).find("CT_init's " + std::to_string(row.threads) + " thread(s) call exit(7)"),
                      std::string::npos)
                << readText(log);
            EXPECT_NE(run.trace().find("exit(7) on a thread of a library's own before the program's end"),
                      std::string::npos)
                << run.trace();
            EXPECT_NE(run.trace().find("trace closed"), std::string::npos) << run.trace();
            EXPECT_EQ(driverNotes(home).size(), 1u);
        }
        // Were the driver called again, it would show in its log (and no longer end the start).
        std::filesystem::remove(home / "ctapi/thread-exit");
        const size_t callsBefore = countLines(readText(log), "CT_init");
        ProgramRun next(home, {}, {control});
        ASSERT_TRUE(next.started());
        ASSERT_TRUE(next.waitForTrace("told the holder: ")) << next.trace() << next.output();
        EXPECT_NE(next.trace().find(std::string("told the holder: ") + PALVORIN_CTAPI_TEST +
                                    " refused (the program ended while it was called)"),
                  std::string::npos)
            << next.trace();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(countLines(readText(log), "CT_init"), callsBefore) << readText(log);
        EXPECT_EQ(countLines(readText(log), "terminal "), 0u) << readText(log);
        const int status = next.stop(SIGTERM);
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << next.output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << next.output();
        EXPECT_EQ(driverNotes(home).size(), 1u) << "the driver is held no longer";
    }
}

// A logout ends the program's session all at once: SIGTERM and SIGHUP come together (and SIGHUP
// may come twice: the terminal's and the shell's), and the display goes too, in any order. Each
// after the first joins the one end that runs: a driver still in its slow first call did not end
// the program, so no note of it stays, whatever came next, and the next start calls the driver.
// A driver whose first call has returned holds an open terminal: the display going after
// SIGTERM does not cut the end short, the terminal is closed (CT_close) and the end takes its
// steps.
TEST(PalvorinProgram, ALogoutsSignalsAndDisplayInAnyOrderEndTheProgramOnce)
{
    constexpr int DISPLAY = 0;  // the X server ends
    struct Event {
        int what;      // a signal's number, or DISPLAY
        int afterMs;   // the wait after it, before the next
    };
    struct Row {
        const char* name;
        std::vector<Event> events;
        std::vector<int> statuses;  // the status it may end with
        bool driverAtWork = false;  // its first call returned, else still in it
    };
    const Row rows[] = {
        {"SIGTERM, then SIGHUP 0.01 s after", {{SIGTERM, 10}, {SIGHUP, 0}}, {0}},
        {"SIGTERM twice, 0.3 s apart", {{SIGTERM, 300}, {SIGTERM, 0}}, {0}},
        {"SIGHUP twice, 0.3 s apart", {{SIGHUP, 300}, {SIGHUP, 0}}, {0}},
        {"the display, then SIGTERM", {{DISPLAY, 300}, {SIGTERM, 0}}, {1}},
        {"the display, then SIGHUP", {{DISPLAY, 300}, {SIGHUP, 0}}, {1}},
        {"the display, then SIGTERM and SIGHUP", {{DISPLAY, 300}, {SIGTERM, 10}, {SIGHUP, 0}}, {1}},
        // Which end takes it depends on whether Qt meets the lost display before the GUI loop
        // has ended: either way one end.
        {"SIGHUP, then the display", {{SIGHUP, 10}, {DISPLAY, 0}}, {0, 1}},
        {"the driver at work: SIGTERM, then the display", {{SIGTERM, 10}, {DISPLAY, 0}}, {0, 1}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrivateXServer server;
        NEED_X_SERVER(server);
        ScratchDir home;
        writeTraceIni(home, " MainApp::endOnExit MainApp::endCutShort PalvorinMfcGui::endWithoutWindows");
        const std::string control = storeTestDriver(home);
        const std::string log = home / "ctapi/log";
        if (!row.driverAtWork)
            writeText(home / "ctapi/slow", "60000");
        {
            std::vector<std::string> env = onDisplay(home, server);
            env.push_back(control);
            ProgramRun run(home, {}, env);
            ASSERT_TRUE(run.started());
            if (row.driverAtWork) {
                ASSERT_TRUE(waitForText(log, "terminal ")) << readText(log) << run.output();
            } else {
                ASSERT_TRUE(waitForText(log, "CT_init waits")) << readText(log) << run.output();
                ASSERT_EQ(driverNotes(home).size(), 1u);
            }
            for (const Event& event : row.events) {
                if (event.what == DISPLAY) {
                    server.end();
                    // What comes next comes after Qt has met the lost display, however busy the
                    // machine is.
                    if (event.afterMs > 0)
                        run.waitForTrace("before the program's end", 10);
                } else {
                    run.send(event.what);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(event.afterMs));
            }
            const int status = run.waitForEnd(30);
            ASSERT_NE(status, -1) << "still running\n" << run.output();
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << run.output();
            EXPECT_NE(std::find(row.statuses.begin(), row.statuses.end(), WEXITSTATUS(status)), row.statuses.end())
                << WEXITSTATUS(status) << "\n" << run.output();
            EXPECT_FALSE(reportsAFault(run.output())) << run.output();
            EXPECT_EQ(run.output().find("did not end within the time"), std::string::npos) << run.output();
            EXPECT_NE(run.trace().find("trace closed"), std::string::npos) << run.trace();
            EXPECT_EQ(run.trace().find("the end is cut short"), std::string::npos) << run.trace();
            EXPECT_TRUE(driverNotes(home).empty()) << run.trace();
            if (row.driverAtWork) {
                EXPECT_EQ(countLines(readText(log), "CT_close 1 = 0"), 1u) << readText(log);
                // The signal's own end, or the one on the lost display that it joined.
                const std::string trace = run.trace();
                const bool released = trace.find("card service released") != std::string::npos;
                EXPECT_TRUE(shutDownSteps(trace) == ALL_STEPS || released) << trace;
            }
        }
        expectTheNextStartCallsTheDriver(home, control);
    }
}

// A signal ignored when the program starts stays ignored: nohup's SIGHUP (the terminal that
// started it may close), and the SIGINT of a job a non-interactive shell started in the
// background. SIGTERM still ends it.
TEST(PalvorinProgram, ASignalIgnoredAtItsStartStaysIgnored)
{
    struct Row {
        const char* name;
        int signalNumber;
        std::vector<std::string> launcher;
    };
    const Row rows[] = {
        {"nohup, SIGHUP", SIGHUP, {"/usr/bin/nohup"}},
        {"a background job, SIGINT", SIGINT, {"/bin/sh", "-c", "trap '' INT; exec \"$0\" \"$@\""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir home;
        writeTraceIni(home);
        ProgramRun run(home, {}, {}, row.launcher);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForTrace("SetTimer 75 ms: id 1")) << run.output() << run.trace();
        ASSERT_TRUE(run.send(row.signalNumber));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(run.running()) << run.output();
        EXPECT_EQ(run.trace().find("main GUI object deleted"), std::string::npos) << run.trace();
        const int status = run.stop(SIGTERM);
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << run.output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
        EXPECT_EQ(shutDownSteps(run.trace()), ALL_STEPS) << run.trace();
    }
}

// A driver whose first call forks a helper that answers through a pipe with printf and ends by
// exit(): the helper is a process of its own, not the program. Its answer reaches the driver
// whole, it ends at once with its status and touches nothing of the program's: no line in the
// holder's trace, the note of the call that still runs stays, and the program goes on.
TEST(PalvorinProgram, ADriversHelperThatCallsExitEndsAlone)
{
    ScratchDir home;
    writeTraceIni(home, " MainApp::endOnExit MainApp::endCutShort");
    const std::string control = storeTestDriver(home);
    const std::string log = home / "ctapi/log";
    writeText(home / "ctapi/helper", "5");
    writeText(home / "ctapi/slow", "60000");
    ProgramRun run(home, {}, {control});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(waitForText(log, "CT_init waits")) << readText(log) << run.output();
    EXPECT_NE(readText(log).find("CT_init's helper answered 30 bytes: the helper's answer to CT_init\n"
                                 "CT_init's helper ended with 5"),
              std::string::npos)
        << readText(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(run.running()) << run.output();
    const std::vector<std::string> notes = driverNotes(home);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FALSE(readLockableInChild(notes.front())) << "the running call's note is not held";
    const std::string trace = run.trace();
    EXPECT_EQ(trace.find("before the program's end"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("trace closed"), std::string::npos) << trace;
    EXPECT_FALSE(reportsAFault(run.output())) << run.output();

    const int status = run.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << run.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
    EXPECT_EQ(countLines(run.trace(), "trace closed"), 1u) << run.trace();
    EXPECT_TRUE(driverNotes(home).empty());
}

// A driver that calls exit() in CT_close, while the end releases it: the end's last steps still
// come (the trace closed, no note), at once rather than at the deadline, with the end's status.
TEST(PalvorinProgram, AnExitInsideTheEndTakesTheLastStepsAtOnce)
{
    struct Row {
        const char* name;
        bool display;  // the end by the display's loss, else SIGTERM's
        int status;
    };
    const Row rows[] = {{"SIGTERM's end", false, 0}, {"the end on a lost display", true, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrivateXServer server;
        NEED_X_SERVER(server);
        ScratchDir home;
        writeTraceIni(home, " MainApp::endOnExit MainApp::endCutShort PalvorinMfcGui::endWithoutWindows");
        const std::string control = storeTestDriver(home);
        const std::string log = home / "ctapi/log";
        writeText(home / "ctapi/close-exit", "4");
        std::vector<std::string> env = onDisplay(home, server);
        env.push_back(control);
        ProgramRun run(home, {}, env);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(waitForText(log, "terminal ")) << readText(log) << run.output();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (row.display)
            server.end();
        else
            run.send(SIGTERM);
        const int status = run.waitForEnd(30);
        ASSERT_NE(status, -1) << run.output();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << run.output();
        EXPECT_EQ(WEXITSTATUS(status), row.status) << run.output();
        EXPECT_NE(readText(log).find("CT_close calls exit(4)"), std::string::npos) << readText(log);
        EXPECT_EQ(run.output().find("did not end within the time"), std::string::npos) << run.output();
        EXPECT_FALSE(reportsAFault(run.output())) << run.output();
        EXPECT_NE(run.trace().find("trace closed"), std::string::npos) << run.trace();
        EXPECT_TRUE(driverNotes(home).empty());
    }
}
