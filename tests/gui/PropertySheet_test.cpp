// The property sheet with its pages, and drawn windows.
#include "gui/Button.h"
#include "gui/DlgPropertySheet.h"
#include "gui/ItemLine.h"
#include "gui/MfcGuiWindow.h"
#include "platform/gui/GuiTest.h"

#include "support/Box.h"
#include "support/Host.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

namespace gt = platform::gui::test;

namespace {


// Exercises the property sheet and a window that shows a single item, first by calculation alone
// and then on real host windows. Sheet records page changes and opens the tab margins to the
// tests, page() builds a page holding a column of equal buttons, and SheetTest supplies the host.
// A sheet is filled with pages, numbered through setId, created on the host and then driven by
// calls, keys or clicks. Layout is given in dialog units and turned into pixels at 13 per unit, a
// factor that many expected values rest on.
class Sheet : public DlgPropertySheet {
public:
    std::vector<int> changes;
    void pageChanged(int index) override { changes.push_back(index); }
    // The margins are pixels between the sheet's edge and its page, in the order left, top, right,
    // bottom. Setting them by hand lets the size conversion be checked without a tab control to
    // measure.
    void setMargins(int l, int t, int r, int b)
    {
        tabMargins[0] = l;
        tabMargins[1] = t;
        tabMargins[2] = r;
        tabMargins[3] = b;
    }
};

// The buttons share the page height, so page(L"one", 3) stacks three buttons of 10 by 5/3 units.
// With no buttons the loop is skipped and the division is not reached.
RP<DlgPropertyPage> page(const std::wstring& title, int buttons, double w = 10, double h = 5)
{
    RP<DlgPropertyPage> p(new DlgPropertyPage(title));
    RP<ItemColAS> content(new ItemColAS);
    for (int i = 0; i < buttons; ++i)
        content->add(new Button(L"b" + std::to_wstring(i), DlgSize{w, h / buttons}));
    p->setItem(content.get());
    return p;
}

class SheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.open());
    }
    void TearDown() override
    {
        host.DestroyWindow();
        gt::processEvents();
    }
    Host host;
};

TEST_F(SheetTest, NumberingAndSizesBeforeCreation)
{
    RP<Sheet> sheet(new Sheet);
    sheet->addPage(page(L"one", 3).get());
    sheet->addPage(page(L"two", 2).get());
    // The sheet takes 1000, page one 1001 with its buttons at 1002 to 1004, page two 1005 with
    // 1006 and 1007. The value returned is the next free number, 1008; the columns use none up.
    EXPECT_EQ(sheet->setId(1000), 1008);
    EXPECT_EQ(sheet->getId(), 1000);
    EXPECT_EQ(sheet->getPage(0)->getPageNumber(), 1001);
    EXPECT_EQ(sheet->getPage(0)->findItem(1002) != nullptr, true);
    EXPECT_EQ(sheet->getPage(1)->getPageNumber(), 1005);
    EXPECT_NE(sheet->getPage(1)->findItem(1007), nullptr);
    EXPECT_EQ(sheet->findById(1002), nullptr);  // commands of page items go to the pages
    std::vector<RP<DlgItem>> items;
    sheet->collectItems(items, 1);
    EXPECT_EQ(items.size(), 1u);

    EXPECT_DOUBLE_EQ(sheet->getSize().width, 0);  // no window yet
    sheet->setActivePage(3);
    EXPECT_EQ(sheet->getActivePage(), 0);
    sheet->setMargins(2, 24, 2, 2);
    DlgSize back = sheet->sheetSizeToPageSize(sheet->pageSizeToSheetSize(12.5, 7).width, sheet->pageSizeToSheetSize(12.5, 7).height);
    EXPECT_NEAR(back.width, 12.5, 1e-12);
    EXPECT_NEAR(back.height, 7, 1e-12);
    DlgSize sheetSize = sheet->pageSizeToSheetSize(30, 15);
    // Left and right margins make 4 pixels, top and bottom 26, and dividing by 13 gives units: 30
    // + 0.1 + 4/13 and 15 + 0.1 + 2.
    EXPECT_NEAR(sheetSize.width, 30.1 + 4.0 / 13, 1e-12);
    EXPECT_NEAR(sheetSize.height, 15.1 + 26.0 / 13, 1e-12);
    // a page without a title asks for no tab caption of its own
    RP<DlgPropertyPage> untitled = page(L"", 1);
    untitled->Create(nullptr, sheet.get());
    EXPECT_FALSE(untitled->m_psp.dwFlags & PSP_USETITLE);
    EXPECT_EQ(untitled->getTemplate().size(), 14u);
}

TEST_F(SheetTest, CreatedSheetOpensOnThePageAskedAndLaysItOut)
{
    RP<Sheet> sheet(new Sheet);
    for (int i = 0; i < 5; ++i)
        sheet->addPage(page(L"page " + std::to_wstring(i), 2, 20 + i, 10).get());
    // Asked for before the window exists, the page is remembered and opened by create().
    sheet->setActivePage(3);
    host.root = sheet.get();
    sheet->setId(1000);
    sheet->setPos(DlgPos{0, 0});
    ASSERT_TRUE(sheet->create(&host));
    EXPECT_FALSE(sheet->create(&host));  // already created
    EXPECT_EQ(sheet->getActivePage(), 3);
    EXPECT_EQ(sheet->changes.back(), 3);
    EXPECT_TRUE(sheet->getPage(3)->isContentCreated());
    // A page gets its content when it is first shown, so page 4, not visited yet, has none.
    EXPECT_FALSE(sheet->getPage(4)->isContentCreated());
    DlgSize area = sheet->getPageAreaSize();
    // The area fits the largest page plus 0.1: the last page is 20 + 4 units wide, and all are 10
    // high.
    EXPECT_DOUBLE_EQ(area.width, 24.1);
    EXPECT_DOUBLE_EQ(area.height, 10.1);
    RECT pageRect;
    GetClientRect(sheet->getPage(3)->m_hWnd, &pageRect);
    EXPECT_EQ(pageRect.right, static_cast<int>(13 * 24.1));
    sheet->setActivePage(7);  // beyond the pages: only stored
    EXPECT_EQ(sheet->getActivePage(), 3);
    sheet->setActivePage(1);
    EXPECT_EQ(sheet->getActivePage(), 1);
    EXPECT_TRUE(sheet->getPage(1)->isContentCreated());
    // the content fills the page
    DlgItem* content = sheet->getPage(1)->getItem();
    EXPECT_NEAR(content->getSize().width, 21, 1e-9);  // the column keeps the size of its widest child
    sheet->enableTabControl(false);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet->getCWnd()->m_hWnd, CPropertySheet::TAB_CONTROL_ID)));
}

TEST_F(SheetTest, TabLeavesThroughTheHostAndCtrlTabSwitchesPages)
{
    RP<ItemColAS> root(new ItemColAS);
    RP<Sheet> sheet(new Sheet);
    sheet->addPage(page(L"one", 1).get());
    sheet->addPage(page(L"two", 1).get());
    RP<Button> after(new Button(L"after", DlgSize{8, 1.8}));
    root->add(sheet.get());
    root->add(after.get());
    host.root = root.get();
    std::vector<RP<DlgItem>> items;
    root->collectItems(items, 0);
    int next = 1000;
    // setId returns the next free number, which the following item starts from. The sheet comes
    // first with 1000, so the button on its first page ends up as 1002, the number looked up
    // below.
    for (auto& item : items)
        next = item->setId(next);
    ASSERT_TRUE(root->create(&host));
    root->setSize(root->getSize());
    root->setPos(DlgPos{0, 0});
    root->resize(13, false);
    HWND first = sheet->getPage(0)->getItem()->findById(1002) ? sheet->getPage(0)->findItem(1002)->getCWnd()->m_hWnd : nullptr;
    ASSERT_NE(first, nullptr);
    SetFocus(first);
    gt::pressKey(first, VK_TAB);  // a plain Tab goes on to the host's next tab stop
    EXPECT_EQ(GetFocus(), after->getCWnd()->m_hWnd);
    SetFocus(first);
    gt::pressKey(first, VK_TAB, false, true);  // Ctrl+Tab switches the page
    EXPECT_EQ(sheet->getActivePage(), 1);
}

RECT tabRect(HWND tab, int index)
{
    RECT r{};
    SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return r;
}

// Long titles in a narrow sheet: stacked, they wrap into rows that show each title in full,
// the current tab's row lies next to the page, and the pages sit below every row; without
// the option they stay in one scrolling row.
TEST_F(SheetTest, StackedTabsWrapIntoRowsBelowWhichThePagesSit)
{
    const std::vector<std::wstring> titles = {L"Zertifikat(e) der Karte", L"PIN initialisieren / ändern",
                                              L"Diagnose / Support", L"Kartenobjekte / PKCS#15", L"Info"};
    for (bool stacked : {true, false}) {
        SCOPED_TRACE(stacked ? "stacked" : "one row");
        // Each pass has its own host, destroyed on both ways out of the loop body, so the two
        // layouts share no window.
        Host sheetHost;
        ASSERT_TRUE(sheetHost.open());
        RP<Sheet> sheet(new Sheet);
        sheet->setStackedTabs(stacked);
        for (const std::wstring& title : titles)
            sheet->addPage(page(title, 1, 20, 6).get());
        sheetHost.root = sheet.get();
        sheet->setId(1000);
        sheet->setPos(DlgPos{0, 0});
        ASSERT_TRUE(sheet->create(&sheetHost));
        const DlgSize size = sheet->getSize();
        // Units times 13 give pixels; the 2 extra pixels more than make up for the fraction cut
        // off by the cast.
        sheetHost.SetWindowPos(nullptr, 0, 0, static_cast<int>(size.width * 13) + 2, static_cast<int>(size.height * 13) + 2,
                               SWP_NOMOVE | SWP_NOZORDER);
        gt::processEvents();
        HWND tab = GetDlgItem(sheet->getCWnd()->m_hWnd, CPropertySheet::TAB_CONTROL_ID);
        const int rows = static_cast<int>(SendMessageW(tab, TCM_GETROWCOUNT, 0, 0));
        if (!stacked) {
            EXPECT_EQ(rows, 1);
            sheetHost.DestroyWindow();
            continue;
        }
        EXPECT_GE(rows, 2);
        RECT client;
        GetClientRect(tab, &client);
        int lowest = 0;
        for (int i = 0; i < static_cast<int>(titles.size()); ++i) {
            const RECT r = tabRect(tab, i);
            EXPECT_TRUE(r.left >= 0 && r.right <= client.right && r.right > r.left) << i;
            lowest = std::max(lowest, static_cast<int>(r.bottom));
        }
        guitest::expectAllTextsFit(sheetHost.m_hWnd);
        guitest::saveScreenshot(sheetHost.m_hWnd, "gui", "property_sheet_stacked");

        // the pages lie below all rows; a click on a tab of the upper row brings its row down
        RECT pageRect;
        GetWindowRect(sheet->getPage(0)->m_hWnd, &pageRect);
        RECT tabWindow;
        GetWindowRect(tab, &tabWindow);
        // The window rectangles are in screen coordinates while lowest is relative to the tab
        // control, so the control's top is subtracted before comparing.
        EXPECT_GE(pageRect.top - tabWindow.top, lowest);
        EXPECT_EQ(tabRect(tab, 0).bottom, lowest);
        int upper = -1;
        for (int i = 0; i < static_cast<int>(titles.size()) && upper < 0; ++i)
            if (tabRect(tab, i).bottom < lowest)
                upper = i;
        // Stops here if no tab sits in an upper row, because -1 is no valid tab index for the
        // calls below.
        ASSERT_GE(upper, 0);
        // Read before the click, because the click makes the rows change places.
        const RECT r = tabRect(tab, upper);
        gt::clickMouse(tab, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        gt::processEvents();
        EXPECT_EQ(sheet->getActivePage(), upper);
        EXPECT_EQ(sheet->changes.back(), upper);
        // The rectangle is fetched anew since the rows have moved; lowest still marks the bottom
        // row, as their number stays the same.
        EXPECT_EQ(tabRect(tab, upper).bottom, lowest);
        GetWindowRect(sheet->getPage(upper)->m_hWnd, &pageRect);
        EXPECT_GE(pageRect.top - tabWindow.top, lowest);
        sheetHost.DestroyWindow();
    }
}

class Window : public MfcGuiWindow {
public:
    void setBars(double w, double h) { scrollBarSize = DlgSize{w, h}; }
};

TEST(MfcGuiWindow, SizeRulesScrollingAndOffsets)
{
    RP<Window> window(new Window);
    RP<Box> content(new Box(30, 20));
    window->setItem(content.get());
    window->setScrollFlag(true);
    window->setScrollable(true);
    window->setMaxSize(20, 40);
    window->setMinSize(10, 10);
    window->setBars(1.2, 1.2);
    DlgSize s = window->getSize();
    // The content is 30 by 20. Its width is cut to the maximum of 20, which calls for a horizontal
    // bar, and that bar adds 1.2 to the height: 20 + 1.2 = 21.2, still under 40.
    EXPECT_DOUBLE_EQ(s.width, 20);
    EXPECT_DOUBLE_EQ(s.height, 21.2);

    RP<Window> zero(new Window);
    zero->setItem(content.get());
    zero->setScrollFlag(true);
    zero->setMaxSize(0, 40);
    // A maximum of 0 is a real limit and does not mean unlimited.
    EXPECT_DOUBLE_EQ(zero->getSize().width, 0);

    Host host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 600, 600, nullptr, nullptr));
    RP<Window> live(new Window);
    RP<Box> big(new Box(30, 40));
    live->setItem(big.get());
    live->setScrollFlag(true);
    live->setScrollable(true);
    live->setMaxSize(20, 20);
    live->setId(1000);
    ASSERT_TRUE(live->create(&host));
    live->setSize(live->getSize());
    live->setPos(DlgPos{0, 0});
    live->resize(13, false);
    ASSERT_GT(live->getVMax(), 0);
    live->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    // One line step is 13 pixels, which is one unit, so the content moves up to y = -1.
    EXPECT_EQ(live->getVPos(), 13);
    EXPECT_DOUBLE_EQ(big->getPos().y, -1.0);
    live->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0), 0);
    live->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0), 0);  // never below 0
    EXPECT_EQ(live->getVPos(), 0);
    // 60000 fits the unsigned high word but would be -5536 as a signed short, so the position must
    // be read unsigned to end up at the maximum.
    live->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 60000), 0);
    EXPECT_EQ(live->getVPos(), live->getVMax());
    // a content smaller than the window: no bars, centred with the offset flags
    RP<Box> small(new Box(4, 2));
    live->setItem(small.get());
    live->setScrollable(false);
    live->setOffsetFlag(0x44);
    live->setMinSize(10, 10);
    live->setSize(live->getSize());
    live->setPos(DlgPos{0, 0});
    live->resize(13, false);
    // The view stood at its maximum before; with content that fits, position and range must both
    // fall back to 0.
    EXPECT_EQ(live->getVPos(), 0);
    EXPECT_EQ(live->getVMax(), 0);
    // Half of the free room goes on each side: (10 - 4) / 2 = 3 and (10 - 2) / 2 = 4.
    EXPECT_DOUBLE_EQ(small->getPos().x, 3);
    EXPECT_DOUBLE_EQ(small->getPos().y, 4);
    host.DestroyWindow();
}

TEST(MfcGuiWindow, OkFromInsideReachesTheWindowAround)
{
    struct Around : Host {
        int oks = 0;
        // Counts just the commands whose low word, the control id, is IDOK, and reports every
        // command as handled.
        BOOL OnCommand(WPARAM wParam, LPARAM) override
        {
            if (LOWORD(wParam) == IDOK)
                ++oks;
            return TRUE;
        }
    } around;
    ASSERT_TRUE(around.CreateEx(0, nullptr, L"Around", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr));
    RP<MfcGuiWindow> window(new MfcGuiWindow);
    RP<ItemColAS> content(new ItemColAS);
    RP<OkButton> ok(new OkButton(L"OK", DlgSize{8, 1.8}));
    content->add(ok.get());
    window->setItem(content.get());
    window->setId(1000);
    window->create(&around);
    gt::clickButton(ok->getCWnd()->m_hWnd);
    EXPECT_EQ(around.oks, 1);
    window->setForwardToParent(false);
    gt::clickButton(ok->getCWnd()->m_hWnd);
    EXPECT_EQ(around.oks, 1);
    around.DestroyWindow();
}

TEST(MfcGuiWindow, EraserSparesTheItemWindows)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, L"P", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    struct Child : Box {
        CWnd wnd;
        Child() : Box(1, 1) {}
        CWnd* getCWnd() override { return &wnd; }
    };
    RP<Child> child(new Child);
    ASSERT_TRUE(child->wnd.Create(nullptr, nullptr, WS_VISIBLE, CRect(10, 10, 20, 20), &parent, 1));
    CWindowDC screen(nullptr);
    CDC memory;
    memory.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    // Made from the screen's context, because a fresh memory context holds a monochrome bitmap and
    // would yield another monochrome one.
    bitmap.CreateCompatibleBitmap(&screen, 100, 100);
    CBitmap* old = memory.SelectObject(&bitmap);
    // Starts all black, so a pixel still black afterwards was left alone by the white brush.
    memory.FillSolidRect(0, 0, 100, 100, RGB(0, 0, 0));
    CBrush white(RGB(255, 255, 255));
    std::vector<RP<DlgItem>> items{RP<DlgItem>(child.get())};
    EXPECT_TRUE(eraseBackgroundExceptItems(&parent, &memory, &white, false, items));
    EXPECT_EQ(memory.GetPixel(15, 15), RGB(0, 0, 0));
    // The child covers 10 to 20 in both directions; the points lie to its upper left, lower right,
    // left and right, above it and below it.
    for (POINT p : {POINT{5, 5}, POINT{50, 50}, POINT{5, 15}, POINT{50, 15}, POINT{15, 5}, POINT{15, 25}})
        EXPECT_EQ(memory.GetPixel(p.x, p.y), RGB(255, 255, 255)) << p.x << "," << p.y;
    // The bitmap has to leave the context before its destructor runs, since a bitmap that is still
    // selected can't be deleted.
    memory.SelectObject(old);
    parent.DestroyWindow();
}

} // namespace
