/*
 * Hosts tabbed pages as one item of a layout tree, converting between layout units and the pixels
 * of the tab control. create prepares every page, builds the child sheet, then measures the
 * margins on the live tab control and lays out again with them. getSize derives the tab and page
 * areas from the largest page, and resize places the windows from those stored sizes, so getSize
 * has to run first. Pages report activation and right clicks back through the sheet interface.
 */
#include "gui/DlgPropertySheet.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "platform/TraceAddress.h"

using platform::traceAddress;
using platform::traceAddress32;

#include <algorithm>
#include <cmath>

namespace {

// Cuts toward zero instead of rounding: 10.9 gives 10.
int px(double v)
{
    return static_cast<int>(std::trunc(v));
}

// Pixels in the order left, top, right, bottom. These defaults stay in force if the scratch sheet
// cannot be created.
struct Margins {
    bool measured = false;
    int values[4] = {4, 22, 4, 4};
};

Margins& processMargins()
{
    static Margins m;
    return m;
}

// The words follow DLGTEMPLATE: style and extended style, low word first, then a control count of
// zero, position, size, and empty menu and class. The title stays empty because the tab's text
// comes from pszTitle.
std::vector<WORD> pageTemplate(const std::wstring& title, WORD x, WORD y)
{
    std::vector<WORD> t = {0x0000, 0x5000, 0x0000, 0x0001, 0, x, y, 100, 100, 0, 0};
    (void)title;
    t.push_back(0);  // empty title
    t.push_back(0);
    t.push_back(0);
    return t;
}

void marginsFromTab(CTabCtrl* tab, int out[4], double scale)
{
    if (!tab || !tab->m_hWnd) {
        // Without a tab window the top margin is estimated from the scale: 13 gives 22, 16 gives
        // 25.
        out[0] = 4;
        out[2] = 4;
        out[3] = 4;
        out[1] = static_cast<int>(scale - 13 + 22);
        return;
    }
    // AdjustRect with TRUE grows a display area to the window around it. Starting from an empty
    // rectangle, the growth on each side is the margin: a result of 496, 478, 504, 504 means 4,
    // 22, 4, 4.
    RECT r{500, 500, 500, 500};
    tab->AdjustRect(TRUE, &r);
    out[0] = 500 - r.left;
    out[1] = 500 - r.top;
    out[2] = r.right - 500;
    out[3] = r.bottom - 500;
}

} // namespace

// ---- CtlCPropertySheet ----

BOOL CtlCPropertySheet::PreTranslateMessage(MSG* message)
{
    // GetKeyState is negative while a key is down, so this takes Tab only without Ctrl. Key-up
    // goes the same way as key-down, so the parent sees the whole keystroke.
    if ((message->message == WM_KEYDOWN || message->message == WM_KEYUP) && message->wParam == VK_TAB &&
        ::GetKeyState(VK_CONTROL) >= 0) {
        CWnd* parent = GetParent();
        return parent ? parent->PreTranslateMessage(message) : FALSE;
    }
    return CPropertySheet::PreTranslateMessage(message);
}

// ---- DlgPropertyPage ----

DlgPropertyPage::DlgPropertyPage()
{
    CTX_SCOPE("DlgPropertyPage::initDialogValues");
    ctxPrintf(ctx, "!!DlgPropertyPage, %#lx", traceAddress(this));
}

DlgPropertyPage::DlgPropertyPage(const std::wstring& t) : DlgPropertyPage()
{
    title = t;
}

DlgPropertyPage::~DlgPropertyPage()
{
    CTX_SCOPE("DlgPropertyPage::~DlgPropertyPage");
    ctxPrintf(ctx, "START...");
    ctxPrintf(ctx, "!!DlgPropertyPage, %#lx", traceAddress(this));
    // The window goes first, while content is still there for messages that arrive during
    // destruction and look up an item.
    if (m_hWnd)
        DestroyWindow();
    content = nullptr;
    ctxPrintf(ctx, "FINISH");
}

void DlgPropertyPage::setTitle(const std::wstring& t)
{
    title = t;
    if (m_hWnd)
        SetWindowText(t.c_str());
}

DlgSize DlgPropertyPage::getContentSize()
{
    return content ? content->getSize() : DlgSize{};
}

DlgItem* DlgPropertyPage::findItem(int wanted)
{
    return content ? content->findById(wanted) : nullptr;
}

// Numbers the page, then its items, and returns the next free number. With first = 10 and three
// items taking one id each, the page gets 10, the items 11 to 13, and 14 is returned.
int DlgPropertyPage::setPageNumbers(int first)
{
    pageNumber = first;
    int next = first + 1;
    if (!content)
        return next;
    std::vector<RP<DlgItem>> items;
    content->collectItems(items, 0);
    for (auto& item : items)
        next = item->setId(next);
    return next;
}

// Creates no window; it only fills m_psp, from which the sheet makes the page later. m_psp keeps
// bare pointers to the template and the title, which is why both are members and not locals.
bool DlgPropertyPage::Create(CWnd*, DlgPropertySheetIfc* sheet)
{
    CTX_SCOPE("DlgPropertyPage::Create");
    ctxPrintf(ctx, "START...");
    sheetIfc = sheet;
    dialogTemplate = pageTemplate(title, 10, 10);
    m_psp.dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK;
    m_psp.pResource = reinterpret_cast<LPCDLGTEMPLATE>(dialogTemplate.data());
    if (!title.empty()) {
        m_psp.dwFlags |= PSP_USETITLE;
        m_psp.pszTitle = title.c_str();
    } else {
        m_psp.pszTitle = nullptr;
    }
    ctxPrintf(ctx, "FINISH");
    return true;
}

LRESULT DlgPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    CTX_SCOPE("DlgPropertyPage::WindowProc");
    switch (message) {
    case WM_COMMAND:
        ctxPrintf(ctx, "!!DlgPropertyPage, %#lx got %#x", traceAddress(this), message);
        // The low word is the control's id, as given by setPageNumbers, and the high word the
        // notification code. The message still goes on to the base class afterwards.
        if (DlgItem* item = findItem(LOWORD(wParam))) {
            ctxPrintf(ctx, "item=%#lx, id=%d, hi=%d", traceAddress(item), item->getId(), HIWORD(wParam));
            item->handleWMCommand(HIWORD(wParam));
        }
        break;
    case WM_SHOWWINDOW:
        // wParam is nonzero when the page is being shown. The focus goes back to focusWindow if
        // that window still exists, and the page is redrawn at once with its children.
        if (wParam) {
            if (focusWindow && focusWindow->m_hWnd)
                focusWindow->SetFocus();
            RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
        }
        break;
    case WM_RBUTTONUP:
        if (sheetIfc)
            sheetIfc->pageRButtonUp(this);
        break;
    default: break;
    }
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

BOOL DlgPropertyPage::OnInitDialog()
{
    CTX_SCOPE("DlgPropertyPage::OnInitDialog");
    ctxPrintf(ctx, "START...");
    CPropertyPage::OnInitDialog();
    if (content) {
        ctxPrintf(ctx, "call create");
        content->create(this);
        created = true;
        ctxPrintf(ctx, "ok");
    }
    ctxPrintf(ctx, "FINISH");
    return TRUE;
}

BOOL DlgPropertyPage::OnSetActive()
{
    CTX_SCOPE("DlgPropertyPage::OnSetActive");
    ctxPrintf(ctx, "OnSetActive ()");
    if (sheetIfc)
        sheetIfc->pageActivated(this);
    return CPropertyPage::OnSetActive();
}

void DlgPropertyPage::OnSize(UINT type, int cx, int cy)
{
    CPropertyPage::OnSize(type, cx, cy);
    // Sizes also arrive while the window is being created, before OnInitDialog has made the
    // controls; those are ignored.
    if (!content || !created)
        return;
    double scale = dlgScale();
    content->getSize();
    // Pixels become layout units: 400 pixels at scale 8 are 50 units.
    content->setSize(DlgSize{cx / scale, cy / scale});
    content->setPos(DlgPos{0, 0});
    content->resize(scale, true);
}

// ---- DlgPropertySheet ----

const int* DlgPropertySheet::measuredMargins()
{
    Margins& m = processMargins();
    if (m.measured)
        return m.values;
    // Set before measuring, so a failed attempt is not repeated and the defaults stay.
    m.measured = true;
    // The scratch parent has no WS_VISIBLE, so nothing appears on the screen.
    CWnd scratch;
    scratch.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, 0, 0, 2000, 2000,
                     ::GetDesktopWindow(), nullptr);
    std::vector<WORD> t = pageTemplate(L"", 0, 0);
    CPropertyPage page;
    page.m_psp.dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK;
    page.m_psp.pResource = reinterpret_cast<LPCDLGTEMPLATE>(t.data());
    {
        // The block ends the sheet's life before the scratch parent is destroyed; the page and its
        // template, declared outside, outlive the sheet that points to them.
        CPropertySheet throwaway;
        throwaway.AddPage(&page);
        throwaway.m_psh.dwFlags &= ~PSH_HASHELP;
        throwaway.m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_MODELESS;
        if (throwaway.Create(&scratch, WS_CHILD | WS_TABSTOP, WS_EX_CONTROLPARENT))
            marginsFromTab(throwaway.GetTabControl(), m.values, dlgScale());
        throwaway.DestroyWindow();
    }
    scratch.DestroyWindow();
    return m.values;
}

DlgPropertySheet::DlgPropertySheet() : scale(dlgScale())
{
    const int* m = measuredMargins();
    // A private copy, so that create can replace it with live values without changing what other
    // sheets start with.
    std::copy(m, m + 4, tabMargins);
}

DlgPropertySheet::~DlgPropertySheet()
{
    // The sheet window is destroyed while the pages are still held, because MFC's sheet keeps
    // plain pointers to them.
    if (sheet.m_hWnd)
        sheet.DestroyWindow();
    pages.clear();
}

// Pages must be added before create, the only place that hands them to the MFC sheet.
void DlgPropertySheet::addPage(DlgPropertyPage* page)
{
    pages.emplace_back(page);
}

void DlgPropertySheet::setActivePage(int index)
{
    // Before create the index is only remembered, and create applies it. An index out of range is
    // stored but not passed to the sheet.
    activePage = index;
    if (sheet.m_hWnd && index >= 0 && index < static_cast<int>(pages.size()))
        sheet.SetActivePage(index);
}

void DlgPropertySheet::createPageWindows()
{
    if (!sheet.m_hWnd)
        return;
    for (int i = 0; i < static_cast<int>(pages.size()); ++i)
        sheet.CreatePageWindow(i);
}

int DlgPropertySheet::getActivePage()
{
    // Asks the live sheet, because activePage does not follow the user's tab clicks.
    return sheet.m_hWnd ? sheet.GetActiveIndex() : 0;
}

void DlgPropertySheet::enableTabControl(bool enable)
{
    if (CTabCtrl* tab = sheet.GetTabControl())
        tab->EnableWindow(enable);
}

void DlgPropertySheet::setFocus()
{
    if (sheet.m_hWnd)
        sheet.SetFocus();
}

// Width and height are taken separately: pages of 30 by 10 and 20 by 15 give 30 by 15.
DlgSize DlgPropertySheet::getMaxPageSize()
{
    DlgSize m;
    for (auto& page : pages) {
        DlgSize s = page ? page->getContentSize() : DlgSize{};
        m.width = std::max(m.width, s.width);
        m.height = std::max(m.height, s.height);
    }
    return m;
}

DlgSize DlgPropertySheet::sheetSizeToPageSize(double w, double h) const
{
    return DlgSize{w - 0.1 - (tabMargins[0] + tabMargins[2]) / scale, h - 0.1 - (tabMargins[1] + tabMargins[3]) / scale};
}

DlgSize DlgPropertySheet::pageSizeToSheetSize(double w, double h) const
{
    return DlgSize{w + 0.1 + (tabMargins[0] + tabMargins[2]) / scale, h + 0.1 + (tabMargins[1] + tabMargins[3]) / scale};
}

int DlgPropertySheet::setId(int first)
{
    id = first;
    int next = first + 1;
    for (auto& page : pages)
        if (page)
            next = page->setPageNumbers(next);
    return next;
}

// Items on the pages are not found from outside; each page looks up its own in WindowProc, where
// their commands arrive.
DlgItem* DlgPropertySheet::findById(int)
{
    return nullptr;
}

// Lists only the sheet itself. Its setId already numbers the pages' items, so a caller that
// numbers the collected items would otherwise number them twice.
void DlgPropertySheet::collectItems(std::vector<RP<DlgItem>>& out, int)
{
    out.emplace_back(this);
}

void DlgPropertySheet::measureLiveMargins()
{
    marginsFromTab(sheet.GetTabControl(), tabMargins, scale);
}

bool DlgPropertySheet::create(DialogInterface* parent)
{
    CTX_SCOPE("DlgPropertySheet::create");
    if (sheet.m_hWnd) {
        ctxError(ctx, "already created");
        return false;
    }
    ctxPrintf(ctx, "name=%s", UniString(text).getAnsiString().c_str());
    if (pages.empty())
        return false;
    // All pages are checked before the first one is added, so a refusal leaves the sheet
    // untouched.
    for (auto& page : pages)
        if (!page)
            return false;
    for (auto& page : pages) {
        // Fills the page's m_psp, which must be ready before the sheet is created from it.
        page->Create(&sheet, this);
        sheet.AddPage(page.get());
    }
    sheet.m_psh.dwFlags &= ~PSH_HASHELP;
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_MODELESS;
    if (!sheet.Create(parent ? parent->getCWnd() : nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, WS_EX_CONTROLPARENT))
        return false;
    sheet.ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    created = true;
    // The first pass uses the starting margins to give the tab control its width. Stacked tabs
    // wrap by that width, so the real top margin can be measured only afterwards, and the second
    // getSize uses it.
    getSize();
    if (CTabCtrl* tab = sheet.GetTabControl())
        tab->SetWindowPos(nullptr, 0, 0, px(scale * tabSize.width), px(scale * tabSize.height), SWP_NOACTIVATE | SWP_NOZORDER);
    measureLiveMargins();
    getSize();
    resize(0, true);
    if (!pages.empty())
        setActivePage(activePage);
    sheet.ShowWindow(SW_SHOW);
    return true;
}

// Also stores the sizes that resize works from. A largest page of 40 by 20 with margins 4, 22, 4,
// 4 at scale 8 gives a page area of 40.1 by 20.1 and a tab control of 41.1 by 23.35. The size is
// zero until the sheet has a window.
DlgSize DlgPropertySheet::getSize(bool)
{
    if (!sheet.m_hWnd)
        return DlgSize{};
    DlgSize m = getMaxPageSize();
    pageAreaSize = DlgSize{m.width + 0.1, m.height + 0.1};
    tabSize = DlgSize{pageAreaSize.width + (tabMargins[0] + tabMargins[2]) / scale,
                      pageAreaSize.height + (tabMargins[1] + tabMargins[3]) / scale};
    return tabSize;
}

void DlgPropertySheet::resize(double s, bool repaint)
{
    if (!sheet.m_hWnd)
        return;
    // Zero stands for the sheet's own scale; create passes it.
    if (s == 0)
        s = scale;
    int left = px(s * position.x);
    int top = px(s * position.y);
    // The size is the difference of two cut edges, so neighbours meet without a gap. At scale 7, x
    // = 1.5 and width 2.1 give 25 - 10 = 15 pixels, where cutting 14.7 alone would give 14.
    int width = px(s * (position.x + tabSize.width)) - left;
    int height = px(s * (position.y + tabSize.height)) - top;
    sheet.MoveWindow(left, top, width, height, repaint);
    // The pages sit in the tab control's display area (below every row of tabs).
    RECT area{0, 0, px(s * tabSize.width), px(s * tabSize.height)};
    if (CTabCtrl* tab = sheet.GetTabControl()) {
        tab->SetWindowPos(nullptr, 0, 0, area.right, area.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // FALSE shrinks the rectangle in place from the whole control to its display area. Only
        // left and top are used below; the pages' size comes from pageAreaSize.
        tab->AdjustRect(FALSE, &area);
    }
    for (auto& page : pages)
        if (page && page->m_hWnd)
            page->SetWindowPos(nullptr, area.left, area.top, px(s * pageAreaSize.width), px(s * pageAreaSize.height),
                               SWP_NOZORDER | SWP_NOACTIVATE);
}

void DlgPropertySheet::repaintItem()
{
    if (!sheet.m_hWnd)
        return;
    sheet.Invalidate(TRUE);
    sheet.UpdateWindow();
    int index = sheet.GetActiveIndex();
    // The active page is redrawn separately with RDW_ALLCHILDREN, so that its controls are
    // repainted too; it may still be without a window.
    if (index >= 0 && index < static_cast<int>(pages.size()) && pages[static_cast<size_t>(index)]->m_hWnd)
        pages[static_cast<size_t>(index)]->RedrawWindow(nullptr, nullptr,
                                                         RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

// Does nothing by default; a derived class overrides it to learn of page switches.
void DlgPropertySheet::pageChanged(int) {}

void DlgPropertySheet::pageActivated(DlgPropertyPage* page)
{
    // Stays -1, and is passed on as such, if the page is not one of this sheet's.
    int index = -1;
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].get() == page)
            index = static_cast<int>(i);
    pageChanged(index);
}

void DlgPropertySheet::pageRButtonUp(DlgPropertyPage*) {}
