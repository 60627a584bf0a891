// Message boxes: buttons by kind, results, the large icon, details that unfold; the refusals'
// box of links and shared folders in the real fonts.
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "catalogs/RefusalTexts.h"
#include "foundation/core/ProductName.h"
#include "gui/Dialog.h"
#include "gui/DlgMessageBox.h"
#include "gui/MfcUIManageIcons.h"
#include "platform/gui/GuiTest.h"

#include "support/TestIcons.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <optional>

namespace gt = platform::gui::test;

namespace {

struct Seen {
    std::wstring title;
    std::vector<std::wstring> buttons;  // texts of the buttons 1, 2, 3 that exist
    std::vector<SIZE> sizes;
    bool largeIcon = false;
};

HWND buttonWindow(DlgMessageBox& box, int id)
{
    DlgItem* item = box.getDialog()->findItem(id);
    return item && item->getCWnd() ? item->getCWnd()->m_hWnd : nullptr;
}

// Records what the box shows, then presses button `press` (0: Esc).
void answer(DlgMessageBox& box, Seen& seen, int press)
{
    gt::answerNextModal([&box, &seen, press](HWND d) {
        wchar_t text[128] = {};
        GetWindowTextW(d, text, 128);
        seen.title = text;
        for (int id = 1; id <= 3; ++id) {
            HWND b = buttonWindow(box, id);
            if (!b || !IsWindow(b))
                continue;
            GetWindowTextW(b, text, 128);
            seen.buttons.push_back(text);
            RECT r{};
            GetWindowRect(b, &r);
            seen.sizes.push_back(SIZE{r.right - r.left, r.bottom - r.top});
        }
        HWND middle = box.getDialog()->getMiddleWindow()->m_hWnd;
        for (HWND child = GetWindow(middle, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (SendMessageW(child, STM_GETICON, 0, 0) != 0)
                seen.largeIcon = true;
        if (press == 0)
            gt::pressKey(d, VK_ESCAPE);
        else
            gt::clickButton(buttonWindow(box, press));
    });
}

class MessageBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerTestIcon(1003, 32);
        registerTestIcon(1004, 32, 0x0000ff);
        MfcUIManageIcons::getSingleton()->setIconTable(4, {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009});
    }
    void TearDown() override
    {
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        gt::clearModalAnswers();
        gt::processEvents();
    }
};

TEST_F(MessageBoxTest, InfoBoxHasOneButtonAndNoIcon)
{
    for (int press : {1, 0}) {
        DlgInfoBox box;
        Seen seen;
        answer(box, seen, press);
        EXPECT_EQ(box.showInfo(L"All done"), press == 1);
        EXPECT_EQ(seen.title, getDlgMsg(DLG_DEFAULT_INFO_TITLE));
        EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{getDlgMsg(DLG_BUTTON_OK)}));
        EXPECT_FALSE(seen.largeIcon);
        EXPECT_EQ(box.resultCode, press == 1 ? 1 : 2);
    }
}

TEST_F(MessageBoxTest, QuestionsAndThreeButtons)
{
    for (int press : {2, 0}) {
        DlgYesNoBox box;
        Seen seen;
        answer(box, seen, press);
        EXPECT_FALSE(box.ask(L"Sure?", L"Delete the certificate?", true));
        EXPECT_EQ(box.resultCode, 2);
        EXPECT_TRUE(seen.largeIcon);
        EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{getDlgMsg(DLG_BUTTON_YES), getDlgMsg(DLG_BUTTON_NO)}));
    }
    DlgYesNoBox plain;
    Seen plainSeen;
    answer(plain, plainSeen, 1);
    EXPECT_TRUE(plain.ask(L"Sure?", L"Go on?", false));
    EXPECT_FALSE(plainSeen.largeIcon);

    // kind 7: three buttons of one size, widened alike by a long label; the third gives 3
    DlgMessageBox three;
    three.kind = 7;
    three.message = L"Reader not found";
    three.buttonLabels[0] = L"A rather long first label";
    three.titlePrefix = true;
    three.title = L"Readers";
    ProductName::getInstance()->setName("Palvorin");
    Seen seen;
    answer(three, seen, 3);
    EXPECT_FALSE(three.doModal());
    EXPECT_EQ(three.resultCode, 3);
    EXPECT_EQ(seen.title, L"Palvorin | Readers");
    ASSERT_EQ(seen.sizes.size(), 3u);
    EXPECT_EQ(seen.buttons[2], getDlgMsg(DLG_BUTTON_CANCEL));
    EXPECT_GE(seen.sizes[0].cx, 25 * 7);  // as wide as the long label
    for (const SIZE& s : seen.sizes) {
        EXPECT_EQ(s.cx, seen.sizes[0].cx);
        EXPECT_EQ(s.cy, seen.sizes[0].cy);
    }
}

TEST_F(MessageBoxTest, DetailsUnfoldAndFoldAgain)
{
    DlgMessageBox box;
    box.kind = 0;
    box.title = L"Error";
    box.message = L"$f(bold)Failed$f";
    box.formattedText = true;
    box.detailText = L"6982 security status not satisfied";
    LONG folded = 0, unfolded = 0, refolded = 0;
    bool hiddenAtFirst = false;
    bool shownThen = false;
    double fieldWidth = 0, switchWidth = 0, fieldHeight = 0;
    gt::answerNextModal([&](HWND d) {
        auto height = [d] {
            RECT r{};
            GetWindowRect(d, &r);
            return r.bottom - r.top;
        };
        CheckBox* detailSwitch = box.getDetailSwitch();
        EditP05* field = box.getDetailField();
        ASSERT_TRUE(detailSwitch && field);
        EXPECT_EQ(detailSwitch->getCWnd()->GetWindowText(), getDlgMsg(DLG_BUTTON_DETAIL_DESCR));
        hiddenAtFirst = !field->getCWnd()->IsWindowVisible();
        EXPECT_TRUE(GetWindowLongPtrW(field->getCWnd()->m_hWnd, GWL_STYLE) & ES_READONLY);
        folded = height();
        gt::clickButton(detailSwitch->getCWnd()->m_hWnd);
        shownThen = field->getCWnd()->IsWindowVisible();
        fieldWidth = field->getSize().width;
        fieldHeight = field->getSize().height;
        switchWidth = detailSwitch->getSize().width;
        unfolded = height();
        gt::clickButton(detailSwitch->getCWnd()->m_hWnd);
        refolded = height();
        EndDialog(d, IDOK);
    });
    EXPECT_TRUE(box.doModal());
    EXPECT_TRUE(hiddenAtFirst);
    EXPECT_TRUE(shownThen);
    EXPECT_DOUBLE_EQ(fieldHeight, 20);
    EXPECT_DOUBLE_EQ(fieldWidth, switchWidth);
    EXPECT_GT(unfolded, folded);
    EXPECT_EQ(refolded, folded);
}

TEST_F(MessageBoxTest, TextsFitInGermanAndEnglish)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    for (bool english : {false, true}) {
        std::optional<guitest::EnglishCatalog> language;
        if (english)
            language.emplace();
        guitest::RealFonts fonts;
        const std::string suffix = english ? "_en" : "_de";
        for (int kind : {1, 3, 7}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + suffix);
            DlgMessageBox box;
            box.kind = kind;
            box.title = getDlgMsg(DLG_DEFAULT_INFO_TITLE);
            box.message = UniString((getDlgMsg(DLG_REMAINPAGE_MSG1) + L" " + getDlgMsg(DLG_REMAINPAGE_MSG2)).c_str());
            box.detailText = L"6982 security status not satisfied";
            gt::answerNextModal([&](HWND d) {
                if (CheckBox* details = box.getDetailSwitch()) {
                    gt::clickButton(details->getCWnd()->m_hWnd);  // unfolded
                    // the read-only details are drawn on the window background
                    EXPECT_EQ(gt::grabPixel(box.getDetailField()->getCWnd()->m_hWnd, POINT{150, 60}),
                              GetSysColor(COLOR_BTNFACE));
                }
                guitest::expectAllTextsFit(d);
                guitest::saveScreenshot(d, "gui", "DlgMessageBox_kind" + std::to_string(kind) + suffix);
                EndDialog(d, 2);
            });
            box.doModal();
        }
    }
}

// The refusals' box of a link in a folder others can write, another user's link in a sticky
// folder, the holder's own or root's link in a sticky folder (others could have moved it in), a
// shared sticky folder, a reader library's search folder missing below one, and another user's
// library; and a box of its own for the holder's link at the name of a file of the program's
// (opened through no link): every text fits in German and in English, in the real fonts, and no
// command to paste is offered (pictures in screenshots/gui/).
TEST_F(MessageBoxTest, TheRefusalsOfLinksAndSharedFoldersFit)
{
    using platform::RefusalKind;
    using platform::RefusedContent;
    const auto refusal = [](const std::string& path, RefusalKind kind, long long id, RefusedContent lost,
                            const std::string& folder) {
        return platform::Refusal{path, folder, {kind, id, {}}, lost, {}, {}};
    };
    const std::vector<platform::Refusal> refusals = {
        refusal("/opt/kartenleser/libctkartenleser.so", RefusalKind::missingWhereOthersCanMake, -1,
                RefusedContent::readerLibrary, "/tmp/build-7f3a2c/x86_64/lib"),
        refusal("/tmp/libctapi.so", RefusalKind::stickySharedFolder, -1, RefusedContent::readerLibrary, "/tmp"),
        refusal("/srv/team/Berichte/Palvorin_Diagnose.txt", RefusalKind::symbolicLinkInSharedFolder, -1,
                RefusedContent::settings, "/srv/team/Berichte"),
        refusal("/tmp/leser/libctapi.so", RefusalKind::symbolicLinkOfUserInStickyFolder, 65534,
                RefusedContent::readerLibrary, "/tmp/leser"),
        refusal("/tmp/Berichte/Palvorin_Diagnose.txt", RefusalKind::symbolicLinkMovedIntoStickyFolder, -1,
                RefusedContent::settings, "/tmp/Berichte"),
        refusal("/home/nachbar/Treiber/libctapi.so", RefusalKind::ownedByUser, 65534, RefusedContent::readerLibrary,
                ""),
    };
    const std::vector<platform::Refusal> ownFile = {refusal("/home/j\u00fcrgen/.config/Palvorin/cardreader.ini",
                                                            RefusalKind::symbolicLink, -1,
                                                            RefusedContent::readerConfiguration, "")};
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    guitest::RealFonts fonts;
    for (const auto& [shown, picture] : {std::pair{&refusals, "refused_links"}, std::pair{&ownFile, "refused_own_link"}}) {
        EXPECT_TRUE(refusalCommands(*shown).empty());
        for (const bool english : {false, true}) {
            SCOPED_TRACE(std::string(picture) + (english ? ", English" : ", German"));
            std::optional<guitest::EnglishCatalog> language;
            if (english)
                language.emplace();
            gt::answerNextModal([&](HWND d) {
                guitest::expectAllTextsFit(d);
                EXPECT_FALSE(guitest::saveScreenshot(d, "gui", std::string(picture) + (english ? "_en" : "")).empty());
                EndDialog(d, 1);
            });
            DlgWarnBox box;
            box.warn(UniString(refusalsText(*shown).c_str()));
        }
    }
}

// The start's box naming a reader library in deep folders, its path past the system's limit:
// the path breaks between its names, and a message that would stand taller than most of the
// screen at the usual width wraps wider, so that the box and its button show whole on the
// screen (pictures in German and in English). (A path of 4,096 characters in single letters is
// too tall for the tests' small screen at any width: such a box scrolls.)
TEST_F(MessageBoxTest, ALongPathBreaksBetweenItsNamesAndTheBoxStaysOnTheScreen)
{
    // Folders named in umlauts: 2,615 characters, 4,975 bytes; at the usual line the box would
    // run past the tests' screen.
    std::string deep = "/home/erika/Treiber";
    for (int i = 0; i < 236; ++i)
        deep += "/\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4";
    const auto refusalAt = [](const std::string& path) {
        return std::vector<platform::Refusal>{platform::Refusal{path, "", {platform::RefusalKind::libraryPathTooLong, -1, {}},
                                                                platform::RefusedContent::readerLibrary, path, {}}};
    };
    const std::vector<platform::Refusal> refusals = refusalAt(deep + "/libctapi.so");
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    guitest::RealFonts fonts;
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "German");
        std::optional<guitest::EnglishCatalog> language;
        if (english)
            language.emplace();
        // The same box for a short path, at the usual line.
        long usual = 0;
        gt::answerNextModal([&](HWND d) {
            RECT frame{};
            GetWindowRect(d, &frame);
            usual = frame.right - frame.left;
            EndDialog(d, 1);
        });
        DlgWarnBox first;
        first.warn(UniString(refusalsText(refusalAt("/opt/treiber/libctapi.so")).c_str()));
        gt::answerNextModal([&](HWND d) {
            guitest::expectAllTextsFit(d);
            RECT frame{};
            GetWindowRect(d, &frame);
            EXPECT_GT(frame.right - frame.left, usual);  // wrapped wider
            EXPECT_LE(frame.bottom - frame.top, work.bottom - work.top);
            EXPECT_LE(frame.right - frame.left, work.right - work.left);
            EXPECT_FALSE(guitest::saveScreenshot(d, "gui", std::string("refused_deep_library") + (english ? "_en" : "")).empty());
            EndDialog(d, 1);
        });
        DlgWarnBox box;
        box.warn(UniString(refusalsText(refusals).c_str()));
    }
}

} // namespace
