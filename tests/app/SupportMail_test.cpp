// The diagnosis protocol out of the program: saved as a file (desktop start folder, the
// question before replacing a file, a failed write keeps the old file), and the support mail
// as the mail program (a recording stand-in for xdg-email) receives it, its logon and send
// results through a scripted Simple MAPI library, and the mail-busy flag.
#include "app/PalvorinMfcGui.h"
#include "app/SupportMailJob.h"
#include "cardservice/MainGuiOutput.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "catalogs/RefusalTexts.h"
#include "platform/LastError.h"
#include "platform/Locations.h"
#include "platform/Mapi.h"
#include "platform/Refusals.h"
#include "platform/TextConv.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/WinUser.h"
#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/NameBuilder.h"
#include "platform/gui/AfxApp.h"
#include "gui/Button.h"

#include "support/DeepFolder.h"
#include "support/EnvOverride.h"
#include "support/FitMainWindow.h"
#include "support/FixedClock.h"
#include "support/Host.h"
#include "support/LaunchRecording.h"
#include "support/LinkChain.h"
#include "support/OtherUser.h"
#include "support/ScriptedCardService.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace gt = platform::gui::test;
using simcerts::NameBuilder;

namespace {

// A protocol with umlauts and the protocol field's line ends.
const std::wstring PROTOCOL = L"Diagnose \u00E4\u00F6\u00FC\u00DF\r\nLeser 1: OK\r\n";
const std::string PROTOCOL_BYTES = "Diagnose \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\r\nLeser 1: OK\r\n";

std::string utf8WindowText(HWND window)
{
    return platform::wideToUtf8(guitest::windowText(window));
}

// Presses the button of the dialog that shows `label` (its mnemonic mark left out); without
// one, the dialog is cancelled.
void press(HWND dialog, const std::string& label)
{
    for (HWND child : gt::childrenOf(dialog, true)) {
        std::string text = utf8WindowText(child);
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
        if (text == label) {
            gt::clickButton(child);
            return;
        }
    }
    ADD_FAILURE() << "no button " << label;
    EndDialog(dialog, IDCANCEL);
}

// A test certificate of the holder's name, serial 300.
std::vector<std::uint8_t> certificateOf(const std::vector<std::uint8_t>& subject)
{
    static const simcerts::TestKey key = simcerts::TestKey::rsaFromSeed("support-mail", 1024);
    simcerts::CertificateSpec spec;
    spec.serial = {0x01, 0x2C};
    spec.issuer = NameBuilder().add("C", "DE").add("O", "Test-CA").add("CN", "Test-CA 1").der();
    spec.subject = subject;
    spec.subjectPublicKeyInfo = key.subjectPublicKeyInfo();
    return simcerts::buildCertificate(spec, key);
}

// A test certificate: the holder with an e-mail address.
std::vector<std::uint8_t> testCertificate(const std::string& commonName)
{
    return certificateOf(NameBuilder().add("C", "DE").add("CN", commonName).add("emailAddress", "erika@example.org").der());
}

ByteBuffer certificateBytes(const std::vector<std::uint8_t>& bytes)
{
    ByteBuffer out;
    out.insert(0, bytes.data(), static_cast<int>(bytes.size()));
    return out;
}

// The body of a mail without certificate block.
std::string plainBody(const std::string& email)
{
    return "Supportanfrage\n" + std::string(45, '-') + "\nKontakt\nE-Mail: " + email +
           "\nTelefon: \nFehlerbeschreibung: \n\n\n\n\n\n\n" + std::string(45, '-');
}

class SupportMailTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    void SetUp() override
    {
        gt::clearMessageBoxes();
        gt::clearModalAnswers();
        gui.protocolText = UniString(PROTOCOL);
    }
    void TearDown() override
    {
        EXPECT_TRUE(waitForMailEnd());
        gt::clearModalAnswers();
        platform::setMapiLibraryForTests(nullptr);
    }

    bool waitForMailEnd() { return gt::waitFor([] { return !supportMailInProgress(); }, 10000); }

    std::string home() const { return scratch / "home"; }
    // The program's private temporary folder, where the attachment and its copy for the mail go.
    std::string privateFolder() const { return scratch / "run/palvorin"; }
    std::string attachmentFile() const { return privateFolder() + "/Palvorin_Supportanfrage.txt"; }
    // The mail program's copy, which outlives the program (platform/TemporaryFiles.h).
    std::string attachmentCopy() const { return privateFolder() + "/handed-over/Palvorin_Diagnose_260305143000Z.txt"; }

    // The message boxes' texts so far.
    static std::vector<std::string> boxTexts()
    {
        std::vector<std::string> texts;
        for (const gt::MessageBoxRecord& box : gt::messageBoxes())
            texts.push_back(platform::wideToUtf8(box.text));
        return texts;
    }

    ScratchDir scratch;
    EnvOverride homeDir{"HOME", scratch / "home"};
    EnvOverride config{"XDG_CONFIG_HOME", scratch / "cfg"};
    EnvOverride runtime{"XDG_RUNTIME_DIR", scratch / "run"};
    EnvOverride registry{"PALVORIN_REGISTRY_HKCU", scratch / "registry.ini"};
    FixedClock clock{FixedClock::fromUtc(2026, 3, 5, 14, 30, 0)};
    PalvorinMfcGui gui;
};

// ---- saving ----

TEST_F(SupportMailTest, SavingStartsInTheDesktopFolderAndWritesTheProtocolBytes)
{
    struct Case {
        const char* userDirs;  // user-dirs.dirs, or null
        const char* desktop;   // below HOME
        const char* name;      // typed in the dialog, without the extension
    };
    // Names as a German holder's are: umlauts, spaces, characters beyond Latin-1.
    const Case cases[] = {
        {nullptr, "Desktop", "diag"},
        {"# xdg-user-dirs\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch", "diag"},
        {"XDG_DESKTOP_DIR=\"$HOME/Arbeitsfl\u00e4che\"\n", "Arbeitsfl\u00e4che", "Pr\u00fcfung M\u00e4rz \u2013 \u20ac"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        ASSERT_TRUE(platform::makeDirectories(home() + "/" + c.desktop));
        ASSERT_TRUE(platform::makeDirectories(scratch / "cfg"));
        if (c.userDirs)
            writeText(scratch / "cfg/user-dirs.dirs", c.userDirs);
        gt::FileDialogRequest seen;
        gt::answerNextFileDialog([&](const gt::FileDialogRequest& request) -> std::optional<std::wstring> {
            seen = request;
            return platform::utf8ToWide(home() + "/" + c.desktop + "/" + c.name);
        });
        gui.saveProtocol();
        EXPECT_EQ(seen.kind, gt::FileDialogRequest::Save);
        EXPECT_EQ(platform::wideToUtf8(seen.initialDirectory), home() + "/" + c.desktop);
        ASSERT_EQ(seen.filters.size(), 1u);
        EXPECT_EQ(seen.filters[0], (std::pair<std::wstring, std::wstring>{L"(*.txt)", L"*.txt"}));
        EXPECT_EQ(seen.defaultExtension, L"txt");
        EXPECT_EQ(readText(home() + "/" + c.desktop + "/" + c.name + ".txt"), PROTOCOL_BYTES);
    }
    EXPECT_TRUE(gt::messageBoxes().empty());
    EXPECT_EQ(gt::unansweredModals(), 0);
}

TEST_F(SupportMailTest, SavingOverAFileAsksFirstThenReplacesItWhole)
{
    ScratchDir folder;
    const std::string target = folder / "diag.txt";
    const std::string old = std::string(500, 'o') + "\nalter, l\xC3\xA4ngerer Inhalt\n";
    auto chooseTarget = [&] {
        gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(target)); });
    };
    writeText(target, old);

    // The dialog cancelled: nothing is asked or written.
    gt::answerNextFileDialog([](const gt::FileDialogRequest&) { return std::optional<std::wstring>(); });
    gui.saveProtocol();
    EXPECT_EQ(readText(target), old);

    // "Nein" keeps the old file; "Ja" replaces it whole. The question in German and English.
    for (const char* answer : {"Nein", "Ja"}) {
        chooseTarget();
        std::string title;
        gt::answerNextModal([&](HWND box) {
            title = utf8WindowText(box);
            guitest::expectAllTextsFit(box);
            guitest::saveScreenshot(box, "app", "SaveProtocol_overwrite");
            press(box, answer);
        });
        gui.saveProtocol();
        EXPECT_EQ(title, "\xC3\x9C" "berschreiben?");
        EXPECT_EQ(readText(target), std::string(answer) == "Ja" ? PROTOCOL_BYTES : old) << answer;
    }
    {
        guitest::EnglishCatalog english;
        chooseTarget();
        std::vector<std::string> texts;
        gt::answerNextModal([&](HWND box) {
            for (HWND child : gt::childrenOf(box, true))
                texts.push_back(utf8WindowText(child));
            guitest::expectAllTextsFit(box);
            guitest::saveScreenshot(box, "app", "SaveProtocol_overwrite_en");
            press(box, "No");
        });
        gui.saveProtocol();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "The file already exists. Do you want to overwrite it?"),
                  texts.end());
    }
    EXPECT_EQ(readText(target), PROTOCOL_BYTES);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"diag.txt"}));  // no temporary file left
    EXPECT_TRUE(gt::messageBoxes().empty());
}

// The holder chose a link of the holder's and answered "Ja" to "Überschreiben?": the file the
// link names is written, in its own folder, and the link stays, as editors save.
TEST_F(SupportMailTest, SavingOntoTheHoldersLinkWritesItsTargetAndKeepsTheLink)
{
    ScratchDir desktop;
    ScratchDir documents;
    const std::string target = documents / "Pr\u00fcfung.txt";
    writeText(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = desktop / "Diagnose.txt";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(link)); });
    std::string title;
    gt::answerNextModal([&](HWND box) {
        title = utf8WindowText(box);
        press(box, "Ja");
    });
    gui.saveProtocol();
    EXPECT_EQ(title, "\xC3\x9C" "berschreiben?");
    EXPECT_EQ(readText(target), PROTOCOL_BYTES);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(desktop.names(), std::vector<std::string>{"Diagnose.txt"});
    EXPECT_EQ(documents.names(), std::vector<std::string>{"Pr\u00fcfung.txt"});
    EXPECT_TRUE(gt::messageBoxes().empty());
}

// The holder chose a name in a shared folder with the sticky bit (as /tmp) where her own link to
// her documents stands (anyone who can write the folder could have moved it in from a team
// folder): it is not followed. The saved protocol takes the link's place, the file it led to
// keeps its bytes, and a box says so, naming the link and that file, and why the program follows
// no such link (pictures in German and in English).
TEST_F(SupportMailTest, SavingOntoALinkInAStickyFolderReplacesTheLinkAndSaysSo)
{
    ScratchDir folder;
    const std::string documents = folder / "Dokumente";
    ASSERT_TRUE(platform::makeDirectories(documents, 0700));
    const std::string report = documents + "/Bericht.txt";
    writeText(report, "the holder's own");
    const std::string shared = folder / "tmp";
    ASSERT_TRUE(platform::makeDirectories(shared));
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string link = shared + "/Diagnose.txt";
    const struct {
        const char* locale;
        bool english;
        const char* yes;
        std::wstring caption;
        std::wstring text;
        const char* picture;
    } cases[] = {
        {"de_DE.UTF-8", false, "Ja", L"Information",
         L"Die Diagnoseergebnisse wurden gespeichert.\n\n" + platform::utf8ToWide(link) +
             L"\nUnter diesem Namen stand eine symbolische Verkn\u00fcpfung zu " + platform::utf8ToWide(report) +
             L". Die gespeicherte Datei hat die Verkn\u00fcpfung ersetzt; die Datei, zu der sie f\u00fchrte, ist "
             L"unver\u00e4ndert.\nBeim Speichern folgt das Programm keiner Verkn\u00fcpfung in einem Ordner, in den "
             L"andere Benutzer schreiben d\u00fcrfen: Jeder von ihnen kann eine Verkn\u00fcpfung unter diesem Namen "
             L"dorthin gelegt haben, auch eine, die Ihnen oder root geh\u00f6rt. Um in ihr Ziel zu speichern, "
             L"w\u00e4hlen Sie dieses selbst aus.",
         "SaveProtocol_link_replaced"},
        {"C", true, "Yes", L"Information",
         L"The test results were saved.\n\n" + platform::utf8ToWide(link) + L"\nA symbolic link to " +
             platform::utf8ToWide(report) +
             L" stood at this name. The saved file has replaced the link; the file it led to is unchanged.\nWhen "
             L"saving, the program follows no link in a folder that other users may write to: any of them may have "
             L"put a link there under this name, even one that is yours or root's. To save into its target, choose "
             L"the target itself.",
         "SaveProtocol_link_replaced_en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        gt::clearMessageBoxes();
        EnvOverride locale("LC_ALL", c.locale);
        std::optional<guitest::EnglishCatalog> english;
        if (c.english)
            english.emplace();
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(report.c_str(), link.c_str()), 0);
        gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(link)); });
        gt::answerNextModal([&](HWND box) { press(box, c.yes); });  // the file it leads to is there
        gt::answerNextModal([&](HWND box) {
            guitest::expectAllTextsFit(box);
            guitest::saveScreenshot(box, "app", c.picture);
            gt::clickButton(GetDlgItem(box, IDOK));
        });
        gui.saveProtocol();
        ASSERT_EQ(gt::messageBoxes().size(), 1u);
        EXPECT_EQ(gt::messageBoxes()[0].caption, c.caption);
        EXPECT_EQ(gt::messageBoxes()[0].text, c.text);
        EXPECT_EQ(gt::messageBoxes()[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(readText(link), PROTOCOL_BYTES);
        EXPECT_EQ(readText(report), "the holder's own");
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"Dokumente", "tmp"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(documents), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(gt::unansweredModals(), 0);
}

// A holder who is not root meets root's link (or another user's) in root's /tmp at the name she
// chose: the sticky bit keeps her from replacing it, and nothing is saved (the result as
// platform::replaceFile gives it: ProgramFolder_test). The failed save's box says that the link
// stays, unfollowed, the file it leads to unchanged, and why; not that she may not save in that
// folder. A rename refused for any other link, or at another step, keeps the system's words
// (pictures in German and in English).
TEST_F(SupportMailTest, ASaveThatALinkInAStickyFolderKeptSaysSo)
{
    platform::ReplaceResult kept;
    kept.step = "rename";
    kept.error = EPERM;
    kept.linkAt = "/tmp/Bericht.txt";
    kept.linkTarget = "/home/erika/Dokumente/Bericht.txt";
    kept.linkRefusal = {platform::RefusalKind::symbolicLinkMovedIntoStickyFolder, -1, {}};
    const struct {
        bool english;
        std::wstring text;
        const char* picture;
    } cases[] = {
        {false,
         L"Die Diagnoseergebnisse konnten nicht gespeichert werden.\n\n/tmp/Bericht.txt\nUnter diesem Namen steht "
         L"eine symbolische Verkn\u00fcpfung zu /home/erika/Dokumente/Bericht.txt in einem gemeinsamen Ordner (mit "
         L"Sticky-Bit, wie /tmp), die das Programm nicht ersetzen durfte: Dort darf eine Verkn\u00fcpfung nur ersetzen, "
         L"wem sie oder der Ordner geh\u00f6rt. Das Programm ist ihr nicht gefolgt; die Datei, zu der sie f\u00fchrt, "
         L"ist unver\u00e4ndert.\nBeim Speichern folgt das Programm keiner Verkn\u00fcpfung in einem Ordner, in den "
         L"andere Benutzer schreiben d\u00fcrfen: Jeder von ihnen kann eine Verkn\u00fcpfung unter diesem Namen "
         L"dorthin gelegt haben, auch eine, die Ihnen oder root geh\u00f6rt. Um in ihr Ziel zu speichern, w\u00e4hlen "
         L"Sie dieses selbst aus.",
         "SaveProtocol_link_kept"},
        {true,
         L"Cannot save test results\n\n/tmp/Bericht.txt\nA symbolic link to /home/erika/Dokumente/Bericht.txt stands at "
         L"this name in a shared folder (with the sticky bit, like /tmp), and the program was not allowed to replace "
         L"it: there only the owner of a link or of the folder may replace it. The program did not follow it; the "
         L"file it leads to is unchanged.\nWhen saving, the program follows no link in a folder that other users may "
         L"write to: any of them may have put a link there under this name, even one that is yours or root's. To save "
         L"into its target, choose the target itself.",
         "SaveProtocol_link_kept_en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        std::optional<guitest::EnglishCatalog> english;
        if (c.english)
            english.emplace();
        gt::clearMessageBoxes();
        gt::answerNextModal([&](HWND box) {
            guitest::expectAllTextsFit(box);
            guitest::saveScreenshot(box, "app", c.picture);
            gt::clickButton(GetDlgItem(box, IDOK));
        });
        // As the failed save shows it.
        const std::wstring text = getDlgMsg(DLG_SAVE_TEST_RESULTS_FAILED) + L"\n\n" + saveFailureReason("/tmp/Bericht.txt", kept);
        MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK);
        EXPECT_EQ(text, c.text);
        // The system's words for any other link kept there, or a failure before the rename.
        platform::ReplaceResult other = kept;
        other.linkRefusal = {platform::RefusalKind::symbolicLinkInSharedFolder, -1, {}};
        EXPECT_EQ(saveFailureReason("/tmp/Bericht.txt", other), saveFailureReason(EPERM));
        other = kept;
        other.step = "create";
        EXPECT_EQ(saveFailureReason("/tmp/Bericht.txt", other), saveFailureReason(EPERM));
    }
    EXPECT_EQ(gt::unansweredModals(), 0);
}

// The saved protocol keeps the old file's read and write permissions only while its group and
// others may not write it: a world-writable file planted in a shared folder gives a protocol of
// 0644. It never keeps execute or set-id bits: the protocol is text holding outside input.
TEST_F(SupportMailTest, SavingOverAFileKeepsItsModeOnlyWithoutGroupOrOtherWrite)
{
    const std::pair<mode_t, mode_t> cases[] = {{0666, 0644}, {0620, 0644}, {0602, 0644}, {0640, 0640},
                                               {0600, 0600}, {06755, 0644}, {0700, 0600}, {01640, 0640}};
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before);
        ScratchDir folder;
        const std::string target = folder / "diag.txt";
        writeText(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), before), 0);
        gt::answerNextFileDialog(
            [&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(target)); });
        gt::answerNextModal([](HWND box) { press(box, "Ja"); });
        gui.saveProtocol();
        EXPECT_EQ(readText(target), PROTOCOL_BYTES);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, after);
    }
    EXPECT_TRUE(gt::messageBoxes().empty());
    EXPECT_EQ(gt::unansweredModals(), 0);
}

// A write that fails (a file-size limit, which holds for root as well) keeps the old file and
// says so; nothing else is left in the folder.
TEST_F(SupportMailTest, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    ScratchDir folder;
    const std::string target = folder / "diag.txt";
    writeText(target, "old");
    gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(target)); });
    gt::answerNextModal([](HWND box) { press(box, "Ja"); });
    gt::answerNextModal([](HWND box) { gt::clickButton(GetDlgItem(box, IDOK)); });
    {
        struct sigaction ignore {};
        struct sigaction previous {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit small{8, limit.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        gui.saveProtocol();
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::sigaction(SIGXFSZ, &previous, nullptr);
    }
    EXPECT_EQ(readText(target), "old");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"diag.txt"}));
    ASSERT_EQ(gt::messageBoxes().size(), 1u);
    EXPECT_EQ(gt::messageBoxes()[0].text, L"Die Diagnoseergebnisse konnten nicht gespeichert werden.\n\n"
                                          L"Das Betriebssystem hat den Fehler " +
                                              std::to_wstring(EFBIG) +
                                              L" gemeldet. Versuchen Sie es erneut, oder speichern Sie die Datei in "
                                              L"einem anderen Ordner, etwa in Ihrem pers\u00f6nlichen Ordner.");
    EXPECT_EQ(gt::messageBoxes()[0].owner, nullptr);
}

// A file the holder protected against writing (no write permission at all, or none for the
// holder) is kept as it is: no question whether to replace it, a box that says it is
// write-protected, nothing left beside it.
TEST_F(SupportMailTest, AWriteProtectedFileIsKeptAndTheBoxSaysSo)
{
    ScratchDir scratchFolder;
    const std::string folder = scratchFolder / "Pr\u00fcfungen";
    ASSERT_TRUE(platform::makeDirectories(folder));
    const std::string target = folder + "/Pr\u00fcfung M\u00e4rz.txt";
    EnvOverride locale("LC_ALL", "de_DE.UTF-8");  // the box's caption and button in German too
    for (mode_t mode : {0444, 0400}) {
        SCOPED_TRACE(mode);
        gt::clearMessageBoxes();
        writeText(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(target)); });
        std::string title;
        gt::answerNextModal([&](HWND box) {
            title = utf8WindowText(box);
            guitest::expectAllTextsFit(box);
            guitest::saveScreenshot(box, "app", "SaveProtocol_write_protected");
            if (HWND ok = GetDlgItem(box, IDOK))
                gt::clickButton(ok);
            else
                EndDialog(box, IDCANCEL);  // the question whether to replace it: no
        });
        gui.saveProtocol();
        EXPECT_EQ(title, "Fehler");  // the error box, not the question
        ASSERT_EQ(gt::messageBoxes().size(), 1u);
        EXPECT_EQ(gt::messageBoxes()[0].text,
                  L"Die Diagnoseergebnisse konnten nicht gespeichert werden.\n\nDie Datei ist schreibgesch\u00fctzt.");
        EXPECT_EQ(readText(target), "old");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(scratchFolder.names(), std::vector<std::string>{"Pr\u00fcfungen"});
        ASSERT_EQ(::unlink(target.c_str()), 0);
        EXPECT_TRUE(std::filesystem::is_empty(folder));  // nothing was left beside it
    }
    EXPECT_EQ(gt::unansweredModals(), 0);
}

// A failed save says why, in the program's language, below the text; the box's caption is the
// system's own for an error, in the system's language as its buttons' texts (pictures in German
// and in English).
TEST_F(SupportMailTest, AFailedSaveSaysWhyInTheProgramsLanguage)
{
    ScratchDir folder;
    const std::string target = folder / "fehlt/diag.txt";
    const struct {
        const char* locale;
        bool english;
        const wchar_t* caption;
        const wchar_t* first;
        const wchar_t* reason;
        const char* picture;
    } cases[] = {
        {"de_DE.UTF-8", false, L"Fehler", L"Die Diagnoseergebnisse konnten nicht gespeichert werden.",
         L"Der Ordner ist nicht vorhanden.", "SaveProtocol_failed"},
        {"C", true, L"Error", L"Cannot save test results", L"The folder does not exist.", "SaveProtocol_failed_en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        gt::clearMessageBoxes();
        EnvOverride locale("LC_ALL", c.locale);
        std::optional<guitest::EnglishCatalog> english;
        if (c.english)
            english.emplace();
        gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(target)); });
        std::string buttonText;
        gt::answerNextModal([&](HWND box) {
            guitest::expectAllTextsFit(box);
            guitest::saveScreenshot(box, "app", c.picture);
            buttonText = utf8WindowText(GetDlgItem(box, IDOK));
            gt::clickButton(GetDlgItem(box, IDOK));
        });
        gui.saveProtocol();
        ASSERT_EQ(gt::messageBoxes().size(), 1u);
        EXPECT_EQ(gt::messageBoxes()[0].caption, c.caption);
        EXPECT_EQ(gt::messageBoxes()[0].text, std::wstring(c.first) + L"\n\n" + c.reason);
        EXPECT_EQ(buttonText, "OK");
    }
    EXPECT_TRUE(folder.names().empty());
}

// The holder saves into a subfolder of a team folder that others can write (no sticky bit), where
// she has put her link to the holder's documents: nothing is written, and the box names the link
// and why (any of them could put a link there, whoever owns it), with what to do (pictures in
// German and in English).
TEST_F(SupportMailTest, ASaveThatMeetsALinkInASharedFolderOnTheWayIsRefusedNamingIt)
{
    NEED_OTHER_USER(other);
    ScratchDir folder;
    const std::string documents = folder / "Dokumente";
    ASSERT_TRUE(platform::makeDirectories(documents, 0700));
    writeText(documents + "/Bericht.txt", "the holder's own");
    const std::string team = folder / "Team";
    ASSERT_TRUE(platform::makeDirectories(team));
    ASSERT_EQ(::chmod(team.c_str(), 0777), 0);
    const std::string link = team + "/Unterordner";
    ASSERT_EQ(::symlink(documents.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), *other, static_cast<gid_t>(-1)), 0);
    const struct {
        const char* locale;
        bool english;
        std::wstring text;
        const char* picture;
    } cases[] = {
        {"de_DE.UTF-8", false,
         L"Die Diagnoseergebnisse konnten nicht gespeichert werden.\n\n" + platform::utf8ToWide(link) +
             L"\nGrund: Es ist eine symbolische Verkn\u00fcpfung in einem Ordner, in den andere Benutzer schreiben "
             L"d\u00fcrfen und in dem kein Sticky-Bit Ihre Eintr\u00e4ge vor ihnen sch\u00fctzt: Wem die Verkn\u00fcpfung "
             L"auch geh\u00f6rt, jeder von ihnen kann jederzeit eine andere an ihre Stelle setzen.\nAbhilfe: Geben Sie "
             L"statt der Verkn\u00fcpfung ihr Ziel an (den Ordner bzw. die Datei selbst).",
         "SaveProtocol_refused_link"},
        {"C", true,
         L"Cannot save test results\n\n" + platform::utf8ToWide(link) +
             L"\nReason: it is a symbolic link in a folder that other users may write to and where no sticky bit "
             L"protects your entries from them: whoever owns the link, any of them can put another one in its place "
             L"at any time.\nWhat to do: name its target (the folder or file itself) instead of the link.",
         "SaveProtocol_refused_link_en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        gt::clearMessageBoxes();
        EnvOverride locale("LC_ALL", c.locale);
        std::optional<guitest::EnglishCatalog> english;
        if (c.english)
            english.emplace();
        gt::answerNextFileDialog(
            [&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(link + "/Diagnose.txt")); });
        gt::answerNextModal([&](HWND box) {
            guitest::expectAllTextsFit(box);
            guitest::saveScreenshot(box, "app", c.picture);
            gt::clickButton(GetDlgItem(box, IDOK));
        });
        gui.saveProtocol();
        ASSERT_EQ(gt::messageBoxes().size(), 1u);
        EXPECT_EQ(gt::messageBoxes()[0].text, c.text);
    }
    EXPECT_EQ(readText(documents + "/Bericht.txt"), "the holder's own");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"Dokumente", "Team"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(documents), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(gt::unansweredModals(), 0);
}

// What stands at the chosen name and is no file, in words, never the system's error number
// (pictures in German and in English): a chain of 41 links of the holder's (the save follows 40,
// as the system does), links in a loop, a FIFO, a device, a socket and a folder, each below the
// path where it stands; more than 40 links on the way to the folder, below the folder's path as
// chosen. Nobody is asked whether to replace a file, and nothing is replaced: every link still
// leads where it led, and the file at the chain's end keeps its bytes.
TEST_F(SupportMailTest, WhatStandsAtTheNameInsteadOfAFileIsSaidInWords)
{
    ScratchDir folder;
    const std::string name = folder / "Bericht.txt";
    // n links in the folder, the first named `first`, then "Kette1" ... "Kette<n-1>", each to the
    // next, the last one to `end`.
    const auto chain = [&](const std::string& first, int n, const std::string& end) {
        makeLinkChain(folder.path(), n, [&](int i) { return i == 0 ? first : "Kette" + std::to_string(i); }, end);
    };
    // A device of its own at the name where the tests may make one (root), else the holder's link to
    // one: the box names where it stands.
    const bool root = ::geteuid() == 0;
    const std::string device = root ? name : "/dev/null";
    const std::wstring chose = L"W\u00e4hlen Sie einen anderen Namen.";
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string save;
        std::string at;  // the path line; none for a reason without one
        std::wstring german;
        std::wstring english;
        const char* picture;
    } rows[] = {
        {"a chain of 41 links", [&] { writeText(folder / "Ende.txt", "old"); chain("Bericht.txt", 41, "Ende.txt"); }, name, name,
         L"Unter diesem Namen beginnt eine Kette von mehr als 40 symbolischen Verkn\u00fcpfungen, von denen jede zur "
         L"n\u00e4chsten f\u00fchrt. So vielen folgt das Programm nicht (das Betriebssystem auch nicht), und es hat keine "
         L"der Verkn\u00fcpfungen ersetzt. W\u00e4hlen Sie stattdessen die Datei am Ende der Kette aus.",
         L"A chain of more than 40 symbolic links, each leading to the next, starts at this name. The program does not "
         L"follow so many (nor does the operating system), and it has replaced none of the links. Choose the file at the "
         L"end of the chain instead.",
         "SaveProtocol_too_many_links"},
        {"links in a loop", [&] { chain("Bericht.txt", 3, "Kette1"); }, name, name,
         L"Unter diesem Namen steht eine symbolische Verkn\u00fcpfung, deren Kette im Kreis f\u00fchrt: Die Kette kommt "
         L"zu einer Verkn\u00fcpfung zur\u00fcck, der das Programm schon gefolgt ist, und endet bei keiner Datei. Das "
         L"Programm hat keine der Verkn\u00fcpfungen ersetzt. W\u00e4hlen Sie einen anderen Namen, oder \u00e4ndern Sie "
         L"eine der Verkn\u00fcpfungen.",
         L"The symbolic link at this name starts a chain that goes round in a circle: the chain comes back to a link the "
         L"program has already followed and ends at no file. The program has replaced none of the links. Choose another "
         L"name, or change one of the links.",
         "SaveProtocol_link_loop"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, name, name,
         L"Unter diesem Namen steht keine Datei, sondern eine benannte Pipe (FIFO). Das Programm schreibt nicht hinein "
         L"und ersetzt sie nicht. " + chose,
         L"There is no file at this name but a named pipe (FIFO). The program neither writes into it nor replaces it. "
         L"Choose another name.",
         "SaveProtocol_fifo"},
        {"a device",
         [&] {
             if (root) {
                 ASSERT_EQ(::mknod(name.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
             } else {
                 ASSERT_EQ(::symlink("/dev/null", name.c_str()), 0);
             }
         },
         name, device,
         L"Unter diesem Namen steht keine Datei, sondern ein Ger\u00e4t (eine Ger\u00e4tedatei wie /dev/null). Das "
         L"Programm schreibt nicht hinein und ersetzt es nicht. " + chose,
         L"There is no file at this name but a device (a device file such as /dev/null). The program neither writes to "
         L"it nor replaces it. Choose another name.",
         "SaveProtocol_device"},
        {"a socket",
         [&] {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             ASSERT_GE(fd, 0);
             sockaddr_un address {};
             address.sun_family = AF_UNIX;
             ASSERT_LT(name.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
             EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         name, name,
         L"Unter diesem Namen steht keine Datei, sondern ein Socket, \u00fcber den sich Programme miteinander "
         L"verbinden. Das Programm schreibt nicht hinein und ersetzt ihn nicht. " + chose,
         L"There is no file at this name but a socket, through which programs connect to each other. The program "
         L"neither writes to it nor replaces it. Choose another name.",
         "SaveProtocol_socket"},
        {"a folder", [&] { ASSERT_TRUE(platform::makeDirectories(name, 0700)); }, name, name,
         L"Unter diesem Namen steht ein Ordner. Das Programm ersetzt ihn nicht. W\u00e4hlen Sie einen anderen Namen, "
         L"oder speichern Sie die Datei in diesem Ordner.",
         L"A folder stands at this name. The program does not replace it. Choose another name, or save the file in "
         L"that folder.",
         "SaveProtocol_folder"},
        {"41 links on the way",
         [&] {
             ASSERT_TRUE(platform::makeDirectories(folder / "Dokumente", 0700));
             chain("Weg", 41, "Dokumente");
         },
         folder / "Weg/Bericht.txt", folder / "Weg",
         L"Der Weg zum Ordner f\u00fchrt \u00fcber mehr als 40 symbolische Verkn\u00fcpfungen; so vielen folgt das "
         L"Programm nicht (das Betriebssystem auch nicht). W\u00e4hlen Sie den Ordner \u00fcber seinen tats\u00e4chlichen "
         L"Pfad aus, nicht \u00fcber die Verkn\u00fcpfungen.",
         L"The way to the folder runs through more than 40 symbolic links; the program does not follow so many (nor "
         L"does the operating system). Choose the folder by its real path, not through the links.",
         "SaveProtocol_way_too_many_links"},
    };
    // Every entry of the folder with what it is: a link's text, a file's bytes, else its kind.
    const auto entries = [&] {
        std::vector<std::string> out;
        for (const std::string& entry : folder.names()) {
            const std::string path = folder / entry;
            struct stat st {};
            EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
            if (S_ISLNK(st.st_mode))
                out.push_back(entry + " -> " + std::filesystem::read_symlink(path).string());
            else if (S_ISREG(st.st_mode))
                out.push_back(entry + " = " + readText(path));
            else
                out.push_back(entry + " kind " + std::to_string(st.st_mode & S_IFMT));
        }
        return out;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(folder.path());
        ASSERT_TRUE(platform::makeDirectories(folder.path(), 0700));
        row.arrange();
        const std::vector<std::string> before = entries();
        const std::wstring at = row.at.empty() ? std::wstring() : platform::utf8ToWide(row.at) + L"\n";
        for (const bool inEnglish : {false, true}) {
            SCOPED_TRACE(inEnglish ? "English" : "German");
            gt::clearMessageBoxes();
            EnvOverride locale("LC_ALL", inEnglish ? "C" : "de_DE.UTF-8");
            std::optional<guitest::EnglishCatalog> english;
            if (inEnglish)
                english.emplace();
            gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(row.save)); });
            gt::answerNextModal([&](HWND box) {
                guitest::expectAllTextsFit(box);
                guitest::saveScreenshot(box, "app", std::string(row.picture) + (inEnglish ? "_en" : ""));
                if (HWND ok = GetDlgItem(box, IDOK))
                    gt::clickButton(ok);
                else
                    EndDialog(box, IDCANCEL);  // a question whether to replace it: no
            });
            gui.saveProtocol();
            ASSERT_EQ(gt::messageBoxes().size(), 1u);  // no question whether to replace it
            EXPECT_EQ(gt::messageBoxes()[0].caption, inEnglish ? L"Error" : L"Fehler");
            EXPECT_EQ(gt::messageBoxes()[0].text,
                      (inEnglish ? L"Cannot save test results\n\n" : L"Die Diagnoseergebnisse konnten nicht gespeichert werden.\n\n") +
                          at + (inEnglish ? row.english : row.german));
            EXPECT_EQ(entries(), before);
        }
    }
    EXPECT_EQ(gt::unansweredModals(), 0);
}

// A report saved in deep folders holds the protocol, whatever the length of its path up to the
// system's limit (4,095 bytes, 255 for a name), a new file or one replaced after the question;
// nothing else is left beside it. A path beyond the limit writes nothing and is told, naming it,
// never taken as a cancel. A path that long in a box is broken after its slashes (pictures of a
// save that failed at one, in German and in English).
TEST_F(SupportMailTest, AReportInDeepFoldersHoldsTheProtocolOrIsToldWhyNot)
{
    ScratchDir folder;
    // A name of 255 bytes: 125 umlauts and "x.txt".
    std::string longName = "/";
    for (int i = 0; i < 125; ++i)
        longName += "\xC3\xA4";
    longName += "x.txt";
    const struct {
        const char* what;
        std::string path;
        bool replaces;  // a file stands there: the question comes first
        bool saved;
    } rows[] = {
        {"300 characters", deepPathTo(folder.path(), 300, "/Diagnose.txt"), false, true},
        {"4,000 characters", deepPathTo(folder.path(), 4000, "/Diagnose.txt"), false, true},
        {"4,000 characters over a report", deepPathTo(folder.path(), 4000, "/Diagnose.txt"), true, true},
        {"4,095 bytes: the limit", deepPathTo(folder.path(), 4095, "/Diagnose.txt"), false, true},
        {"a name of 255 bytes", folder / "Berichte" + longName, true, true},
        {"4,096 bytes", deepPathTo(folder.path(), 4096, "/Diagnose.txt"), false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(folder.path());
        const std::string above = row.path.substr(0, row.path.rfind('/'));
        ASSERT_TRUE(platform::makeDirectories(above, 0700));
        if (row.replaces)
            writeText(row.path, "Diagnose vom Vortag");
        gt::clearMessageBoxes();
        gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(row.path)); });
        if (row.replaces)
            gt::answerNextModal([](HWND box) { press(box, "Ja"); });
        if (!row.saved)
            gt::answerNextModal([](HWND box) { gt::clickButton(GetDlgItem(box, IDOK)); });
        gui.saveProtocol();
        const std::vector<std::string> names = [&] {
            std::vector<std::string> out;
            for (const auto& entry : std::filesystem::directory_iterator(above))
                out.push_back(entry.path().filename().string());
            return out;
        }();
        if (row.saved) {
            EXPECT_EQ(readText(row.path), PROTOCOL_BYTES);
            EXPECT_EQ(names, std::vector<std::string>{row.path.substr(row.path.rfind('/') + 1)});
            EXPECT_TRUE(gt::messageBoxes().empty());
        } else {
            EXPECT_TRUE(names.empty());
            ASSERT_EQ(gt::messageBoxes().size(), 1u);
            const std::wstring named = platform::utf8ToWide(row.path) + L"\nDieser Pfad ist l\u00e4nger, als das";
            EXPECT_EQ(gt::messageBoxes()[0].text.rfind(named, 0), 0u) << "the box does not begin with the path and why";
        }
    }
    EXPECT_EQ(gt::unansweredModals(), 0);

    // The box of a save that failed at a path that long, as a drive with shorter names than
    // Linux's answers it.
    guitest::RealFonts fonts;
    platform::ReplaceResult tooLong;
    tooLong.step = "create";
    tooLong.error = ENAMETOOLONG;
    const std::string deep = deepPathTo("/media/stick", 4000, "/Diagnose.txt");
    for (const bool inEnglish : {false, true}) {
        std::optional<guitest::EnglishCatalog> english;
        if (inEnglish)
            english.emplace();
        EnvOverride locale("LC_ALL", inEnglish ? "C" : "de_DE.UTF-8");
        gt::answerNextModal([&](HWND box) {
            guitest::expectAllTextsFit(box);
            guitest::expectWithinTheWorkArea(box);
            guitest::saveScreenshot(box, "app", std::string("SaveProtocol_name_too_long_deep") + (inEnglish ? "_en" : ""));
            gt::clickButton(GetDlgItem(box, IDOK));
        });
        const std::wstring text = getDlgMsg(DLG_SAVE_TEST_RESULTS_FAILED) + L"\n\n" + saveFailureReason(deep, tooLong);
        MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK);
    }
    EXPECT_EQ(gt::unansweredModals(), 0);
}

// The system's errors a holder can act on, each in the catalog's words; any other by its number,
// with what to try. A name the drive does not take (EINVAL, EILSEQ: a ':' on a FAT stick) is told
// where the file is made or renamed to; at another step the same error says nothing of the name.
// A save names where it failed above the words for a name the drive refuses or too long, a drive
// error, a file in use (the file) and a network folder out of reach (its folder), as for a way
// through too many links; the attachment, no file of the holder's, names none. The boxes of the
// texts beyond the first table's, as a save shows them, are grabbed (pictures in German and in
// English).
TEST(SaveFailureReason, EachErrorAHolderCanActOnHasItsText)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    const std::wstring noFolder = L"Der Ordner ist nicht vorhanden.";
    const std::wstring drive = L"Beim Schreiben auf den Datentr\u00e4ger ist ein Fehler aufgetreten. Pr\u00fcfen Sie, ob er "
                               L"angeschlossen ist, und versuchen Sie es erneut, oder speichern Sie die Datei auf einem "
                               L"anderen Datentr\u00e4ger.";
    const std::wstring network = L"Der Ordner liegt im Netzwerk, und die Verbindung dorthin ist unterbrochen. Versuchen Sie "
                                 L"es sp\u00e4ter erneut, oder speichern Sie die Datei in einem Ordner auf diesem Computer.";
    const std::wstring inUse = L"Die Datei wird gerade benutzt und kann nicht ersetzt werden. Versuchen Sie es sp\u00e4ter "
                               L"erneut, oder w\u00e4hlen Sie einen anderen Namen.";
    const std::wstring name = L"Der Datentr\u00e4ger l\u00e4sst diesen Namen nicht zu. Auf USB-Sticks und Laufwerken f\u00fcr "
                              L"Windows (FAT, exFAT, NTFS) darf ein Name keines der Zeichen : * ? \" < > | enthalten. "
                              L"W\u00e4hlen Sie einen anderen Namen.";
    const std::wstring tooLong = L"Der Name der Datei oder ihr Pfad ist f\u00fcr den Datentr\u00e4ger zu lang. W\u00e4hlen Sie "
                                 L"einen k\u00fcrzeren Namen oder einen Ordner mit k\u00fcrzerem Pfad.";
    const auto other = [](int number) {
        return L"Das Betriebssystem hat den Fehler " + std::to_wstring(number) +
               L" gemeldet. Versuchen Sie es erneut, oder speichern Sie die Datei in einem anderen Ordner, etwa in "
               L"Ihrem pers\u00f6nlichen Ordner.";
    };
    // Where the box names the place a save failed: the file, its folder, or nowhere.
    enum class At { none, file, folder };
    const std::string saved = "/media/stick/Bericht.txt";
    const struct {
        DWORD error;
        const char* step;  // where a save met it; none: anywhere, and the error alone as the attachment tells it
        std::wstring text;
        At at;
        const char* picture;
    } cases[] = {
        {ENOENT, nullptr, noFolder, At::none, nullptr},
        {ENOTDIR, nullptr, noFolder, At::none, nullptr},
        {EACCES, nullptr, L"Sie haben keine Berechtigung, in diesem Ordner zu speichern.", At::none, nullptr},
        {EPERM, nullptr, L"Sie haben keine Berechtigung, in diesem Ordner zu speichern.", At::none, nullptr},
        {EROFS, nullptr, L"Der Datentr\u00e4ger ist schreibgesch\u00fctzt.", At::none, nullptr},
        {ENOSPC, nullptr, L"Auf dem Datentr\u00e4ger ist nicht gen\u00fcgend Speicherplatz frei.", At::none, nullptr},
        {EDQUOT, nullptr, L"Auf dem Datentr\u00e4ger ist nicht gen\u00fcgend Speicherplatz frei.", At::none, nullptr},
        {ENAMETOOLONG, nullptr, tooLong, At::file, "SaveProtocol_name_too_long"},
        {EIO, nullptr, drive, At::file, "SaveProtocol_drive_error"},
        {ENXIO, nullptr, drive, At::file, nullptr},
        {ENODEV, nullptr, drive, At::file, nullptr},
        {ENOTCONN, nullptr, network, At::folder, "SaveProtocol_network"},
        {ETIMEDOUT, nullptr, network, At::folder, nullptr},
        {EHOSTDOWN, nullptr, network, At::folder, nullptr},
        {EHOSTUNREACH, nullptr, network, At::folder, nullptr},
        {ENETDOWN, nullptr, network, At::folder, nullptr},
        {ENETUNREACH, nullptr, network, At::folder, nullptr},
        {ECONNRESET, nullptr, network, At::folder, nullptr},
        {ECONNABORTED, nullptr, network, At::folder, nullptr},
        {ESTALE, nullptr, network, At::folder, nullptr},
        {EBUSY, nullptr, inUse, At::file, "SaveProtocol_in_use"},
        {ETXTBSY, nullptr, inUse, At::file, nullptr},
        {ELOOP, nullptr, L"Der Weg zum Ordner f\u00fchrt \u00fcber mehr als 40 symbolische Verkn\u00fcpfungen; so vielen "
                         L"folgt das Programm nicht (das Betriebssystem auch nicht). W\u00e4hlen Sie den Ordner \u00fcber "
                         L"seinen tats\u00e4chlichen Pfad aus, nicht \u00fcber die Verkn\u00fcpfungen.", At::folder, nullptr},
        {EINVAL, "create", name, At::file, "SaveProtocol_name_not_allowed"},
        {EINVAL, "rename", name, At::file, nullptr},
        {EILSEQ, "create", name, At::file, nullptr},
        {EINVAL, "flush", other(EINVAL), At::none, nullptr},  // fsync where the file system has none
        {EINVAL, nullptr, other(EINVAL), At::none, nullptr},
        {EXDEV, nullptr, other(EXDEV), At::none, "SaveProtocol_other_error"},
        {ERROR_SHARING_VIOLATION, nullptr,
         L"Das Betriebssystem hat den Fehler 32 gemeldet. Versuchen Sie es erneut, oder speichern Sie die Datei in "
         L"einem anderen Ordner, etwa in Ihrem pers\u00f6nlichen Ordner.", At::none, nullptr},  // not EPIPE's text
        {0, nullptr, L"", At::none, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + " " + (c.step ? c.step : "-"));
        platform::ReplaceResult result;
        result.step = c.step ? c.step : "write";
        result.error = static_cast<int>(c.error);
        const std::wstring at = c.at == At::file     ? L"/media/stick/Bericht.txt\n"
                                : c.at == At::folder ? L"/media/stick\n"
                                                     : L"";
        EXPECT_EQ(saveFailureReason(saved, result), at + c.text);
        if (c.step == nullptr) {
            EXPECT_EQ(saveFailureReason(c.error), c.text);  // the attachment's: no path of the holder's
        }
        if (c.picture == nullptr)
            continue;
        for (const bool inEnglish : {false, true}) {
            std::optional<guitest::EnglishCatalog> english;
            if (inEnglish)
                english.emplace();
            gt::answerNextModal([&](HWND box) {
                guitest::expectAllTextsFit(box);
                guitest::saveScreenshot(box, "app", std::string(c.picture) + (inEnglish ? "_en" : ""));
                gt::clickButton(GetDlgItem(box, IDOK));
            });
            // As the failed save shows it.
            const std::wstring text = getDlgMsg(DLG_SAVE_TEST_RESULTS_FAILED) + L"\n\n" + saveFailureReason(saved, result);
            MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK);
            if (inEnglish) {
                EXPECT_EQ(text.find(L"Das "), std::wstring::npos) << UniString(text).getAnsiString();
            }
        }
    }
    EXPECT_EQ(gt::unansweredModals(), 0);
}

// The diagnosis page's two buttons reach both.
TEST_F(SupportMailTest, TheDiagnosisPageButtonsSaveAndSend)
{
    CWinApp app;
    Host frame;
    ASSERT_TRUE(frame.open());
    gui.setCardService(std::make_unique<ScriptedCardService>());
    gui.createWindows(&frame, UniString(L"test"));
    ASSERT_TRUE(gui.getSaveButton() && gui.getSendButton());
    gui.getSaveButton()->setEnabled(true);
    gui.getSendButton()->setEnabled(true);
    gt::processEvents();

    ScratchDir folder;
    gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(folder / "diag")); });
    gt::clickButton(gui.getSaveButton()->getCWnd()->m_hWnd);
    EXPECT_EQ(readText(folder / "diag.txt"), PROTOCOL_BYTES);

    LaunchRecording mailer("xdg-email");
    gt::clickButton(gui.getSendButton()->getCWnd()->m_hWnd);
    EXPECT_TRUE(waitForMailEnd());
    EXPECT_EQ(mailer.runs().size(), 1u);
    frame.DestroyWindow();
}

// ---- the mail as the mail program receives it ----

TEST_F(SupportMailTest, AMailWithTheTestCertificate)
{
    LaunchRecording mailer("xdg-email");
    gui.m_testCertificate = certificateBytes(testCertificate("Erika Mustermann"));
    gui.onSendSupportMail();
    ASSERT_TRUE(waitForMailEnd());
    const auto runs = mailer.runs();
    ASSERT_EQ(runs.size(), 1u);
    const std::string body = plainBody("erika@example.org") +
                             "\nInhaber\n"
                             "Land   : DE \n"
                             "Name   : Erika Mustermann \n"
                             "E-Mail : erika@example.org \n"
                             "\nAussteller\n"
                             "Land         : DE \n"
                             "Organisation : Test-CA \n"
                             "Name         : Test-CA 1 \n"
                             "\n\nSeriennummer\n"
                             "dezimal: : 300\n"
                             "hexadezimal: : 01 2C\n";
    EXPECT_EQ(runs[0].arguments,
              (std::vector<std::string>{"--utf8", "--subject", "Supportanfrage | Erika Mustermann", "--body", body,
                                        "--attach", attachmentCopy(), "support@example.org"}));
    EXPECT_EQ(runs[0].files, (std::map<int, std::string>{{7, PROTOCOL_BYTES}}));
    EXPECT_EQ(readText(attachmentFile()), PROTOCOL_BYTES);
    EXPECT_TRUE(gt::messageBoxes().empty());
}

// The "E-Mail:" line says what the certificate viewer shows of the holder's address: its
// characters whatever the string type, "(nicht lesbar)" for one that cannot be read, never the
// octets of its stored form.
TEST_F(SupportMailTest, TheMailLineSaysWhatTheViewerShowsOfTheAddress)
{
    namespace der = simcerts::der;
    const auto holder = [](const std::vector<std::uint8_t>& attribute) {
        return NameBuilder().add("C", "DE").add("CN", "Erika Mustermann").addMulti({attribute}).der();
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> subject;
        std::string line;
    } cases[] = {
        {"a UTF8String", holder(simcerts::attributeTypeAndValue("emailAddress", der::utf8String("erika@example.org"))),
         "erika@example.org"},
        {"a UTF8String beyond ASCII",
         holder(simcerts::attributeTypeAndValue("emailAddress", der::utf8String("j\xC3\xBCrgen@example.org"))),
         "j\xC3\xBCrgen@example.org"},
        {"an IA5String of Latin-1 octets",
         holder(simcerts::attributeTypeAndValue("emailAddress", der::fromHex("16 05 6A FC 40 65 78"))), "(nicht lesbar)"},
        {"an address of a padded type",
         holder(der::sequence({der::fromHex("06 0A 2A 86 48 86 F7 0D 01 09 80 01"), der::ia5String("erika@example.org")})),
         "(nicht lesbar)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchRecording mailer("xdg-email");
        gui.m_testCertificate = certificateBytes(certificateOf(c.subject));
        gui.onSendSupportMail();
        ASSERT_TRUE(waitForMailEnd());
        const auto runs = mailer.runs();
        ASSERT_EQ(runs.size(), 1u);
        ASSERT_GE(runs[0].arguments.size(), 5u);
        EXPECT_EQ(runs[0].arguments[4].rfind(plainBody(c.line) + "\nInhaber\n", 0), 0u) << runs[0].arguments[4];
    }
}

TEST_F(SupportMailTest, AMailWithoutTestCertificate)
{
    LaunchRecording mailer("xdg-email");
    gui.onSendSupportMail();
    ASSERT_TRUE(waitForMailEnd());
    const auto runs = mailer.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"--utf8", "--subject", "Supportanfrage | ", "--body",
                                                           plainBody(""), "--attach", attachmentCopy(),
                                                           "support@example.org"}));
    EXPECT_EQ(runs[0].files.at(7), PROTOCOL_BYTES);
}

// The common name is outside input: it stays one argument and runs nothing.
TEST_F(SupportMailTest, AHostileCommonNameStaysOneSubjectArgument)
{
    ScratchDir work;
    writeText(work / "secret.txt", "secret");
    const std::string before = platform::currentDirectory();
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    LaunchRecording mailer("xdg-email");
    gui.m_testCertificate = certificateBytes(testCertificate("--attach secret.txt $(touch x)"));
    gui.onSendSupportMail();
    const bool ended = waitForMailEnd();
    ASSERT_EQ(::chdir(before.c_str()), 0);
    ASSERT_TRUE(ended);
    const auto runs = mailer.runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_GE(runs[0].arguments.size(), 3u);
    EXPECT_EQ(runs[0].arguments[1], "--subject");
    EXPECT_EQ(runs[0].arguments[2], "Supportanfrage | --attach secret.txt $(touch x)");
    EXPECT_EQ(std::count(runs[0].arguments.begin(), runs[0].arguments.end(), "--attach"), 1);
    EXPECT_EQ(runs[0].files, (std::map<int, std::string>{{7, PROTOCOL_BYTES}}));
    EXPECT_EQ(work.names(), (std::vector<std::string>{"secret.txt"}));
}

// A line break (any control character) in the common name would end the subject's header
// line: each becomes a blank.
TEST_F(SupportMailTest, ControlCharactersOfTheCommonNameBecomeBlanksInTheSubject)
{
    LaunchRecording mailer("xdg-email");
    gui.m_testCertificate = certificateBytes(testCertificate("Erika\r\nBcc: x@example.org\t\x7f\xc2\x85\xe2\x80\xa8M\xc3\xbcller"));
    gui.onSendSupportMail();
    ASSERT_TRUE(waitForMailEnd());
    const auto runs = mailer.runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_GE(runs[0].arguments.size(), 3u);
    EXPECT_EQ(runs[0].arguments[2], "Supportanfrage | Erika  Bcc: x@example.org    M\xc3\xbcller");
}

// ---- Simple MAPI results through a scripted library ----

struct Script {
    std::vector<ULONG> logonResults;  // one per attempt; the last repeats
    ULONG sendResult = SUCCESS_SUCCESS;
    std::vector<std::string> calls;
    std::atomic<int> guiThreadBoxes{0};
};
Script* script = nullptr;

ULONG scriptedLogon(ULONG_PTR, LPSTR profile, LPSTR, FLAGS flags, ULONG, LPLHANDLE session)
{
    const size_t attempt = std::count_if(script->calls.begin(), script->calls.end(),
                                         [](const std::string& c) { return c.rfind("logon", 0) == 0; });
    script->calls.push_back("logon " + std::string(profile ? profile : "-") + " " + std::to_string(flags));
    *session = 100 + attempt;
    return script->logonResults[std::min(attempt, script->logonResults.size() - 1)];
}

ULONG scriptedSend(LHANDLE session, ULONG_PTR, lpMapiMessage message, FLAGS flags, ULONG)
{
    script->calls.push_back("send " + std::to_string(session) + " " + std::to_string(flags) + " " +
                            std::to_string(message->nRecipCount) + " " + std::to_string(message->nFileCount));
    return script->sendResult;
}

ULONG scriptedLogoff(LHANDLE session, ULONG_PTR, FLAGS, ULONG)
{
    script->calls.push_back("logoff " + std::to_string(session));
    return SUCCESS_SUCCESS;
}

class ScriptedMapiTest : public SupportMailTest {
protected:
    void SetUp() override
    {
        SupportMailTest::SetUp();
        script = &current;
        platform::setMapiLibraryForTests(&library);
        ASSERT_TRUE(gui.writeSupportAttachment());
        written = gui.supportAttachment;
    }
    void TearDown() override
    {
        SupportMailTest::TearDown();
        script = nullptr;
    }

    // Runs one mail on this thread; its boxes are answered with OK.
    void runJob()
    {
        current.calls.clear();
        gt::clearMessageBoxes();
        gt::clearModalAnswers();
        for (int i = 0; i < 2; ++i)
            gt::answerNextModal([](HWND box) { gt::clickButton(GetDlgItem(box, IDOK)); });
        SupportMailJob job;
        job.setAttachment(written);
        job.sendSupportMail();
        gt::clearModalAnswers();
    }

    std::vector<std::pair<std::string, std::string>> boxes() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const gt::MessageBoxRecord& box : gt::messageBoxes())
            out.emplace_back(platform::wideToUtf8(box.text), platform::wideToUtf8(box.caption));
        return out;
    }

    Script current;
    platform::MapiLibrary library{&scriptedLogon, &scriptedSend, &scriptedLogoff};
    SupportAttachment written;
};

const std::string GENERAL = "Allgemeiner Fehler.";

TEST_F(ScriptedMapiTest, LogonResults)
{
    struct Row {
        ULONG result;
        std::string text;     // of the box; empty: none
        std::string caption;
        bool sends;
    };
    const Row rows[] = {
        {0, "", "", true},
        {1, "", "", false},
        {2, "Mehrere Fehler sind aufgetreten.", "", false},
        {3, "Die Anmeldung beim Mailclient ist fehlgeschlagen.\nPr\xC3\xBC" "fen Sie bitte, ob ein Mail-Konto vorhanden ist.",
         GENERAL, false},
        {4, "", "", true},
        {5, "Es ist nicht ausreichend Speicherplatz vorhanden.", "", false},
        {6, "", "", true},
        {7, "", "", true},
        {8, "Zu viele offene Anwendungen.", "", false},
        {9, "", "", true},
        {26, "", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        current.logonResults = {row.result};
        runJob();
        const auto shown = boxes();
        if (row.text.empty())
            EXPECT_TRUE(shown.empty());
        else
            EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{row.text, row.caption}}));
        // Without a default profile: a second logon with the dialog only after a failed first.
        const std::string last = "logon - 1";
        const std::string session = row.result == 0 ? "100" : "101";
        std::vector<std::string> expected{"logon - 2"};
        if (row.result != 0)
            expected.push_back(last);
        if (row.sends)
            expected.insert(expected.end(), {"send " + session + " 9 1 1", "logoff " + session});
        EXPECT_EQ(current.calls, expected);
    }
}

TEST_F(ScriptedMapiTest, TheDefaultProfileIsTriedOnlyWhenTheRegistryHasOne)
{
    writeText(scratch / "registry.ini",
              "[Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles]\n"
              "DefaultProfile=Outlook\n");
    current.logonResults = {MAPI_E_FAILURE, SUCCESS_SUCCESS};
    runJob();
    EXPECT_EQ(current.calls, (std::vector<std::string>{"logon - 2", "logon Outlook 1", "send 101 9 1 1", "logoff 101"}));
    current.logonResults = {MAPI_E_FAILURE, MAPI_E_FAILURE, SUCCESS_SUCCESS};
    runJob();
    EXPECT_EQ(current.calls,
              (std::vector<std::string>{"logon - 2", "logon Outlook 1", "logon - 1", "send 102 9 1 1", "logoff 102"}));
    current.logonResults = {SUCCESS_SUCCESS};
    runJob();
    EXPECT_EQ(current.calls, (std::vector<std::string>{"logon - 2", "send 100 9 1 1", "logoff 100"}));
    EXPECT_TRUE(gt::messageBoxes().empty());
}

TEST_F(ScriptedMapiTest, SendResults)
{
    const std::map<ULONG, std::string> texts{
        {2, "Mehrere Fehler sind aufgetreten."},
        {3, "Die Anmeldung beim Mailclient ist fehlgeschlagen.\nPr\xC3\xBC" "fen Sie bitte, ob ein Mail-Konto vorhanden ist."},
        {5, "Es ist nicht ausreichend Speicherplatz vorhanden."},
        {9, "Zu viele Dateien."},
        {10, "Zu viele Empf\xC3\xA4nger."},
        {11, "Anhang nicht gefunden."},
        {12, "Fehler beim \xC3\x96" "ffnen des Anhanges."},
        {14, "Unbekannter Empf\xC3\xA4nger."},
        {15, "Fehlerhafter Empf\xC3\xA4nger."},
        {18, "Text war zu lang."},
        {21, "Empf\xC3\xA4nger nicht eindeutig."},
        {25, "Fehlerhafte Empf\xC3\xA4ngerdaten."},
    };
    current.logonResults = {SUCCESS_SUCCESS};
    for (ULONG result = 0; result <= 27; ++result) {
        SCOPED_TRACE(result);
        current.sendResult = result;
        runJob();
        const auto text = texts.find(result);
        if (text == texts.end())
            EXPECT_TRUE(boxes().empty());
        else
            EXPECT_EQ(boxes(), (std::vector<std::pair<std::string, std::string>>{{text->second, GENERAL}}));
        EXPECT_EQ(current.calls, (std::vector<std::string>{"logon - 2", "send 100 9 1 1", "logoff 100"}));
    }
}

TEST_F(ScriptedMapiTest, MissingEntryPoints)
{
    current.logonResults = {SUCCESS_SUCCESS};
    library.sendMail = nullptr;  // logged off, no box
    runJob();
    EXPECT_EQ(current.calls, (std::vector<std::string>{"logon - 2", "logoff 100"}));
    library.logon = nullptr;  // nothing at all
    runJob();
    EXPECT_TRUE(current.calls.empty());
    EXPECT_TRUE(gt::messageBoxes().empty());
}

// The mail thread's boxes open on the GUI thread while it waits; the main window's thread goes on.
TEST_F(ScriptedMapiTest, TheMailThreadsBoxesOpenOnTheGuiThread)
{
    const DWORD guiThread = GetCurrentThreadId();
    for (bool english : {false, true}) {
        std::optional<guitest::EnglishCatalog> language;
        if (english)
            language.emplace();
        current.calls.clear();
        current.logonResults = {SUCCESS_SUCCESS};
        current.sendResult = MAPI_E_ATTACHMENT_NOT_FOUND;
        gt::clearMessageBoxes();
        std::vector<DWORD> threads;
        std::string caption;
        gt::answerNextModal([&](HWND box) {
            threads.push_back(GetCurrentThreadId());
            caption = utf8WindowText(box);
            guitest::expectAllTextsFit(box);
            guitest::saveScreenshot(box, "app", english ? "SupportMail_mapi_error_en" : "SupportMail_mapi_error");
            gt::clickButton(GetDlgItem(box, IDOK));
        });
        gui.onSendSupportMail();
        ASSERT_TRUE(waitForMailEnd());
        EXPECT_EQ(threads, std::vector<DWORD>{guiThread});
        EXPECT_EQ(caption, english ? "General error." : "Allgemeiner Fehler.");
        ASSERT_EQ(gt::messageBoxes().size(), 1u);
        EXPECT_EQ(platform::wideToUtf8(gt::messageBoxes()[0].text),
                  english ? "Attachment not found." : "Anhang nicht gefunden.");
        EXPECT_EQ(gt::messageBoxes()[0].owner, nullptr);
    }
}

// ---- the mail-busy flag and the failures before the thread ----

TEST_F(SupportMailTest, OneMailAtATime)
{
    LaunchRecording mailer("xdg-email");
    const std::string release = scratch / "release";
    EnvOverride hold("PALVORIN_RECORDER_HOLD", release);
    gui.onSendSupportMail();
    EXPECT_TRUE(supportMailInProgress());
    ASSERT_TRUE(gt::waitFor([&] { return mailer.runs().size() == 1; }, 10000));
    gui.onSendSupportMail();  // while the mail program runs
    gui.onSendSupportMail();
    writeText(release, "");
    ASSERT_TRUE(waitForMailEnd());
    EXPECT_EQ(mailer.runs().size(), 1u);
    gui.onSendSupportMail();  // after it ended
    ASSERT_TRUE(waitForMailEnd());
    EXPECT_EQ(mailer.runs().size(), 2u);
}

TEST_F(SupportMailTest, WithoutAPrivateFolderNoMailStarts)
{
    LaunchRecording mailer("xdg-email");
    // A file where each of the places of the private folder belongs.
    ASSERT_TRUE(platform::makeDirectories(scratch / "run"));
    writeText(privateFolder(), "a file where the folder belongs");
    ASSERT_TRUE(platform::makeDirectories(scratch / "tmp"));
    EnvOverride tmp("TMPDIR", scratch / "tmp");
    writeText(scratch / ("tmp/palvorin-" + std::to_string(::getuid())), "a file where the folder belongs");
    ASSERT_TRUE(platform::makeDirectories(scratch / "data"));
    EnvOverride data("XDG_DATA_HOME", scratch / "data");
    writeText(scratch / "data/Palvorin", "a file where the folder belongs");
    gt::answerNextModal([](HWND box) { gt::clickButton(GetDlgItem(box, IDOK)); });
    gui.onSendSupportMail();
    EXPECT_FALSE(supportMailInProgress());
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Die Diagnoseergebnisse konnten nicht gespeichert werden."});
    EXPECT_EQ(gt::messageBoxes()[0].owner, nullptr);
    EXPECT_TRUE(mailer.runs().empty());
}

// The first place of the private folder refused (a runtime folder others can write), the mail
// goes from the next: the holder is told of a temporary folder not used and where the temporary
// files go instead, and nothing of a mail not possible.
TEST_F(SupportMailTest, AMailFromTheNextTemporaryFolderTellsNoLostMail)
{
    ASSERT_TRUE(platform::makeDirectories(scratch / "run"));
    ASSERT_EQ(::chmod((scratch / "run").c_str(), 0777), 0);
    ASSERT_TRUE(platform::makeDirectories(scratch / "tmp", 0700));
    EnvOverride tmp("TMPDIR", scratch / "tmp");
    LaunchRecording mailer("xdg-email");
    gui.onSendSupportMail();
    ASSERT_TRUE(waitForMailEnd());
    const auto runs = mailer.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].files.at(7), PROTOCOL_BYTES);
    EXPECT_EQ(gui.supportAttachment.path, scratch / ("tmp/palvorin-" + std::to_string(::getuid()) +
                                                     "/Palvorin_Supportanfrage.txt"));
    const std::vector<platform::Refusal> told = platform::takeRefusals();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, privateFolder());
    EXPECT_EQ(told[0].folder, scratch / "run");
    EXPECT_EQ(told[0].lost, platform::RefusedContent::temporaryFiles);
    const std::string taken = scratch / ("tmp/palvorin-" + std::to_string(::getuid()));
    EXPECT_EQ(told[0].keptIn, taken);
    const std::wstring box = refusalsText(told);
    EXPECT_NE(box.find(L"Seine tempor\u00e4ren Dateien legt das Programm stattdessen in " + platform::utf8ToWide(taken) +
                       L" ab."),
              std::wstring::npos)
        << platform::wideToUtf8(box);
    EXPECT_EQ(box.find(getDlgMsg(DLG_REFUSED_LOST_MAIL)), std::wstring::npos) << platform::wideToUtf8(box);
    EXPECT_TRUE(gt::messageBoxes().empty());
}

TEST_F(SupportMailTest, WithoutAMailProgramOnlyTheAttachmentIsWritten)
{
    LaunchRecording missing("xdg-email", "");
    ASSERT_TRUE(platform::makeDirectories(privateFolder(), 0700));
    writeText(attachmentFile(), std::string(1000, 'x'));  // an older, longer attachment
    gui.onSendSupportMail();
    ASSERT_TRUE(waitForMailEnd());
    EXPECT_EQ(readText(attachmentFile()), PROTOCOL_BYTES);
    EXPECT_TRUE(gt::messageBoxes().empty());
    EXPECT_FALSE(pathExists(attachmentCopy()));
}

// The attachment is written into, and attached from, the program's own private folder: the
// report folder of the reader configuration, even one another user controls with a link to a
// file of the holder's under the attachment's name, is neither written nor read.
TEST_F(SupportMailTest, TheAttachmentGoesOnlyThroughTheProgramsOwnFolder)
{
    const std::string secret = scratch / "home/private.key";  // a file of the holder's
    ASSERT_TRUE(platform::makeDirectories(home()));
    writeText(secret, "-----BEGIN PRIVATE KEY-----\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string reportFolder = scratch / "cfg/Palvorin";
    ASSERT_TRUE(platform::makeDirectories(reportFolder));
    const std::string planted = reportFolder + "/Palvorin_Supportanfrage.txt";
    ASSERT_EQ(::symlink(secret.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::chmod(reportFolder.c_str(), 0777), 0);
    if (const std::optional<uid_t> other = unprivilegedUser(); other && ::geteuid() == 0) {
        ASSERT_EQ(::chown(reportFolder.c_str(), *other, static_cast<gid_t>(-1)), 0);
    }

    LaunchRecording mailer("xdg-email");
    for (int mail = 0; mail < 3; ++mail) {
        gui.onSendSupportMail();
        ASSERT_TRUE(waitForMailEnd());
    }
    const auto runs = mailer.runs();
    ASSERT_EQ(runs.size(), 3u);
    for (const auto& run : runs)
        EXPECT_EQ(run.files, (std::map<int, std::string>{{7, PROTOCOL_BYTES}}));
    EXPECT_EQ(gui.supportAttachment.path, attachmentFile());
    EXPECT_EQ(readText(secret), "-----BEGIN PRIVATE KEY-----\n");
    EXPECT_EQ(std::filesystem::read_symlink(planted).string(), secret);
    struct stat folder {};
    ASSERT_EQ(::stat(privateFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(gt::messageBoxes().empty());
}

// Between its writing and the mail, the attachment must stay the file written: a link or another
// file swapped in its place is not attached, nothing is sent, and the box says the attachment
// was not found.
TEST_F(SupportMailTest, AnAttachmentSwappedAfterItsWritingIsNotSent)
{
    const std::string secret = scratch / "private.key";  // a file of the holder's
    writeText(secret, "-----BEGIN PRIVATE KEY-----\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    enum Swap { NONE, LINK, OTHER_FILE, GROUP_WRITABLE };
    const struct {
        Swap swap;
        bool sent;
    } cases[] = {{NONE, true}, {LINK, false}, {OTHER_FILE, false}, {GROUP_WRITABLE, false}};
    for (const auto& [swap, sent] : cases) {
        SCOPED_TRACE(swap);
        LaunchRecording mailer("xdg-email");
        gt::clearMessageBoxes();
        ASSERT_TRUE(gui.writeSupportAttachment());
        const std::string path = gui.supportAttachment.path;
        switch (swap) {
        case NONE: break;
        case LINK:
            ASSERT_EQ(::unlink(path.c_str()), 0);
            ASSERT_EQ(::symlink(secret.c_str(), path.c_str()), 0);
            break;
        case OTHER_FILE:  // the same bytes, another file
            ASSERT_EQ(::unlink(path.c_str()), 0);
            writeText(path, PROTOCOL_BYTES);
            break;
        case GROUP_WRITABLE:  // a group with another user in it (as root), else the holder's own
            if (const std::optional<gid_t> group = othersGroup())
                ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), *group), 0);
            else if (holdersPrivateGroup())
                continue;
            ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
            break;
        }
        gt::answerNextModal([](HWND box) { gt::clickButton(GetDlgItem(box, IDOK)); });
        SupportMailJob job;
        job.setAttachment(gui.supportAttachment);
        EXPECT_TRUE(job.sendSupportMail());
        const auto runs = mailer.runs();
        if (sent) {
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].files, (std::map<int, std::string>{{7, PROTOCOL_BYTES}}));
            EXPECT_TRUE(gt::messageBoxes().empty());
            gt::clearModalAnswers();
        } else {
            EXPECT_TRUE(runs.empty());
            EXPECT_EQ(boxTexts(), std::vector<std::string>{"Anhang nicht gefunden."});
        }
        EXPECT_FALSE(pathExists(attachmentCopy()) && readText(attachmentCopy()).find("PRIVATE") != std::string::npos);
        ::unlink(path.c_str());
        ::unlink(attachmentCopy().c_str());
    }
    EXPECT_EQ(readText(secret), "-----BEGIN PRIVATE KEY-----\n");
}

// ---- a protocol being rebuilt ----

// The main window over a scripted card service, on the diagnosis page, after a card test that
// left `protocol` on the page: its two buttons on.
std::unique_ptr<PalvorinMfcGui> diagnosisAfterACardTest(CWnd& frame, const std::wstring& protocol)
{
    auto gui = std::make_unique<PalvorinMfcGui>();
    gui->setCardService(std::make_unique<ScriptedCardService>());
    gui->createWindows(&frame, UniString(L"test"));
    gui->createOtherPages();
    fitMainWindow(frame, *gui->getMainWindow());
    gui->getProtocolField()->setText(protocol);
    gui->processCardWorkResult();
    gt::processEvents();
    return gui;
}

// A run begins to build the protocol anew, as the card service's first output of a run does (a
// card test's, or the card work's after a change of the reader list): the page's protocol goes.
void beginRebuildingTheProtocol()
{
    mainGuiClearProtokoll();
    gt::processEvents();
}

bool enabled(Button* button)
{
    return button->getCWnd()->IsWindowEnabled() != FALSE;
}

// From the moment a run begins to build the protocol anew until it has ended, no road writes
// it: not the two buttons (off, for the mouse and the keyboard), not a caller that bypasses
// them, not a save whose file dialog or question was open when the run began. The holder's old
// report keeps its bytes, no mail goes out, no attachment is written, and a road the holder took
// past the buttons is told why. A run that ends with a protocol turns the buttons on again, and
// that protocol is what is saved.
TEST_F(SupportMailTest, AProtocolBeingRebuiltIsWrittenOnNoRoad)
{
    enum class RunBegins { beforeTheRoad, inTheFileDialog, inTheQuestion };
    enum class Told { nothing, save, mail };  // a box says that there is no protocol to save, or to mail
    const auto hwnd = [](Button* button) { return button->getCWnd()->m_hWnd; };
    const struct {
        const char* road;
        RunBegins begins;
        std::function<void(PalvorinMfcGui&)> take;
        Told told;
    } roads[] = {
        {"Diagnose speichern clicked", RunBegins::beforeTheRoad,
         [&](PalvorinMfcGui& gui) { gt::clickButton(hwnd(gui.getSaveButton())); }, Told::nothing},
        {"Diagnose speichern by the space key", RunBegins::beforeTheRoad,
         [&](PalvorinMfcGui& gui) { gt::pressKey(hwnd(gui.getSaveButton()), VK_SPACE); }, Told::nothing},
        {"Supportanfrage clicked", RunBegins::beforeTheRoad,
         [&](PalvorinMfcGui& gui) { gt::clickButton(hwnd(gui.getSendButton())); }, Told::nothing},
        {"Supportanfrage by the space key", RunBegins::beforeTheRoad,
         [&](PalvorinMfcGui& gui) { gt::pressKey(hwnd(gui.getSendButton()), VK_SPACE); }, Told::nothing},
        {"a save past the button", RunBegins::beforeTheRoad, [](PalvorinMfcGui& gui) { gui.saveProtocol(); }, Told::save},
        {"a mail past the button", RunBegins::beforeTheRoad, [](PalvorinMfcGui& gui) { gui.onSendSupportMail(); }, Told::mail},
        {"the attachment written directly", RunBegins::beforeTheRoad,
         [](PalvorinMfcGui& gui) { EXPECT_FALSE(gui.writeSupportAttachment()); }, Told::nothing},
        {"a save whose file dialog was open", RunBegins::inTheFileDialog, [](PalvorinMfcGui& gui) { gui.saveProtocol(); },
         Told::save},
        {"a save whose question was open", RunBegins::inTheQuestion, [](PalvorinMfcGui& gui) { gui.saveProtocol(); },
         Told::save},
    };
    const std::string report = "Diagnose vom Vortag\r\nLeser 1: OK\r\n";
    const std::wstring told = L"Die Diagnoseergebnisse konnten nicht gespeichert werden.\n\nEs liegt kein "
                              L"Diagnoseprotokoll vor: Die Diagnose wurde noch nicht ausgef\u00fchrt, oder ihr Protokoll "
                              L"wird gerade neu erstellt. Bitte w\u00e4hlen Sie \u201eDiagnose starten\u201c und speichern "
                              L"Sie das Protokoll, wenn die Diagnose beendet ist.";
    // The mail's own words: nothing is saved there, and no mail was made.
    const std::wstring toldMail = L"Die Supportanfrage wurde nicht erstellt: Es liegt kein Diagnoseprotokoll vor, das ihr "
                                  L"beigef\u00fcgt werden k\u00f6nnte. Die Diagnose wurde noch nicht ausgef\u00fchrt, oder "
                                  L"ihr Protokoll wird gerade neu erstellt. Bitte w\u00e4hlen Sie \u201eDiagnose "
                                  L"starten\u201c und senden Sie die Supportanfrage, wenn die Diagnose beendet ist.";
    ScratchDir folder;
    const std::string target = folder / "Diagnose.txt";
    guitest::RealFonts fonts;
    CWinApp app;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        writeText(target, report);
        gt::clearMessageBoxes();
        LaunchRecording mailer("xdg-email");
        Host frame;
        ASSERT_TRUE(frame.open());
        std::unique_ptr<PalvorinMfcGui> gui = diagnosisAfterACardTest(frame, PROTOCOL);
        ASSERT_TRUE(enabled(gui->getSaveButton()) && enabled(gui->getSendButton()));
        if (road.begins == RunBegins::beforeTheRoad) {
            beginRebuildingTheProtocol();
            EXPECT_FALSE(enabled(gui->getSaveButton()));
            EXPECT_FALSE(enabled(gui->getSendButton()));
        }
        // Whatever the road opens is answered as a holder who wants the report replaced would.
        gt::answerNextFileDialog([&](const gt::FileDialogRequest&) {
            if (road.begins == RunBegins::inTheFileDialog)
                beginRebuildingTheProtocol();
            return std::optional(platform::utf8ToWide(target));
        });
        for (int i = 0; i < 2; ++i)
            gt::answerNextModal([&](HWND box) {
                if (GetDlgItem(box, IDOK)) {
                    gt::clickButton(GetDlgItem(box, IDOK));
                    return;
                }
                if (road.begins == RunBegins::inTheQuestion)
                    beginRebuildingTheProtocol();
                press(box, "Ja");
            });
        road.take(*gui);
        EXPECT_TRUE(waitForMailEnd());
        EXPECT_EQ(readText(target), report);
        EXPECT_TRUE(mailer.runs().empty());
        EXPECT_FALSE(pathExists(attachmentFile()));
        EXPECT_EQ(boxTexts(), road.told == Told::save  ? std::vector<std::string>{platform::wideToUtf8(told)}
                              : road.told == Told::mail ? std::vector<std::string>{platform::wideToUtf8(toldMail)}
                                                       : std::vector<std::string>{});
        EXPECT_EQ(folder.names(), std::vector<std::string>{"Diagnose.txt"});
        gt::clearModalAnswers();

        // The run ends with its protocol: the buttons are on again, and what they save is it.
        const std::wstring next = L"Diagnose neu\r\nLeser 1: OK\r\nLeser 2: OK\r\n";
        gui->getProtocolField()->setText(next);
        gui->processCardWorkResult();
        EXPECT_TRUE(enabled(gui->getSaveButton()));
        EXPECT_TRUE(enabled(gui->getSendButton()));
        gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(target)); });
        gt::answerNextModal([](HWND box) { press(box, "Ja"); });
        gt::clickButton(hwnd(gui->getSaveButton()));
        EXPECT_EQ(readText(target), platform::wideToUtf8(next));
        frame.DestroyWindow();
    }
    EXPECT_EQ(gt::unansweredModals(), 0);
}

// The diagnosis page while a run rebuilds its protocol, and the boxes of a save and of a support
// mail without one, in German and English: the page as before the first card test (the start
// hint, both buttons off), every text in full.
TEST_F(SupportMailTest, ThePageAndTheBoxWithoutAProtocol)
{
    guitest::RealFonts fonts;
    CWinApp app;
    for (const bool inEnglish : {false, true}) {
        SCOPED_TRACE(inEnglish ? "English" : "German");
        std::optional<guitest::EnglishCatalog> english;
        if (inEnglish)
            english.emplace();
        const std::string suffix = inEnglish ? "_en" : "";
        Host frame;
        ASSERT_TRUE(frame.open());
        std::unique_ptr<PalvorinMfcGui> gui = diagnosisAfterACardTest(frame, PROTOCOL);
        guitest::saveScreenshot(frame.m_hWnd, "app", "Diagnosis_protocol_whole" + suffix);
        beginRebuildingTheProtocol();
        gui->onPageChanged();  // the holder comes back to the page
        gt::processEvents();
        guitest::expectAllTextsFit(frame.m_hWnd);
        guitest::saveScreenshot(frame.m_hWnd, "app", "Diagnosis_protocol_rebuilt" + suffix);
        EXPECT_FALSE(enabled(gui->getSaveButton()));
        EXPECT_FALSE(enabled(gui->getSendButton()));
        gt::clearMessageBoxes();
        gt::answerNextModal([&](HWND box) {
            guitest::expectAllTextsFit(box);
            guitest::saveScreenshot(box, "app", "SaveProtocol_no_protocol" + suffix);
            gt::clickButton(GetDlgItem(box, IDOK));
        });
        gui->saveProtocol();
        ASSERT_EQ(gt::messageBoxes().size(), 1u);
        EXPECT_EQ(gt::messageBoxes()[0].text,
                  inEnglish ? L"Cannot save test results\n\nThere is no diagnosis protocol: the diagnosis has not been "
                              L"run yet, or its protocol is being built anew. Please choose \"Start diagnosis\" and save "
                              L"the protocol once the diagnosis has ended."
                            : L"Die Diagnoseergebnisse konnten nicht gespeichert werden.\n\nEs liegt kein "
                              L"Diagnoseprotokoll vor: Die Diagnose wurde noch nicht ausgef\u00fchrt, oder ihr Protokoll "
                              L"wird gerade neu erstellt. Bitte w\u00e4hlen Sie \u201eDiagnose starten\u201c und "
                              L"speichern Sie das Protokoll, wenn die Diagnose beendet ist.");
        // The support mail's box, in words of its own.
        gt::clearMessageBoxes();
        gt::answerNextModal([&](HWND box) {
            guitest::expectAllTextsFit(box);
            guitest::saveScreenshot(box, "app", "SupportMail_no_protocol" + suffix);
            gt::clickButton(GetDlgItem(box, IDOK));
        });
        gui->onSendSupportMail();
        EXPECT_TRUE(waitForMailEnd());
        ASSERT_EQ(gt::messageBoxes().size(), 1u);
        EXPECT_EQ(gt::messageBoxes()[0].text,
                  inEnglish ? L"The support request was not created: there is no diagnosis protocol to attach to it. "
                              L"The diagnosis has not been run yet, or its protocol is being built anew. Please choose "
                              L"\"Start diagnosis\" and send the support request once the diagnosis has ended."
                            : L"Die Supportanfrage wurde nicht erstellt: Es liegt kein Diagnoseprotokoll vor, das ihr "
                              L"beigef\u00fcgt werden k\u00f6nnte. Die Diagnose wurde noch nicht ausgef\u00fchrt, oder ihr "
                              L"Protokoll wird gerade neu erstellt. Bitte w\u00e4hlen Sie \u201eDiagnose starten\u201c "
                              L"und senden Sie die Supportanfrage, wenn die Diagnose beendet ist.");
        frame.DestroyWindow();
    }
    EXPECT_EQ(gt::unansweredModals(), 0);
}

} // namespace
