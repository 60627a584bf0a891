// The reader properties dialog in a running modal loop: its opening state, the controls each
// kind enables, the library-path rule that enables OK, the library test on OK, the port as "%i"
// reads it, the library dialog, and the values handed out after Cancel.
#include "dialogs/ReaderValuesZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/RefusalTexts.h"
#include "gui/DlgMessageBox.h"
#include "platform/Refusals.h"
#include "readers/ctapi/HwSlotCTApi.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/GuiThreadCall.h"
#include "platform/gui/TextMeasure.h"

#include "support/DeepFolder.h"
#include "support/EnvOverride.h"
#include "support/LinkChain.h"
#include "support/OtherUser.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"
#include "support/WindowChecks.h"
#include "support/ctapi/CtApiTestLibrary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace gt = platform::gui::test;

namespace {

class ReaderValuesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void TearDown() override { EXPECT_EQ(gt::unansweredModals(), 0); }

    // Runs the dialog; the checks run inside the modal loop, then the dialog is cancelled.
    bool run(DlgReaderValuesI& dialog, bool offerPkcs11, const std::function<void()>& checks)
    {
        gt::answerNextModal([&](HWND) {
            checks();
            dialog.OnCancel();
        });
        return dialog.show(offerPkcs11);
    }
    static void type(Edit* edit, const wchar_t* text)
    {
        SetWindowTextW(edit->getCWnd()->m_hWnd, text);
        gt::processEvents();
    }
    static void click(RadioButton* radio)
    {
        gt::clickButton(radio->getCWnd()->m_hWnd);
        gt::processEvents();
    }
};

// OK waits for a library from the start: Return in the empty "Datei" neither ends the dialog
// nor tests a library nobody chose (no box: an unanswered one fails the test).
TEST_F(ReaderValuesTest, OpensWithCtApiActivePortOneAndOkDisabledUntilALibraryIsTyped)
{
    DlgReaderValuesI dialog;
    run(dialog, false, [&] {
        EXPECT_EQ(dialog.getPkcs11Radio(), nullptr);
        EXPECT_TRUE(dialog.getCtapiRadio()->isChecked());
        EXPECT_FALSE(dialog.getPcscRadio()->isChecked());
        EXPECT_TRUE(dialog.getActiveRadio()->isChecked());
        EXPECT_FALSE(dialog.getInactiveRadio()->isChecked());
        EXPECT_EQ(dialog.getPathEdit()->getText(), L"");
        EXPECT_EQ(dialog.getPortEdit()->getText(), L"1");
        EXPECT_TRUE(dialog.getBrowseButton()->isEnabled());
        EXPECT_TRUE(dialog.getPathEdit()->isEnabled());
        EXPECT_TRUE(dialog.getPortEdit()->isEnabled());
        EXPECT_FALSE(dialog.getOkButton()->isEnabled());
        EXPECT_FALSE(IsWindowEnabled(dialog.getOkButton()->getCWnd()->m_hWnd));
        wchar_t title[64] = {};
        GetWindowTextW(dialog.m_hWnd, title, 64);
        EXPECT_EQ(std::wstring(title), L"Schnittstellenkonfiguration");
        HWND path = dialog.getPathEdit()->getCWnd()->m_hWnd;
        SetFocus(path);
        gt::pressKey(path, VK_RETURN);
        gt::processEvents();
        EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
        type(dialog.getPathEdit(), L"/usr/lib/libctapi.so");
        EXPECT_TRUE(dialog.getOkButton()->isEnabled());
        type(dialog.getPathEdit(), L"");
        EXPECT_FALSE(dialog.getOkButton()->isEnabled());

        // PC/SC: no library and no port, and OK whatever the fields hold.
        type(dialog.getPathEdit(), L"x.exe");
        EXPECT_FALSE(dialog.getOkButton()->isEnabled());
        click(dialog.getInactiveRadio());
        click(dialog.getPcscRadio());
        EXPECT_FALSE(dialog.getBrowseButton()->isEnabled());
        EXPECT_FALSE(dialog.getPathEdit()->isEnabled());
        EXPECT_FALSE(dialog.getPortEdit()->isEnabled());
        EXPECT_TRUE(dialog.getOkButton()->isEnabled());
        EXPECT_TRUE(dialog.getInactiveRadio()->isChecked());  // the mode stays
        click(dialog.getCtapiRadio());
        EXPECT_TRUE(dialog.getPathEdit()->isEnabled());
        EXPECT_FALSE(dialog.getOkButton()->isEnabled());
    });
    HWSlotParam values;
    dialog.getValues(values);
    EXPECT_EQ(values.kind, HWSlotParam::CT_API);
    EXPECT_EQ(values.path.wstr(), L"x.exe");
    EXPECT_FALSE(values.active);
}

TEST_F(ReaderValuesTest, OkFollowsTheLibraryPathRule)
{
    struct Case {
        const wchar_t* path;
        bool valid;
    };
    const Case cases[] = {
        {L"lib/libctapi.so", true},
        {L"LIBCT.SO.1", true},
        {L"x.so", true},
        {L"/usr/lib/libct.so.1.2.3", true},
        {L".so", false},
        {L"libct.so.bak", false},
        {L"libct.so.", false},
        {L"ctapi.exe", false},
        {L"ctapi.dll", false},
        {L"lib\"ct.so", false},
        {L"lib\nct.so", false},
        // Stored, this path would plant a second entry in the configuration file.
        {L"a.so\" 1 1 \"CT_API\" \"evil.so", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.path).size());
        EXPECT_EQ(isReaderLibraryPath(c.path), c.valid);
    }
    EXPECT_FALSE(isReaderLibraryPath(std::wstring(4093, L'a') + L".so"));  // 4096 characters
    EXPECT_TRUE(isReaderLibraryPath(std::wstring(4092, L'a') + L".so"));

    DlgReaderValuesI dialog;
    run(dialog, true, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::wstring(c.path).size());
            type(dialog.getPathEdit(), c.path);
            EXPECT_EQ(dialog.getOkButton()->isEnabled(), c.valid);
        }
        // PKCS#11 takes a library too, but no port.
        click(dialog.getPkcs11Radio());
        EXPECT_TRUE(dialog.getPathEdit()->isEnabled());
        EXPECT_FALSE(dialog.getPortEdit()->isEnabled());
        type(dialog.getPathEdit(), L"opensc-pkcs11.so");
        EXPECT_TRUE(dialog.getOkButton()->isEnabled());
    });
}

// A library's path typed longer than the system takes leaves OK on, and OK says why, naming it
// for a PKCS#11 module (whose file is not tested) and in the CT-API test's words for a CT-API
// library in deep folders; the dialog stays. Never OK off without a word.
TEST_F(ReaderValuesTest, APathLongerThanTheSystemTakesIsToldOnOk)
{
    ScratchDir scratch;
    const DeepFolder deep(scratch.path(), 4090);
    const std::wstring library = UniString(deep.copyIn(CtApiTestLibrary::fullPath(), "libctapi.so").c_str()).wstr();
    std::wstring module = L"/opt/module";
    while (module.size() < 4100)
        module += L"/vvvvvvvvv";
    module += L"/libp11.so";
    const struct {
        const char* what;
        bool pkcs11;
        std::wstring path;
        std::wstring said;
    } rows[] = {
        {"a CT-API library", false, library,
         L"Die CT-API Schnittelle konnte nicht hinzugef\u00fcgt werden. Der Pfad der Bibliothek ist l\u00e4nger, als das "
         L"Betriebssystem zul\u00e4sst"},
        {"a PKCS#11 module", true, module, L"Dieser Pfad ist l\u00e4nger, als das Betriebssystem zul\u00e4sst"},
    };
    // A box's texts, every run of blanks and line breaks left out.
    const auto blankless = [](std::wstring text) {
        text.erase(std::remove_if(text.begin(), text.end(), [](wchar_t ch) { return std::iswspace(ch) != 0; }), text.end());
        return text;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(isReaderLibraryPath(row.path));
        DlgReaderValuesI dialog;
        std::wstring warned;
        run(dialog, true, [&] {
            if (row.pkcs11)
                click(dialog.getPkcs11Radio());
            type(dialog.getPathEdit(), row.path.c_str());
            EXPECT_TRUE(dialog.getOkButton()->isEnabled());
            gt::answerNextModal([&](HWND box) {
                for (HWND child : gt::childrenOf(box, true))
                    warned += guitest::windowText(child) + L"|";
                gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
            });
            gt::clickButton(dialog.getOkButton()->getCWnd()->m_hWnd);
            if (gt::pendingModalAnswers() != 0) {
                ADD_FAILURE() << "OK told nothing";
                gt::clearModalAnswers();
            }
            EXPECT_EQ(dialog.getPathEdit()->getText(), row.path);  // the dialog stays
        });
        EXPECT_NE(blankless(warned).find(blankless(row.said)), std::wstring::npos) << UniString(warned).getAnsiString();
        if (row.pkcs11) {
            EXPECT_NE(blankless(warned).find(blankless(row.path)), std::wstring::npos);
        }
    }
}

TEST_F(ReaderValuesTest, PortIsReadAsPercentI)
{
    struct Case {
        const wchar_t* text;
        int port;
    };
    const Case cases[] = {{L"12a", 12}, {L"abc", 12}, {L"010", 8}, {L"0x10", 16}, {L"", 16}, {L"70000", 70000 & 0xFFFF}};
    DlgReaderValuesI dialog;
    run(dialog, false, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::wstring(c.text));
            type(dialog.getPortEdit(), c.text);
            HWSlotParam values;
            dialog.getValues(values);
            EXPECT_EQ(values.port, c.port);
        }
    });
}

TEST_F(ReaderValuesTest, BrowseOffersSharedObjectsAndFillsThePath)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    DlgReaderValuesI dialog;
    gt::answerNextFileDialog([](const gt::FileDialogRequest& request) -> std::optional<std::wstring> {
        EXPECT_EQ(request.kind, gt::FileDialogRequest::Open);
        EXPECT_EQ(request.initialFile, L"");
        EXPECT_TRUE(request.flags & OFN_FILEMUSTEXIST);
        if (!request.filters.empty()) {
            EXPECT_EQ(request.filters[0].second, L"*.so;*.so.*");
        } else {
            ADD_FAILURE() << "no filter";
        }
        return std::wstring(L"/opt/ct/libctapi.so.2");
    });
    run(dialog, false, [&] {
        gt::clickButton(dialog.getBrowseButton()->getCWnd()->m_hWnd);
        gt::processEvents();
        EXPECT_EQ(dialog.getPathEdit()->getText(), L"/opt/ct/libctapi.so.2");
        EXPECT_TRUE(dialog.getOkButton()->isEnabled());
    });
    HWSlotParam values;
    dialog.getValues(values);
    EXPECT_EQ(values.path.wstr(), L"/opt/ct/libctapi.so.2");
    EXPECT_EQ(ReaderValuesZAN::libraryFilter().wstr(), L"CT-API (*.so;*.so.*)|*.so;*.so.*|Alle Dateien (*.*)|*.*|");
}

TEST_F(ReaderValuesTest, CancelReturnsFalseAndStillHandsOutTheValues)
{
    HWSlotParam result(HWSlotParam::USER_DEFINED, UniString(L"old"), 9);
    gt::answerNextModal([](HWND dialog) {
        gt::clickButton(gt::findChild(dialog, L"Button", L"inaktiv", false));
        gt::clickButton(gt::findChild(dialog, L"Button", L"PC SC", false));
        gt::processEvents();
        gt::clickButton(gt::findChild(dialog, L"Button", L"&Abbrechen", false));
    });
    EXPECT_FALSE(showReaderValuesDialog(result, false));
    EXPECT_EQ(result.kind, HWSlotParam::PC_SC);
    EXPECT_EQ(result.path.wstr(), L"");  // the values on entry are not shown
    EXPECT_EQ(result.port, 1);
    EXPECT_FALSE(result.active);

    const std::wstring library = UniString(CtApiTestLibrary::fullPath().c_str()).wstr();
    gt::answerNextModal([&](HWND dialog) {
        SetWindowTextW(gt::findChild(dialog, L"Edit", L"", false), library.c_str());
        gt::processEvents();
        gt::clickButton(gt::findChild(dialog, L"Button", L"&OK", false));
    });
    EXPECT_TRUE(showReaderValuesDialog(result, false));
    EXPECT_EQ(result.kind, HWSlotParam::CT_API);
    EXPECT_EQ(result.path.wstr(), library);
    EXPECT_TRUE(result.active);
}

// OK with a CT-API library that is not usable: a warning over the dialog that says why, and the
// dialog stays with the path, the focus back in its field. A usable library ends it with OK; no
// terminal is opened either way. Whether the dialog stayed is asked after the click's handling
// has returned to the dialog's loop (a posted step): inside it, a dialog about to end still
// looks open.
TEST_F(ReaderValuesTest, OkWithAnUnusableLibraryWarnsWhyAndKeepsTheDialog)
{
    ScratchDir scratch;
    const std::string text = scratch / "libtext.so";
    writeText(text, "keine Bibliothek");
    const std::wstring relative = L"Die Bibliothek ist mit einem relativen Pfad angegeben, den das Programm nicht "
                                  L"pr\u00fcfen kann. Geben Sie den vollst\u00e4ndigen Pfad an (beginnend mit /) oder "
                                  L"nur den Dateinamen einer Bibliothek in den Bibliotheksordnern des Systems.";
    const std::wstring notTrusted = L"Die Bibliothek oder ein Ordner auf ihrem Weg kann von anderen Benutzern als "
                                    L"Ihnen und root ge\u00e4ndert werden.";
    const std::string world = scratch / "libworld.so";
    std::filesystem::copy_file(CtApiTestLibrary::fullPath(), world);
    ASSERT_EQ(::chmod(world.c_str(), 0666), 0);
    const std::string openFolder = scratch / "offen";
    ASSERT_EQ(::mkdir(openFolder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(openFolder.c_str(), 0777), 0);
    const std::string inOpenFolder = openFolder + "/libctapi.so";
    std::filesystem::copy_file(CtApiTestLibrary::fullPath(), inOpenFolder);
    const std::optional<uid_t> other = otherUser();
    const std::string theirs = scratch / "libtheirs.so";
    std::filesystem::copy_file(CtApiTestLibrary::fullPath(), theirs);
    if (other) {
        ASSERT_EQ(::chown(theirs.c_str(), *other, static_cast<gid_t>(-1)), 0);
    } else if (otherUserRequired()) {
        FAIL() << "needs root and the user \"nobody\" (CI=true)";
    }
    // "~" is the holder's home folder only to a shell: the full path to type is told instead.
    EnvOverride home("HOME", "/home/J\u00fcrgen M\u00f6ller/");
    const struct {
        std::string path;
        std::wstring reason;
        std::string shot = {};  // the box's screenshot
    } cases[] = {
        {scratch / "fehlt/libctapi.so", L"Die gew\u00e4hlte Bibliothek kann nicht gefunden werden."},
        {text, L"Die gew\u00e4hlte Bibliothek kann nicht geladen werden.", "ReaderValues_library_refused"},
        {CtApiTestLibrary::noClosePath(),
         L"Die gew\u00e4hlte Bibliothek enth\u00e4lt die CT-API-Funktionen CT_init, CT_data und CT_close nicht."},
        // Libraries another user could change, judged before anything of them is loaded.
        {world, notTrusted + L" Grund: Andere Benutzer d\u00fcrfen hineinschreiben. Abhilfe: Nehmen Sie Gruppe und "
                             L"anderen das Schreibrecht, z. B. mit: chmod go-w \"" + UniString(world.c_str()).wstr() + L"\""},
        {inOpenFolder, notTrusted + L" Grund: Andere Benutzer d\u00fcrfen hineinschreiben. Abhilfe: Nehmen Sie Gruppe "
                                    L"und anderen das Schreibrecht, z. B. mit: chmod go-w \"" +
                           UniString(openFolder.c_str()).wstr() + L"\"",
         "ReaderValues_library_others_can_change"},
        {theirs, other ? notTrusted + L" Grund: Nicht Sie sind Eigent\u00fcmer, sondern der Benutzer " +
                             UniString(platform::shownUser(*other).c_str()).wstr() + L"."
                       : std::wstring()},
        // A relative path names no file the rule can judge, whatever the current folder holds.
        {"testlibs/libpalvorinctapi.so", relative, "ReaderValues_library_relative_path"},
        {"~/Treiber/libctapi.so",
         L"Das Zeichen ~ am Anfang des Pfades steht hier nicht f\u00fcr Ihren pers\u00f6nlichen Ordner; das Programm "
         L"ersetzt es nicht. Geben Sie den vollst\u00e4ndigen Pfad ein: /home/J\u00fcrgen M\u00f6ller/Treiber/libctapi.so",
         "ReaderValues_library_tilde"},
        {"~other/libctapi.so", relative},
        // Traced as every refusal: the escape sequence cannot reach a terminal reading the trace.
        {"Treiber/\x1b[2Jlibctapi.so", relative},
    };
    // Another user's library is left out without another user.
    std::vector<std::remove_cvref_t<decltype(cases[0])>> refusedCases;
    for (const auto& c : cases)
        if (!c.reason.empty())
            refusedCases.push_back(c);
    CtApiTestLibrary full;
    DlgReaderValuesI dialog;
    const std::wstring usable = UniString(CtApiTestLibrary::fullPath().c_str()).wstr();
    HWND window = nullptr;
    bool shown = true;       // show() has not returned
    size_t refused = 0;      // the cases whose OK was pressed
    size_t checked = 0;      // the cases found kept afterwards
    std::function<void()> step;
    // Types the case's path and presses OK, then checks in a later turn of the loop that the
    // dialog is still there, and goes on with the next case; after the last, the usable path.
    step = [&] {
        if (refused > 0) {
            const auto& c = refusedCases[refused - 1];
            SCOPED_TRACE(c.path);
            EXPECT_TRUE(shown) << "the dialog ended";
            EXPECT_TRUE(IsWindow(window) && IsWindowVisible(window)) << "the dialog ended";
            if (!shown || !IsWindow(window))
                return;
            EXPECT_EQ(dialog.getPathEdit()->getText(), UniString(c.path.c_str()).wstr());
            EXPECT_EQ(GetFocus(), dialog.getPathEdit()->getCWnd()->m_hWnd);
            ++checked;
        }
        if (refused == refusedCases.size()) {
            guitest::saveScreenshot(window, "dialogs", "ReaderValues_kept_after_refusal");
            type(dialog.getPathEdit(), usable.c_str());
            gt::clickButton(dialog.getOkButton()->getCWnd()->m_hWnd);
            return;
        }
        const auto& c = refusedCases[refused++];
        SCOPED_TRACE(c.path);
        type(dialog.getPathEdit(), UniString(c.path.c_str()).wstr().c_str());
        std::wstring title;
        std::wstring boxText;
        gt::answerNextModal([&](HWND box) {
            title = guitest::windowText(box);
            for (HWND child : gt::childrenOf(box, true))
                boxText += guitest::windowText(child) + L"|";
            // wrapped or not: every run of blanks and line breaks as one blank
            std::wstring flat;
            for (wchar_t ch : boxText)
                if (!std::iswspace(ch) || flat.empty() || flat.back() != L' ')
                    flat += std::iswspace(ch) ? L' ' : ch;
            boxText = flat;
            if (!c.shot.empty())
                guitest::saveScreenshot(box, "dialogs", c.shot);
            if (c.path[0] != '/')
                guitest::expectAllTextsFit(box);
            gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
        });
        gt::clickButton(dialog.getOkButton()->getCWnd()->m_hWnd);
        EXPECT_EQ(title, L"Warnung");
        EXPECT_NE(boxText.find(L"|Die CT-API Schnittelle konnte nicht hinzugef\u00fcgt werden."), std::wstring::npos)
            << UniString(boxText).getAnsiString();
        EXPECT_NE(boxText.find(L"werden. " + c.reason), std::wstring::npos) << UniString(boxText).getAnsiString();
        platform::gui::postToGuiThread([&] { step(); });
    };
    gt::answerNextModal([&](HWND dialogWindow) {
        window = dialogWindow;
        step();
    });
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(CtApiTestLibrary::fullPath()).parent_path().parent_path());
    std::optional<TraceCapture> trace(std::in_place, scratch / "trace.txt", "nohdr all");
    EXPECT_TRUE(dialog.show(false));
    const std::string traced = trace->text();
    trace.reset();
    std::filesystem::current_path(cwd);
    EXPECT_NE(traced.find("library $'Treiber/\\x1b[2Jlibctapi.so' refused (a relative path)"), std::string::npos)
        << traced;
    EXPECT_NE(traced.find("library " + text + " refused (not a library)"), std::string::npos) << traced;
    for (const std::string& line : readLines(scratch / "trace.txt")) {
        if (line.find("refused") != std::string::npos) {
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        }
    }
    shown = false;
    gt::processEvents();  // a step still waiting finds the dialog gone
    EXPECT_EQ(checked, refusedCases.size());
    HWSlotParam values;
    dialog.getValues(values);
    EXPECT_EQ(values.path.wstr(), usable);
    EXPECT_EQ(full.call_count("CT_init"), 0u);
}

// A library's path the program cannot load a file by is told as what it is, not as a library not
// found: a chain of more than 40 links, links that lead round in a loop, or a path the system does
// not take (a name longer than 255 bytes). So says the reader dialog's warning (the dialog
// stays), and so does the start's box for a stored reader with that path, which its set-up notes
// (pictures of both, in German and in English).
TEST_F(ReaderValuesTest, APathOfTooManyLinksALoopOrBeyondTheLimitIsToldAsThat)
{
    ScratchDir scratch;
    std::filesystem::copy_file(CtApiTestLibrary::fullPath(), scratch / "libctapi.so");
    makeLinkChain(scratch.path(), 41, numberedLink("kette-", ".so"), "libctapi.so");
    makeLinkChain(scratch.path(), 2, numberedLink("kreis-", ".so"), "kreis-0.so");
    // A name longer than any the system takes (its path in deep folders past the limit is the
    // reader search's case, which the box tells the same way).
    const std::string farLibrary = scratch / ("libctapi-" + std::string(250, 'n') + ".so");
    const struct {
        std::string path;
        HwSlotCTApi::LibraryTest test;
        platform::RefusalKind kind;
        std::wstring german;
        std::wstring english;
        const char* picture;
    } rows[] = {
        {scratch / "kette-0.so", HwSlotCTApi::LibraryTest::tooManyLinks, platform::RefusalKind::libraryTooManyLinks,
         L"Der Pfad der Bibliothek f\u00fchrt \u00fcber mehr als 40 symbolische Verkn\u00fcpfungen; so vielen folgt das "
         L"Programm nicht (der Lader des Betriebssystems auch nicht). Geben Sie den tats\u00e4chlichen Pfad der "
         L"Bibliothek an, nicht den Weg \u00fcber die Verkn\u00fcpfungen.",
         L"The library's path runs through more than 40 symbolic links; the program does not follow so many (nor does "
         L"the operating system's loader). Give the library's real path, not the way through the links.",
         "library_too_many_links"},
        {scratch / "kreis-0.so", HwSlotCTApi::LibraryTest::linkLoop, platform::RefusalKind::libraryLinkLoop,
         L"Die symbolischen Verkn\u00fcpfungen auf dem Pfad der Bibliothek bilden eine Kette, die im Kreis f\u00fchrt: "
         L"Die Kette kommt zu einer Verkn\u00fcpfung zur\u00fcck, der das Programm schon gefolgt ist, und endet bei keiner "
         L"Datei. Geben Sie den tats\u00e4chlichen Pfad der Bibliothek an.",
         L"The symbolic links on the library's path form a chain that goes round in a circle: the chain comes back to a "
         L"link the program has already followed and ends at no file. Give the library's real path.",
         "library_link_loop"},
        {farLibrary, HwSlotCTApi::LibraryTest::pathTooLong, platform::RefusalKind::libraryPathTooLong,
         L"Der Pfad der Bibliothek ist l\u00e4nger, als das Betriebssystem zul\u00e4sst (h\u00f6chstens 4095 Bytes, jeder "
         L"Name darin h\u00f6chstens 255 Bytes); so kann der Lader des Betriebssystems sie nicht laden. Geben Sie der "
         L"Bibliothek einen k\u00fcrzeren Namen, oder legen Sie sie in einen Ordner mit k\u00fcrzerem Pfad.",
         L"The library's path is longer than the operating system allows (at most 4095 bytes, each name in it at most "
         L"255 bytes), so the operating system's loader cannot load it. Give the library a shorter name, or put it in a folder "
         L"with a shorter path.",
         "library_path_too_long"},
    };
    // A box's texts, every run of blanks and line breaks as one blank.
    const auto flatText = [](HWND box) {
        std::wstring flat;
        for (HWND child : gt::childrenOf(box, true))
            for (wchar_t ch : guitest::windowText(child) + L"|")
                if (!std::iswspace(ch) || flat.empty() || flat.back() != L' ')
                    flat += std::iswspace(ch) ? L' ' : ch;
        return flat;
    };
    for (const bool inEnglish : {false, true}) {
        SCOPED_TRACE(inEnglish ? "English" : "German");
        EnvOverride locale("LC_ALL", inEnglish ? "C" : "de_DE.UTF-8");
        std::optional<guitest::EnglishCatalog> english;
        if (inEnglish)
            english.emplace();
        const std::string suffix = inEnglish ? "_en" : "";
        for (const auto& row : rows) {
            SCOPED_TRACE(row.path);
            const std::wstring reason = inEnglish ? row.english : row.german;
            HwSlotCTApi::LibraryOutcome outcome;
            EXPECT_EQ(HwSlotCTApi::testLibrary(row.path, &outcome), row.test);
            EXPECT_EQ(outcome.reason, (platform::RefusalReason{row.kind, -1, {}}));

            // The reader dialog: OK with the path warns why, and the dialog stays.
            DlgReaderValuesI dialog;
            std::wstring warned;
            run(dialog, false, [&] {
                type(dialog.getPathEdit(), UniString(row.path.c_str()).wstr().c_str());
                gt::answerNextModal([&](HWND box) {
                    warned = flatText(box);
                    guitest::expectAllTextsFit(box);
                    guitest::saveScreenshot(box, "dialogs", "ReaderValues_" + std::string(row.picture) + suffix);
                    gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
                });
                gt::clickButton(dialog.getOkButton()->getCWnd()->m_hWnd);
                EXPECT_EQ(dialog.getPathEdit()->getText(), UniString(row.path.c_str()).wstr());
            });
            const std::wstring first =
                inEnglish ? L"The CT-API interface could not be added." : L"Die CT-API Schnittelle konnte nicht hinzugef\u00fcgt werden.";
            EXPECT_NE(warned.find(first + L" " + reason + L"|"), std::wstring::npos) << UniString(warned).getAnsiString();

            // A stored reader with the path: its set-up notes it, and the start's box tells it.
            platform::forgetRefusalsForTests();
            HwSlotCTApi slot(1, HWSlotParam(HWSlotParam::CT_API, UniString(row.path.c_str()), 1), 0);
            EXPECT_FALSE(slot.initReader());
            const std::vector<platform::Refusal> refusals = platform::takeRefusals();
            std::wstring told;
            gt::answerNextModal([&](HWND box) {
                told = flatText(box);
                guitest::expectAllTextsFit(box);
                guitest::saveScreenshot(box, "dialogs", "start_" + std::string(row.picture) + suffix);
                gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
            });
            DlgWarnBox box;
            box.warn(UniString(refusalsText(refusals)));
            const std::wstring expected =
                (inEnglish ? L"The program does not use these folders and files: " + UniString(row.path.c_str()).wstr() +
                                 L" Reason: " + reason + L" Until then not loaded: the card reader with this library."
                           : L"Diese Ordner und Dateien verwendet das Programm nicht: " + UniString(row.path.c_str()).wstr() +
                                 L" Grund: " + reason + L" Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek.");
            // A long path breaks between lines: compared without the blanks a break leaves.
            const auto blankless = [](std::wstring text) {
                text.erase(std::remove(text.begin(), text.end(), L' '), text.end());
                return text;
            };
            EXPECT_NE(blankless(told).find(blankless(expected + L"|")), std::wstring::npos) << UniString(told).getAnsiString();
        }
    }
    platform::forgetRefusalsForTests();
}

// The arrows, as on Windows: inside the kind's radio group they move to the next button and
// choose it as a click does (PC/SC takes no library), going round; the mode's buttons are a
// group of their own.
TEST_F(ReaderValuesTest, ArrowKeysChooseInsideEachRadioGroup)
{
    DlgReaderValuesI dialog;
    run(dialog, true, [&] {
        const auto window = [](Button* b) { return b->getCWnd()->m_hWnd; };
        const auto arrow = [](int key) {
            gt::pressKey(GetFocus(), key);
            gt::processEvents();
        };
        SetFocus(window(dialog.getCtapiRadio()));
        arrow(VK_LEFT);
        EXPECT_EQ(GetFocus(), window(dialog.getPcscRadio()));
        EXPECT_TRUE(dialog.getPcscRadio()->isChecked());
        EXPECT_FALSE(dialog.getCtapiRadio()->isChecked());
        EXPECT_FALSE(dialog.getBrowseButton()->isEnabled());
        arrow(VK_UP);  // round to the last one
        EXPECT_EQ(GetFocus(), window(dialog.getPkcs11Radio()));
        EXPECT_TRUE(dialog.getPkcs11Radio()->isChecked());
        arrow(VK_DOWN);
        arrow(VK_RIGHT);
        EXPECT_EQ(GetFocus(), window(dialog.getCtapiRadio()));
        EXPECT_TRUE(dialog.getCtapiRadio()->isChecked());
        EXPECT_FALSE(dialog.getPcscRadio()->isChecked());
        EXPECT_TRUE(dialog.getBrowseButton()->isEnabled());

        SetFocus(window(dialog.getActiveRadio()));
        arrow(VK_RIGHT);
        EXPECT_EQ(GetFocus(), window(dialog.getInactiveRadio()));
        EXPECT_TRUE(dialog.getInactiveRadio()->isChecked());
        EXPECT_FALSE(dialog.getActiveRadio()->isChecked());
        EXPECT_TRUE(dialog.getCtapiRadio()->isChecked());  // the kind stays
        arrow(VK_RIGHT);
        EXPECT_TRUE(dialog.getActiveRadio()->isChecked());
    });
    HWSlotParam values;
    dialog.getValues(values);
    EXPECT_EQ(values.kind, HWSlotParam::CT_API);
    EXPECT_TRUE(values.active);
}

// The dialog with the real fonts: every text in full, the PNG kept (the second one with a
// path and PC/SC, the fields read-only, the focus on "PC SC").
class ReaderValuesLookTest : public ReaderValuesTest {
protected:
    void shoot(const std::string& name)
    {
        platform::gui::ScopedTextMeasure real(nullptr);
        resetDlgScale();
        DlgReaderValuesI dialog;
        gt::answerNextModal([&](HWND window) {
            gt::processEvents();
            guitest::expectAllTextsFit(window);
            guitest::saveScreenshot(window, "dialogs", name);
            type(dialog.getPathEdit(), L"/usr/lib/libctapi.so");
            click(dialog.getPcscRadio());
            HWND pcsc = dialog.getPcscRadio()->getCWnd()->m_hWnd;
            SetFocus(pcsc);
            EXPECT_TRUE(gt::waitFor([&] { return gt::accessibleInfo(pcsc).focused; }, 2000));
            guitest::saveScreenshot(window, "dialogs", name + "_pcsc");
            title = dialog.getCtapiRadio()->getText();
            dialog.OnCancel();
        });
        dialog.show(true);
        resetDlgScale();
    }
    std::wstring title;
};

TEST_F(ReaderValuesLookTest, German)
{
    shoot("reader_values");
}

TEST_F(ReaderValuesLookTest, English)
{
    guitest::EnglishCatalog english;
    shoot("reader_values_en");
}

}  // namespace
