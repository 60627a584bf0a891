#include "foundation/files/TraceIni.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/ProductName.h"
#include "platform/Locations.h"
#include "platform/Refusals.h"
#include "platform/WriteAccess.h"

#include "support/AccessList.h"
#include "support/EnvOverride.h"
#include "support/ErrorText.h"
#include "support/OtherUser.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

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
    EXPECT_EQ(readText(trace), TRACE_FILE_HEADER);

    // A later reading takes the options and keeps the open file (File is not read again).
    writeText(ini, "[Trace]\nFile=other.wri\nOptions=nohdr -all TraceIniTest::probe\n");
    EXPECT_TRUE(initTraceFromIni(ctx, "", ""));
    probe("written");
    EXPECT_EQ(readText(trace), std::string(TRACE_FILE_HEADER) + "written\n");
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
    EXPECT_EQ(readText(configDir + "/Palvorin_trace.wri"), std::string(TRACE_FILE_HEADER) + "in the configuration directory\n");
    EXPECT_FALSE(pathExists(trace));
}

TEST_F(TraceIniTest, FileValuesAndModes)
{
    CTX_SCOPE("TraceIniTest");
    const std::string ini = dir + "/t.ini";

    // A bare name goes into the trace directory; a missing FileMode appends to a trace file of
    // the program's (its first line the header), and a new file starts with the header.
    const std::string header = TRACE_FILE_HEADER;
    writeText(dir + "/trace.txt", header + "old\n");
    writeText(ini, "[Trace]\nFile=trace.txt\nOptions=nohdr TraceIniTest::probe\n");
    EXPECT_TRUE(ContextCpp::readTraceOptions(ctx, ini, dir + "/", "Palvorin"));
    probe("appended");
    EXPECT_EQ(readText(dir + "/trace.txt"), header + "old\nappended\n");

    // A path is used as it is; FileMode "w" starts the file anew, with the header.
    resetTraceFileOpenedForTests();
    const std::string absolute = dir + "/sub.wri";
    writeText(absolute, header + "old\n");
    writeText(ini, "[Trace]\nFile=" + absolute + "\nFileMode=w\n");
    EXPECT_TRUE(ContextCpp::readTraceOptions(ctx, ini, "/nonexistent/", "Palvorin"));
    probe("fresh");
    EXPECT_EQ(readText(absolute), header + "fresh\n");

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

// The trace configuration names a file to write: read from a folder or file that another user
// controls, it could truncate any file of the holder's. Such a configuration, or one through a
// link, is refused (traced), nothing is traced, and the file it names stays as it was.
TEST_F(TraceIniTest, AConfigurationTheUserDoesNotControlIsRefused)
{
    CTX_SCOPE("TraceIniTest");
    const std::string holderFile = dir + "/notes.txt";  // one of the holder's files
    const std::string holderText = "the holder's own 28 bytes.\n";
    const std::string folder = dir + "/cfg";
    const std::string ini = folder + "/palvorin.ini";
    const std::string iniText = "[Trace]\nFile=" + holderFile + "\nFileMode=w\nOptions=all\n";
    const std::optional<uid_t> other = unprivilegedUser();
    const bool otherUsers = ::geteuid() == 0 && other;
    const std::string otherOwner = other ? "owned by user " + std::to_string(*other) : "";

    enum Change { FOLDER_OF_OTHER_USER, FOLDER_WRITABLE_BY_OTHERS, INI_LINKED, INI_OF_OTHER_USER, INI_GROUP_WRITABLE };
    const struct {
        Change change;
        std::string why;
    } cases[] = {
        {FOLDER_OF_OTHER_USER, "folder " + folder + " " + otherOwner},
        {FOLDER_WRITABLE_BY_OTHERS, "folder " + folder + " writable by others"},
        {INI_LINKED, "a symbolic link"},
        {INI_OF_OTHER_USER, otherOwner},
        {INI_GROUP_WRITABLE, "writable by its group"},
    };
    for (const auto& [change, why] : cases) {
        SCOPED_TRACE(why);
        if ((change == FOLDER_OF_OTHER_USER || change == INI_OF_OTHER_USER || change == INI_GROUP_WRITABLE) &&
            !otherUsers)
            continue;  // a file of another user, or of a group with another user in it, needs root to make
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        writeText(holderFile, holderText);
        ASSERT_EQ(::chmod(holderFile.c_str(), 0644), 0);
        writeText(ini, iniText);
        ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
        switch (change) {
        case FOLDER_OF_OTHER_USER: ASSERT_EQ(::chown(folder.c_str(), *other, static_cast<gid_t>(-1)), 0); break;
        case FOLDER_WRITABLE_BY_OTHERS: ASSERT_EQ(::chmod(folder.c_str(), 0777), 0); break;
        case INI_LINKED:
            writeText(dir + "/elsewhere.ini", iniText);
            ASSERT_EQ(::unlink(ini.c_str()), 0);
            ASSERT_EQ(::symlink((dir + "/elsewhere.ini").c_str(), ini.c_str()), 0);
            break;
        case INI_OF_OTHER_USER: ASSERT_EQ(::chown(ini.c_str(), *other, static_cast<gid_t>(-1)), 0); break;
        case INI_GROUP_WRITABLE:
            ASSERT_EQ(::chown(ini.c_str(), static_cast<uid_t>(-1), *othersGroup()), 0);
            ASSERT_EQ(::chmod(ini.c_str(), 0664), 0);
            break;
        }
        ContextCpp::releaseInstance(nullptr);
        resetTraceFileOpenedForTests();
        ctxSetError(ctx, nullptr);
        EXPECT_FALSE(ContextCpp::readTraceOptions(ctx, ini, folder + "/", "Palvorin"));
        EXPECT_EQ(errorText(ctx), ini + " refused (" + why + ")");
        EXPECT_FALSE(traceFileOpenedFromIni());
        EXPECT_EQ(ContextCpp::getInstance()->getOptions().mode, 2);
        probe("nothing traced");
        EXPECT_EQ(readText(holderFile), holderText);
        EXPECT_EQ(modeOf(holderFile), 0644u);
    }

    // A folder and a file of root's (an administrator's) that nobody else can write count as
    // the user's own: read by another user, they open the trace.
    if (!otherUsers)
        GTEST_SKIP() << "a configuration of root's read by another user needs root to set up";
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string traces = dir + "/traces";
    ASSERT_TRUE(std::filesystem::create_directory(traces));
    ASSERT_EQ(::chown(traces.c_str(), *other, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    writeText(ini, "[Trace]\nFile=" + traces + "/t.wri\nOptions=nohdr TraceIniTest::probe\n");
    ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
    ContextCpp::releaseInstance(nullptr);
    resetTraceFileOpenedForTests();
    const int code = runAsUnprivileged([&] {
        CTX_SCOPE("TraceIniTest::other");
        if (!ContextCpp::readTraceOptions(ctx, ini, folder + "/", "Palvorin") || !traceFileOpenedFromIni())
            return 1;
        probe("as another user");
        return 0;
    });
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readText(traces + "/t.wri"), std::string(TRACE_FILE_HEADER) + "as another user\n");
}

// A refused trace configuration of the holder's own configuration folder is told, with the file
// and the folder on its way when that was refused: one others may write by its mode, one whose access
// list lets another user write, a folder whose access list lets another group write. The trace
// names such a path escaped, a line break or a bidirectional control in it included.
TEST_F(TraceIniTest, ARefusedConfigurationOfTheHoldersIsTold)
{
    CTX_SCOPE("TraceIniTest::told");
    EnvOverride config("XDG_CONFIG_HOME", dir + "/con\nfig\u202e");
    const std::string folder = dir + "/con\nfig\u202e/Palvorin";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    const std::string ini = folder + "/" + std::filesystem::path(programIniPath()).filename().string();
    writeText(ini, "[Trace]\nOptions=all\n");
    const auto told = [] {
        std::vector<std::string> out;
        for (const platform::Refusal& r : platform::takeRefusals())
            out.push_back(r.path + (r.folder.empty() ? "" : " at " + r.folder) + " " + r.why +
                          (r.lost == platform::RefusedContent::traceConfiguration ? "" : " ?"));
        return out;
    };
    const auto refusedRead = [&] {
        std::string path;
        std::string text;
        ctxSetError(ctx, nullptr);
        ContextCpp::releaseInstance(nullptr);
        return !readProgramIni(path, text) && path.empty() && text.empty();
    };
    ASSERT_EQ(::chmod(ini.c_str(), 0646), 0);
    EXPECT_TRUE(refusedRead());
    EXPECT_EQ(told(), std::vector<std::string>{ini + " writable by others"});
    {
        // The trace of a refusal: the path escaped, so that it neither breaks the line nor
        // turns it around.
        ContextCpp::releaseInstance(nullptr);
        resetTraceFileOpenedForTests();
        ctxSetError(ctx, nullptr);
        EXPECT_FALSE(initTraceFromIni(ctx, "", ""));
        EXPECT_EQ(errorText(ctx), "$'" + dir + "/con\\nfig\\u202e/Palvorin/" +
                                      std::filesystem::path(ini).filename().string() + "' refused (writable by others)");
    }

    NEED_ACLS(folder);
    ASSERT_EQ(::chmod(ini.c_str(), 0600), 0);
    ASSERT_TRUE(setAccessList(ini, "u:4242:rw"));
    EXPECT_TRUE(refusedRead());
    EXPECT_EQ(told(), std::vector<std::string>{ini + " writable by user 4242 through its access list"});
    ASSERT_TRUE(setAccessList(folder, "g:4242:rwx"));
    struct OthersInGroups {  // the user database's answer: another user belongs to every group
        OthersInGroups()
        {
            platform::setGroupLookupForTests([](gid_t) { return platform::GroupMembers::others; });
        }
        ~OthersInGroups() { platform::setGroupLookupForTests(nullptr); }
    } database;
    EXPECT_TRUE(refusedRead());
    EXPECT_EQ(told(), std::vector<std::string>{ini + " at " + folder + " writable by group 4242 through its access list"});
}

// The trace file is written only when it is new or a trace file of the program's own making:
// a name that points at an existing file of the holder's that the trace did not make, or at a
// link, is refused in every mode, and the file stays as it was.
TEST_F(TraceIniTest, ATraceFileNameOfAFileTheTraceDidNotMakeIsRefused)
{
    CTX_SCOPE("TraceIniTest");
    const std::string ini = dir + "/t.ini";
    const std::string notes = dir + "/notes.txt";
    const std::string empty = dir + "/empty";
    const std::string link = dir + "/link.wri";
    const std::string ownTrace = dir + "/own.wri";
    const std::string notesText = "-----BEGIN PRIVATE KEY-----\n";
    const std::string header = TRACE_FILE_HEADER;
    writeText(notes, notesText);
    writeText(empty, "");
    writeText(ownTrace, header + "earlier\n");
    ASSERT_EQ(::symlink(ownTrace.c_str(), link.c_str()), 0);
    ASSERT_EQ(::chmod(notes.c_str(), 0600), 0);
    const struct {
        std::string file;
        std::string why;
    } cases[] = {
        {notes, "not a trace file of this program"},
        {empty, "not a trace file of this program"},
        {link, "a symbolic link"},
    };
    for (const auto& [file, why] : cases) {
        for (const char* mode : {"a", "w", "r+"}) {
            SCOPED_TRACE(file + " " + mode);
            resetTraceFileOpenedForTests();
            ctxSetError(ctx, nullptr);
            writeText(ini, "[Trace]\nFile=" + file + "\nFileMode=" + mode + "\nOptions=nohdr TraceIniTest::probe\n");
            EXPECT_FALSE(ContextCpp::readTraceOptions(ctx, ini, dir + "/", "Palvorin"));
            EXPECT_NE(errorText(ctx).find("with mode " + std::string(mode) + " (" + why + ")"), std::string::npos)
                << errorText(ctx);
            EXPECT_FALSE(traceFileOpenedFromIni());
        }
    }
    EXPECT_EQ(readText(notes), notesText);
    EXPECT_EQ(modeOf(notes), 0600u);
    EXPECT_EQ(readText(empty), "");
    EXPECT_EQ(readText(ownTrace), header + "earlier\n");

    // The program's own trace file, named as it is, is taken.
    resetTraceFileOpenedForTests();
    writeText(ini, "[Trace]\nFile=" + ownTrace + "\nOptions=nohdr TraceIniTest::probe\n");
    EXPECT_TRUE(ContextCpp::readTraceOptions(ctx, ini, dir + "/", "Palvorin"));
    probe("later");
    EXPECT_EQ(readText(ownTrace), header + "earlier\nlater\n");
}
