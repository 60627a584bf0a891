// CPropertySheet and CPropertyPage.
#include "platform/gui/AfxPropSheet.h"

#include "platform/gui/internal/Core.h"

#include <algorithm>
#include <cstring>

using namespace platform::gui::detail;

namespace {

// Runs a tabbed sheet whose pages are dialogs, built from in-memory templates when they are first
// needed. The page list, the tab items and the active index are kept in step, so a tab's number is
// also its page's number. Pages change by two routes: activate() for calls and keys, which asks
// the old page, moves the tab and then tells the new page, and OnNotify for clicks, where the tab
// control moves by itself. Sheet and pages point at each other without owning, so each destructor
// clears the other side's pointer.
std::wstring templateTitle(LPCDLGTEMPLATE t)
{
    if (!t)
        return std::wstring();
    const WORD* p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(t) + sizeof(DLGTEMPLATE));
    // Either field is a lone 0, 0xFFFF plus one ordinal word, or zero-terminated text. With no
    // menu and an ordinal class, p moves 1 + 2 = 3 words to the title.
    for (int field = 0; field < 2; ++field) {  // menu, class
        if (*p == 0)
            ++p;
        else if (*p == 0xFFFF)
            p += 2;
        else {
            while (*p)
                ++p;
            ++p;
        }
    }
    std::wstring title;
    while (*p)
        title.push_back(static_cast<wchar_t>(*p++));
    return title;
}

SIZE templateSize(LPCDLGTEMPLATE t)
{
    SIZE s;
    if (!t)
        return s;
    DLGTEMPLATE head;
    std::memcpy(&head, t, sizeof(head));
    int cx = head.cx;
    int cy = head.cy;
    dialogUnitsToPixels(cx, cy);
    s.cx = cx;
    s.cy = cy;
    return s;
}

} // namespace

CPropertyPage::CPropertyPage() = default;

CPropertyPage::~CPropertyPage()
{
    // Takes the dying page out of the list; otherwise the sheet's destructor would write to it
    // through a dangling pointer.
    if (sheet) {
        auto& pages = sheet->pages;
        pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
    }
}

BOOL CPropertyPage::OnSetActive()
{
    return TRUE;
}

// FALSE vetoes the switch on both routes: activate() stops, and the TCN_SELCHANGING answer keeps
// the tab.
BOOL CPropertyPage::OnKillActive()
{
    return TRUE;
}

BOOL CPropertyPage::PreTranslateMessage(MSG*)
{
    return FALSE;
}

// CDialog::OnOK would call EndDialog, but a page is no modal dialog of its own. The same holds for
// OnCancel.
void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

CPropertySheet::CPropertySheet() = default;

// The parent's handle is read now, so a parent whose window is made later has to be passed to
// Create instead.
CPropertySheet::CPropertySheet(LPCWSTR caption, CWnd* parent, UINT selectPage)
{
    m_psh.pszCaption = caption;
    m_psh.hwndParent = parent ? parent->m_hWnd : nullptr;
    m_psh.nStartPage = selectPage;
}

// The window goes here, while the tab and the page list still exist; ~CWnd runs after these
// members are destroyed.
CPropertySheet::~CPropertySheet()
{
    for (CPropertyPage* p : pages)
        p->sheet = nullptr;
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    if (!page)
        return;
    pages.push_back(page);
    page->sheet = this;
    if (m_hWnd && tab.m_hWnd) {
        std::wstring title = (page->m_psp.dwFlags & PSP_USETITLE) && page->m_psp.pszTitle ? std::wstring(page->m_psp.pszTitle)
                                                                                          : templateTitle(page->m_psp.pResource);
        tab.InsertItem(static_cast<int>(pages.size()) - 1, title.c_str());
    }
}

void CPropertySheet::RemovePage(int index)
{
    if (index < 0 || index >= static_cast<int>(pages.size()))
        return;
    CPropertyPage* page = pages[static_cast<size_t>(index)];
    if (page->m_hWnd)
        page->DestroyWindow();
    page->sheet = nullptr;
    pages.erase(pages.begin() + index);
    if (tab.m_hWnd)
        tab.DeleteItem(index);
    // activate() returns early when index equals active, and the next page has slid into the same
    // index, so active is set to -1 first. With pages 0 to 3 and 3 active, removing 3 activates
    // min(3, 2) = 2; removing 1 only lowers active to 2.
    if (active == index) {
        active = -1;
        if (!pages.empty())
            activate(std::min<int>(index, static_cast<int>(pages.size()) - 1), true);
    } else if (active > index) {
        --active;
    }
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    return index >= 0 && index < static_cast<int>(pages.size()) ? pages[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* page) const
{
    auto it = std::find(pages.begin(), pages.end(), page);
    return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    return GetPage(GetActiveIndex());
}

int CPropertySheet::GetActiveIndex() const
{
    return m_hWnd ? active : static_cast<int>(m_psh.nStartPage);
}

BOOL CPropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= static_cast<int>(pages.size()))
        return FALSE;
    if (!m_hWnd) {
        m_psh.nStartPage = static_cast<UINT>(index);
        return TRUE;
    }
    return activate(index, true);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page)
{
    return SetActivePage(GetPageIndex(page));
}

CTabCtrl* CPropertySheet::GetTabControl() const
{
    return tab.m_hWnd ? const_cast<CTabCtrl*>(&tab) : nullptr;
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle)
{
    if (m_hWnd)
        return FALSE;
    if (style == static_cast<DWORD>(-1))
        style = WS_SYSMENU | WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE;
    int pageW = 0;
    int pageH = 0;
    for (CPropertyPage* p : pages) {
        SIZE s = templateSize(p->m_psp.pResource);
        pageW = std::max<int>(pageW, s.cx);
        pageH = std::max<int>(pageH, s.cy);
    }
    HWND parentHandle = parent ? parent->m_hWnd : m_psh.hwndParent;
    // Created hidden and shown at the end, so the provisional size is not seen; AdjustRect gives
    // the final one. WS_EX_CONTROLPARENT lets Tab reach the controls inside the pages.
    if (!CreateEx(exStyle | WS_EX_CONTROLPARENT, WC_DIALOG, m_psh.pszCaption, style & ~WS_VISIBLE, 0, 0, pageW + 8,
                  pageH + 40, parentHandle, nullptr, nullptr))
        return FALSE;
    CRect all(0, 0, pageW + 8, pageH + 40);
    const DWORD tabStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | (stackedTabs ? TCS_MULTILINE : 0u);
    if (!tab.Create(tabStyle, all, this, TAB_CONTROL_ID)) {
        DestroyWindow();
        return FALSE;
    }
    ::SendMessageW(tab.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(defaultGuiFont()), FALSE);
    for (size_t i = 0; i < pages.size(); ++i) {
        CPropertyPage* page = pages[i];
        std::wstring title = (page->m_psp.dwFlags & PSP_USETITLE) && page->m_psp.pszTitle ? std::wstring(page->m_psp.pszTitle)
                                                                                          : templateTitle(page->m_psp.pResource);
        tab.InsertItem(static_cast<int>(i), title.c_str());
    }
    RECT display;
    display.left = 0;
    display.top = 0;
    display.right = pageW;
    display.bottom = pageH;
    // TRUE turns a display area into the window that holds it. If the margins were 4 and 24 at the
    // top, 4 elsewhere, 300 by 200 would become -4, -24, 304, 204, so only the differences, 308
    // and 228, count.
    tab.AdjustRect(TRUE, &display);
    int w = display.right - display.left;
    int h = display.bottom - display.top;
    tab.MoveWindow(0, 0, w, h, FALSE);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!pages.empty()) {
        // A start page past the end becomes the last one: 5 with three pages gives 2.
        int start = std::min<int>(static_cast<int>(m_psh.nStartPage), static_cast<int>(pages.size()) - 1);
        activate(start, true);
    }
    if (style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return m_hWnd != nullptr;
}

// Moves the page without resizing it. Pages are children of the sheet, not of the tab control, so
// the tab's screen rectangle is first turned into sheet coordinates. HWND_TOP keeps the page above
// the tab control.
void CPropertySheet::placePage(CPropertyPage* page)
{
    RECT r;
    ::GetWindowRect(tab.m_hWnd, &r);
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r) + 1);
    tab.AdjustRect(FALSE, &r);
    ::SetWindowPos(page->m_hWnd, HWND_TOP, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

bool CPropertySheet::makePageWindow(CPropertyPage* page, UINT extraFlags)
{
    if (!page->createFromTemplate(page->m_psp.pResource, m_hWnd, true))
        return false;
    // The page window carries the title its tab shows, as its template's caption would.
    if ((page->m_psp.dwFlags & PSP_USETITLE) && page->m_psp.pszTitle)
        ::SetWindowTextW(page->m_hWnd, page->m_psp.pszTitle);
    // The page takes the whole display area even if its template is smaller than the largest one.
    RECT r;
    ::GetClientRect(tab.m_hWnd, &r);
    tab.AdjustRect(FALSE, &r);
    ::SetWindowPos(page->m_hWnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOACTIVATE | extraFlags);
    return true;
}

BOOL CPropertySheet::CreatePageWindow(int index)
{
    if (index < 0 || index >= static_cast<int>(pages.size()) || !m_hWnd)
        return FALSE;
    CPropertyPage* page = pages[static_cast<size_t>(index)];
    if (!page->m_hWnd) {
        if (!makePageWindow(page, SWP_HIDEWINDOW))
            return FALSE;
        placePage(page);
        if (index == active)
            page->ShowWindow(SW_SHOW);
    }
    return page->m_hWnd != nullptr;
}

// The old page is hidden only after the new one has accepted, so a refusal in OnSetActive leaves
// it on screen, with the tab and active put back.
bool CPropertySheet::activate(int index, bool notifyTab)
{
    if (index < 0 || index >= static_cast<int>(pages.size()) || !m_hWnd)
        return false;
    if (index == active)
        return true;
    CPropertyPage* old = GetPage(active);
    if (old && old->m_hWnd && !old->OnKillActive())
        return false;
    CPropertyPage* page = pages[static_cast<size_t>(index)];
    if (!page->m_hWnd && !makePageWindow(page, 0))
        return false;
    int previous = active;
    // Set before SetCurSel and OnSetActive: an override asking for the active page gets the new
    // one, and a TCN_SELCHANGE raised meanwhile finds nothing to do.
    active = index;
    if (notifyTab)
        tab.SetCurSel(index);
    if (!page->OnSetActive()) {
        active = previous;
        if (notifyTab && previous >= 0)
            tab.SetCurSel(previous);
        return false;
    }
    // The focus in the page that goes moves to the tab strip (as the sheet's keyboard user
    // expects: Ctrl+Tab again, or Tab into the new page), not to wherever the hidden page's
    // neighbour happens to be.
    if (old && old->m_hWnd && old != page) {
        HWND focus = ::GetFocus();
        if (focus && (focus == old->m_hWnd || ::IsChild(old->m_hWnd, focus)) && tab.m_hWnd)
            ::SetFocus(tab.m_hWnd);
        old->ShowWindow(SW_HIDE);
    }
    if (page->m_hWnd) {
        placePage(page);
        page->ShowWindow(SW_SHOW);
    }
    return true;
}

BOOL CPropertySheet::PreTranslateMessage(MSG* message)
{
    if (message->message == WM_KEYDOWN && ::GetKeyState(VK_CONTROL) < 0) {
        int step = 0;
        if (message->wParam == VK_TAB)
            step = ::GetKeyState(VK_SHIFT) < 0 ? -1 : 1;
        else if (message->wParam == VK_NEXT)
            step = 1;
        else if (message->wParam == VK_PRIOR)
            step = -1;
        if (step && !pages.empty()) {
            int n = static_cast<int>(pages.size());
            // Adding n keeps the left side of % from going negative: with three pages, back from 0
            // gives (0 - 1 + 3) % 3 = 2. The key is used up even if a page refuses.
            activate(((active < 0 ? 0 : active) + step + n) % n, true);
            return TRUE;
        }
    }
    // The release of Ctrl+Tab is swallowed like its press, so no control sees half a keystroke.
    if (message->message == WM_KEYUP && message->wParam == VK_TAB && ::GetKeyState(VK_CONTROL) < 0)
        return TRUE;
    // Only a sheet that is not a child handles dialog keys itself; a child sheet leaves them to
    // its host.
    if (!(GetStyle() & WS_CHILD) && message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST)
        return ::IsDialogMessageW(m_hWnd, message);
    return FALSE;
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && header->hwndFrom == tab.m_hWnd) {
        // The old page is still active here; TRUE tells the tab control to stay.
        if (header->code == TCN_SELCHANGING) {
            CPropertyPage* page = GetActivePage();
            *result = page && page->m_hWnd && !page->OnKillActive() ? TRUE : FALSE;
            return TRUE;
        }
        if (header->code == TCN_SELCHANGE) {
            int index = tab.GetCurSel();
            CPropertyPage* old = GetPage(active);
            // the page already agreed to leave (TCN_SELCHANGING)
            CPropertyPage* page = GetPage(index);
            if (page && index != active) {
                if (!page->m_hWnd && !makePageWindow(page, 0))
                    return TRUE;
                active = index;
                page->OnSetActive();
                if (old && old->m_hWnd && old != page)
                    old->ShowWindow(SW_HIDE);
                if (page->m_hWnd) {
                    placePage(page);
                    page->ShowWindow(SW_SHOW);
                }
            }
            *result = 0;
            return TRUE;
        }
    }
    return CWnd::OnNotify(wParam, lParam, result);
}

void CPropertySheet::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
}
