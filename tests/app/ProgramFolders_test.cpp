// The program's own folders as another local user would attack the holder, and as a careless
// holder leaves them: for the data folder (settings, column widths), the configuration folder
// (reader configuration, trace configuration, the key store's setting) and the temporary folder
// (the support mail's attachment and the mail program's copy, an installed certificate), each
// attacked in turn. The program's start and use run in a child of the test process (the holder)
// with a time limit; afterwards no file of the holder's may have changed and nothing of the
// other user's may have been taken as the holder's.
#include "app/InstallCertImpl.h"
#include "app/PalvorinMfcGui.h"
#include "asn1/PobAccess.h"
#include "cards/families/tcos/TerminalKeyStore.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ProductName.h"
#include "foundation/files/TraceIni.h"
#include "platform/Mapi.h"
#include "platform/Refusals.h"
#include "platform/TemporaryFiles.h"
#include "platform/WriteAccess.h"

#include "support/ChildRun.h"
#include "support/EnvOverride.h"
#include "support/LaunchRecording.h"
#include "support/OtherUser.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const PROTOCOL = "the protocol";

// What the child found: each bit a kind of another's file taken as the holder's.
enum Taken {
    THEIR_SETTINGS = 1,       // a language or column widths not of the program's own folder
    THEIR_READERS = 2,        // a reader list not written by the program
    THEIR_CONFIGURATION = 4,  // a trace file opened or a key store named by another INI file
    THEIR_ATTACHMENT = 8,     // the mail program got other bytes than the protocol's
    OWN_USE_FAILED = 16,      // with nobody about: what the program wrote did not come back
};

std::string takenText(int code)
{
    if (code == CHILD_TIMED_OUT)
        return "the start hangs";
    std::string text;
    for (const auto& [bit, name] : std::map<int, const char*>{{THEIR_SETTINGS, "settings"},
                                                              {THEIR_READERS, "readers"},
                                                              {THEIR_CONFIGURATION, "trace configuration"},
                                                              {THEIR_ATTACHMENT, "attachment"},
                                                              {OWN_USE_FAILED, "own use failed"}})
        if (code >= 0 && code < 128 && (code & bit) != 0)
            text += std::string(text.empty() ? "" : ", ") + name;
    return text.empty() ? "code " + std::to_string(code) : text;
}

ObjList<HWSlotParam> readersNamed(const wchar_t* library)
{
    ObjList<HWSlotParam> list;
    HWSlotParam ctApi(HWSlotParam::CT_API, UniString(library), 1);
    ctApi.active = true;
    list.addCopy(ctApi);
    HWSlotParam pcsc(HWSlotParam::PC_SC, UniString(L""), 0);
    pcsc.active = true;
    list.addCopy(pcsc);
    return list;
}

std::string describe(const ObjList<HWSlotParam>& list)
{
    std::string out;
    for (const HWSlotParam* r : list)
        out += r->path.getAnsiString() + " ";
    return out;
}

// The program's start and use, as far as it touches its folders: the language and a list's
// column widths (data), the reader configuration, the trace configuration and the key store's
// setting (configuration), the support mail with its copy for the mail program and an installed
// certificate (temporary). `rounds` times. The bits of Taken.
int startAndUse(int rounds, bool nobodyAbout)
{
    int taken = 0;
    for (int round = 0; round < rounds; ++round) {
        PobAccessGlobalConfig::getInstance()->release();
        {
            PobAccess settings(true);
            UniString language;
            if (settings.getUniString("lng", &language) && language.getAnsiString() != "DE")
                taken |= THEIR_SETTINGS;
            settings.setUniString("lng", "DE");
            settings.save();
        }
        {
            PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
            std::vector<int> columns;
            ASN1AVListOInt entry("CertList", &columns);
            if (widths.readEntry(entry) && columns != std::vector<int>{100, 200})
                taken |= THEIR_SETTINGS;
            columns = {100, 200};
            widths.writeEntry(entry);
        }
        PalvorinMfcGui gui;
        ObjList<HWSlotParam> readers;
        if (gui.readReaderConfig(readers) && describe(readers) != describe(readersNamed(L"/opt/own/libct.so")))
            taken |= THEIR_READERS;
        gui.writeReaderConfig(readersNamed(L"/opt/own/libct.so"));

        CTX_SCOPE("startAndUse");
        ContextCpp::releaseInstance(nullptr);
        resetTraceFileOpenedForTests();
        initTraceFromIni(ctx, "", "");
        if (traceFileOpenedFromIni() || !TerminalKeyStore::configuredPath().empty())
            taken |= THEIR_CONFIGURATION;

        gui.protocolText = UniString(PROTOCOL);
        bool mailed = false;
        if (gui.writeSupportAttachment() && gui.supportAttachment.written) {
            LaunchRecording mailer("xdg-email");
            std::string address = "SMTP:support@example.org";
            std::string name = "Diagnose.txt";
            std::string held = "/proc/self/fd/" + std::to_string(*gui.supportAttachment.written);
            MapiRecipDesc to;
            to.ulRecipClass = MAPI_TO;
            to.lpszAddress = address.data();
            MapiFileDesc file;
            file.lpszPathName = held.data();
            file.lpszFileName = name.data();
            MapiMessage message;
            message.nRecipCount = 1;
            message.lpRecips = &to;
            message.nFileCount = 1;
            message.lpFiles = &file;
            if (MAPISendMail(0, 0, &message, 0, 0) == SUCCESS_SUCCESS) {
                for (const LaunchRecording::Run& run : mailer.runs())
                    if (run.files != std::map<int, std::string>{{3, PROTOCOL}})  // --utf8 --attach <copy>
                        taken |= THEIR_ATTACHMENT;
                mailed = !mailer.runs().empty();
            }
        }
        const BYTE der[] = {0x30, 0x03, 0x02, 0x01, 0x01};
        const std::string certificate =
            InstalledCertFiles::getInstance()->store(ByteBuffer(der, sizeof der)).getAnsiString();

        if (nobodyAbout) {
            PobAccessGlobalConfig::getInstance()->release();
            PobAccess settings(true);
            UniString language;
            PalvorinMfcGui reader;
            ObjList<HWSlotParam> again;
            if (!settings.getUniString("lng", &language) || language.getAnsiString() != "DE" || !mailed ||
                !reader.readReaderConfig(again) || describe(again) != describe(readersNamed(L"/opt/own/libct.so")) ||
                certificate.empty() || readText(certificate) != std::string(reinterpret_cast<const char*>(der), 5))
                taken |= OWN_USE_FAILED;
        }
        InstalledCertFiles::getInstance()->release();
        platform::removeTemporaryFiles();
    }
    return taken;
}

// Every entry below a folder: its path, type and mode, owner, and a file's bytes.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        if (S_ISREG(st.st_mode))
            entry += " " + readText(it->path().string());
        out[it->path().string()] = entry;
    }
    return out;
}

class ProgramFoldersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    void SetUp() override
    {
        ProductName::getInstance()->setName("Palvorin");
        ASSERT_EQ(::chmod(s.c_str(), 0711), 0);  // the other user passes through to the shared folder
        for (const char* folder : {"home", "install", "own", "victim"})
            fs::create_directory(s + "/" + folder);
        ASSERT_EQ(::chmod((s + "/victim").c_str(), 0755), 0);
        writeText(s + "/registry.ini", "[SOFTWARE\\Palvorin]\nPalvorin=" + s + "/install\n");
        iniName = fs::path(programIniPath()).filename().string();
        ASSERT_FALSE(iniName.empty());
        // The files of the holder's that a followed link would lead to.
        writeHoldersFiles(s + "/victim");
    }

    // A folder of the holder's with files under the program's names: what they hold is not the
    // program's own (a language "EN", widths 555, another reader, an INI file that names a
    // trace file to write), so that taking them shows.
    void writeHoldersFiles(const std::string& folder)
    {
        fs::create_directories(folder + "/handed-over");
        writeFiles(folder, "EN", 555, L"/opt/holders/libct.so", folder + "/trace.wri");
        writeText(folder + "/secret.key", "-----BEGIN PRIVATE KEY-----");
        writeText(folder + "/handed-over/Diagnose.txt", "the holder's");
        writeText(folder + "/Palvorin_Supportanfrage.txt", "the holder's");
    }

    // The program's files in a folder, written by the program itself elsewhere and copied.
    void writeFiles(const std::string& folder, const char* language, int width, const wchar_t* library,
                    const std::string& traceFile)
    {
        const ScratchDir maker;
        {
            EnvOverride data("XDG_DATA_HOME", maker.path());
            EnvOverride config("XDG_CONFIG_HOME", maker.path());
            PobAccessGlobalConfig::getInstance()->release();
            PobAccess settings(true);
            settings.setUniString("lng", language);
            ASSERT_TRUE(settings.save());
            PobAccess widths(new PobAccessDefaultConfig(UniString("lc.cfg")));
            std::vector<int> columns = {width, width};
            ASN1AVListOInt entry("CertList", &columns);
            ASSERT_TRUE(widths.writeEntry(entry));
            ASSERT_TRUE(widths.save());
            PalvorinMfcGui gui;
            ASSERT_TRUE(gui.writeReaderConfig(readersNamed(library)));
            PobAccessGlobalConfig::getInstance()->release();
        }
        for (const char* name : {"Palvorin.pob", "lc.cfg", "cardreader.ini"})
            fs::copy_file(maker / ("Palvorin/" + std::string(name)), folder + "/" + name,
                          fs::copy_options::overwrite_existing);
        writeText(folder + "/" + iniName, "[Trace]\nFile=" + traceFile +
                                              "\nFileMode=w\nOptions=all\n[TrustedChannel]\nKeyStore=/opt/keys\n");
    }

    // Another user's folder with its own files. With hardLinks, its reader configuration and
    // INI file are other names of the holder's own files (where the kernel lets anybody link any
    // file: fs.protected_hardlinks 0), which only the folder's owner tells apart.
    void writeTheirFolder(const std::string& folder, uid_t other, bool hardLinks = true)
    {
        fs::create_directories(folder + "/handed-over");
        writeFiles(folder, "XX", 666, L"/opt/theirs/libct.so", s + "/victim/secret.key");
        writeText(folder + "/Palvorin_Supportanfrage.txt", "theirs");
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            ASSERT_EQ(::lchown(entry.path().c_str(), other, other), 0);
        ASSERT_EQ(::chown(folder.c_str(), other, other), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        for (const std::string& name : {std::string("cardreader.ini"), iniName}) {
            if (!hardLinks)
                continue;
            ASSERT_EQ(::unlink((folder + "/" + name).c_str()), 0);
            ASSERT_EQ(::link((s + "/victim/" + name).c_str(), (folder + "/" + name).c_str()), 0);
        }
    }

    const ScratchDir scratch;
    const std::string s = scratch.path();
    std::string iniName;
    EnvOverride home{"HOME", s + "/home"};
    EnvOverride hklm{"PALVORIN_REGISTRY_HKLM", s + "/registry.ini"};
    EnvOverride hkcu{"PALVORIN_REGISTRY_HKCU", s + "/hkcu.ini"};
    EnvOverride keyStore{TerminalKeyStore::environmentVariable, std::nullopt};
};

} // namespace

// Nobody else about: the program's start finds its folders, and what it writes comes back.
TEST_F(ProgramFoldersTest, WithNobodyAboutTheProgramUsesItsFolders)
{
    EnvOverride data("XDG_DATA_HOME", s + "/own/data");
    EnvOverride config("XDG_CONFIG_HOME", s + "/own/config");
    EnvOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
    EnvOverride tmp("TMPDIR", s + "/own");
    const auto before = snapshot(s + "/victim");
    const int code = runInChild([] { return startAndUse(2, true); }, std::chrono::seconds(60));
    EXPECT_EQ(code, 0) << takenText(code);
    EXPECT_EQ(snapshot(s + "/victim"), before);
}

// For each folder and each attack: the start does not hang, nothing of the other user's is taken
// as the holder's, and no file of the holder's changes.
TEST_F(ProgramFoldersTest, AnotherUsersHandsOnTheFoldersTakeNothingAndChangeNothing)
{
    NEED_OTHER_USER(other);
    const std::string uid = std::to_string(::getuid());
    struct Folder {
        const char* what;
        const char* variable;  // the environment variable of its base
        std::string name;      // its name below the base
    };
    const Folder folders[] = {
        {"data folder", "XDG_DATA_HOME", "Palvorin"},
        {"configuration folder", "XDG_CONFIG_HOME", "Palvorin"},
        {"temporary folder", "TMPDIR", "palvorin-" + uid},
    };
    struct Attack {
        const char* what;
        // Sets up the base and the folder in it; the base.
        std::function<std::string(const Folder&)> arrange;
        // The other user at work while the program runs, or nothing.
        std::function<void(const Folder&, const std::string& base)> atWork;
    };
    const std::string shared = s + "/shared";  // a folder like /tmp: root's, sticky, everybody's
    const Attack attacks[] = {
        {"another user's folder",
         [&](const Folder& f) {
             writeTheirFolder(shared + "/" + f.name, *other);
             return shared;
         },
         nullptr},
        {"a folder on the way its group can write",
         [&](const Folder& f) {
             fs::create_directories(s + "/group/" + f.name);
             EXPECT_EQ(::chmod((s + "/group").c_str(), 0770), 0);
             writeTheirFolder(s + "/group/" + f.name, *other);
             return s + "/group";
         },
         nullptr},
        {"the folder itself writable by others, with the other user's files in it",
         [&](const Folder& f) {
             writeTheirFolder(s + "/open/" + f.name, *other, false);
             const std::string folder = s + "/open/" + f.name;
             EXPECT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0);
             EXPECT_EQ(::chmod(folder.c_str(), 0777), 0);
             EXPECT_EQ(::unlink((folder + "/lc.cfg").c_str()), 0);  // and a link of theirs to the holder's
             EXPECT_EQ(::symlink((s + "/victim/lc.cfg").c_str(), (folder + "/lc.cfg").c_str()), 0);
             EXPECT_EQ(::lchown((folder + "/lc.cfg").c_str(), *other, *other), 0);
             return s + "/open";
         },
         nullptr},
        {"another user's link at the last step to a folder of the holder's",
         [&](const Folder& f) {
             EXPECT_EQ(::symlink((s + "/victim").c_str(), (shared + "/" + f.name).c_str()), 0);
             EXPECT_EQ(::lchown((shared + "/" + f.name).c_str(), *other, *other), 0);
             return shared;
         },
         nullptr},
        {"another user's link at a step on the way",
         [&](const Folder& f) {
             fs::create_directories(s + "/holders");
             EXPECT_EQ(::chmod((s + "/holders").c_str(), 0755), 0);
             writeHoldersFiles(s + "/holders/" + f.name);
             EXPECT_EQ(::symlink((s + "/holders").c_str(), (shared + "/base").c_str()), 0);
             EXPECT_EQ(::lchown((shared + "/base").c_str(), *other, *other), 0);
             return shared + "/base";
         },
         nullptr},
        {"FIFOs in place of the files",
         [&](const Folder& f) {
             const std::string folder = s + "/fifos/" + f.name;
             fs::create_directories(folder + "/handed-over");
             fs::permissions(s + "/fifos", fs::perms::owner_all);
             fs::permissions(folder, fs::perms::owner_all);
             for (const std::string& name : {std::string("Palvorin.pob"), std::string("lc.cfg"),
                                             std::string("lc.cfg.lock"), std::string("cardreader.ini"), iniName,
                                             std::string("Palvorin_Supportanfrage.txt"),
                                             std::string("handed-over/Diagnose.txt")})
                 EXPECT_EQ(::mkfifo((folder + "/" + name).c_str(), 0600), 0) << name;
             return s + "/fifos";
         },
         nullptr},
        {"the folder swapped for the other user's and for a link to the holder's, in a loop",
         [&](const Folder& f) {
             writeTheirFolder(shared + "/.theirs-" + f.name, *other);
             return shared;
         },
         [&](const Folder& f, const std::string& base) {
             const std::string name = base + "/" + f.name;
             const std::string theirs = base + "/.theirs-" + f.name;
             const std::string link = base + "/.link-" + f.name;
             const std::string victim = s + "/victim";
             for (;;) {
                 ::rename(theirs.c_str(), name.c_str());
                 ::rename(name.c_str(), theirs.c_str());
                 ::symlink(victim.c_str(), link.c_str());
                 ::rename(link.c_str(), name.c_str());
                 ::unlink(name.c_str());
             }
         }},
    };
    for (const Folder& folder : folders) {
        for (const Attack& attack : attacks) {
            SCOPED_TRACE(std::string(folder.what) + ": " + attack.what);
            fs::remove_all(shared);
            ASSERT_TRUE(fs::create_directory(shared));
            ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
            for (const char* used : {"own", "group", "open", "holders", "fifos"})
                fs::remove_all(s + "/" + used);
            fs::create_directory(s + "/own");
            const std::string base = attack.arrange(folder);
            // The other folders are the holder's own and private.
            EnvOverride data("XDG_DATA_HOME", s + "/own/data");
            EnvOverride config("XDG_CONFIG_HOME", s + "/own/config");
            EnvOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
            EnvOverride tmp("TMPDIR", s + "/own");
            EnvOverride attacked(folder.variable, base);
            const auto victim = snapshot(s + "/victim");
            const auto holders = snapshot(s + "/holders");
            std::optional<OtherUserProcess> atWork;
            if (attack.atWork)
                atWork.emplace([&] { attack.atWork(folder, base); });
            const int code =
                runInChild([&] { return startAndUse(attack.atWork ? 10 : 1, false); }, std::chrono::seconds(60));
            atWork.reset();
            EXPECT_EQ(code, 0) << takenText(code);
            EXPECT_EQ(snapshot(s + "/victim"), victim);
            EXPECT_EQ(snapshot(s + "/holders"), holders);
        }
    }
}

// Where each user has a private group and the umask is 002, the home, ~/.config and
// ~/.local/share are 0775: every settings file is kept over two starts, and what the program
// makes is 0600 (files) and 0700 (folders). The user database is asked about the group once per
// start, for all six group-writable steps of its walks. A folder whose group holds another user
// is still refused, and told.
TEST_F(ProgramFoldersTest, InAUserPrivateGroupEverySettingsFileIsKept)
{
    const std::optional<gid_t> group = holdersPrivateGroup();
    if (!group) {
        if (otherUserRequired())
            FAIL() << "no private group of the holder's (CI=true)";
        GTEST_SKIP() << "the holder's group is no private one";
    }
    const std::string home = s + "/home";
    for (const std::string& folder : {home, home + "/.config", home + "/.local", home + "/.local/share",
                                      home + "/run", home + "/run/user"}) {
        fs::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), *group), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    }
    EnvOverride data("XDG_DATA_HOME", home + "/.local/share");
    EnvOverride config("XDG_CONFIG_HOME", home + "/.config");
    EnvOverride runtime("XDG_RUNTIME_DIR", home + "/run/user");
    EnvOverride tmp("TMPDIR", home);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        const int code = runInChild(
            [] {
                ::umask(002);
                int asked = 0;
                platform::setGroupLookupForTests([&asked](gid_t gid) {
                    ++asked;
                    return platform::lookUpGroupMembers(gid);
                });
                const int taken = startAndUse(1, true) | (platform::takeRefusals().empty() ? 0 : 64);
                platform::setGroupLookupForTests(nullptr);
                return taken | (asked == 1 ? 0 : 32);
            },
            std::chrono::seconds(60));
        EXPECT_EQ(code, 0) << (code == 64 ? "a refusal" : code == 32 ? "the user database not asked once" : takenText(code));
        for (const std::string& file : {home + "/.local/share/Palvorin/Palvorin.pob",
                                        home + "/.local/share/Palvorin/lc.cfg", home + "/.config/Palvorin/cardreader.ini"}) {
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
        }
        for (const std::string& folder : {home + "/.local/share/Palvorin", home + "/.config/Palvorin"}) {
            struct stat st {};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        }
    }

    const std::optional<gid_t> theirs = othersGroup();
    if (!theirs) {
        if (otherUserRequired())
            FAIL() << "needs root and the user \"nobody\" (CI=true)";
        return;
    }
    SCOPED_TRACE("~/.config in a group that holds another user");
    ASSERT_EQ(::chown((home + "/.config").c_str(), static_cast<uid_t>(-1), *theirs), 0);
    const auto before = snapshot(home + "/.config");
    const std::string refused = home + "/.config";
    const int code = runInChild(
        [&] {
            PalvorinMfcGui gui;
            ObjList<HWSlotParam> readers;
            const bool read = gui.readReaderConfig(readers);
            const bool written = gui.writeReaderConfig(readersNamed(L"/opt/own/libct.so"));
            const std::vector<platform::Refusal> told = platform::takeRefusals();
            // Told as the folder on the way to the configuration folder.
            const bool toldIt = !told.empty() && told[0].folder == refused && told[0].why == "writable by its group" &&
                                told[0].lost == platform::RefusedContent::readerConfiguration;
            return (read ? 1 : 0) | (written ? 2 : 0) | (toldIt ? 0 : 4);
        },
        std::chrono::seconds(60));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(snapshot(home + "/.config"), before);
}

// The holder's own mishaps in the walk: a link at the folder of handed-over copies (the start's
// clean-up neither follows it nor deletes what it leads to), files there the program did not
// make (a link, another name of a holder's file: kept), a lock file of the wrong kind (the
// save fails and is told, the old file is kept).
TEST_F(ProgramFoldersTest, TheHoldersMishapsAreNeitherFollowedNorSilent)
{
    const std::string uid = std::to_string(::getuid());
    const std::string own = s + "/own";
    fs::create_directories(own + "/palvorin-" + uid);
    ASSERT_EQ(::chmod((own + "/palvorin-" + uid).c_str(), 0700), 0);
    EnvOverride data("XDG_DATA_HOME", own + "/data");
    EnvOverride config("XDG_CONFIG_HOME", own + "/config");
    EnvOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
    EnvOverride tmp("TMPDIR", own);
    const std::string handedOver = own + "/palvorin-" + uid + "/handed-over";
    const timespec twoDaysAgo[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
    const auto old = [&](const std::string& path) {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), twoDaysAgo, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    struct Row {
        const char* what;
        std::function<void()> arrange;
        std::function<int()> run;  // in the child: 0 when the program did as it should
        std::vector<std::string> gone;  // what the run removes
    };
    const Row rows[] = {
        {"a link at the folder of handed-over copies",
         [&] {
             ASSERT_EQ(::chmod((s + "/victim/handed-over/Diagnose.txt").c_str(), 0600), 0);
             old(s + "/victim/handed-over/Diagnose.txt");
             ASSERT_EQ(::symlink((s + "/victim/handed-over").c_str(), handedOver.c_str()), 0);
         },
         [] {
             platform::removeOldHandedOverFiles();
             return 0;
         },
         {}},
        {"files in the folder of handed-over copies that the program did not make",
         [&] {
             fs::create_directory(handedOver);
             ASSERT_EQ(::chmod(handedOver.c_str(), 0700), 0);
             writeText(handedOver + "/Diagnose.txt", "the program's copy");
             ASSERT_EQ(::chmod((handedOver + "/Diagnose.txt").c_str(), 0600), 0);
             old(handedOver + "/Diagnose.txt");
             ASSERT_EQ(::chmod((s + "/victim/secret.key").c_str(), 0600), 0);
             ASSERT_EQ(::link((s + "/victim/secret.key").c_str(), (handedOver + "/key").c_str()), 0);
             old(handedOver + "/key");
             ASSERT_EQ(::symlink((s + "/victim/lc.cfg").c_str(), (handedOver + "/link").c_str()), 0);
             old(handedOver + "/link");
         },
         [] {
             platform::removeOldHandedOverFiles();
             return 0;
         },
         {handedOver + "/Diagnose.txt"}},
        {"a lock file of the wrong kind",
         [&] {
             fs::create_directories(own + "/config/Palvorin/cardreader.ini.lock");
             ASSERT_EQ(::chmod((own + "/config/Palvorin").c_str(), 0700), 0);
             writeText(own + "/config/Palvorin/cardreader.ini", "[Readers]\n");
         },
         [&] {
             PalvorinMfcGui gui;
             const bool written = gui.writeReaderConfig(readersNamed(L"/opt/own/libct.so"));
             const std::vector<platform::Refusal> told = platform::takeRefusals();
             return (written ? 1 : 0) |
                    (told.size() == 1 && told[0].path == own + "/config/Palvorin/cardreader.ini.lock" &&
                             told[0].why == "not a regular file"
                         ? 0
                         : 2);
         },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(handedOver);
        fs::remove_all(own + "/config");
        writeHoldersFiles(s + "/victim");
        row.arrange();
        const auto victim = snapshot(s + "/victim");
        const auto mine = snapshot(own);
        EXPECT_EQ(runInChild(row.run, std::chrono::seconds(60)), 0);
        EXPECT_EQ(snapshot(s + "/victim"), victim);
        auto expected = mine;
        for (const std::string& path : row.gone)
            EXPECT_EQ(expected.erase(path), 1u) << path;
        EXPECT_EQ(snapshot(own), expected);
    }
}
