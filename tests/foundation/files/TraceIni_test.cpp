#include "foundation/files/TraceIni.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/ProductName.h"
#include "platform/Locations.h"

#include "support/EnvOverride.h"
#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {


// Each test starts with a fresh trace manager (nothing traced) and may open a trace file.
class TraceIniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ContextCpp::releaseInstance(nullptr);
        resetTraceFileOpenedForTests();
        ProductName::getInstance()->setName("Palvorin");
    }
    void TearDown() override
    {
        ContextCpp::releaseInstance(nullptr);
        resetTraceFileOpenedForTests();
    }

    // Writes one trace line from the scope "TraceIniTest::probe".
    static void probe(const char* text)
    {
        CTX_SCOPE("TraceIniTest::probe");
        ctxPrintf(ctx, "%s", text);
    }

    ScratchDir scratch;
    std::string dir = scratch.path();
};

} // namespace

TEST_F(TraceIniTest, AutoFileBesideTheExecutable)
{
    const std::string exeDir = platform::executableDir();
    const std::string ini = exeDir + "/" + std::filesystem::path(platform::executablePath()).stem().string() + ".ini";
    const std::string trace = exeDir + "/Palvorin_trace.wri";
    std::remove(trace.c_str());

    // Without "Options" the file is opened but nothing is traced.
    writeText(ini, "[Trace]\nFile=auto\n");
    CTX_SCOPE("TraceIniTest");
    EXPECT_TRUE(initTraceFromIni(ctx, "", ""));
    EXPECT_TRUE(pathExists(trace));
    EXPECT_TRUE(traceFileOpenedFromIni());
    probe("not written");
    EXPECT_EQ(readText(trace), "");

    // A later reading takes the options and keeps the open file (File is not read again).
    writeText(ini, "[Trace]\nFile=other.wri\nOptions=nohdr -all TraceIniTest::probe\n");
    EXPECT_TRUE(initTraceFromIni(ctx, "", ""));
    probe("written");
    EXPECT_EQ(readText(trace), "written\n");
    EXPECT_FALSE(pathExists(exeDir + "/other.wri"));

    std::remove(ini.c_str());
    std::remove(trace.c_str());

    // A system install leaves the executable's directory unwritable: without an INI file
    // there, the one in the user's configuration directory counts, and "auto" writes the
    // trace there. (One test: the file beside the executable is shared by its cases.)
    ContextCpp::releaseInstance(nullptr);
    resetTraceFileOpenedForTests();
    EnvOverride config("XDG_CONFIG_HOME", dir);
    const std::string configDir = dir + "/Palvorin";
    std::filesystem::create_directories(configDir);
    const std::string userIni = configDir + "/" + std::filesystem::path(ini).filename().string();
    writeText(userIni, "[Trace]\nFile=auto\nOptions=nohdr -all TraceIniTest::probe\n");
    EXPECT_TRUE(initTraceFromIni(ctx, "", ""));
    probe("in the configuration directory");
    EXPECT_EQ(readText(configDir + "/Palvorin_trace.wri"), "in the configuration directory\n");
    EXPECT_FALSE(pathExists(trace));
}

TEST_F(TraceIniTest, FileValuesAndModes)
{
    CTX_SCOPE("TraceIniTest");
    const std::string ini = dir + "/t.ini";

    // A bare name goes into the trace directory; a missing FileMode appends.
    writeText(dir + "/trace.txt", "old\n");
    writeText(ini, "[Trace]\nFile=trace.txt\nOptions=nohdr TraceIniTest::probe\n");
    EXPECT_TRUE(ContextCpp::readTraceOptions(ctx, ini, dir + "/", "Palvorin"));
    probe("appended");
    EXPECT_EQ(readText(dir + "/trace.txt"), "old\nappended\n");

    // A path is used as it is; FileMode "w" starts the file anew.
    resetTraceFileOpenedForTests();
    const std::string absolute = dir + "/sub.wri";
    writeText(absolute, "old\n");
    writeText(ini, "[Trace]\nFile=" + absolute + "\nFileMode=w\n");
    EXPECT_TRUE(ContextCpp::readTraceOptions(ctx, ini, "/nonexistent/", "Palvorin"));
    probe("fresh");
    EXPECT_EQ(readText(absolute), "fresh\n");

    // "null" (any case) or an empty value opens no file.
    for (const char* none : {"NULL", "", "Null"}) {
        resetTraceFileOpenedForTests();
        writeText(ini, std::string("[Trace]\nFile=") + none + "\nOptions=all\n");
        EXPECT_TRUE(ContextCpp::readTraceOptions(ctx, ini, dir + "/", "Palvorin"));
        EXPECT_FALSE(traceFileOpenedFromIni()) << none;
    }
}

TEST_F(TraceIniTest, IniNameAndDirectoryGiven)
{
    CTX_SCOPE("TraceIniTest");
    writeText(dir + "/my.ini", "[TRACE]\nfile = AUTO\n");
    EXPECT_TRUE(initTraceFromIni(ctx, "my.ini", dir));  // the directory gets its separator
    EXPECT_TRUE(pathExists(dir + "/Palvorin_trace.wri"));
}

TEST_F(TraceIniTest, OptionsWithoutFile)
{
    CTX_SCOPE("TraceIniTest");
    const std::string ini = dir + "/t.ini";
    writeText(ini, "[Trace]\nOptions=all\n");
    EXPECT_TRUE(ContextCpp::readTraceOptions(ctx, ini, dir + "/", "Palvorin"));
    EXPECT_FALSE(traceFileOpenedFromIni());
    EXPECT_EQ(ContextCpp::getInstance()->getOptions().mode, 0);
    EXPECT_TRUE(ctxIsNameTraced(ctx, "Anything"));
    probe("goes nowhere");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(TraceIniTest, UnusableFileStopsBeforeTheOptions)
{
    CTX_SCOPE("TraceIniTest");
    const std::string ini = dir + "/t.ini";
    writeText(ini, "[Trace]\nFile=/nonexistent-palvorin/t.wri\nOptions=all\n");
    EXPECT_FALSE(ContextCpp::readTraceOptions(ctx, ini, dir + "/", "Palvorin"));
    EXPECT_EQ(errorText(ctx), "setTraceFile(/nonexistent-palvorin/t.wri) failed, errMsg=could not open "
                              "/nonexistent-palvorin/t.wri with mode a, fnam=/nonexistent-palvorin/t.wri");
    EXPECT_EQ(ContextCpp::getInstance()->getOptions().mode, 2);
    EXPECT_FALSE(traceFileOpenedFromIni());
}

TEST_F(TraceIniTest, MissingIniTracesNothing)
{
    CTX_SCOPE("TraceIniTest");
    EXPECT_FALSE(ContextCpp::readTraceOptions(ctx, "", dir + "/", "Palvorin"));
    EXPECT_TRUE(ContextCpp::readTraceOptions(ctx, dir + "/none.ini", dir + "/", "Palvorin"));
    EXPECT_EQ(ContextCpp::getInstance()->getOptions().mode, 2);
    EXPECT_FALSE(traceFileOpenedFromIni());
}
