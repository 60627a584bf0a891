#include "foundation/files/TempFileManager.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/files/File.h"
#include "foundation/files/FileKW05.h"
#include "platform/Sync.h"

#include "support/EnvOverride.h"
#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TestRegex.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TempFileManagerTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir / name; }
    std::string privateDir() const { return runtime.path() + "/palvorin"; }
    static std::string ids()
    {
        return std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetCurrentThreadId());
    }
    static unsigned mode(const std::string& p)
    {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
    }

    ScratchDir runtime;
    ScratchDir dir;
    EnvOverride runtimeOverride{"XDG_RUNTIME_DIR", runtime.path()};
    TraceContextGuard guard{"TempFileManagerTest"};
    TraceContext* ctx = guard.context();
};

TEST_F(TempFileManagerTest, DefaultNameInThePrivateDirectory)
{
    TempFileManager manager(0);
    UniString name;
    const int before = TempFileManager::nextNumber();
    ASSERT_TRUE(manager.createTempName(name, "cer"));
    const std::string text = name.getAnsiString();

    // <private>/Palvorin/_Palvorin_<pid>_<tid>_<counter>.cer
    const std::string prefix = privateDir() + "/Palvorin/_Palvorin_" + ids() + "_";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    const std::string rest = text.substr(prefix.size());
    ASSERT_TRUE(std::regex_match(rest, std::regex("[0-9]+\\.cer"))) << text;
    EXPECT_GT(std::stoi(rest), before);

    // The name is taken: the file exists, empty, for this user only, in a private directory.
    EXPECT_TRUE(pathExists(text));
    EXPECT_EQ(readText(text), "");
    EXPECT_EQ(mode(text), 0600u);
    EXPECT_EQ(mode(privateDir()), 0700u);
    ASSERT_EQ(manager.getEntries().count(), 1);
    EXPECT_EQ(manager.getEntries()[0]->path.getAnsiString(), text);

    // The next name differs; "tmp" is the base text and extension when none are given.
    UniString second;
    ASSERT_TRUE(manager.tfmCreateTempName(TFM_DEFAULT & ~TFM_FILE_NAME, second, UniString(), nullptr));
    EXPECT_TRUE(std::regex_match(second.getAnsiString(),
                                 std::regex(privateDir() + "/Palvorin/tmp_Palvorin_" + ids() + "_[0-9]+\\.tmp")))
        << second.getAnsiString();
}

TEST_F(TempFileManagerTest, ManagerDirectoryAndGivenName)
{
    TempFileManager manager(0);
    manager.setDirectory(UniString(dir.path()));
    EXPECT_EQ(manager.getDirectory().getAnsiString(), dir.path() + "/");
    UniString name("/d/Report.TXT");
    ASSERT_TRUE(manager.tfmCreateTempName(0, name, UniString(), nullptr));
    EXPECT_TRUE(std::regex_match(name.getAnsiString(),
                                 std::regex(dir.path() + "/Report_Palvorin_" + ids() + "_[0-9]+\\.txt")))
        << name.getAnsiString();
}

TEST_F(TempFileManagerTest, FlagsComposeTheName)
{
    const std::string d = dir.path() + "/";
    struct Case {
        DWORD flags;
        const char* name;
        const char* extension;
        std::string expected;
    };
    const Case cases[] = {
        {TFM_FILE_NAME, "my report.Doc", nullptr, d + "my report.doc"},
        {TFM_FILE_NAME | TFM_NO_BLANKS, "my report.Doc", "bin", d + "my_report.bin"},
        {TFM_PROGRAM, "", "x", d + "tmp_Palvorin.x"},
        {TFM_PROCESS | TFM_THREAD, "", "x", d + "tmp_" + ids() + ".x"},
        {TFM_DIR_PROCESS | TFM_DIR_THREAD, "", "x", d + ids() + "/tmp.x"},
        {TFM_DIR_PROGRAM | TFM_DIR_PROCESS, "", "x", d + "Palvorin_" + std::to_string(GetCurrentProcessId()) + "/tmp.x"},
    };
    TempFileManager manager(1);
    for (const Case& c : cases) {
        UniString name(c.name);
        ASSERT_TRUE(manager.tfmCreateTempName(c.flags, name, UniString(dir.path()), c.extension)) << c.expected;
        EXPECT_EQ(name.getAnsiString(), c.expected);
        EXPECT_TRUE(pathExists(c.expected));
    }
    // Without the counter the numbers run 0, 1, 2: a taken name gives the next.
    UniString again("my report.Doc");
    ASSERT_TRUE(manager.tfmCreateTempName(TFM_FILE_NAME, again, UniString(dir.path()), nullptr));
    EXPECT_EQ(again.getAnsiString(), d + "my report_1.doc");
}

TEST_F(TempFileManagerTest, TakenNamesAndLinksAreSkipped)
{
    writeText(path("victim"), "precious");
    ASSERT_EQ(::symlink(path("victim").c_str(), path("x.t").c_str()), 0);
    ASSERT_EQ(::symlink(path("nowhere").c_str(), path("x_1.t").c_str()), 0);
    writeText(path("x_2.t"), "taken");
    TempFileManager manager(1);
    UniString name("x");
    ASSERT_TRUE(manager.tfmCreateTempName(TFM_FILE_NAME, name, UniString(dir.path()), "t"));
    EXPECT_EQ(name.getAnsiString(), path("x_3.t"));
    EXPECT_EQ(readText(path("victim")), "precious");
    EXPECT_FALSE(pathExists(path("nowhere")));
    EXPECT_EQ(readText(path("x_2.t")), "taken");
}

TEST_F(TempFileManagerTest, Failures)
{
    writeText(path("file"), "x");
    TempFileManager manager(0);
    UniString name("unchanged");
    EXPECT_FALSE(manager.tfmCreateTempName(TFM_FILE_NAME, name, UniString(path("file")), "t"));
    EXPECT_EQ(errorText(ctx), "tmp path does not exist");
    EXPECT_EQ(name.getAnsiString(), "unchanged");

    // 9999 taken candidates: the 10000th is reported without being tried.
    ::mkdir(path("full").c_str(), 0700);
    for (int i = 0; i < 9999; ++i) {
        const std::string candidate = path("full/x") + (i == 0 ? "" : "_" + std::to_string(i)) + ".t";
        const int fd = ::open(candidate.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    name = "x";
    EXPECT_FALSE(manager.tfmCreateTempName(TFM_FILE_NAME, name, UniString(path("full")), "t"));
    EXPECT_EQ(errorText(ctx), "unable to create tmp file " + path("full/x_9999.t"));
    EXPECT_EQ(name.getAnsiString(), path("full/x_9999.t"));
    EXPECT_FALSE(pathExists(path("full/x_9999.t")));
    EXPECT_EQ(manager.getEntries().count(), 0);
}

TEST_F(TempFileManagerTest, CounterIsUniqueAcrossThreads)
{
    std::vector<std::vector<int>> numbers(4);
    std::vector<std::thread> threads;
    for (auto& list : numbers)
        threads.emplace_back([&list] {
            for (int i = 0; i < 500; ++i)
                list.push_back(TempFileManager::nextNumber());
        });
    for (auto& t : threads)
        t.join();
    std::set<int> all;
    for (const auto& list : numbers)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 2000u);
}

TEST_F(TempFileManagerTest, ResetFilesAndDestruction)
{
    UniString kept;
    {
        TempFileManager keeping(0);
        keeping.setDirectory(UniString(dir.path()));
        ASSERT_TRUE(keeping.createTempName(kept, "k"));
    }
    EXPECT_TRUE(pathExists(kept.getAnsiString()));

    UniString a, b, c;
    {
        TempFileManager manager(1);
        manager.setDirectory(UniString(dir.path()));
        ASSERT_TRUE(manager.createTempName(a, "a"));
        ASSERT_TRUE(manager.createTempName(b, "b"));
        ASSERT_TRUE(manager.createTempName(c, "c"));
    }
    for (const UniString* n : {&a, &b, &c})
        EXPECT_FALSE(pathExists(n->getAnsiString())) << n->getAnsiString();

    TempFileManager manager(0);
    manager.setDirectory(UniString(dir.path()));
    ASSERT_TRUE(manager.createTempName(a, "a"));
    ASSERT_TRUE(manager.createTempName(b, "b"));
    ASSERT_TRUE(manager.createTempName(c, "c"));

    // Files that somebody else deleted: dropped, and the error chain stays as it was.
    ::unlink(a.getAnsiString().c_str());
    ::unlink(b.getAnsiString().c_str());
    reportFormlessError(ctx, "earlier problem");
    ErrorInfo* earlier = ctxGetError(ctx);
    // An entry somebody else still holds is dropped, and its file stays.
    RP<TempFileManager::TempEntry> held = *manager.getEntries().at(2);
    EXPECT_TRUE(manager.resetFiles());
    EXPECT_EQ(ctxGetError(ctx), earlier);
    EXPECT_EQ(errorText(ctx), "earlier problem");
    EXPECT_EQ(manager.getEntries().count(), 0);
    EXPECT_TRUE(pathExists(c.getAnsiString()));

    // A file that cannot be removed keeps its entry and leaves its report.
    ASSERT_TRUE(manager.createTempName(a, "a"));
    ::unlink(a.getAnsiString().c_str());
    ASSERT_EQ(::mkdir(a.getAnsiString().c_str(), 0700), 0);
    EXPECT_FALSE(manager.resetFiles());
    EXPECT_EQ(manager.getEntries().count(), 1);
    EXPECT_EQ(errorText(ctx), "unlink " + a.getAnsiString() + " errno:21");
    ::rmdir(a.getAnsiString().c_str());
}

TEST_F(TempFileManagerTest, FileHandleWithTemporaryName)
{
    std::string name;
    {
        FileKW05 file;
        ASSERT_TRUE(file.setTempFileName(UniString("00001A2B"), "DataStoreGetContentStore"));
        name = file.getFileName().getAnsiString();
        EXPECT_TRUE(std::regex_match(name, std::regex(privateDir() + "/Palvorin/00001A2B_Palvorin_" + ids() +
                                                      "_[0-9]+\\.DataStoreGetContentStore")))
            << name;
        ASSERT_TRUE(file.open(FS_READWRITECREATE));
        ASSERT_TRUE(file.write(0, 3, "abc"));
        EXPECT_EQ(readText(name), "abc");
    }
    EXPECT_FALSE(pathExists(name));
}

// A name is taken by creating the file; a caller that then creates the file itself
// (FileKW05::create) gets the empty placeholder, once, and nothing else that exists.
TEST_F(TempFileManagerTest, CreateAcceptsThePlaceholderOfATemporaryName)
{
    CTX_SCOPE("TempFileManagerTest");
    TempFileManager manager(1);
    UniString name;
    ASSERT_TRUE(manager.createTempName(name, "cer"));
    FileKW05 file;
    file.setFileName(name);
    ASSERT_TRUE(file.create()) << errorText(ctx);
    ASSERT_TRUE(file.write(0, 3, "abc"));
    file.close();
    EXPECT_EQ(readText(name.getAnsiString()), "abc");

    FileKW05 again;
    again.setFileName(name);
    EXPECT_FALSE(again.create());
    EXPECT_EQ(errorText(ctx), "file exists");
    EXPECT_EQ(readText(name.getAnsiString()), "abc");

    // A placeholder that somebody has written to, and an empty file no manager made.
    UniString used;
    ASSERT_TRUE(manager.createTempName(used, "cer"));
    writeText(used.getAnsiString(), "data");
    const std::string plain = dir / "plain.cer";
    writeText(plain, "");
    for (const UniString& path : {used, UniString(plain)}) {
        FileKW05 other;
        other.setFileName(path);
        ctxSetError(ctx, nullptr);
        EXPECT_FALSE(other.create()) << path.getAnsiString();
        EXPECT_EQ(errorText(ctx), "file exists");
    }
    EXPECT_EQ(readText(used.getAnsiString()), "data");
}

} // namespace
