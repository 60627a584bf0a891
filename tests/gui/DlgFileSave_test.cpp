// The common file and folder dialogs: flags, filters and the extension a saved file gets; every
// path taken whole up to the system's limit, one beyond it told in a box (pictures).
#include "gui/DlgFileSave.h"
#include "catalogs/ManageLanguage.h"
#include "platform/TextConv.h"
#include "platform/gui/CommDlg.h"
#include "platform/gui/GuiTest.h"

#include "support/DeepFolder.h"
#include "support/EnvOverride.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace gt = platform::gui::test;

namespace {

// Compares whole flag sets, so a lost flag fails as surely as an extra one. A fresh record asks
// before overwriting; after initForOpen that prompt is gone and the file must exist instead.
TEST(DlgFileSave, FlagsAndFilters)
{
    DlgFileSave record;
    EXPECT_EQ(record.toFlags(), OFN_ENABLESIZING | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    record.initForOpen();
    EXPECT_EQ(record.toFlags(), OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
    // fromFlags replaces the earlier state instead of adding to it: the flags set by initForOpen
    // are gone afterwards, and OFN_READONLY does not come back out of toFlags.
    record.fromFlags(OFN_EXPLORER | OFN_READONLY);
    EXPECT_EQ(record.toFlags(), OFN_EXPLORER);
    // Each bar turns into a null and one more null ends the list, so the 6 characters of the input
    // give 7. The length is passed because a constructor without it would stop at the first null,
    // after "a".
    EXPECT_EQ(DlgFileSave::filterForDialog(L"a|*.x|").wstr(), std::wstring(L"a\0*.x\0\0", 7));
}

// One save: what the user picks (nullopt is a cancel), what the call returns and what the caller's
// path holds afterwards.
struct SaveCase {
    const wchar_t* filter;
    std::optional<std::wstring> chosen;
    bool ok;
    std::wstring path;
};

TEST(DlgFileSave, SavedFilesGetTheFiltersExtension)
{
    // With two filters the first one supplies the extension. A name ending in a dot is completed
    // without a second dot, "report." giving "report.txt", and *.* adds nothing.
    const SaveCase cases[] = {
        {L"Text files|*.txt|All files|*.*|", L"/tmp/report", true, L"/tmp/report.txt"},
        {L"Text files|*.txt|", L"/tmp/report.", true, L"/tmp/report.txt"},
        {L"Text files|*.txt|", L"/tmp/report.TXT", true, L"/tmp/report.TXT"},
        {L"Text files|*.TXT|", L"/tmp/report.TXT", true, L"/tmp/report.TXT.TXT"},
        {L"All files|*.*|", L"/tmp/report", true, L"/tmp/report"},
        {L"Text files|*.txt|", std::nullopt, false, L""},
    };
    for (const SaveCase& c : cases) {
        DlgFileSave record;
        // The answer has to be in place before doModalSave runs, because the dialog is answered
        // from inside that call. The handler also checks that the record's flags reach the dialog
        // unchanged.
        gt::answerNextFileDialog([&](const gt::FileDialogRequest& request) {
            EXPECT_EQ(request.kind, gt::FileDialogRequest::Save);
            EXPECT_EQ(request.flags, record.toFlags());
            return c.chosen;
        });
        // Starts filled, so the cancelled row shows that the path is cleared and not merely left
        // alone.
        UniString path(L"old");
        EXPECT_EQ(record.doModalSave(c.filter, path, L""), c.ok) << c.filter;
        EXPECT_EQ(path.wstr(), c.path) << c.filter;
    }
    DlgFileSave record;
    gt::answerNextFileDialog([](const gt::FileDialogRequest&) { return std::wstring(L"/tmp/x"); });
    UniString path;
    EXPECT_TRUE(record.doModalSave(L"Text files|*.txt|All files|*.*|", path, L""));
    UniString extension;
    // The index counts filter pairs from 0 and refers to the filter string of the save just made:
    // 0 is txt, 1 is the * of *.*, while 2 and -1 are out of range and return false.
    EXPECT_TRUE(record.getFilterExtension(1, extension));
    EXPECT_EQ(extension.wstr(), L"*");
    EXPECT_TRUE(record.getFilterExtension(0, extension));
    EXPECT_EQ(extension.wstr(), L"txt");
    EXPECT_FALSE(record.getFilterExtension(2, extension));
    EXPECT_FALSE(record.getFilterExtension(-1, extension));

    // the open dialog appends nothing
    DlgFileSave opener;
    opener.initForOpen();
    gt::answerNextFileDialog([](const gt::FileDialogRequest& request) {
        EXPECT_EQ(request.kind, gt::FileDialogRequest::Open);
        return std::wstring(L"/tmp/data");
    });
    // The filter names *.txt, as in the saves above, yet the chosen name comes back as picked.
    EXPECT_TRUE(opener.doModal(L"Text files|*.txt|", path, L""));
    EXPECT_EQ(path.wstr(), L"/tmp/data");
}

TEST(DlgSelectFolderSH, StartFolderAndCancel)
{
    DlgSelectFolderSH folder;
    // A value no dialog would report, so the empty string expected below proves that the handler
    // ran.
    std::wstring seen = L"unset";
    gt::answerNextFileDialog([&](const gt::FileDialogRequest& request) {
        seen = request.initialDirectory;
        return std::wstring(L"/tmp");
    });
    UniString path;
    EXPECT_TRUE(folder.open(path, nullptr));
    EXPECT_EQ(path.wstr(), L"/tmp");
    EXPECT_EQ(seen, L"");  // no start folder: the default location

    folder.startFolder = L"/var";
    gt::answerNextFileDialog([&](const gt::FileDialogRequest& request) {
        seen = request.initialDirectory;
        return std::nullopt;
    });
    // path still holds /tmp from the first call, so the empty result shows that a cancel clears
    // it.
    EXPECT_FALSE(folder.open(path, nullptr));
    EXPECT_EQ(path.wstr(), L"");
    EXPECT_EQ(seen, L"/var");
}

// Each dialog takes the chosen path whole, however long, up to the system's limit (4,095 bytes,
// 255 for a name; an umlaut takes two). A path beyond it is no choice: the call returns false
// with an empty path, as after a cancel, but a box names the path and says why.
TEST(DlgFileSave, EveryDialogTakesThePathWholeOrSaysWhyNot)
{
    // The expected reason below is the German text, so the German catalog must be loaded before a
    // box is shown.
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    const std::wstring why = L"Dieser Pfad ist l\u00e4nger, als das Betriebssystem zul\u00e4sst: Ein Pfad darf h\u00f6chstens "
                             L"4095 Bytes lang sein und jeder Name darin h\u00f6chstens 255 Bytes (ein Umlaut z\u00e4hlt zwei "
                             L"Bytes). Das Programm hat ihn nicht verwendet. W\u00e4hlen Sie einen k\u00fcrzeren Namen oder "
                             L"einen Ordner mit k\u00fcrzerem Pfad.";
    // Gives the three dialogs one signature, so that every row below runs through each of them.
    // Each call builds its own dialog object, and no state carries over from row to row.
    const struct {
        const char* what;
        std::function<bool(UniString&)> choose;
    } dialogs[] = {
        {"open",
         [](UniString& path) {
             DlgFileSave dialog;
             dialog.initForOpen();
             return dialog.doModal(L"Alle Dateien|*.*|", path, L"");
         }},
        {"save", [](UniString& path) { return DlgFileSave().doModalSave(L"Alle Dateien|*.*|", path, L""); }},
        {"folder", [](UniString& path) { return DlgSelectFolderSH().open(path, nullptr); }},
    };
    // The limit counts bytes, not characters: 4,000 plain characters pass, while 2,200 with
    // umlauts come to 4,180 bytes and fail. The last path has only 261 bytes in all, so nothing
    // but the limit for a single name can refuse it.
    const struct {
        const char* what;
        std::wstring path;
        bool taken;
    } rows[] = {
        {"300 characters", deepPathOf(300), true},
        {"4,000 characters", deepPathOf(4000), true},
        {"4,095 bytes: the limit", deepPathOf(4095), true},
        {"4,096 bytes", deepPathOf(4096), false},
        {"2,200 characters with umlauts: 4,180 bytes", deepPathOf(2200, L'\u00e4'), false},
        {"a name of 256 bytes", L"/tmp/" + std::wstring(256, L'n'), false},
    };
    for (const auto& dialog : dialogs) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(dialog.what) + ", " + row.what);
            gt::clearMessageBoxes();
            gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(row.path); });
            // Queued only where a box is expected; for a path that is taken, the answer would be
            // left over for a later box.
            if (!row.taken)
                gt::answerNextModal([](HWND box) { gt::clickButton(GetDlgItem(box, IDOK)); });
            UniString path(L"old");
            EXPECT_EQ(dialog.choose(path), row.taken);
            EXPECT_EQ(path.wstr(), row.taken ? row.path : L"");
            if (row.taken) {
                // The number of boxes is checked before the first is read. A wrong number is
                // recorded without leaving the test, so the remaining rows still run.
                EXPECT_TRUE(gt::messageBoxes().empty());
            } else if (gt::messageBoxes().size() == 1) {
                EXPECT_EQ(gt::messageBoxes()[0].text, row.path + L"\n" + why);
            } else {
                ADD_FAILURE() << gt::messageBoxes().size() << " boxes";
            }
        }
    }
    // The folder dialog starts in a deep start folder, whole.
    DlgSelectFolderSH folder;
    folder.startFolder = UniString(deepPathOf(4000));
    std::wstring start;
    // Notes the start folder and then cancels, hence the false below; no box is involved.
    gt::answerNextFileDialog([&](const gt::FileDialogRequest& request) {
        start = request.initialDirectory;
        return std::optional<std::wstring>();
    });
    UniString path;
    EXPECT_FALSE(folder.open(path, nullptr));
    EXPECT_EQ(start, deepPathOf(4000));
    // The extension a save completes takes the path past the limit: told, with the path it would be.
    gt::clearMessageBoxes();
    // The chosen path fits by itself: 4,092 bytes. With ".txt" it has 4,096, one too many, so the
    // length must be judged after the extension is added.
    gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(deepPathOf(4092)); });
    gt::answerNextModal([](HWND box) { gt::clickButton(GetDlgItem(box, IDOK)); });
    EXPECT_FALSE(DlgFileSave().doModalSave(L"Text|*.txt|", path, L""));
    EXPECT_EQ(path.wstr(), L"");
    ASSERT_EQ(gt::messageBoxes().size(), 1u);
    EXPECT_EQ(gt::messageBoxes()[0].text, deepPathOf(4092) + L".txt\n" + why);
    // Covers the whole test, including the loops above.
    EXPECT_EQ(gt::unansweredModals(), 0);
}

// The box of a path beyond the system's limit, in German and in English: the path whole, broken
// at its slashes (or in a name too long for a line), every text in full, the box within the
// screen.
TEST(DlgFileSave, TheBoxOfAPathBeyondTheLimitShowsItWhole)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    guitest::RealFonts fonts;
    const struct {
        const char* picture;
        std::wstring path;
    } rows[] = {
        {"DialogPath_beyond_limit", deepPathOf(4096)},
        {"DialogPath_name_too_long", L"/home/erika/Dokumente/" + std::wstring(256, L'n')},
    };
    for (const bool inEnglish : {false, true}) {
        SCOPED_TRACE(inEnglish ? "English" : "German");
        EnvOverride locale("LC_ALL", inEnglish ? "C" : "de_DE.UTF-8");
        // The optional lets the English catalog be set up for one pass only and still last to the
        // end of that pass; a plain object inside the if would be gone before the first box.
        std::optional<guitest::EnglishCatalog> english;
        if (inEnglish)
            english.emplace();
        for (const auto& row : rows) {
            SCOPED_TRACE(row.picture);
            gt::clearMessageBoxes();
            gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(row.path); });
            // The checks and the picture need the living window, so they run while the box is
            // open. The click comes last because it closes the box and lets doModalSave return.
            gt::answerNextModal([&](HWND box) {
                guitest::expectAllTextsFit(box);
                guitest::expectWithinTheWorkArea(box);
                guitest::saveScreenshot(box, "gui", std::string(row.picture) + (inEnglish ? "_en" : ""));
                gt::clickButton(GetDlgItem(box, IDOK));
            });
            UniString path;
            EXPECT_FALSE(DlgFileSave().doModalSave(L"Alle Dateien|*.*|", path, L""));
            // Stops the test here if there is no box, since the lines below read the first one.
            ASSERT_EQ(gt::messageBoxes().size(), 1u);
            EXPECT_EQ(gt::messageBoxes()[0].caption, inEnglish ? L"Error" : L"Fehler");
            const std::wstring& text = gt::messageBoxes()[0].text;
            // Compares only the path and its line break, the part that is the same in both
            // languages.
            EXPECT_EQ(text.substr(0, row.path.size() + 1), row.path + L"\n");
            if (inEnglish) {
                // Skips the path and the line break; 17 is the length of the expected opening
                // words.
                EXPECT_EQ(text.substr(row.path.size() + 1, 17), L"This path is long");
            }
        }
    }
    EXPECT_EQ(gt::unansweredModals(), 0);
}

} // namespace
