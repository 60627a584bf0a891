// The list control: its model before and after the window, icons in cells, selection reports
// and the column widths kept in "lc.cfg".
#include "asn1/ASN1AVList.h"
#include "asn1/PobAccess.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/ProductName.h"
#include "gui/ListControl.h"
#include "platform/gui/GuiTest.h"

#include "support/EnvOverride.h"
#include "support/ErrorText.h"
#include "support/Host.h"
#include "support/WindowChecks.h"
#include "support/ScratchDir.h"
#include "support/TestIcons.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace gt = platform::gui::test;

namespace {

// Drives list controls inside a real host window and compares two sides of the same data: what the
// control's model answers, and the texts, widths and pixels of the native CListCtrl behind it. A
// test fills a list, calls show() to create and size it under the fixture's host, and then reaches
// the native control through getCWnd(). Simulated clicks and keys are followed by processEvents()
// before the counters fed by the list's handlers are read. The column width test instead passes
// its data through a settings file in a scratch directory.
class Counter : public DlgHandlerIfc {
public:
    int calls = 0;
    void handle(DlgItem*) override { ++calls; }
};

class ListTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so a test can count on an open host;
    // TearDown still runs.
    void SetUp() override { ASSERT_TRUE(host.open()); }
    void TearDown() override
    {
        host.DestroyWindow();
        // Drains what destroying the windows left in the queue, so that it is not handled during
        // the next test.
        gt::processEvents();
    }
    // The list has no rows and no window yet, so a test can still attach handlers, icons and rows
    // before show().
    RP<ListControl> makeList()
    {
        RP<ListControl> list(new ListControl(30, 10));
        list->addColumn(L"Name", 10, true);
        list->addColumn(L"Value", 10, false);
        list->setId(1000);
        return list;
    }
    void show(ListControl& list)
    {
        // A failing ASSERT leaves only this helper: the resize is skipped, but the calling test
        // goes on.
        ASSERT_TRUE(list.create(&host));
        list.resize(dlgScale(), true);
        gt::processEvents();
    }
    // Asks the native control and not the model, so the list must have been shown first.
    std::wstring windowText(ListControl& list, int row, int column)
    {
        return static_cast<CListCtrl*>(list.getCWnd())->GetItemText(row, column);
    }
    Host host;
};

TEST_F(ListTest, HeaderTextsFitWithTheRealFonts)
{
    guitest::RealFonts fonts;
    RP<ListControl> list(new ListControl(30, 10));
    list->addColumn(L"Inhaber", 10, true);
    list->addColumn(L"Gültig bis", 8, false);
    list->addColumn(L"Verwendung", 10, false);
    list->setId(1000);
    list->insertRowTexts({L"Erika Mustermann", L"2030-01-01", L"Signatur"}, 0);
    list->insertRowTexts({L"Max Mustermann", L"2029-06-30", L"Authentisierung"}, 1);
    show(*list);
    guitest::expectAllTextsFit(host.m_hWnd);
    guitest::saveScreenshot(host.m_hWnd, "gui", "ListControl");
}

// A value longer than its column: cut (and scrolled sideways) in a plain list; in a wrapping
// list it takes more lines, the last column ends at the list's edge, also after the user has
// made the first column narrower or wider.
TEST_F(ListTest, WrappingListShowsLongValuesInFull)
{
    guitest::RealFonts fonts;  // the list lays out its rows in the font it draws
    std::wstring digest;
    // 32 groups of three characters make 96; the second row takes the first 60 of them, which is
    // 20 groups.
    for (int i = 0; i < 32; ++i)
        digest += L"A5 ";
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "wrapping" : "plain");
        RP<ListControl> list(new ListControl(30, 8));
        list->setWrapTexts(wrap);
        EXPECT_EQ(list->getWrapTexts(), wrap);
        list->addColumn(L"Algo.", 5, true);
        // 26.4 next to the first column's 5 makes 31.4, more than the 30 the list was given.
        list->addColumn(L"Wert", 30 * 0.88, true);
        list->setId(1000);
        list->insertRowTexts({L"SHA-256", digest}, 0);
        list->insertRowTexts({L"SHA-1", digest.substr(0, 60)}, 1);
        show(*list);
        // The plain list has to cut the value, so here the cell check must fail; its failures are
        // caught and examined instead of failing the test.
        if (!wrap) {
            ::testing::TestPartResultArray failures;
            {
                ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                // Failures go to the array only while the reporter lives. The inner braces end it
                // before the ASSERT below, which has to report normally.
                guitest::expectListCellsShown(host.m_hWnd);
            }
            // Must be fatal, because GetTestPartResult(0) aborts the program when the array is
            // empty.
            ASSERT_GE(failures.size(), 1);
            EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("row 0 column 1"), std::string::npos);
            // The next pass creates a list with the same id in the same host, and the checks take
            // the host window, so this list's window has to go first.
            list->getCWnd()->DestroyWindow();
            continue;
        }
        auto* view = static_cast<CListCtrl*>(list->getCWnd());
        for (int first : {5, 3, 9}) {
            SCOPED_TRACE(first);
            // Resizes the native column directly, past the ListControl, which then has to lay out
            // its rows again by itself.
            view->SetColumnWidth(0, static_cast<int>(first * dlgScale()));
            gt::processEvents();
            guitest::expectListCellsShown(host.m_hWnd);
            guitest::expectNoBlankBands(host.m_hWnd);
        }
        guitest::saveScreenshot(host.m_hWnd, "gui", "ListControl_wrapped");
    }
}

TEST_F(ListTest, ModelBeforeAndAfterTheWindow)
{
    RP<ListControl> list = makeList();
    // The last argument allows the model to grow, the one before it forces the window update. Row
    // 100001 is refused even with growing allowed, and the refusal adds no rows.
    EXPECT_FALSE(list->setCell(100001, 0, ListControlValueEntry(L"x", -1), false, true));
    EXPECT_EQ(list->getRowCount(), 0);
    EXPECT_FALSE(list->setCell(0, 0, ListControlValueEntry(L"x", -1), false, false));  // outside, no grow
    // Growing up to row 5 gives six rows, 0 to 5. Only row 5 gets cells, and its column 0, never
    // set, holds icon -1, meaning none.
    EXPECT_TRUE(list->setCell(5, 1, ListControlValueEntry(L"last", -1), false, true));
    EXPECT_EQ(list->getRowCount(), 6);
    ASSERT_NE(list->getCell(5, 1), nullptr);
    EXPECT_EQ(list->getCell(5, 0)->icon, -1);
    EXPECT_EQ(list->getCell(4, 0), nullptr);  // earlier rows stay empty
    EXPECT_EQ(list->getSelectedIndex(), 0);
    list->setSelected(3, false);
    EXPECT_EQ(list->getSelectedIndex(), 3);
    // With six rows, position 9 lies beyond the end; insertRow() refuses it and does not fill the
    // gap as a growing setCell() does.
    EXPECT_FALSE(list->insertRow(9, ListRow()));
    // Inserting in front moves "last" from row 5 to row 6 and makes seven rows. The selection
    // stays at index 3 and does not follow its row.
    list->insertRowTexts({L"first", L"1"}, 0);

    show(*list);
    // A list that already has its window refuses a second create().
    EXPECT_FALSE(list->create(&host));
    auto* view = static_cast<CListCtrl*>(list->getCWnd());
    EXPECT_EQ(view->GetItemCount(), 7);
    EXPECT_EQ(windowText(*list, 0, 0), L"first");
    EXPECT_EQ(windowText(*list, 6, 1), L"last");
    EXPECT_EQ(list->getSelectedIndex(), 3);

    // an unchanged cell does not touch the window, a forced one does
    view->SetItemText(0, 1, L"edited");
    // The model already holds "1", so the call succeeds and the text written behind its back
    // stays.
    EXPECT_TRUE(list->setCell(0, 1, ListControlValueEntry(L"1", -1), false, false));
    EXPECT_EQ(windowText(*list, 0, 1), L"edited");
    EXPECT_TRUE(list->setCell(0, 1, ListControlValueEntry(L"1", -1), true, false));
    EXPECT_EQ(windowText(*list, 0, 1), L"1");

    list->setSelected(40, false);  // beyond the last row: row 0
    EXPECT_EQ(list->getSelectedIndex(), 0);

    // a column added now rebuilds the columns and refills every row
    list->addColumn(L"Extra", 5, true);
    // The new column has index 2. Its width of 5 becomes pixels through dlgScale(), with the
    // fraction cut off.
    EXPECT_EQ(view->SendMessage(LVM_GETCOLUMNWIDTH, 2), static_cast<LRESULT>(5 * dlgScale()));
    EXPECT_EQ(windowText(*list, 0, 0), L"first");
    EXPECT_EQ(windowText(*list, 0, 2), L"");
    list->clearRows();
    EXPECT_EQ(view->GetItemCount(), 0);
}

TEST_F(ListTest, IconCellsAreDrawnByTheItem)
{
    // The colour is given as 0xRRGGBB: 0x0000ff is drawn as RGB(0, 0, 255). Read as a COLORREF it
    // would be red.
    registerTestIcon(4711, 16, 0x0000ff);
    RP<ListControl> list = makeList();
    // The first icon added gets index 0, which is what the cell in column 0 refers to.
    list->addIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(4711)), false, 16, 16);
    list->setCell(0, 0, ListControlValueEntry(L"hidden", 0), false, true);
    list->setCell(0, 1, ListControlValueEntry(L"text", -1), false, true);
    show(*list);
    EXPECT_EQ(windowText(*list, 0, 0), L"");  // an icon cell shows no text
    CWindowDC screen(nullptr);
    CDC dc;
    dc.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    // Made compatible with the screen and not with the memory DC, whose initial bitmap is
    // monochrome and would lose the icon's colour.
    bitmap.CreateCompatibleBitmap(&screen, 400, 200);
    CBitmap* old = dc.SelectObject(&bitmap);
    EXPECT_TRUE(list->drawCellIcon(0, 0, dc.m_hDC));
    CRect bounds;
    ASSERT_TRUE(static_cast<CListCtrl*>(list->getCWnd())->GetSubItemRect(0, 0, LVIR_BOUNDS, bounds));
    EXPECT_EQ(GetPixel(dc.m_hDC, bounds.left + 4, bounds.top + 4), RGB(0, 0, 255));  // the icon is blue
    EXPECT_FALSE(list->drawCellIcon(0, 1, dc.m_hDC));  // no icon
    EXPECT_FALSE(list->drawCellIcon(3, 0, dc.m_hDC));  // outside the model
    // The bitmap is destroyed before the DC, being declared later, and GDI does not delete a
    // bitmap that is still selected.
    dc.SelectObject(old);
    list->setCell(0, 0, ListControlValueEntry(L"hidden", -1), false, false);
    EXPECT_EQ(windowText(*list, 0, 0), L"hidden");
}

TEST_F(ListTest, SingleSelectionIsReportedOncePerChange)
{
    Counter counter;
    RP<ListControl> list = makeList();
    // The handler keeps a pointer to the counter, which is declared before the list and so
    // destroyed after it.
    list->selectionHandler = new DlgCallHandlerIfc(&counter);
    list->setRows({{L"a", L"1"}, {L"b", L"2"}, {L"c", L"3"}});
    // A list starts with row 0 selected; -1 starts this one without a selection.
    list->setSelected(-1, false);
    show(*list);
    // Drops whatever was reported while the window was being built, so that only the clicks count.
    counter.calls = 0;
    auto* view = static_cast<CListCtrl*>(list->getCWnd());
    RECT r{};
    ASSERT_TRUE(view->GetItemRect(2, &r, LVIR_BOUNDS));
    POINT p{r.left + 5, (r.top + r.bottom) / 2};
    gt::clickMouse(view->m_hWnd, p);
    gt::processEvents();
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(list->getSelectedIndex(), 2);
    gt::clickMouse(view->m_hWnd, p);
    gt::processEvents();
    EXPECT_EQ(counter.calls, 1);
    list->clearSelection();
    gt::processEvents();
    EXPECT_EQ(counter.calls, 1);  // nothing selected: not reported
}

// Enter on the selected row does what a double click on it does, where a double click does
// something; without a selected row Enter is the dialog's again.
TEST_F(ListTest, EnterOnTheSelectedRowDoesWhatADoubleClickDoes)
{
    Counter opened;
    RP<ListControl> list = makeList();
    list->doubleClickHandler = new DlgCallHandlerIfc(&opened);
    list->setRows({{L"a", L"1"}, {L"b", L"2"}});
    show(*list);
    auto* view = static_cast<CListCtrl*>(list->getCWnd());
    RECT r{};
    ASSERT_TRUE(view->GetItemRect(1, &r, LVIR_BOUNDS));
    // The double click also selects row 1, which the Enter key below then acts on.
    gt::clickMouse(view->m_hWnd, POINT{r.left + 5, (r.top + r.bottom) / 2}, false, true);
    gt::processEvents();
    EXPECT_EQ(opened.calls, 1);
    EXPECT_EQ(list->getSelectedIndex(), 1);
    gt::pressKey(view->m_hWnd, VK_RETURN);
    gt::processEvents();
    EXPECT_EQ(opened.calls, 2);
    EXPECT_EQ(list->getSelectedIndex(), 1);
    list->clearSelection();
    gt::pressKey(view->m_hWnd, VK_RETURN);
    gt::processEvents();
    EXPECT_EQ(opened.calls, 2);
}

TEST_F(ListTest, ColumnWidthsAreKeptInTheSettingsFile)
{
    ScratchDir scratch;
    // Both overrides precede the first settings access, so "lc.cfg" is kept in the scratch
    // directory. They are undone before that directory's object is destroyed.
    EnvOverride data("XDG_DATA_HOME", scratch.path());
    EnvOverride registry("PALVORIN_REGISTRY_HKLM", scratch / "none.ini");
    ProductName::getInstance()->setName("Palvorin");
    // Writing and reading each open their own PobAccess, so the values have to pass through the
    // file.
    auto writeWidths = [](const std::wstring& name, std::vector<int> widths) {
        PobAccess settings(new PobAccessDefaultConfig(UniString(L"lc.cfg")));
        ASN1AVListOInt entry(UniString(name), &widths);
        ASSERT_TRUE(settings.writeEntry(entry));
    };
    auto readWidths = [](const std::wstring& name) {
        PobAccess settings(new PobAccessDefaultConfig(UniString(L"lc.cfg")));
        std::vector<int> widths;
        // The entry points at the local vector, so readEntry() fills the value that is returned.
        ASN1AVListOInt entry(UniString(name), &widths);
        settings.readEntry(entry);
        return widths;
    };
    // Three widths for a list that gets four columns: the stored entry is rejected as a whole and
    // the widths from addColumn() stay.
    writeWidths(L"ReaderList", {100, 200, 300});
    {
        CTX_SCOPE("ListTest");
        RP<ListControlMSplit> readers(new ListControlMSplit(L"ReaderList", 30, 10));
        for (int i = 0; i < 4; ++i)
            readers->addColumn(L"c" + std::to_wstring(i), 5, true);
        show(*readers);
        EXPECT_DOUBLE_EQ(readers->getColumnWidth(0), 5);  // the stored widths do not fit
        EXPECT_NE(errorText(ctx).find("invalid split count 4 != 3"), std::string::npos) << errorText(ctx);
        // The error was expected; clearing it keeps it from leaving the scope.
        ctxSetError(ctx, nullptr);
    }
    writeWidths(L"CertList", {130, 260});
    {
        RP<ListControlMSplit> certs(new ListControlMSplit(L"CertList", 30, 10));
        certs->addColumn(L"Subject", 5, true);
        certs->addColumn(L"Issuer", 5, true);
        show(*certs);
        // Widths are stored in pixels, while getColumnWidth() answers in dialog units.
        EXPECT_DOUBLE_EQ(certs->getColumnWidth(1), 260 / dlgScale());
        certs->setColumnWidth(0, 3000 / dlgScale());
        certs->DestroyWindow();  // saves the widths
    }
    // 3000 pixels come back as 2048, the cap on a stored width; the untouched 260 comes back
    // unchanged.
    EXPECT_EQ(readWidths(L"CertList"), (std::vector<int>{2048, 260}));
}

} // namespace
