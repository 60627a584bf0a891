// The program palvorin itself, started as a user starts it: offscreen, with a fresh home
// folder and without a PC/SC library. It comes up in its own "nothing there" state, opens on
// the diagnosis page with "/TEST", and SIGTERM and SIGINT end it with status 0 after the
// whole shut-down, as its close button does.
#include "support/ProgramRun.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using namespace programtest;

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
