// The file-path field with its browse button: where the file and folder dialogs start, what
// a choice or a cancel does to the path, the field's width and the hint's height.
#include "dialogs/FileOpenZAN.h"

#include "gui/DlgFont.h"
#include "catalogs/ManageLanguage.h"
#include "platform/TextConv.h"
#include "platform/gui/GuiTest.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace gt = platform::gui::test;
namespace fs = std::filesystem;

namespace {

// Keeps the sender of each call in order, so a test can check how often a handler was called and
// also which item it was told about.
class Counter : public DlgHandler {
public:
    std::vector<DlgItem*> senders;
    void handle(DlgItem* sender) override { senders.push_back(sender); }
};

class FileOpenZANTest : public ::testing::Test {
protected:
    // Loaded once for the whole suite; the folder test below compares a button text from this
    // catalog.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void SetUp() override
    {
        // A folder name as a German holder's may be: umlauts, a space, a character beyond Latin-1.
        folder = fs::temp_directory_path() / ("fileopenzan-" + std::to_string(::getpid()) + "-Pr\u00fcfung \u20ac");
        // The folder has to exist on disk, because the tests tell existing from missing start
        // folders. The process id in its name keeps test programs that run at the same time apart.
        fs::create_directories(folder);
        wideFolder = platform::utf8ToWide(folder.string());
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    std::wstring wideFolder;
};

TEST_F(FileOpenZANTest, FileDialogStartsInTheTypedFolderAndAChoiceBecomesThePath)
{
    FileOpenZAN zan;
    zan.setFilter(L"PKCS#12 (*.p12;*.pfx)|*.p12;*.pfx|");
    zan.setDefaultExtension(L"p12");
    zan.buildDefault(false, L"Hinweis", false, L"", 30, 0, 0, 0, 0, true);
    zan.getFileDialog().initialDirectory = L"/start";
    const std::wstring existing = wideFolder;
    const std::wstring chosen = existing + L"/chosen.p12";

    struct Case {
        std::wstring typed;
        std::wstring expectedStart;  // the start folder the dialog sees
        bool choose;
    };
    // The folder part is what stands before the last separator. In the last row the cut at "\"
    // leaves existing + "/missing", which does not exist, so the start stays "/start"; a cut at
    // "/" would give the existing folder and fail the row.
    const Case cases[] = {
        {L"", L"/start", false},                                    // no folder part: as it was
        {existing + L"/missing/x.p12", L"/start", false},           // missing folder: as it was
        {L"noslash.p12", L"/start", false},
        {existing + L"/a.p12", existing, true},                      // an existing folder
        {existing + L"\\a.p12", existing, false},                    // "\" as separator
        {existing + L"/missing\\a.p12", L"/start", false},           // "\" before "/"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::wideToUtf8(c.typed));
        // Set afresh for each row, so a start folder left by an earlier row cannot pass for the
        // expected one: the last row wants "/start" right after two rows that start in the
        // existing folder.
        zan.getFileDialog().initialDirectory = L"/start";
        zan.getPathField()->setText(c.typed);
        // The handler is called directly in place of a change event from a window; it carries the
        // field's text into the path, which the button's handler then starts from.
        zan.handle(zan.getPathField());
        ASSERT_EQ(zan.getPath().wstr(), c.typed);
        gt::FileDialogRequest seen;
        // Must be queued before the button is handled, since the callback runs during that call.
        // An empty optional plays the cancel, a string the choice.
        gt::answerNextFileDialog([&](const gt::FileDialogRequest& request) -> std::optional<std::wstring> {
            seen = request;
            if (c.choose)
                return chosen;
            return std::nullopt;
        });
        zan.handle(zan.getButton());
        EXPECT_EQ(seen.kind, gt::FileDialogRequest::Open);
        EXPECT_EQ(seen.initialDirectory, c.expectedStart);
        EXPECT_EQ(seen.defaultExtension, L"p12");
        // Path and field have to agree after either outcome: a choice replaces both, a cancel
        // leaves the typed text in both.
        EXPECT_EQ(zan.getPath().wstr(), c.choose ? chosen : c.typed);
        EXPECT_EQ(zan.getPathField()->getText(), c.choose ? chosen : c.typed);
    }
}

TEST_F(FileOpenZANTest, FolderModeWritesTheChosenFolderAndTellsTheOwner)
{
    FileOpenZAN zan;
    RP<Counter> changes(new Counter), clicks(new Counter);
    zan.setChangeHandler(changes.get());
    zan.setClickHandler(clicks.get());
    // Set before the page is built, so the field has to pick the path up while it is created.
    zan.setPath(wideFolder + L"/old");
    DlgItem* root = zan.buildDefault(true, L"Hinweis", true, L"Ordner:", 30, 0.5, 0.5, 0.5, 0.5, false);
    EXPECT_EQ(zan.getPathField()->getText(), wideFolder + L"/old");
    EXPECT_EQ(zan.getButton()->getText(), L"&Durchsuchen");

    gt::FileDialogRequest seen;
    // The path "<folder>/old" makes the dialog start in "<folder>". Returning that same folder
    // still changes the path, because "/old" falls away.
    gt::answerNextFileDialog([&](const gt::FileDialogRequest& request) -> std::optional<std::wstring> {
        seen = request;
        return wideFolder;
    });
    zan.handle(zan.getButton());
    EXPECT_EQ(seen.kind, gt::FileDialogRequest::Folder);
    EXPECT_EQ(seen.initialDirectory, wideFolder);
    EXPECT_EQ(zan.getPath().wstr(), wideFolder);
    ASSERT_EQ(clicks->senders.size(), 1u);
    EXPECT_EQ(clicks->senders[0], zan.getButton());

    // One change notice is expected in total after the button's choice and this field event. Its
    // sender is the root item that buildDefault returned, whereas the click handler gets the
    // button itself.
    zan.handle(zan.getPathField());
    ASSERT_EQ(changes->senders.size(), 1u);
    EXPECT_EQ(changes->senders[0], root);
}

TEST_F(FileOpenZANTest, FieldWidthLeavesRoomForLabelAndButton)
{
    const double labelWidth = calcTextSize(L"Datei:", false, nullptr).width + 0.5;
    struct Case {
        bool groupBox;
        bool buttonInRow;
        double expected;
    };
    // The 1 matches the two margins of 0.5 handed to buildDefault; 0.5 and 8 are what the button
    // takes from its row. With a label width of 3 the field gets 17.5, and 26 when the button is
    // not in the row.
    const double inRowWidth = 30 - 1 - labelWidth - 0.5 - 8;
    const Case cases[] = {
        {false, true, inRowWidth},
        {false, false, 30 - 1 - labelWidth},
        {true, true, inRowWidth - GroupBoxAS::horizontalFrame() - 1},
    };
    for (const Case& c : cases) {
        FileOpenZAN zan;
        zan.buildDefault(false, L"", c.groupBox, L"Datei:", 30, 0.5, 0, 0.5, 0, c.buttonInRow);
        EXPECT_NEAR(zan.getPathField()->getSize().width, c.expected, 1e-9);
        EXPECT_NEAR(zan.getPathField()->getSize().height, 1.8, 1e-9);
    }
}

TEST_F(FileOpenZANTest, AWrappedHintIsATenthHigherThanMeasured)
{
    const std::wstring shortHint = L"Eine Zeile";
    // A single word of 120 letters with no space to break at, so it has to be broken inside the
    // word to fit the width.
    const std::wstring longHint(120, L'x');
    for (const std::wstring& hint : {shortHint, longHint}) {
        FileOpenZAN zan;
        zan.buildDefault(false, hint, false, L"", 20, 0, 0, 0, 0, true);
        FormattedLabel measured(hint, 20 - 0.2, false, false);
        double height = measured.getSize().height;
        // A measured height of 2 becomes 2.1, while a hint of height 1 stays at 1.
        double expected = height > 1 ? height + 0.1 : height;
        EXPECT_NEAR(zan.getHintLabel()->getSize().height, expected, 1e-9);
        // Makes sure the long hint really is higher than one line; otherwise both rounds would
        // check just the case without the extra tenth.
        if (hint == longHint) {
            EXPECT_GT(height, 1.0);
        }
    }
}

TEST_F(FileOpenZANTest, DisablingLocksFieldAndButtonAndKeepsThePath)
{
    FileOpenZAN zan;
    zan.setPath(L"/a/b.p12");
    zan.buildDefault(false, L"", false, L"", 30, 0, 0, 0, 0, true);
    zan.setEnabled(false);
    EXPECT_FALSE(zan.getButton()->isEnabled());
    EXPECT_FALSE(zan.getPathField()->isEnabled());
    EXPECT_EQ(zan.getPath().wstr(), L"/a/b.p12");
    zan.setEnabled(true);
    EXPECT_TRUE(zan.getButton()->isEnabled());
    EXPECT_TRUE(zan.getPathField()->isEnabled());
}

} // namespace
