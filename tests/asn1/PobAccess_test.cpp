#include "asn1/PobAccess.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/ProductName.h"

#include "platform/Refusals.h"

#include "support/AccessList.h"
#include "support/Bytes.h"
#include "support/EnvOverride.h"
#include "support/ErrorText.h"
#include "support/OtherUser.h"
#include "support/ScopedUmask.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const deFile = "31 10 30 0E 13 03 6C 6E 67 02 01 00 04 04 13 02 44 45";
const char* const certListFile = "31 2D 30 2B 13 08 43 65 72 74 4C 69 73 74 02 01 00 04 1C 31 1A 30 0B 13 01 76 02 01 00 "
                                 "04 03 02 01 64 30 0B 13 01 76 02 01 00 04 03 02 01 C8";

// No file of the process may grow past the limit while the object lives: a write past it fails
// with EFBIG (the signal it would raise is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old);
        oldAction = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldAction);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old{};
    void (*oldAction)(int) = SIG_DFL;
};

class PobAccessTest : public ::testing::Test {
protected:
    PobAccessTest()
        : data(scratch / "data"), install(scratch / "install"), dataEnv("XDG_DATA_HOME", data),
          registryEnv("PALVORIN_REGISTRY_HKLM", scratch / "registry.ini")
    {
        std::filesystem::create_directories(install);
        writeText(scratch / "registry.ini", "[SOFTWARE\\Palvorin]\nPalvorin=" + install + "\n");
        ProductName::getInstance()->setName("Palvorin");
        PobAccessGlobalConfig::getInstance()->release(); // paths are taken on first use
    }
    ~PobAccessTest() override { PobAccessGlobalConfig::getInstance()->release(); }

    std::string userFile(const std::string& name) const { return data + "/Palvorin/" + name; }
    std::string installFile(const std::string& name) const { return install + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> filesIn(const std::string& dir) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The user file and its lock file beside it.
    static std::vector<std::string> withLock(const std::string& name) { return {name, name + ".lock"}; }

    ScratchDir scratch;
    std::string data;
    std::string install;
    EnvOverride dataEnv;
    EnvOverride registryEnv;
};

} // namespace

TEST_F(PobAccessTest, DefaultLocations)
{
    PobAccessDefaultConfig settings;
    EXPECT_EQ(settings.getPobFile().getAnsiString(), userFile("Palvorin.pob"));
    EXPECT_EQ(settings.getIPobFile().getAnsiString(), installFile("Palvorin.pob"));
    PobAccessDefaultConfig widths(UniString("lc.cfg"));
    EXPECT_EQ(widths.getPobFile().getAnsiString(), userFile("lc.cfg"));
    EXPECT_EQ(widths.getIPobFile().getAnsiString(), installFile("lc.cfg"));
    EXPECT_EQ(PobAccessGlobalConfig::getInstance()->config.getPobFile().getAnsiString(), userFile("Palvorin.pob"));
}

TEST_F(PobAccessTest, LanguageIsStoredAndLoaded)
{
    CTX_SCOPE("PobAccessTest::language");
    {
        // Start-up on a fresh system: the user file is created empty and loads as an empty list.
        PobAccess settings(true);
        EXPECT_TRUE(settings.load());
        ASSERT_TRUE(pathExists(userFile("Palvorin.pob")));
        EXPECT_EQ(readText(userFile("Palvorin.pob")), "");
        UniString language;
        EXPECT_FALSE(settings.getUniString("lng", &language));
        EXPECT_FALSE(settings.isDirty());
        ASSERT_TRUE(settings.setUniString("lng", "DE"));
        EXPECT_TRUE(settings.isDirty());
        EXPECT_EQ(readText(userFile("Palvorin.pob")), ""); // only save writes
        ASSERT_TRUE(settings.save());
        EXPECT_FALSE(settings.isDirty());
    }
    EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))), deFile);

    PobAccess again(true);
    UniString language;
    ASSERT_TRUE(again.getUniString("lng", &language)); // loads on first use
    EXPECT_EQ(language.getAnsiString(), "DE");
    ASSERT_TRUE(again.setUniString("lng", "EN"));
    ASSERT_TRUE(again.save());
    EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))), "31 10 30 0E 13 03 6C 6E 67 02 01 00 04 04 13 02 45 4E");
    EXPECT_EQ(filesIn(data + "/Palvorin"), withLock("Palvorin.pob"));
}

TEST_F(PobAccessTest, ColumnWidthsAreSavedByTheDestructor)
{
    CTX_SCOPE("PobAccessTest::columns");
    {
        // A list's first reading on a fresh system, without an installation copy: the file is
        // made empty, and every later save has a file to go to.
        PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
        std::vector<int> columns;
        ASN1AVListOInt entry("CertList", &columns);
        EXPECT_FALSE(widths.readEntry(entry));
        ASSERT_TRUE(pathExists(userFile("lc.cfg")));
        EXPECT_EQ(readText(userFile("lc.cfg")), "");
    }
    {
        PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
        std::vector<int> columns = {100, 200};
        ASN1AVListOInt entry("CertList", &columns);
        ASSERT_TRUE(widths.writeEntry(entry));
    }
    EXPECT_EQ(hexText(fromText(readText(userFile("lc.cfg")))), certListFile);

    PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
    std::vector<int> columns;
    ASN1AVListOInt entry("CertList", &columns);
    ASSERT_TRUE(widths.readEntry(entry));
    EXPECT_EQ(columns, (std::vector<int>{100, 200}));
    std::vector<int> none;
    ASN1AVListOInt other("ReaderList", &none);
    EXPECT_FALSE(widths.readEntry(other));
}

TEST_F(PobAccessTest, MissingUserFileIsSeededFromTheInstallationCopy)
{
    CTX_SCOPE("PobAccessTest::seed");
    writeText(installFile("Palvorin.pob"), textOf(fromHex(deFile)));
    writeText(installFile("lc.cfg"), textOf(fromHex(certListFile)));

    PobAccess settings(true);
    UniString language;
    ASSERT_TRUE(settings.getUniString("lng", &language));
    EXPECT_EQ(language.getAnsiString(), "DE");
    EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))), deFile);

    PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
    std::vector<int> columns;
    ASN1AVListOInt entry("CertList", &columns);
    ASSERT_TRUE(widths.readEntry(entry));
    EXPECT_EQ(columns, (std::vector<int>{100, 200}));

    // An existing user file is kept.
    writeText(installFile("Palvorin.pob"), textOf(fromHex("31 00")));
    PobAccess later(true);
    ASSERT_TRUE(later.getUniString("lng", &language));
    EXPECT_EQ(language.getAnsiString(), "DE");
}

TEST_F(PobAccessTest, DamagedFilesFallBackToAnEmptyList)
{
    CTX_SCOPE("PobAccessTest::damaged");
    std::filesystem::create_directories(data + "/Palvorin");
    const std::string damaged[] = {
        "garbage",
        textOf(fromHex("31 10 30 0E 13 03 6C 6E 67")),                                  // truncated
        textOf(fromHex("31 08 30 06 13 01 61 02 01 00")),                                // two elements
        textOf(fromHex("30 10 30 0E 13 03 6C 6E 67 02 01 00 04 04 13 02 44 45")),        // not a SET
        textOf(fromHex("31 10 30 0E 13 01 61 02 01 00 04 06 30 04 30 30 30 30")),  // a value's inner length past its end
    };
    for (const std::string& content : damaged) {
        SCOPED_TRACE(hexText(fromText(content)));
        writeText(userFile("Palvorin.pob"), content);

        // An explicit load that fails leaves an empty list to work on.
        PobAccess settings(true);
        EXPECT_FALSE(settings.load());
        ASSERT_FALSE(settings.getList().isNull());
        EXPECT_TRUE(settings.getList()->pairs.empty());
        UniString language;
        EXPECT_FALSE(settings.getUniString("lng", &language));
        EXPECT_TRUE(settings.setUniString("lng", "EN"));
        EXPECT_EQ(readText(userFile("Palvorin.pob")), content);
        ASSERT_TRUE(settings.save());
        EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))),
                  "31 10 30 0E 13 03 6C 6E 67 02 01 00 04 04 13 02 45 4E");
    }

    // A first writeEntry whose load fails works on the empty list at once.
    writeText(userFile("Palvorin.pob"), "garbage");
    {
        PobAccess settings(true);
        EXPECT_TRUE(settings.setUniString("lng", "DE"));
        EXPECT_TRUE(settings.isDirty());
        EXPECT_EQ(settings.getList()->pairs.size(), 1u);
    }
    EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))), deFile);

    // A file far larger than any settings file is refused.
    writeText(userFile("Palvorin.pob"), std::string(PobAccess::maxFileSize + 1, '\x31'));
    PobAccess settings(true);
    EXPECT_FALSE(settings.load());
    EXPECT_EQ(errorText(), "file too large (65537 bytes)");
}

// The column widths as a list control keeps them: one access object per write, its first use a
// writeEntry, saved by the destructor. A damaged column-width file is replaced by that save.
TEST_F(PobAccessTest, DamagedColumnWidthFileIsReplacedAtTheNextSave)
{
    CTX_SCOPE("PobAccessTest::damagedWidths");
    std::filesystem::create_directories(data + "/Palvorin");
    const std::string certList = textOf(fromHex(certListFile));
    const struct {
        const char* kind;
        std::string content;
    } damaged[] = {
        {"truncated", certList.substr(0, certList.size() - 5)},
        {"foreign bytes", "\x7F" "ELF\x02\x01\x01 not a settings file"},
        {"over 64 KB", textOf(fromHex("31 84 00 01 00 00")) + std::string(PobAccess::maxFileSize, '\0')},
    };
    for (const auto& [kind, content] : damaged) {
        SCOPED_TRACE(kind);
        writeText(userFile("lc.cfg"), content);
        {
            PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
            std::vector<int> columns = {100, 200};
            ASN1AVListOInt entry("CertList", &columns);
            EXPECT_TRUE(widths.writeEntry(entry));
            EXPECT_EQ(readText(userFile("lc.cfg")), content);  // only the save writes
        }
        EXPECT_EQ(hexText(fromText(readText(userFile("lc.cfg")))), certListFile);
        PobAccess again(new PobAccessDefaultConfig(UniString("lc.cfg")));
        std::vector<int> columns;
        ASN1AVListOInt entry("CertList", &columns);
        ASSERT_TRUE(again.readEntry(entry));
        EXPECT_EQ(columns, (std::vector<int>{100, 200}));
        EXPECT_EQ(filesIn(data + "/Palvorin"), withLock("lc.cfg"));
    }
}

// Two writers of the column-width file (two lists closing at once, two instances of the
// program) take turns, and each save puts its entry into the file as the other left it: every
// entry of every round is there at the end.
TEST_F(PobAccessTest, TwoWritersOfTheColumnWidthFileKeepEveryEntry)
{
    constexpr int rounds = 60;
    std::atomic<int> ready{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&ready, w] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            for (int round = 0; round < rounds; ++round) {
                PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
                std::vector<int> columns = {w, round};
                ASN1AVListOInt entry(UniString("List" + std::to_string(w) + "-" + std::to_string(round)), &columns);
                widths.writeEntry(entry);
            } // each saved by its destructor
        });
    for (std::thread& writer : writers)
        writer.join();
    PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
    ASSERT_TRUE(widths.load());
    EXPECT_EQ(widths.getList()->pairs.size(), 2u * rounds);
    for (int w = 0; w < 2; ++w)
        for (int round = 0; round < rounds; ++round) {
            std::vector<int> columns;
            ASN1AVListOInt entry(UniString("List" + std::to_string(w) + "-" + std::to_string(round)), &columns);
            EXPECT_TRUE(widths.readEntry(entry) && columns == (std::vector<int>{w, round})) << w << " " << round;
        }
}

// A column-width file that could not be read at all (no permission, an I/O error) is no damaged
// one: it may hold good settings, so the write is refused and the file kept. Written as a user
// who may write the file but not read it (root would read it regardless).
TEST_F(PobAccessTest, AColumnWidthFileThatCannotBeReadIsKept)
{
    const std::optional<uid_t> user = unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "cannot drop privileges to another user: not run";
    const std::string folder = data + "/Palvorin";
    std::filesystem::create_directories(folder);
    writeText(userFile("lc.cfg"), textOf(fromHex(certListFile)));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), *user, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chown(userFile("lc.cfg").c_str(), *user, static_cast<gid_t>(-1)), 0);
    }
    ASSERT_EQ(::chmod(userFile("lc.cfg").c_str(), 0200), 0);
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0711), 0);
    const int code = runAsUnprivileged([] {
        PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
        std::vector<int> columns = {300, 400};
        ASN1AVListOInt entry("CertList", &columns);
        if (widths.writeEntry(entry))
            return 1;
        return widths.save() ? 2 : 0;
    });
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0700), 0);
    if (code == -1)
        GTEST_SKIP() << "cannot drop privileges to another user: not run";
    EXPECT_EQ(code, 0) << "1: the write was taken, 2: the save wrote over the file";
    EXPECT_EQ(hexText(fromText(readText(userFile("lc.cfg")))), certListFile);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"lc.cfg"});
}

TEST_F(PobAccessTest, AFailedSaveKeepsTheOldFile)
{
    CTX_SCOPE("PobAccessTest::atomic");
    std::filesystem::create_directories(data + "/Palvorin");
    writeText(userFile("Palvorin.pob"), textOf(fromHex(deFile)));

    PobAccess settings(true);
    ASSERT_TRUE(settings.setUniString("lng", "EN"));
    {
        // A write that fails as on a full disk: no file may grow past 4 bytes.
        const FileSizeLimit limit(4);
        EXPECT_FALSE(settings.save());
    }
    EXPECT_NE(errorText().find("failed at write"), std::string::npos) << errorText();
    EXPECT_TRUE(settings.isDirty());
    EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))), deFile);
    EXPECT_EQ(filesIn(data + "/Palvorin"), withLock("Palvorin.pob")); // no temporary left

    // A list that cannot be stored leaves the file alone too.
    settings.getList()->pairs.emplace_back();
    ctxSetError(ctx, nullptr);
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(errorText(), "avl = NULL");
    EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))), deFile);
    settings.getList()->pairs.pop_back();

    ASSERT_TRUE(settings.save());
    EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))), "31 10 30 0E 13 03 6C 6E 67 02 01 00 04 04 13 02 45 4E");
}

// The temporary file is created exclusively, and what earlier saves killed before their rename
// left at such names (files, and links, which are never followed) is removed under the lock; a
// folder there stays. The saved file is 0600 whatever the umask and whatever mode the file had.
TEST_F(PobAccessTest, SaveRemovesLeftoversAndMakesThePrivateFile)
{
    CTX_SCOPE("PobAccessTest::temporary");
    std::filesystem::create_directories(data + "/Palvorin");
    writeText(userFile("Palvorin.pob"), textOf(fromHex(deFile)));
    ASSERT_EQ(::chmod(userFile("Palvorin.pob").c_str(), 0644), 0);
    const std::string victim = scratch / "victim";
    writeText(victim, "untouched");
    for (int i = 0; i < 50; ++i) // the first names a fresh process would try
        std::filesystem::create_symlink(victim, userFile("Palvorin.pob.tmp-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(i)));
    writeText(userFile("Palvorin.pob.tmp-999999-3"), "a killed save's");
    std::filesystem::create_directory(userFile("Palvorin.pob.tmp-999999-4"));
    writeText(userFile("Palvorin.pob.tmp-other"), "not a save's name");

    bool saved = false;
    {
        const ScopedUmask open(0);
        PobAccess settings(true);
        ASSERT_TRUE(settings.setUniString("lng", "EN"));
        saved = settings.save();
    }
    ASSERT_TRUE(saved) << errorText();
    EXPECT_EQ(readText(victim), "untouched");
    EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))), "31 10 30 0E 13 03 6C 6E 67 02 01 00 04 04 13 02 45 4E");
    struct stat info {};
    ASSERT_EQ(::lstat(userFile("Palvorin.pob").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(filesIn(data + "/Palvorin"),
              (std::vector<std::string>{"Palvorin.pob", "Palvorin.pob.lock", "Palvorin.pob.tmp-999999-4",
                                        "Palvorin.pob.tmp-other"}));
}

// Under umask 002 the settings, the column widths and their folder are the holder's alone, and
// the folder an earlier version made open (0775 in the holder's private group) is closed and used.
TEST_F(PobAccessTest, WhatTheStoreMakesIsPrivateWhateverTheUmask)
{
    CTX_SCOPE("PobAccessTest::umask");
    {
        const ScopedUmask groupWrite(002);
        PobAccess settings(true);
        EXPECT_TRUE(settings.setUniString("lng", "DE"));
        EXPECT_TRUE(settings.save()) << errorText();
        PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
        std::vector<int> columns = {100, 200};
        ASN1AVListOInt entry("CertList", &columns);
        EXPECT_TRUE(widths.writeEntry(entry));
        EXPECT_TRUE(widths.save()) << errorText();
    }
    for (const char* name : {"Palvorin.pob", "Palvorin.pob.lock", "lc.cfg", "lc.cfg.lock"}) {
        struct stat info {};
        ASSERT_EQ(::lstat(userFile(name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
    }
    struct stat folder {};
    ASSERT_EQ(::stat((data + "/Palvorin").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    const std::optional<gid_t> group = holdersPrivateGroup();
    if (!group) {
        if (otherUserRequired())
            FAIL() << "no private group of the holder's (CI=true)";
        return;
    }
    ASSERT_EQ(::chown((data + "/Palvorin").c_str(), static_cast<uid_t>(-1), *group), 0);
    ASSERT_EQ(::chmod((data + "/Palvorin").c_str(), 0775), 0);
    ASSERT_EQ(::chmod(userFile("Palvorin.pob").c_str(), 0664), 0);
    PobAccessGlobalConfig::getInstance()->release();
    PobAccess again(true);
    UniString language;
    EXPECT_TRUE(again.getUniString("lng", &language)) << errorText();
    EXPECT_EQ(language.getAnsiString(), "DE");
    ASSERT_EQ(::stat((data + "/Palvorin").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(userFile("Palvorin.pob").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0600u);
    EXPECT_TRUE(platform::takeRefusals().empty());
}

// Lock files are 0600 by mode like the files they guard, whatever the umask. One an earlier
// version left 0400 (made under umask 0277), which the holder cannot open, does not stop a save:
// it is the holder's with one name, and made 0600. One with a second name is not the program's
// to change: the save fails and is told. Saved as a user whom permissions bind (root opens
// anything).
TEST_F(PobAccessTest, LockFilesArePrivateAndAnEarlierRunsDoNotStopASave)
{
    CTX_SCOPE("PobAccessTest::locks");
    {
        const ScopedUmask strict(0277);
        PobAccess settings(true);
        EXPECT_TRUE(settings.setUniString("lng", "DE"));
        EXPECT_TRUE(settings.save()) << errorText();
    }
    struct stat info {};
    ASSERT_EQ(::lstat(userFile("Palvorin.pob.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const std::optional<uid_t> user = unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "cannot drop privileges to another user: not run";
    const std::string folder = data + "/Palvorin";
    writeText(userFile("elsewhere"), "");
    ASSERT_EQ(::link(userFile("elsewhere").c_str(), userFile("lc.cfg.lock").c_str()), 0);
    for (const char* name : {"", "Palvorin.pob", "Palvorin.pob.lock", "elsewhere"}) {
        ASSERT_EQ(::chown((folder + "/" + name).c_str(), *user, static_cast<gid_t>(-1)), 0) << name;
        if (*name != '\0') {
            ASSERT_EQ(::chmod((folder + "/" + name).c_str(), 0400), 0) << name;
        }
    }
    ASSERT_EQ(::chmod(userFile("Palvorin.pob").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0711), 0);  // made 0700 by the first save
    const int code = runAsUnprivileged([] {
        PobAccessGlobalConfig::getInstance()->release();
        PobAccess settings(true);
        const bool saved = settings.setUniString("lng", "EN") && settings.save();
        PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
        std::vector<int> columns = {100, 200};
        ASN1AVListOInt entry("CertList", &columns);
        const bool widthsSaved = widths.writeEntry(entry) && widths.save();
        widths.getList()->pairs.clear();  // not saved again at its end
        const std::vector<platform::Refusal> told = platform::takeRefusals();
        const bool toldIt = told.size() == 1 && told[0].why == "a file with a second name" &&
                            told[0].lost == platform::RefusedContent::columnWidths;
        return (saved ? 0 : 1) | (widthsSaved ? 2 : 0) | (toldIt ? 0 : 4);
    });
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0700), 0);
    if (code == -1)
        GTEST_SKIP() << "cannot drop privileges to another user: not run";
    EXPECT_EQ(code, 0) << "1: the settings were not saved, 2: a lock file with two names was changed, 4: not told";
    EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))),
              "31 10 30 0E 13 03 6C 6E 67 02 01 00 04 04 13 02 45 4E");
    ASSERT_EQ(::lstat(userFile("Palvorin.pob.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::lstat(userFile("elsewhere").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0400u);
    EXPECT_FALSE(pathExists(userFile("lc.cfg")));
}

// A settings or column-width file that is refused is told to the holder, with what is not
// kept, and left as it is: one others may write, one with a write entry for another user in its
// access list; and a data folder whose access list lets another user write.
TEST_F(PobAccessTest, RefusedFilesAreNotedForTheHolder)
{
    CTX_SCOPE("PobAccessTest::refusedFiles");
    const std::string folder = data + "/Palvorin";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    writeText(userFile("Palvorin.pob"), textOf(fromHex(deFile)));
    writeText(userFile("lc.cfg"), textOf(fromHex(certListFile)));
    const auto refusals = [] {
        std::vector<std::string> out;
        for (const platform::Refusal& r : platform::takeRefusals())
            out.push_back(r.path + " " + r.why + " " +
                          (r.lost == platform::RefusedContent::columnWidths ? "widths"
                           : r.lost == platform::RefusedContent::settings   ? "settings"
                                                                            : "other"));
        return out;
    };
    const auto readBoth = [] {
        PobAccessGlobalConfig::getInstance()->release();
        PobAccess settings(true);
        UniString language;
        PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
        std::vector<int> columns;
        ASN1AVListOInt entry("CertList", &columns);
        const bool settingsRead = settings.getUniString("lng", &language);
        return std::make_pair(settingsRead, widths.readEntry(entry));
    };
    ASSERT_EQ(::chmod(userFile("Palvorin.pob").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(userFile("lc.cfg").c_str(), 0646), 0);
    EXPECT_EQ(readBoth(), std::make_pair(false, false));
    EXPECT_EQ(refusals(), (std::vector<std::string>{userFile("Palvorin.pob") + " writable by others settings",
                                                    userFile("lc.cfg") + " writable by others widths"}));
    EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))), deFile);
    EXPECT_EQ(hexText(fromText(readText(userFile("lc.cfg")))), certListFile);

    NEED_ACLS(folder);
    ASSERT_EQ(::chmod(userFile("Palvorin.pob").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(userFile("lc.cfg").c_str(), 0600), 0);
    ASSERT_TRUE(setAccessList(userFile("lc.cfg"), "u:4242:rw"));
    EXPECT_EQ(readBoth(), std::make_pair(true, false));
    EXPECT_EQ(refusals(),
              (std::vector<std::string>{userFile("lc.cfg") + " writable by user 4242 through its access list widths"}));
    ASSERT_TRUE(setAccessList(folder, "u:4242:rwx"));
    EXPECT_EQ(readBoth(), std::make_pair(false, false));
    EXPECT_EQ(refusals(), (std::vector<std::string>{folder + " writable by user 4242 through its access list settings",
                                                    folder + " writable by user 4242 through its access list widths"}));
}

// Refusals are told to the holder (noted for the GUI), with what is not kept: a data folder
// whose group holds another user, a lock file of the wrong kind (every save would fail), and a
// save larger than a load takes (the file as it is stays and still loads).
TEST_F(PobAccessTest, RefusalsAreNotedForTheHolder)
{
    CTX_SCOPE("PobAccessTest::refusals");
    const std::string folder = data + "/Palvorin";
    {
        PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
        std::vector<int> columns = {100, 200};
        ASN1AVListOInt entry("CertList", &columns);
        ASSERT_TRUE(widths.writeEntry(entry));
        ASSERT_TRUE(widths.save()) << errorText();
    }
    const std::string good = readText(userFile("lc.cfg"));
    const auto refusals = [] {
        std::vector<std::string> out;
        for (const platform::Refusal& r : platform::takeRefusals())
            out.push_back(r.path + " " + r.why + " " +
                          (r.lost == platform::RefusedContent::columnWidths ? "widths" : "other"));
        return out;
    };

    for (const char* kind : {"folder", "FIFO", "link"}) {
        SCOPED_TRACE(kind);
        const std::string lock = userFile("lc.cfg.lock");
        ASSERT_EQ(::unlink(lock.c_str()), 0);
        if (std::string(kind) == "folder")
            ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
        else if (std::string(kind) == "FIFO")
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        else
            ASSERT_EQ(::symlink((scratch / "elsewhere").c_str(), lock.c_str()), 0);
        PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
        std::vector<int> columns = {1, 2};
        ASN1AVListOInt entry("CertList", &columns);
        ASSERT_TRUE(widths.writeEntry(entry));
        EXPECT_FALSE(widths.save());
        EXPECT_EQ(refusals(), (std::vector<std::string>{lock + " not a regular file widths"}));
        EXPECT_EQ(readText(userFile("lc.cfg")), good);
        widths.getList()->pairs.clear();  // not saved at its end
        platform::forgetRefusalsForTests();
        std::filesystem::remove(lock);
        writeText(lock, "");
        ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
    }

    {
        SCOPED_TRACE("2000 lists' widths, some 90 KB");
        PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
        for (int i = 0; i < 2000; ++i) {
            std::vector<int> columns = {i, i};
            ASN1AVListOInt entry(("List" + std::to_string(i)).c_str(), &columns);
            ASSERT_TRUE(widths.writeEntry(entry));
        }
        ctxSetError(ctx, nullptr);
        EXPECT_FALSE(widths.save());
        EXPECT_NE(errorText().find("more than a load takes"), std::string::npos) << errorText();
        EXPECT_EQ(refusals(),
                  (std::vector<std::string>{userFile("lc.cfg") + " larger than " +
                                            std::to_string(PobAccess::maxFileSize) + " bytes widths"}));
        EXPECT_EQ(readText(userFile("lc.cfg")), good);
        PobAccess reader(new PobAccessDefaultConfig(UniString("lc.cfg")));
        EXPECT_TRUE(reader.load());
        widths.getList()->pairs.clear();  // not saved again at its end
    }

    const std::optional<gid_t> theirs = othersGroup();
    if (!theirs) {
        if (otherUserRequired())
            FAIL() << "needs root and the user \"nobody\" (CI=true)";
        return;
    }
    SCOPED_TRACE("a folder whose group holds another user");
    ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), *theirs), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
    std::vector<int> columns;
    ASN1AVListOInt entry("CertList", &columns);
    EXPECT_FALSE(widths.readEntry(entry));
    EXPECT_EQ(refusals(), (std::vector<std::string>{folder + " writable by its group widths"}));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0775u);
    EXPECT_EQ(readText(userFile("lc.cfg")), good);
}

// The loader keeps a value whose inner length runs past its end as an empty node, which is
// written back as bytes that no longer load (30 04 30 30 30 30 becomes 30 04 30 30). Such a
// list is not saved: the file that loads stays, and the error says why.
TEST_F(PobAccessTest, ASaveThatWouldNotLoadAgainKeepsTheOldFile)
{
    CTX_SCOPE("PobAccessTest::readBack");
    std::filesystem::create_directories(data + "/Palvorin");
    writeText(userFile("Palvorin.pob"), textOf(fromHex(deFile)));
    {
        PobAccess settings(true);
        ASSERT_TRUE(settings.load());
        ASSERT_TRUE(settings.setUniString("lng", "EN"));
        // A value node whose length octets claim more than it holds writes bytes that do not load.
        ASSERT_EQ(settings.getList()->pairs.size(), 1u);
        ASN1Object& value = settings.getList()->pairs[0].value->object;
        const BYTE longer = 0x05;
        value.lengthOctets.assign(&longer, 1);
        EXPECT_FALSE(settings.save());
        EXPECT_EQ(errorText(), "the settings to be saved would not load again; " + userFile("Palvorin.pob") +
                                   " is kept");
        EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))), deFile);
        EXPECT_EQ(filesIn(data + "/Palvorin"), withLock("Palvorin.pob"));
    } // the destructor's save fails the same way
    EXPECT_EQ(hexText(fromText(readText(userFile("Palvorin.pob")))), deFile);
    PobAccess again(true);
    EXPECT_TRUE(again.load());
}

TEST_F(PobAccessTest, DirectoryThatCannotBeMade)
{
    CTX_SCOPE("PobAccessTest::directory");
    writeText(scratch / "plain", "not a directory");
    EnvOverride blocked("XDG_DATA_HOME", scratch / "plain");
    PobAccess settings(false); // a default config of its own, made now
    EXPECT_FALSE(settings.load());
    EXPECT_EQ(errorText(), (scratch / "plain") + " refused (not a folder)");
    EXPECT_TRUE(settings.setUniString("lng", "DE"));
    EXPECT_FALSE(settings.save());
}
