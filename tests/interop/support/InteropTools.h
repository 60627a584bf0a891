// Helpers of the tests against peers nobody here wrote (OpenSC's tools and PKCS#11 module,
// SoftHSM2, OpenSSL, vsmartcard's vicc).
//
//     REQUIRE_TOOL("pkcs15-tool");                       // skips, or fails under CI=true
//     const std::vector<DumpObject> objects = parsePkcs15Dump(runProgram({...}).output);
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Whether a program of that name lies in PATH, or the file of the path given (a module) is there.
bool toolAvailable(const std::string& program);
// Whether CI=true: a missing component then fails the test.
bool underCi();

#define REQUIRE_TOOL(program)                                                             \
    do {                                                                                  \
        if (!toolAvailable(program)) {                                                    \
            if (underCi())                                                                \
                FAIL() << (program) << " is missing (install the packages of scripts/packages.txt)"; \
            GTEST_SKIP() << (program) << " is missing";                                   \
        }                                                                                 \
    } while (false)

// One object of `pkcs15-tool --dump`: the kind ("PIN", "Private RSA Key", "X.509 Certificate",
// "Public RSA Key", ...), the label in the brackets of its heading, and its "Name : value" lines
// (names without their padding).
struct DumpObject {
    std::string kind;
    std::string label;
    std::map<std::string, std::string> fields;
    std::string field(const std::string& name) const;
};
std::vector<DumpObject> parsePkcs15Dump(const std::string& output);

// The label of the first "PKCS#15 Card [label]:" heading, or "".
std::string dumpCardLabel(const std::string& output);

// PEM text to its DER bytes (the first block); empty on a malformed block.
std::vector<unsigned char> pemToDer(const std::string& pem);

// Lower-case hex without separators.
std::string plainHex(const std::vector<unsigned char>& bytes);

// A program running beside the test (a card emulator), started without a shell with extra
// environment variables, its output in a log file; stop() (and the destructor) ends exactly
// that process: SIGTERM, SIGKILL when it has not ended after three seconds.
class BackgroundProgram {
public:
    BackgroundProgram() = default;
    ~BackgroundProgram() { stop(); }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
               const std::string& logPath);
    // Whether the process still runs (false once it ended on its own).
    bool running();
    void stop();

private:
    int pid = -1;
};
