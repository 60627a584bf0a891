// The launcher: arguments reach the program unchanged (no shell sees them), a missing program
// is reported, the variable that replaces a program, and the exit codes of started programs.
#include "platform/Launcher.h"

#include "support/EnvOverride.h"
#include "support/LaunchRecording.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <unistd.h>

TEST(Launcher, OverrideVariableNamesFollowTheProgram)
{
    EXPECT_EQ(platform::launchOverrideVariable("xdg-open"), "PALVORIN_LAUNCH_XDG_OPEN");
    EXPECT_EQ(platform::launchOverrideVariable("xdg-email"), "PALVORIN_LAUNCH_XDG_EMAIL");
    EXPECT_EQ(platform::launchOverrideVariable("/usr/bin/Tool.2"), "PALVORIN_LAUNCH_TOOL_2");
}

TEST(Launcher, ArgumentsArriveVerbatimWithoutAShell)
{
    LaunchRecording opener("xdg-open");
    const std::vector<std::string> arguments = {
        "/tmp/a file.cer", "$(touch /tmp/palvorin-launcher-injected)", "; rm -rf ~", "'\"`*?", "line\nbreak", "-x", ""};
    const platform::LaunchResult r = platform::launchProgram("xdg-open", arguments);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_GT(r.pid, 0);
    EXPECT_EQ(platform::waitForLaunched(r.pid, 10000), 0);
    const auto runs = opener.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, arguments);
    EXPECT_NE(access("/tmp/palvorin-launcher-injected", F_OK), 0);
}

TEST(Launcher, ExitCodesAndMissingPrograms)
{
    {
        LaunchRecording failing("xdg-open");
        EnvOverride exitCode("PALVORIN_RECORDER_EXIT", "3");
        const platform::LaunchResult r = platform::launchProgram("xdg-open", {"x"});
        ASSERT_TRUE(r.started);
        EXPECT_EQ(platform::waitForLaunched(r.pid, 10000), 3);  // started is all the launcher reports
    }
    {
        LaunchRecording missing("xdg-open", "");
        const platform::LaunchResult r = platform::launchProgram("xdg-open", {"x"});
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.error, ENOENT);
        EXPECT_EQ(r.pid, -1);
    }
    {
        EnvOverride empty("PALVORIN_LAUNCH_PALVORIN_NO_SUCH_TOOL", "");  // empty: not a replacement
        EXPECT_FALSE(platform::launchProgram("palvorin-no-such-tool", {}).started);
    }
    // Without a replacement the program comes from PATH.
    const platform::LaunchResult ok = platform::launchProgram("true", {});
    ASSERT_TRUE(ok.started);
    EXPECT_EQ(platform::waitForLaunched(ok.pid, 10000), 0);
    const platform::LaunchResult no = platform::launchProgram("false", {});
    ASSERT_TRUE(no.started);
    EXPECT_EQ(platform::waitForLaunched(no.pid, 10000), 1);
    EXPECT_EQ(platform::waitForLaunched(999999999, 0), -1);  // never started here
}
