// What the end-to-end tests get from their fixtures (the display fixture of tests/e2e and the
// pcscd fixture of sim/pcscd), and the program under test as a child process.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

// One line of a fixture state file ("" when it is not there).
std::string stateLine(const char* stateVariable, const std::string& name);

struct Fixtures {
    std::string display;      // ":N"
    std::string bus;          // session bus address
    std::string screen;       // Xvfb's frame buffer file (XWD)
    std::string unavailable;  // why a fixture could not run ("" when both run)
    std::string pcscdPort;    // vpcd's port for the test's own card bridge
    std::string bridgeReader; // the reader name of that port
};
// Reads both fixtures' states (PALVORIN_E2E_STATE, PALVORIN_PCSCD_STATE) and, when they run,
// puts DISPLAY and DBUS_SESSION_BUS_ADDRESS into this process's environment.
Fixtures fixtures(bool needPcscd);

// A program started for the test, stopped by its PID (SIGTERM, then SIGKILL after the limit)
// at the latest when the object goes.
class ChildProgram {
public:
    ChildProgram() = default;
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // argv[0] is a path; `environment` is added to (and overrides) this process's; standard
    // output and error go to logPath. False when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
               const std::string& logPath, const std::string& workingDirectory = "");
    pid_t pid() const { return pid_; }
    bool running();
    // SIGTERM and waits: the exit status (a signal that ended it as 128 + signal), nothing
    // when it had not ended within the limit (it is then killed).
    std::optional<int> terminate(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The status once it ended by itself, waiting up to the limit.
    std::optional<int> wait(std::chrono::milliseconds limit);

private:
    pid_t pid_ = 0;
    std::optional<int> status_;
};

// Processes (other than this one) whose environment holds NAME=VALUE: what a run left behind.
std::vector<pid_t> processesWithEnvironment(const std::string& name, const std::string& value);
// Its command line, for messages.
std::string commandLineOf(pid_t pid);

} // namespace e2e
