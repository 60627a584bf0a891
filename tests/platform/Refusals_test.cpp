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

// A reason's words, which the trace and the earlier callers keep, read back as the same record,
// and a folder on the way in words keeps its whole path, also where its name ends in words of
// a reason; a reader library is noted under its stored name and its file.
TEST(Refusals, ReasonsKeepTheirKindNumberAndPath)
{
    const platform::RefusalReason reasons[] = {
        {RefusalKind::ownedByUser, 1004, {}},         {RefusalKind::writableByGroup, -1, {}},
        {RefusalKind::groupNotKnown, -1, {}},         {RefusalKind::aclUser, 1004, {}},
        {RefusalKind::aclGroup, 1005, {}},            {RefusalKind::aclGroupNotListed, 1005, {}},
        {RefusalKind::aclUnreadable, -1, {}},         {RefusalKind::symbolicLinkOfUser, 7, {}},
        {RefusalKind::tooLarge, 65536, {}},           {RefusalKind::libraryNotFound, -1, {}},
        {RefusalKind::libraryNotReadable, -1, {}},    {RefusalKind::other, -1, "Input/output error"},
    };
    for (const platform::RefusalReason& reason : reasons)
        EXPECT_EQ(platform::reasonFromWords(platform::reasonWords(reason)), reason) << platform::reasonWords(reason);

    struct Placed {
        const char* why;
        const char* folder;
        RefusalKind kind;
    };
    const Placed placed[] = {
        {"directory /srv/Treiber writable by others", "/srv/Treiber", RefusalKind::writableByOthers},
        {"directory /srv/Treiber writable by others writable by others", "/srv/Treiber writable by others",
         RefusalKind::writableByOthers},
        {"folder /srv/x access list access list cannot be read", "/srv/x access list", RefusalKind::aclUnreadable},
        {"directory /srv/owned by user 5 owned by user 1004", "/srv/owned by user 5", RefusalKind::ownedByUser},
    };
    for (const Placed& p : placed) {
        const platform::Refusal r = platform::refusalFromWords("/srv/lib.so", p.why, RefusedContent::readerLibrary);
        EXPECT_EQ(r.path, "/srv/lib.so") << p.why;
        EXPECT_EQ(r.folder, p.folder) << p.why;
        EXPECT_EQ(r.reason.kind, p.kind) << p.why;
    }

    platform::forgetRefusalsForTests();
    platform::noteLibraryRefusal("libctapi.so", "", {RefusalKind::libraryNotFound, -1, {}});
    platform::noteLibraryRefusal("/opt/leser/libct.so", "/opt/leser/libct.so", {RefusalKind::writableByOthers, -1, {}},
                                 "/opt/leser");
    EXPECT_TRUE(platform::isLibraryRefused("libctapi.so"));
    EXPECT_TRUE(platform::isLibraryRefused("/opt/leser/libct.so"));
    EXPECT_FALSE(platform::isLibraryRefused("/opt/leser"));
    const std::vector<platform::Refusal> noted = platform::takeRefusals();
    ASSERT_EQ(noted.size(), 2u);
    EXPECT_EQ(platform::refusalTraceLine(noted[1]), "/opt/leser/libct.so refused (folder /opt/leser writable by others)");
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::shownPath(c.path), c.shown) << c.path;
        EXPECT_EQ(platform::refusalTraceLine(c.path, "writable by others"),
                  std::string(c.shown) + " refused (writable by others)");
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
