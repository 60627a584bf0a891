// The window checks themselves: a planted clipped text, a too-short wrapping label and
// overlapping controls are reported by name; a window whose controls have the room their
// texts need passes, with the fixed test metrics and with the real fonts; screenshots land
// below the build folder; the English catalog is in force for its scope only.
#include "support/WindowChecks.h"

#include "catalogs/ManageLanguage.h"
#include "platform/gui/CommCtrl.h"
#include "platform/gui/TextMeasure.h"
#include "platform/gui/WinGdi.h"

#include "support/Host.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using platform::gui::textMeasure;

// Builds small windows out of standard controls and checks what the window checks report about
// them. control() places a child on the host, the measuring helpers give the room a text needs,
// and failures() runs the fit check while catching its reports, so a test can compare them with
// the fault it planted. Sizes are derived from the text measure in force and not written as fixed
// pixels, which lets the same form serve both the test metrics and the real fonts. Each control
// has its own number, by which the tests recognise it in a report.
class WindowChecks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.open()); }
    void TearDown() override { host.DestroyWindow(); }

    // For a child window the menu parameter carries the control id, hence the cast. Positions are
    // in the client coordinates of the host.
    HWND control(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id)
    {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, host.m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
    // The font of a control without WM_SETFONT.
    static LOGFONTW controlFont()
    {
        LOGFONTW font{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
        return font;
    }
    // Asks the measure in force at the time of the call, so a control must be built under the same
    // measure that the check will use later.
    static int textWidth(const std::wstring& text) { return textMeasure().extent(controlFont(), text).cx; }
    static int lineHeight() { return textMeasure().metrics(controlFont()).tmHeight; }

    // The failures expectAllTextsFit reports, caught instead of failing this test.
    std::vector<std::string> failures()
    {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter catcher(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            guitest::expectAllTextsFit(host.m_hWnd);
        }
        // The catcher's scope has to be closed by now: while it is in place, a failure of the
        // expectation below would be collected in results and not fail the test.
        std::vector<std::string> out;
        for (int i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results.GetTestPartResult(i).type(), ::testing::TestPartResult::kNonFatalFailure);
            out.push_back(results.GetTestPartResult(i).message());
        }
        return out;
    }

    // A form whose controls have what their texts need, with the measure in use.
    void buildFittingForm()
    {
        const std::wstring label = L"neue Signatur-PIN bestätigen:";
        int h = lineHeight();
        control(L"STATIC", label.c_str(), SS_LEFTNOWORDWRAP, 10, 10, textWidth(label), h, 101);
        // The label starts at 10 and is as wide as its text, so starting at 20 plus that width
        // leaves a gap of 10 pixels and no overlap.
        control(L"EDIT", L"", WS_BORDER, 20 + textWidth(label), 10, 100, h + 6, 102);
        control(L"STATIC", L"Ein langer Hinweis, der in drei Zeilen umbrochen wird.", SS_LEFT, 10, 40, 200, 4 * h,
                103);
        // The width is measured without the ampersand, which marks the access key and is not
        // drawn; the 60 extra pixels leave room for the check mark's box.
        control(L"BUTTON", L"&Prüfen", BS_AUTOCHECKBOX, 10, 110, 60 + textWidth(L"Prüfen"), h + 4, 104);
        control(L"BUTTON", L"Abbrechen", BS_PUSHBUTTON, 10, 140, 30 + textWidth(L"Abbrechen"), 2 * h, 105);
        control(L"BUTTON", L"SSL-Zertifikat", BS_GROUPBOX, 360, 10, 60 + textWidth(L"SSL-Zertifikat"),
                             100, 106);
        control(L"BUTTON", L"an", BS_AUTORADIOBUTTON, 370, 40, 60 + textWidth(L"an"), h + 4, 107);
        HWND list = control(WC_LISTVIEWW, L"", LVS_REPORT, 360, 150, 220, 120, 108);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        std::wstring header = L"Aussteller";
        // pszText is a pointer to writable characters, so the title is kept in a local string that
        // outlives the message.
        column.pszText = header.data();
        column.cx = 40 + textWidth(header);
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    }

    Host host;
};

TEST_F(WindowChecks, FittingFormPasses)
{
    buildFittingForm();
    EXPECT_EQ(failures(), std::vector<std::string>{});
}

TEST_F(WindowChecks, FittingFormPassesWithRealFonts)
{
    // Must be in place before the form is built, because the control sizes are computed from the
    // measure; a form sized with the test metrics might not fit the real fonts.
    platform::gui::ScopedTextMeasure real(nullptr);
    buildFittingForm();
    EXPECT_EQ(failures(), std::vector<std::string>{});
}

TEST_F(WindowChecks, PlantedNarrowLabelFailsNamingControlAndText)
{
    const std::wstring text = L"neue Signatur-PIN bestätigen:";
    // One pixel less than the text needs is already a failure, while exactly the needed width
    // passes in the fitting form.
    control(L"STATIC", text.c_str(), SS_LEFTNOWORDWRAP, 10, 10, textWidth(text) - 1, lineHeight(), 301);
    control(L"STATIC", L"SSL-Zertifikat", SS_LEFTNOWORDWRAP, 10, 40, textWidth(L"SSL-"), lineHeight(), 302);
    auto found = failures();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(found[0].find("STATIC 301 \"neue Signatur-PIN bestätigen:\""), std::string::npos) << found[0];
    EXPECT_NE(found[0].find("not shown in full"), std::string::npos) << found[0];
    EXPECT_NE(found[1].find("STATIC 302 \"SSL-Zertifikat\""), std::string::npos) << found[1];
}

TEST_F(WindowChecks, TooNarrowButtonsGroupTitlesAndHeadersFail)
{
    control(L"BUTTON", L"Zertifikat anzeigen", BS_PUSHBUTTON, 10, 10, textWidth(L"Zertifikat"), 2 * lineHeight(), 401);
    // The width equals that of the text alone, so nothing is left for the check box beside it.
    control(L"BUTTON", L"Signatur-PIN merken", BS_AUTOCHECKBOX, 10, 50, textWidth(L"Signatur-PIN merken"),
            lineHeight() + 4, 402);
    control(L"BUTTON", L"Zeitstempeldienst", BS_GROUPBOX, 10, 80, textWidth(L"Zeit"), 60, 403);
    HWND list = control(WC_LISTVIEWW, L"", LVS_REPORT, 300, 10, 260, 120, 404);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    std::wstring header = L"Gültig bis";
    column.pszText = header.data();
    // The column is wide enough for the first word of its title only. The report names the column
    // by index, starting at 0, and not by a control number.
    column.cx = textWidth(L"Gültig");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    auto found = failures();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_NE(found[0].find("BUTTON 401 \"Zertifikat anzeigen\""), std::string::npos) << found[0];
    EXPECT_NE(found[1].find("BUTTON 402"), std::string::npos) << found[1];
    EXPECT_NE(found[2].find("BUTTON 403 \"Zeitstempeldienst\""), std::string::npos) << found[2];
    EXPECT_NE(found[3].find("column 0: text \"Gültig bis\""), std::string::npos) << found[3];
}

TEST_F(WindowChecks, WrappingLabelTooShortFails)
{
    // Three lines' worth of text in two lines' height.
    const std::wstring text = L"eins zwei drei vier fünf sechs";
    control(L"STATIC", text.c_str(), SS_LEFT, 10, 10, textWidth(L"eins zwei drei"), 2 * lineHeight(), 501);
    auto found = failures();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("STATIC 501"), std::string::npos) << found[0];
    EXPECT_NE(found[0].find("wrapped"), std::string::npos) << found[0];
}

TEST_F(WindowChecks, OverlapsFailButControlsInsideAFrameDoNot)
{
    control(L"BUTTON", L"Gruppe", BS_GROUPBOX, 10, 10, 200, 100, 601);
    control(L"STATIC", L"a", SS_LEFTNOWORDWRAP, 20, 40, 30, lineHeight(), 602);    // inside the group
    // The label reaches from 20 to 50 and the edit field starts at 45, so they share 5 pixels.
    control(L"EDIT", L"", WS_BORDER, 45, 40, 60, lineHeight(), 603);              // overlaps the label
    // The frame ends at 10 + 100 = 110, above this label's top at 120, so they don't touch
    // although their horizontal ranges do overlap.
    control(L"STATIC", L"b", SS_LEFTNOWORDWRAP, 180, 120, 60, lineHeight(), 604);  // clear of everything
    // Reaches from 190 to 250 across the frame's right edge at 210. Lying partly inside a group
    // box counts as an overlap, lying wholly inside does not.
    control(L"STATIC", L"c", SS_LEFTNOWORDWRAP, 190, 60, 60, lineHeight(), 605);   // cuts the group's frame
    auto found = failures();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(found[0].find("BUTTON 601 \"Gruppe\""), std::string::npos) << found[0];
    EXPECT_NE(found[0].find("STATIC 605 \"c\""), std::string::npos) << found[0];
    EXPECT_NE(found[1].find("STATIC 602 \"a\""), std::string::npos) << found[1];
    EXPECT_NE(found[1].find("EDIT 603"), std::string::npos) << found[1];
    EXPECT_NE(found[1].find("overlap"), std::string::npos) << found[1];
}

TEST_F(WindowChecks, HiddenControlsAreNotChecked)
{
    // 5 pixels are too few for this text, so the check passes just because the control is hidden.
    HWND h = control(L"STATIC", L"verborgen", SS_LEFTNOWORDWRAP, 10, 10, 5, lineHeight(), 701);
    ShowWindow(h, SW_HIDE);
    control(L"STATIC", L"da", SS_LEFTNOWORDWRAP, 10, 40, textWidth(L"da"), lineHeight(), 702);
    EXPECT_EQ(failures(), std::vector<std::string>{});
    // A window without visible text is itself reported, so that the check can't pass merely for
    // want of anything to measure.
    ShowWindow(GetDlgItem(host.m_hWnd, 702), SW_HIDE);  // nothing left to check: a mistake of the test
    auto found = failures();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("shows no text"), std::string::npos) << found[0];
}

TEST_F(WindowChecks, AControlCutByItsParentFails)
{
    HWND inner = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30, host.m_hWnd, nullptr,
                                 nullptr, nullptr);
    // Starts at 80 and is 60 wide, so it would end at 140 in a parent 100 wide. It is the parent
    // that cuts it, which gives a report of its own kind.
    CreateWindowExW(0, L"STATIC", L"ab", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 80, 0, 60, lineHeight(), inner,
                    reinterpret_cast<HMENU>(801), nullptr, nullptr);
    auto found = failures();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("STATIC 801 \"ab\""), std::string::npos) << found[0];
    EXPECT_NE(found[0].find("is cut by STATIC"), std::string::npos) << found[0];
}

TEST_F(WindowChecks, ScreenshotGoesBelowTheBuildFolder)
{
    buildFittingForm();
    std::string path = guitest::saveScreenshot(host.m_hWnd, "gui", "WindowChecks_form");
    EXPECT_TRUE(path.ends_with("/screenshots/gui/WindowChecks_form.png")) << path;
    ASSERT_TRUE(std::filesystem::exists(path));
    // Existence alone would also hold for an empty file, so a minimum size is asked for too.
    EXPECT_GT(std::filesystem::file_size(path), 100u);
}

TEST_F(WindowChecks, EnglishCatalogForItsScopeOnly)
{
    // Loads a known catalog first, so the state to be restored after the scope doesn't depend on
    // which tests ran before.
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    std::wstring german = getDlgMsg(DLG_BUTTON_CANCEL);
    std::wstring english;
    {
        guitest::EnglishCatalog scope;
        EXPECT_EQ(ManageLanguage::getInstance()->loadedCatalog(), LANGUAGE_CATALOG_ENGLISH);
        english = getDlgMsg(DLG_BUTTON_CANCEL);
    }
    EXPECT_EQ(ManageLanguage::getInstance()->loadedCatalog(), LANGUAGE_CATALOG_GERMAN);
    EXPECT_EQ(getDlgMsg(DLG_BUTTON_CANCEL), german);
    EXPECT_NE(english, german);
}

// A page that leaves a band of its tab control's display area blank below it is reported by
// name; a page that fills the area is not.
TEST_F(WindowChecks, BlankBandBelowAPageFails)
{
    HWND tab = control(WC_TABCONTROLW, L"", 0, 10, 10, 300, 200, 50);
    TCITEMW item;
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(L"Seite");
    SendMessageW(tab, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // The tab control's own rectangle in host coordinates: 10 + 300 = 310 and 10 + 200 = 210. The
    // message below shrinks it to the area left for a page.
    RECT area{10, 10, 310, 210};
    SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    // The page is a sibling of the tab control, not its child, so the area can be used as it is.
    // With 60 pixels of height it leaves the rest of the area blank.
    HWND pageWindow = control(L"STATIC", L"Seite", 0, area.left, area.top, area.right - area.left, 60, 51);
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter catcher(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        guitest::expectNoBlankBands(host.m_hWnd);
    }
    ASSERT_EQ(results.size(), 1);
    EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("STATIC 51 \"Seite\""), std::string::npos)
        << results.GetTestPartResult(0).message();
    EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("blank band"), std::string::npos);
    MoveWindow(pageWindow, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    // Runs without a catcher this time, so a report about the page that now fills the area would
    // fail this test directly.
    guitest::expectNoBlankBands(host.m_hWnd);
}

} // namespace
