#include "foundation/files/ProgramPaths.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "platform/Sync.h"

#include "support/EnvOverride.h"
#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string selfPath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

class ProgramPathsTest : public ::testing::Test {
protected:
    ScratchDir dir;
    TraceContextGuard guard{"ProgramPathsTest"};
    TraceContext* ctx = guard.context();
};

TEST_F(ProgramPathsTest, ExecutableDirectoryAndName)
{
    const std::string self = selfPath();
    std::string directory;
    std::string name;
    ASSERT_TRUE(getExecDir("", directory));
    ASSERT_TRUE(getExecName("", name));
    EXPECT_EQ(directory + "/" + name, self);
    EXPECT_EQ(name, "foundation_ProgramPaths_test");
    EXPECT_NE(directory.back(), '/');

    // A loaded library by its name.
    std::string libraryName;
    ASSERT_TRUE(getExecName("libc.so.6", libraryName));
    EXPECT_EQ(libraryName, "libc.so.6");

    EXPECT_FALSE(getExecDir("NoSuchModule.dll", directory));
    EXPECT_EQ(errorText(ctx), "Could not get handle for NoSuchModule.dll, error=126");
}

TEST_F(ProgramPathsTest, InstallationPathFromTheRegistryElseTheExecutable)
{
    std::string exeDir;
    ASSERT_TRUE(getExecDir("", exeDir));
    const std::string hive = dir / "hklm.ini";
    EnvOverride registry("PALVORIN_REGISTRY_HKLM", hive);

    struct Case {
        const char* what;
        std::string content;
        std::string expected;
    };
    const Case cases[] = {
        {"value", "[SOFTWARE\\Palvorin]\nPalvorin=/opt/Prog\n", "/opt/Prog/"},
        {"value with separator", "[SOFTWARE\\Palvorin]\nPalvorin=/opt/Prog/\n", "/opt/Prog/"},
        {"backslashes", "[SOFTWARE\\Palvorin]\nPalvorin=\\opt\\Prog\n", "/opt/Prog/"},
        {"no value", "[SOFTWARE\\Palvorin]\nOther=/x\n", exeDir + "/"},
        {"no key", "[SOFTWARE\\Else]\nPalvorin=/x\n", exeDir + "/"},
        {"not text", "[SOFTWARE\\Palvorin]\nPalvorin=dword:00000001\n", exeDir + "/"},
        // Whole up to the system's limit: 4,095 bytes and the terminating zero.
        {"long", "[SOFTWARE\\Palvorin]\nPalvorin=/" + std::string(4094, 'p') + "\n", "/" + std::string(4094, 'p') + "/"},
        {"too long", "[SOFTWARE\\Palvorin]\nPalvorin=/" + std::string(4095, 'p') + "\n", exeDir + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(hive, c.content);
        EXPECT_EQ(getInstallationPath(), c.expected);
    }
    ::unlink(hive.c_str());
    EXPECT_EQ(getInstallationPath(), exeDir + "/");

    writeText(hive, "[SOFTWARE\\Other]\nOther=/srv/other\n");
    EXPECT_EQ(getInstallationPath("Other"), "/srv/other/");
}

TEST_F(ProgramPathsTest, TempPathIsThePrivateDirectory)
{
    EnvOverride runtime("XDG_RUNTIME_DIR", dir.path());
    const UniString temp = getTempPath();
    EXPECT_EQ(temp.getAnsiString(), dir.path() + "/palvorin/");
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() + "/palvorin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A directory of the user's that others may enter is closed again
    // (platform/ProgramFolder.h).
    ::chmod((dir.path() + "/palvorin").c_str(), 0755);
    EXPECT_EQ(getTempPath().getAnsiString(), dir.path() + "/palvorin/");
    ASSERT_EQ(::stat((dir.path() + "/palvorin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ProgramPathsWrappers, ThreadIdSleepAndErrno)
{
    DWORD id = 0;
    currentThreadId(id);
    EXPECT_EQ(id, GetCurrentThreadId());
    sleepMs(1);
    errno = ENOENT;
    EXPECT_EQ(lastErrno(), ENOENT);
}

} // namespace
