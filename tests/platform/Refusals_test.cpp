// Refusals as records: the checked open notes every refusal it makes (on each of its roads, with
// what the holder loses), reasons keep their kind and number from where they are made to the
// box, and what a refusal names is shown so that nothing in it hides or breaks a line.
#include "platform/Refusals.h"

#include "platform/LastError.h"
#include "platform/Mapi.h"
#include "platform/ProgramFolder.h"
#include "platform/Registry.h"

#include "support/EnvOverride.h"
#include "support/LaunchRecording.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::RefusalKind;
using platform::RefusedContent;

void makeFolder(const std::string& path, mode_t mode)
{
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

std::string describe(const platform::Refusal& r)
{
    return r.path + " | " + r.folder + " | " + platform::reasonWords(r.reason) + " | " +
           std::to_string(static_cast<int>(r.lost));
}

// A mail with one attachment, handed to the recording stand-in of the mail program.
ULONG sendMailWith(const std::string& attachment)
{
    std::string address = "SMTP:support@example.org";
    std::string path = attachment;
    std::string name = "Diagnose.txt";
    MapiRecipDesc to{};
    to.ulRecipClass = MAPI_TO;
    to.lpszAddress = address.data();
    MapiFileDesc file{};
    file.nPosition = static_cast<ULONG>(-1);
    file.lpszPathName = path.data();
    file.lpszFileName = name.data();
    MapiMessage message{};
    message.nRecipCount = 1;
    message.lpRecips = &to;
    message.nFileCount = 1;
    message.lpFiles = &file;
    return MAPISendMail(0, 0, &message, MAPI_DIALOG, 0);
}

} // namespace

// Each road of the checked open notes its refusal itself, once, as a record: which item, the
// folder on its way when that was refused, why, and what the holder loses as the caller named
// it; the caller only gets its failure. A probe that only looks notes nothing. Among them the registry hive (its values fall back to
// their defaults) and the mail's folder of handed-over copies (the mail fails).
TEST(Refusals, TheCheckedOpenNotesEveryRefusalItMakes)
{
    ScratchDir scratch;
    const std::string s = scratch.path();
    EnvOverride runtime("XDG_RUNTIME_DIR", s + "/run");
    EnvOverride tmp("TMPDIR", s + "/tmp");
    makeFolder(s + "/open", 0777);
    makeFolder(s + "/own", 0700);
    makeFolder(s + "/run", 0700);
    makeFolder(s + "/tmp", 0700);
    writeText(s + "/own/widths", "");
    ASSERT_EQ(::chmod((s + "/own/widths").c_str(), 0666), 0);
    writeText(s + "/open/trace.ini", "");
    writeText(s + "/open/registry.ini", "[software/palvorin]\n");
    writeText(s + "/own/report.txt", "Diagnose");
    makeFolder(s + "/run/palvorin", 0700);
    makeFolder(s + "/run/palvorin/handed-over", 0777);
    makeFolder(s + "/run2", 0700);
    writeText(s + "/run2/palvorin", "");
    const platform::RefusalReason others{RefusalKind::writableByOthers, -1, {}};
    struct Case {
        const char* road;
        std::function<bool()> open;  // true when it failed as it should
        platform::Refusal expected;
    };
    const Case cases[] = {
        {"the folder itself", [&] { return !platform::ProgramFolder(s + "/open", RefusedContent::settings); },
         {s + "/open", "", others, RefusedContent::settings, {}, {}}},
        {"a folder on the way",
         [&] { return !platform::ProgramFolder(s + "/open/inner", RefusedContent::readerConfiguration); },
         {s + "/open/inner", s + "/open", others, RefusedContent::readerConfiguration, {}, {}}},
        {"a file of the folder",
         [&] {
             std::string why;
             return platform::ProgramFolder(s + "/own", RefusedContent::columnWidths).openFile("widths", why) < 0 &&
                    why == "writable by others";
         },
         {s + "/own/widths", "", others, RefusedContent::columnWidths, {}, {}}},
        {"a file by its path",
         [&] {
             std::string why;
             return platform::openCheckedFile(s + "/open/trace.ini", why, RefusedContent::traceConfiguration) < 0 &&
                    why == "folder " + s + "/open writable by others";
         },
         {s + "/open/trace.ini", s + "/open", others, RefusedContent::traceConfiguration, {}, {}}},
        {"the registry hive",
         [&] {
             EnvOverride hive("PALVORIN_REGISTRY_HKCU", s + "/open/registry.ini");
             HKEY key = nullptr;
             return RegOpenKeyExA(HKEY_CURRENT_USER, "software/palvorin", 0, KEY_READ, &key) == ERROR_FILE_NOT_FOUND;
         },
         {s + "/open/registry.ini", s + "/open", others, RefusedContent::registry, {}, {}}},
        {"the mail's handed-over folder",
         [&] {
             LaunchRecording mailer("xdg-email");
             return sendMailWith(s + "/own/report.txt") == MAPI_E_ATTACHMENT_OPEN_FAILURE && mailer.runs().empty();
         },
         {s + "/run/palvorin/handed-over", "", others, RefusedContent::mailAttachment, {}, {}}},
        {"a temporary folder passed over",
         [&] {
             EnvOverride elsewhere("XDG_RUNTIME_DIR", s + "/run2");
             const platform::ProgramFolder folder = platform::temporaryFolder(RefusedContent::temporaryFiles);
             return folder && folder.path() == s + "/tmp/palvorin-" + std::to_string(::getuid());
         },
         {s + "/run2/palvorin", "", {RefusalKind::notFolder, -1, {}}, RefusedContent::temporaryFiles, {}, {}}},
    };
    for (const Case& c : cases) {
        platform::forgetRefusalsForTests();
        EXPECT_TRUE(c.open()) << c.road;
        const std::vector<platform::Refusal> noted = platform::takeRefusals();
        ASSERT_EQ(noted.size(), 1u) << c.road;
        EXPECT_EQ(describe(noted[0]), describe(c.expected)) << c.road;
        EXPECT_EQ(noted[0].reason, c.expected.reason) << c.road;
        // Once per process: the same refusal again is not noted again.
        c.open();
        EXPECT_TRUE(platform::takeRefusals().empty()) << c.road;
    }
    // A probe only looks: refused, and nothing noted, nor for its subfolders and files.
    platform::forgetRefusalsForTests();
    const platform::ProgramFolder probe(s + "/open", platform::FolderUse::probe(RefusedContent::readerLibrary));
    EXPECT_TRUE(!probe && probe.refused());
    const platform::ProgramFolder own(s + "/own", platform::FolderUse::probe(RefusedContent::readerLibrary));
    std::string why;
    EXPECT_LT(own.openFile("widths", why), 0);
    EXPECT_FALSE(own.subfolder("../open"));
    EXPECT_TRUE(platform::takeRefusals().empty());
}

// The trace's words are made from the record, its number and the folder on the way kept; a
// reader library is noted under its stored name and its file, and no longer counts as refused
// once it is loaded, which a page showing the readers learns from the version.
TEST(Refusals, ReasonsKeepTheirNumberAndLibrariesTheirStoredName)
{
    struct Words {
        platform::RefusalReason reason;
        const char* folder;
        const char* words;
    };
    const Words table[] = {
        {{RefusalKind::ownedByUser, 1004, {}}, "", "owned by user 1004"},
        {{RefusalKind::aclGroup, 1005, {}}, "/srv/x", "folder /srv/x writable by group 1005 through its access list"},
        {{RefusalKind::tooLarge, 65536, {}}, "", "larger than 65536 bytes"},
        {{RefusalKind::libraryRelativeSearchPath, -1, {}}, "", "a relative folder for its dependencies"},
        {{RefusalKind::other, -1, "Input/output error"}, "", "Input/output error"},
    };
    for (const Words& row : table)
        EXPECT_EQ(platform::reasonWords(row.reason, row.folder), row.words);

    platform::forgetRefusalsForTests();
    const unsigned long long before = platform::libraryRefusalsVersion();
    platform::noteLibraryRefusal("libctapi.so", "", {RefusalKind::libraryNotFound, -1, {}});
    platform::noteLibraryRefusal("libct.so", "/opt/leser/libct.so", {RefusalKind::writableByGroup, 1005, {}},
                                 "/opt/leser");
    EXPECT_TRUE(platform::isLibraryRefused("libctapi.so"));
    EXPECT_TRUE(platform::isLibraryRefused("libct.so"));
    EXPECT_TRUE(platform::isLibraryRefused("/opt/leser/libct.so"));
    EXPECT_FALSE(platform::isLibraryRefused("/opt/leser"));
    const unsigned long long refused = platform::libraryRefusalsVersion();
    EXPECT_NE(refused, before);
    const std::vector<platform::Refusal> noted = platform::takeRefusals();
    ASSERT_EQ(noted.size(), 2u);
    EXPECT_EQ(noted[1].library, "libct.so");
    EXPECT_EQ(noted[1].why, "writable by its group");
    EXPECT_EQ(platform::refusalTraceLine(noted[1]), "/opt/leser/libct.so refused (folder /opt/leser writable by its group)");

    // Loaded after all: neither name nor file counts as refused; noted again, it does again, but
    // is told once.
    platform::noteLibraryLoaded("libct.so", "/opt/leser/libct.so");
    EXPECT_FALSE(platform::isLibraryRefused("libct.so"));
    EXPECT_FALSE(platform::isLibraryRefused("/opt/leser/libct.so"));
    EXPECT_TRUE(platform::isLibraryRefused("libctapi.so"));
    EXPECT_NE(platform::libraryRefusalsVersion(), refused);
    const unsigned long long loaded = platform::libraryRefusalsVersion();
    platform::noteLibraryLoaded("libct.so", "/opt/leser/libct.so");
    EXPECT_EQ(platform::libraryRefusalsVersion(), loaded);
    platform::noteLibraryRefusal("libct.so", "/opt/leser/libct.so", {RefusalKind::writableByGroup, 1005, {}},
                                 "/opt/leser");
    EXPECT_TRUE(platform::isLibraryRefused("libct.so"));
    EXPECT_TRUE(platform::takeRefusals().empty());
    platform::forgetRefusalsForTests();
}

// What shows nothing or turns a line around is escaped in the shell's form, in the box's path
// and in the trace alike; ordinary text, umlauts and all, stays as it is.
TEST(Refusals, CharactersThatShowNothingAreEscaped)
{
    struct Case {
        const char* path;
        const char* shown;
    };
    const Case cases[] = {
        {"/home/jürgen/Straße", "/home/jürgen/Straße"},
        {"/a/\u200bb", "$'/a/\\u200bb'"},        // zero-width space
        {"/a/\ufeffb", "$'/a/\\ufeffb'"},        // byte-order mark
        {"/a/Kon\u00adfig", "$'/a/Kon\\u00adfig'"},  // soft hyphen
        {"/a/\u2060b", "$'/a/\\u2060b'"},        // word joiner
        {"/a/\U000E0041b", "$'/a/\\U000e0041b'"},  // a tag character
        {"/a/\u202eb", "$'/a/\\u202eb'"},        // right-to-left override
        {"/a/x\ny", "$'/a/x\\ny'"},
        // Letters and a symbol that take room and show nothing: the Hangul fillers, the blank
        // Braille pattern.
        {"/a/\u115fb", "$'/a/\\u115fb'"},
        {"/a/\u1160b", "$'/a/\\u1160b'"},
        {"/a/\u3164b", "$'/a/\\u3164b'"},
        {"/a/\uffa0b", "$'/a/\\uffa0b'"},
        {"/a/\u2800b", "$'/a/\\u2800b'"},
        // A character that shows is not escaped: a Hangul syllable, a Braille dot.
        {"/a/\ud55c\u2801", "/a/\ud55c\u2801"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::shownPath(c.path), c.shown) << c.path;
        const platform::Refusal inFolder{std::string(c.path) + "/lib.so", c.path, {RefusalKind::writableByOthers, -1, {}},
                                         RefusedContent::readerLibrary, {}, {}};
        EXPECT_EQ(platform::refusalTraceLine(inFolder), platform::shownPath(inFolder.path) + " refused (folder " +
                                                           c.shown + " writable by others)");
    }
}

// A user or group is shown by its name where the user database knows it, with its number.
TEST(Refusals, UsersAndGroupsAreNamedWithTheirNumber)
{
    EXPECT_EQ(platform::shownUser(0), "root (0)");
    EXPECT_EQ(platform::shownGroup(0), "root (0)");
    EXPECT_EQ(platform::shownUser(3999999), "3999999");
    EXPECT_EQ(platform::shownGroup(3999999), "3999999");
}
