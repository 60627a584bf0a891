// The pcscd of the pcscd fixture, stopped and started again by a test as a restart of the
// service does it (systemctl restart, a package update). Stopping sends SIGTERM to exactly the
// process the fixture's state names (its PID and start time) and waits until it is gone;
// starting runs the same program with the same arguments, in a session of its own, its output
// appended to the fixture's pcscd.log, and writes the new PID into the state, so that the
// fixture's clean-up stops the new one. A daemon the test stopped and did not start again is
// started by the destructor: the tests after it find the fixture as it was.
//
//     FixturePcscd daemon;
//     ASSERT_TRUE(daemon.usable()) << daemon.error();
//     ASSERT_TRUE(daemon.stop()) << daemon.error();
//     ASSERT_TRUE(daemon.start()) << daemon.error();
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

class FixturePcscd {
public:
    FixturePcscd();
    ~FixturePcscd();
    FixturePcscd(const FixturePcscd&) = delete;
    FixturePcscd& operator=(const FixturePcscd&) = delete;

    // The fixture's pcscd was found running, with its command line.
    bool usable() const { return !program.empty(); }
    bool running() const { return pid > 0; }
    pid_t currentPid() const { return pid; }
    const std::string& error() const { return why; }

    bool stop();
    bool start();

private:
    std::string stateDir;
    std::string program;
    std::vector<std::string> arguments;
    pid_t pid = -1;
    bool ownChild = false;
    std::string why;
};
