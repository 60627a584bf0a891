// Runs a program for a test, without a shell, and collects what it writes.
//
//     RunResult r = runProgram({"openssl", "x509", "-inform", "DER", "-in", path, "-noout"});
//     EXPECT_EQ(r.exitCode, 0) << r.output;
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;   // -1 when the program could not be started or did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs argv[0] (searched in PATH) with the arguments and waits for it.
RunResult runProgram(const std::vector<std::string>& argv);
