// CWnd, CDialog, CFrameWnd: the MFC-shaped window objects over the window records.
#include "platform/gui/AfxWnd.h"

#include "platform/gui/AfxApp.h"
#include "platform/gui/AfxGdi.h"
#include "platform/gui/AfxPropSheet.h"
#include "platform/gui/TextMeasure.h"
#include "platform/gui/internal/Core.h"
#include "platform/ThreadObject.h"

#include <QWidget>

#include <cstring>
#include <vector>

using namespace platform::gui;
using namespace platform::gui::detail;

namespace {

// Puts C++ objects over window handles and builds dialogs from in-memory templates. A message
// enters at WindowProc, which stacks it per thread and lets OnWndMsg unpack it for a virtual
// handler; base handlers call Default, which sends the stacked message to the window's stored
// procedure. The record behind a handle names the object attached to it, and that decides who may
// destroy the window. Dialogs parse a template, scale it from dialog units, create the controls
// and then send WM_INITDIALOG. Much of the rest passes m_hWnd to the Win32 function of the same
// name.
struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// The messages being handled on this thread, the innermost last (a static destructor that
// destroys a window reaches it on the thread that called exit(): platform/ThreadObject.h).
thread_local platform::ThreadObject<std::vector<CurrentMessage>> currentMessages;

CWnd* makeWrapper()
{
    return new CWnd;
}

} // namespace

void CRect::NormalizeRect()
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
}

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // Only the object named in the record destroys the window; over an unattached window it just
    // forgets the handle. Derived parts are already gone, so messages sent by DestroyWindow no
    // longer reach their overrides.
    WindowRec* r = rec(m_hWnd);
    if (r && r->cwnd == this)
        ::DestroyWindow(m_hWnd);
    else if (r && r->cwnd == nullptr)
        m_hWnd = nullptr;
}

CWnd* CWnd::FromHandle(HWND window)
{
    return wrapperFor(window, makeWrapper);
}

// Looks only at the record: a window with no attached object gives null, where FromHandle supplies
// makeWrapper to make one.
CWnd* CWnd::FromHandlePermanent(HWND window)
{
    WindowRec* r = rec(window);
    return r ? r->cwnd : nullptr;
}

// Refuses an unknown handle and a window that already has an object, even this one, so an attached
// object is not silently replaced.
BOOL CWnd::Attach(HWND window)
{
    WindowRec* r = rec(window);
    if (!r || r->cwnd)
        return FALSE;
    attachCWnd(window, this);
    return TRUE;
}

// The window lives on without its object. With m_hWnd cleared, the destructor no longer destroys
// it; the caller gets the handle and the care of it.
HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    WindowRec* r = rec(h);
    if (r && r->cwnd == this)
        r->cwnd = nullptr;
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND window)
{
    return Attach(window);
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    return parent ? SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id))) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    return Detach();
}

void CWnd::attachCreated(HWND window)
{
    attachCWnd(window, this);
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id, void*)
{
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, nullptr);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param)
{
    // Turns edges into a size, so 10, 10, 110, 60 becomes 100 by 50, and puts the control id in
    // the menu argument, where Win32 expects it for child windows.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param)
{
    // One object, one window: creation is refused while the handle still has a record.
    if (rec(m_hWnd))
        return FALSE;
    CREATESTRUCT cs;
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.hwndParent = parent;
    cs.hMenu = idOrMenu;
    cs.lpCreateParams = param;
    // PreCreateWindow gets the structure by reference and the call below reads from it, so an
    // override can change class, style, place or size, or stop the creation with FALSE.
    if (!PreCreateWindow(cs))
        return FALSE;
    HWND h = createWindow(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                          cs.cy, cs.hwndParent, cs.hMenu, cs.lpCreateParams, this);
    return h != nullptr;
}

BOOL CWnd::DestroyWindow()
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&)
{
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

// A handler can send further messages, so the current one is kept on a stack: the inner call pops
// its own entry, and Default in the outer handler still finds its message on top.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    currentMessages->push_back({message, wParam, lParam});
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    // After WM_NCDESTROY the object may be deleted (CFrameWnd does so in PostNcDestroy), so from
    // here on only the thread's stack and the local result are touched.
    currentMessages->pop_back();
    return result;
}

// Hands the message to the procedure stored in the window's record; without a record the answer is
// 0.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(m_hWnd);
    if (!r)
        return 0;
    return CallWindowProcW(r->proc, m_hWnd, message, wParam, lParam);
}

// Sends on the message as WindowProc recorded it, so a handler that changes its own arguments does
// not change what the window's procedure gets.
LRESULT CWnd::Default()
{
    if (currentMessages->empty())
        return 0;
    // A copy, not a reference: the call below can lead to nested messages whose push_back moves
    // the vector's elements.
    CurrentMessage m = currentMessages->back();
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

BOOL CWnd::OnCommand(WPARAM, LPARAM)
{
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*)
{
    return FALSE;
}

void CWnd::PostNcDestroy() {}

// TRUE means a handler took the message, FALSE that WindowProc must fall back to DefWindowProc.
// Cases whose handler returns nothing leave *result at the 0 set by WindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_COMMAND:
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY: {
        LRESULT r = 0;
        if (OnNotify(wParam, lParam, &r)) {
            *result = r;
            return TRUE;
        }
        return FALSE;
    }
    case WM_CREATE: *result = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)); return TRUE;
    case WM_DESTROY: OnDestroy(); return TRUE;
    case WM_NCDESTROY: OnNcDestroy(); return TRUE;
    case WM_CLOSE: OnClose(); return TRUE;
    case WM_PAINT: OnPaint(); return TRUE;
    case WM_ERASEBKGND: *result = OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam))); return TRUE;
    case WM_SIZE: OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return TRUE;
    // Positions can be negative, so both halves are sign-extended: 0xFFF6 becomes -10, not 65526.
    // The sizes of WM_SIZE need no such cast.
    case WM_MOVE: OnMove(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))); return TRUE;
    case WM_TIMER: OnTimer(static_cast<UINT_PTR>(wParam)); return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL: {
        // lParam holds the scroll bar control's handle, or 0 for the window's own bars, which
        // reach the handler as a null bar.
        auto* bar = lParam ? reinterpret_cast<CScrollBar*>(FromHandle(reinterpret_cast<HWND>(lParam))) : nullptr;
        if (message == WM_VSCROLL)
            OnVScroll(LOWORD(wParam), HIWORD(wParam), bar);
        else
            OnHScroll(LOWORD(wParam), HIWORD(wParam), bar);
        return TRUE;
    }
    case WM_LBUTTONDOWN: OnLButtonDown(static_cast<UINT>(wParam), CPoint(lParam)); return TRUE;
    case WM_LBUTTONUP: OnLButtonUp(static_cast<UINT>(wParam), CPoint(lParam)); return TRUE;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(static_cast<UINT>(wParam), CPoint(lParam)); return TRUE;
    case WM_RBUTTONDOWN: OnRButtonDown(static_cast<UINT>(wParam), CPoint(lParam)); return TRUE;
    case WM_RBUTTONUP: OnRButtonUp(static_cast<UINT>(wParam), CPoint(lParam)); return TRUE;
    case WM_MOUSEMOVE: OnMouseMove(static_cast<UINT>(wParam), CPoint(lParam)); return TRUE;
    case WM_MOUSEWHEEL:
        *result = OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), CPoint(lParam));
        return TRUE;
    case WM_KEYDOWN: OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return TRUE;
    case WM_KEYUP: OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return TRUE;
    case WM_CHAR: OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return TRUE;
    case WM_SETFOCUS: OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam))); return TRUE;
    case WM_KILLFOCUS: OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam))); return TRUE;
    case WM_SHOWWINDOW: OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return TRUE;
    case WM_ACTIVATE:
        OnActivate(LOWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam));
        return TRUE;
    case WM_ENABLE: OnEnable(static_cast<BOOL>(wParam)); return TRUE;
    case WM_GETMINMAXINFO: OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return TRUE;
    case WM_SYSCOMMAND: OnSysCommand(static_cast<UINT>(wParam), lParam); return TRUE;
    case WM_CONTEXTMENU: OnContextMenu(FromHandle(reinterpret_cast<HWND>(wParam)), CPoint(lParam)); return TRUE;
    case WM_GETDLGCODE: *result = OnGetDlgCode(); return TRUE;
    default: return FALSE;
    }
}

// Handlers that only call Default ignore their arguments, since Default uses the recorded message.
// An override that calls neither the base nor Default keeps the message from the window's own
// procedure.
int CWnd::OnCreate(LPCREATESTRUCT)
{
    return static_cast<int>(Default());
}

void CWnd::OnDestroy()
{
    Default();
}

void CWnd::OnNcDestroy()
{
    // Default comes first because it needs m_hWnd, which is cleared below.
    Default();
    CWinApp* app = AfxGetApp();
    bool mainWindow = app && app->m_pMainWnd == this;
    detachCWnd(m_hWnd);
    m_hWnd = nullptr;
    // Losing the main window ends the message loop; the pointer is cleared so that it does not
    // outlive the window.
    if (mainWindow) {
        app->m_pMainWnd = nullptr;
        PostQuitMessage(0);
    }
    // Has to be last: an override may delete the object.
    PostNcDestroy();
}

void CWnd::OnClose()
{
    Default();
}

void CWnd::OnPaint()
{
    Default();
}

BOOL CWnd::OnEraseBkgnd(CDC*)
{
    return static_cast<BOOL>(Default());
}

void CWnd::OnSize(UINT, int, int)
{
    Default();
}

void CWnd::OnMove(int, int)
{
    Default();
}

void CWnd::OnTimer(UINT_PTR)
{
    Default();
}

void CWnd::OnVScroll(UINT, UINT, CScrollBar*)
{
    Default();
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar*)
{
    Default();
}

void CWnd::OnLButtonDown(UINT, CPoint)
{
    Default();
}

void CWnd::OnLButtonUp(UINT, CPoint)
{
    Default();
}

void CWnd::OnLButtonDblClk(UINT, CPoint)
{
    Default();
}

void CWnd::OnRButtonDown(UINT, CPoint)
{
    Default();
}

void CWnd::OnRButtonUp(UINT, CPoint)
{
    Default();
}

void CWnd::OnMouseMove(UINT, CPoint)
{
    Default();
}

BOOL CWnd::OnMouseWheel(UINT, short, CPoint)
{
    return static_cast<BOOL>(Default());
}

void CWnd::OnKeyDown(UINT, UINT, UINT)
{
    Default();
}

void CWnd::OnKeyUp(UINT, UINT, UINT)
{
    Default();
}

void CWnd::OnChar(UINT, UINT, UINT)
{
    Default();
}

void CWnd::OnSetFocus(CWnd*)
{
    Default();
}

void CWnd::OnKillFocus(CWnd*)
{
    Default();
}

void CWnd::OnShowWindow(BOOL, UINT)
{
    Default();
}

void CWnd::OnActivate(UINT, CWnd*, BOOL)
{
    Default();
}

void CWnd::OnEnable(BOOL)
{
    Default();
}

void CWnd::OnGetMinMaxInfo(MINMAXINFO*)
{
    Default();
}

void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}

void CWnd::OnContextMenu(CWnd*, CPoint)
{
    Default();
}

UINT CWnd::OnGetDlgCode()
{
    return static_cast<UINT>(Default());
}

// ---- operations ----

void CWnd::SetWindowText(LPCWSTR text)
{
    ::SetWindowTextW(m_hWnd, text);
}

int CWnd::GetWindowText(LPWSTR buffer, int size) const
{
    return ::GetWindowTextW(m_hWnd, buffer, size);
}

std::wstring CWnd::GetWindowText() const
{
    int n = ::GetWindowTextLengthW(m_hWnd);
    // One extra character for the terminator, then cut to what was copied: a text of length 4 uses
    // 5 and ends at 4.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    int got = ::GetWindowTextW(m_hWnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(got));
    return text;
}

int CWnd::GetWindowTextLength() const
{
    return ::GetWindowTextLengthW(m_hWnd);
}

int CWnd::GetDlgCtrlID() const
{
    return ::GetDlgCtrlID(m_hWnd);
}

int CWnd::SetDlgCtrlID(int id)
{
    return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWL_ID, id));
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::GetOwner() const
{
    // A child window has no owner, so its parent is used instead.
    return FromHandle(::GetWindow(m_hWnd, GW_OWNER) ? ::GetWindow(m_hWnd, GW_OWNER) : ::GetParent(m_hWnd));
}

CWnd* CWnd::GetTopLevelParent() const
{
    return FromHandle(GetAncestorTop(m_hWnd));
}

CWnd* CWnd::GetDlgItem(int id) const
{
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

CWnd* CWnd::GetWindow(UINT relation) const
{
    return FromHandle(::GetWindow(m_hWnd, relation));
}

CWnd* CWnd::SetParent(CWnd* parent)
{
    return FromHandle(::SetParent(m_hWnd, parent ? parent->m_hWnd : nullptr));
}

BOOL CWnd::IsChild(const CWnd* wnd) const
{
    return wnd ? ::IsChild(m_hWnd, wnd->m_hWnd) : FALSE;
}

DWORD CWnd::GetStyle() const
{
    return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const
{
    return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    DWORD style = GetStyle();
    // Bits are removed before others are added, so a bit in both masks ends up set: 0x5 without
    // 0x1 and with 0x2 gives 0x6.
    DWORD next = (style & ~remove) | add;
    if (next == style)
        return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(next));
    // The four SWP_NO flags keep size, place, order and activation, so only the caller's flags,
    // for example SWP_FRAMECHANGED, have an effect.
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags)
{
    DWORD style = GetExStyle();
    DWORD next = (style & ~remove) | add;
    if (next == style)
        return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(next));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ShowWindow(int command)
{
    return ::ShowWindow(m_hWnd, command);
}

BOOL CWnd::IsWindowVisible() const
{
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    return ::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsWindowEnabled() const
{
    return ::IsWindowEnabled(m_hWnd);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint)
{
    ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    // A null handle is HWND_TOP, so without SWP_NOZORDER in flags a null insertAfter raises the
    // window.
    HWND after = insertAfter ? insertAfter->m_hWnd : nullptr;
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    ::GetWindowRect(m_hWnd, rect);
}

void CWnd::GetClientRect(LPRECT rect) const
{
    ::GetClientRect(m_hWnd, rect);
}

void CWnd::ClientToScreen(LPPOINT point) const
{
    ::ClientToScreen(m_hWnd, point);
}

// A RECT is laid out as two POINTs, left/top and right/bottom, so each corner is converted by
// itself.
void CWnd::ClientToScreen(LPRECT rect) const
{
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
}

void CWnd::ScreenToClient(LPPOINT point) const
{
    ::ScreenToClient(m_hWnd, point);
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
}

// A child is centred in client coordinates. Other windows are centred over a visible owner, or in
// the work area if there is none or it is hidden.
void CWnd::CenterWindow(CWnd* alternateOwner)
{
    RECT mine;
    ::GetWindowRect(m_hWnd, &mine);
    RECT area;
    HWND owner = alternateOwner ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
    bool child = GetStyle() & WS_CHILD;
    if (child) {
        ::GetClientRect(owner, &area);
    } else if (owner && ::IsWindowVisible(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT work;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int w = mine.right - mine.left;
    int h = mine.bottom - mine.top;
    // An owner from 100 to 500 and a window 200 wide give 100 + (400 - 200) / 2 = 200.
    int x = area.left + ((area.right - area.left) - w) / 2;
    int y = area.top + ((area.bottom - area.top) - h) / 2;
    // Keeps the window in the work area. max comes last, so a window too wide keeps its left edge
    // in view: 1200 in 0 to 1000 gives -200, then max(0, -200) = 0.
    if (!child) {
        x = std::max<int>(work.left, std::min<int>(x, work.right - w));
        y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::Invalidate(BOOL erase)
{
    ::InvalidateRect(m_hWnd, nullptr, erase);
}

void CWnd::InvalidateRect(LPCRECT rect, BOOL erase)
{
    ::InvalidateRect(m_hWnd, rect, erase);
}

void CWnd::UpdateWindow()
{
    ::UpdateWindow(m_hWnd);
}

BOOL CWnd::RedrawWindow(LPCRECT rect, HRGN region, UINT flags)
{
    return ::RedrawWindow(m_hWnd, rect, region, flags);
}

CWnd* CWnd::SetFocus()
{
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus()
{
    return FromHandle(::GetFocus());
}

CWnd* CWnd::GetDesktopWindow()
{
    return FromHandle(::GetDesktopWindow());
}

CWnd* CWnd::GetActiveWindow()
{
    return FromHandle(::GetActiveWindow());
}

BOOL CWnd::SetForegroundWindow()
{
    return ::SetForegroundWindow(m_hWnd);
}

void CWnd::BringWindowToTop()
{
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CWnd::SetFont(CFont* font, BOOL redraw)
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? static_cast<HFONT>(*font) : nullptr), redraw);
}

CFont* CWnd::GetFont() const
{
    auto font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    return font ? CFont::FromHandle(font) : nullptr;
}

HICON CWnd::SetIcon(HICON icon, BOOL big)
{
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const
{
    return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? ICON_BIG : ICON_SMALL));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep)
{
    // The children are listed first because a handler may destroy or reorder windows, which would
    // break a walk along GW_HWNDNEXT.
    std::vector<HWND> children;
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        children.push_back(c);
    for (HWND c : children) {
        ::SendMessageW(c, message, wParam, lParam);
        // The child may have been destroyed by the message it just got.
        if (deep && ::IsWindow(c))
            FromHandle(c)->SendMessageToDescendants(message, wParam, lParam, TRUE);
    }
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    return ::SetTimer(m_hWnd, id, elapse, proc);
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    return ::KillTimer(m_hWnd, id);
}

BOOL CWnd::SetScrollInfo(int bar, LPSCROLLINFO info, BOOL redraw)
{
    ::SetScrollInfo(m_hWnd, bar, info, redraw);
    return TRUE;
}

BOOL CWnd::GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask)
{
    // Overwrites the caller's fMask, so mask alone decides which fields are asked for.
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, bar, info);
}

int CWnd::SetScrollPos(int bar, int pos, BOOL redraw)
{
    return ::SetScrollPos(m_hWnd, bar, pos, redraw);
}

int CWnd::GetScrollPos(int bar) const
{
    return ::GetScrollPos(m_hWnd, bar);
}

void CWnd::SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw)
{
    ::SetScrollRange(m_hWnd, bar, minPos, maxPos, redraw);
}

void CWnd::GetScrollRange(int bar, int* minPos, int* maxPos) const
{
    ::GetScrollRange(m_hWnd, bar, minPos, maxPos);
}

void CWnd::ShowScrollBar(UINT bar, BOOL show)
{
    ::ShowScrollBar(m_hWnd, static_cast<int>(bar), show);
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const
{
    return FromHandle(::GetNextDlgTabItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
}

// The returned object is a member of this window, refilled by the next call, so the caller must
// not delete it.
CMenu* CWnd::GetSystemMenu(BOOL revert)
{
    systemMenu.m_hMenu = ::GetSystemMenu(m_hWnd, revert);
    return systemMenu.m_hMenu ? &systemMenu : nullptr;
}

BOOL CWnd::IsDialogMessage(LPMSG message)
{
    return ::IsDialogMessageW(m_hWnd, message);
}

void CWnd::CheckDlgButton(int id, UINT check)
{
    ::CheckDlgButton(m_hWnd, id, check);
}

UINT CWnd::IsDlgButtonChecked(int id) const
{
    return ::IsDlgButtonChecked(m_hWnd, id);
}

void CWnd::SetDlgItemText(int id, LPCWSTR text)
{
    ::SetDlgItemTextW(m_hWnd, id, text);
}

int CWnd::GetDlgItemText(int id, LPWSTR buffer, int size) const
{
    return static_cast<int>(::GetDlgItemTextW(m_hWnd, id, buffer, size));
}

// The CDC is made on the heap and stays with the caller until ReleaseDC, which releases the handle
// and deletes the object.
CDC* CWnd::GetDC()
{
    auto* dc = new CDC;
    dc->m_hDC = ::GetDC(m_hWnd);
    return dc;
}

int CWnd::ReleaseDC(CDC* dc)
{
    if (!dc)
        return 0;
    int result = ::ReleaseDC(m_hWnd, dc->m_hDC);
    dc->m_hDC = nullptr;
    delete dc;
    return result;
}

// Switches painting of the Qt widget itself, sending no WM_SETREDRAW. What changed while updates
// were off is drawn through the update() once they are on again.
void CWnd::SetRedraw(BOOL redraw)
{
    WindowRec* r = rec(m_hWnd);
    if (r && r->widget) {
        r->widget->setUpdatesEnabled(redraw);
        if (redraw)
            r->widget->update();
    }
}

void CWnd::MapWindowPoints(CWnd* to, LPPOINT points, UINT count) const
{
    ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, points, count);
}

void CWnd::MapWindowPoints(CWnd* to, LPRECT rect) const
{
    ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, reinterpret_cast<LPPOINT>(rect), 2);
}

CWnd* CWnd::SetCapture()
{
    return FromHandle(::SetCapture(m_hWnd));
}

CWnd* CWnd::GetCapture()
{
    return FromHandle(::GetCapture());
}

// ---- dialogs ------------------------------------------------------------------------------------

namespace {

// Reads a name or ordinal field of a dialog template: 0, 0xFFFF + ordinal, or a string.
const WORD* skipNameField(const WORD* p, std::wstring* text, WORD* ordinal)
{
    // The result points just past the field: one word on for 0, two for an ordinal, three for a
    // two-letter text with its terminator. ordinal is written only for the 0xFFFF form.
    if (*p == 0)
        return p + 1;
    if (*p == 0xFFFF) {
        if (ordinal)
            *ordinal = p[1];
        return p + 2;
    }
    while (*p) {
        if (text)
            text->push_back(static_cast<wchar_t>(*p));
        ++p;
    }
    return p + 1;
}

// Rounds up to a multiple of 4 counted from the template's start, not from address 0: offset 18
// becomes 20, and 20 stays.
const WORD* align4(const WORD* p, const void* base)
{
    auto offset = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(base);
    if (offset % 4)
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + (4 - offset % 4));
    return p;
}

// Places and sizes are still in dialog units. pointSize stays 0 without DS_SETFONT, and
// createFromTemplate then uses the default font.
struct ParsedTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::wstring title;
    std::wstring className;
    int pointSize = 0;
    std::wstring face;
    struct Item {
        DWORD style, exStyle;
        int x, y, cx, cy, id;
        std::wstring className, text;
    };
    std::vector<Item> items;
};

// The fields after the header vary in length, so they must be read in order, each read leaving p
// at the next field.
ParsedTemplate parseTemplate(LPCDLGTEMPLATE t)
{
    ParsedTemplate out;
    DLGTEMPLATE head;
    std::memcpy(&head, t, sizeof(DLGTEMPLATE));
    out.style = head.style;
    out.exStyle = head.dwExtendedStyle;
    out.x = head.x;
    out.y = head.y;
    out.cx = head.cx;
    out.cy = head.cy;
    const WORD* p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(t) + sizeof(DLGTEMPLATE));
    p = skipNameField(p, nullptr, nullptr);          // menu
    p = skipNameField(p, &out.className, nullptr);   // class
    p = skipNameField(p, &out.title, nullptr);       // title
    // The font fields are there only with DS_SETFONT; reading them otherwise would shift
    // everything after.
    if (out.style & DS_SETFONT) {
        out.pointSize = *p++;
        p = skipNameField(p, &out.face, nullptr);
    }
    static const wchar_t* const atoms[] = {L"BUTTON", L"EDIT", L"STATIC", L"LISTBOX", L"SCROLLBAR", L"COMBOBOX"};
    for (int i = 0; i < head.cdit; ++i) {
        // Controls start on a 4-byte boundary, and the text before them may end on a 2-byte one.
        p = align4(p, t);
        ParsedTemplate::Item item;
        DWORD words[2];
        std::memcpy(words, p, sizeof(words));
        item.style = words[0];
        item.exStyle = words[1];
        p += 4;
        item.x = static_cast<short>(p[0]);
        item.y = static_cast<short>(p[1]);
        item.cx = static_cast<short>(p[2]);
        item.cy = static_cast<short>(p[3]);
        item.id = p[4];
        p += 5;
        WORD atom = 0;
        p = skipNameField(p, &item.className, &atom);
        // The six predefined classes can be given by number: 0x82 - 0x80 = 2 is STATIC. Any other
        // ordinal leaves the class name empty.
        if (atom >= 0x80 && atom <= 0x85)
            item.className = atoms[atom - 0x80];
        p = skipNameField(p, &item.text, nullptr);
        WORD extra = *p++;
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extra);
        out.items.push_back(item);
    }
    return out;
}

} // namespace

void dialogUnitsToPixels(int& x, int& y)
{
    LOGFONTW lf = logfontOf(nullptr);
    TextMeasure& m = textMeasure();
    SIZE letters = m.extent(lf, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Average letter width, rounded: 52 letters 338 pixels wide give 338 / 26 = 13, then (13 + 1)
    // / 2 = 7, for 6.5. The max keeps a zero measurement from shrinking dialogs to nothing.
    int baseX = std::max<int>(1, (letters.cx / 26 + 1) / 2);
    int baseY = std::max<int>(1, m.metrics(lf).tmHeight);
    // With a base width of 7, 100 units become 100 * 7 / 4 = 175 pixels.
    x = MulDiv(x, baseX, 4);
    y = MulDiv(y, baseY, 8);
}

CDialog::CDialog() = default;

// Destroys the window before ~CWnd would, so messages sent meanwhile still reach CDialog's
// handlers.
CDialog::~CDialog()
{
    if (rec(m_hWnd) && rec(m_hWnd)->cwnd == this)
        ::DestroyWindow(m_hWnd);
}

// Keeps only the pointer: the template's memory must stay valid until DoModal has read it.
BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, void*)
{
    if (!dialogTemplate)
        return FALSE;
    m_lpDialogTemplate = dialogTemplate;
    m_pParentWnd = parent;
    return TRUE;
}

// Builds the dialog hidden and sends WM_INITDIALOG last, so OnInitDialog finds its controls in
// place. The template must not be null; DoModal and CreateIndirect check that first.
BOOL CDialog::createFromTemplate(LPCDLGTEMPLATE dialogTemplate, HWND parentOrOwner, bool child)
{
    ParsedTemplate t = parseTemplate(dialogTemplate);
    int x = t.x;
    int y = t.y;
    int cx = t.cx;
    int cy = t.cy;
    dialogUnitsToPixels(x, y);
    dialogUnitsToPixels(cx, cy);
    DWORD style = t.style & ~WS_VISIBLE;
    // A child loses its frame and popup styles, so a template with a caption can serve as a
    // property page.
    if (child)
        style = (style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME)) | WS_CHILD;
    else
        style &= ~WS_CHILD;
    // Template coordinates count from the owner's client area, but a top-level window is placed on
    // the screen: 10 with an owner's corner at 300 gives 310.
    if (!child && parentOrOwner) {
        POINT origin{};
        ::ClientToScreen(parentOrOwner, &origin);
        x += origin.x;
        y += origin.y;
    }
    HWND h = createWindow(t.exStyle, WC_DIALOG, t.title.c_str(), style, x, y, cx, cy, parentOrOwner, nullptr, nullptr, this);
    if (!h)
        return FALSE;
    HFONT font = defaultGuiFont();
    if (t.pointSize > 0) {
        LOGFONTW lf = logfontOf(nullptr);
        // Points to pixels at 96 per inch: 9 becomes 12. The minus sign asks for character height
        // instead of cell height.
        lf.lfHeight = -MulDiv(t.pointSize, 96, 72);
        std::wcsncpy(lf.lfFaceName, t.face.c_str(), LF_FACESIZE - 1);
        font = CreateFontIndirectW(&lf);
    }
    for (const auto& item : t.items) {
        int ix = item.x, iy = item.y, icx = item.cx, icy = item.cy;
        dialogUnitsToPixels(ix, iy);
        dialogUnitsToPixels(icx, icy);
        HWND c = ::CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, ix, iy,
                                   icx, icy, h, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(item.id)), nullptr,
                                   nullptr);
        // A control that cannot be created is left out and the rest goes on.
        if (c)
            ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (!::IsWindow(h))
        return FALSE;
    // A nonzero answer to WM_INITDIALOG sends the focus to the first control. OnInitDialog can
    // destroy windows, hence the IsWindow checks; a dialog that is gone by then counts as failed.
    HWND first = ::GetNextDlgTabItem(h, nullptr, FALSE);
    LRESULT focus = ::SendMessageW(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    if (focus && ::IsWindow(first) && ::IsWindow(h))
        ::SetFocus(first);
    return ::IsWindow(h);
}

INT_PTR CDialog::DoModal()
{
    if (!m_lpDialogTemplate)
        return -1;
    // Without a parent window the main window is the owner. An owner has to be top-level, so a
    // child is replaced by its top ancestor.
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner && AfxGetMainWnd())
        owner = AfxGetMainWnd()->m_hWnd;
    owner = owner ? GetAncestorTop(owner) : nullptr;
    if (!createFromTemplate(m_lpDialogTemplate, owner, false)) {
        // A window left over from a failed start is removed before -1 is returned.
        if (m_hWnd)
            ::DestroyWindow(m_hWnd);
        return -1;
    }
    INT_PTR result = runModal(rec(m_hWnd), rec(owner));
    // The window may be gone by now, if something destroyed it during the loop; m_hWnd is then
    // null.
    if (m_hWnd) {
        ::ShowWindow(m_hWnd, SW_HIDE);
        ::DestroyWindow(m_hWnd);
    }
    return result;
}

// Returns without running a message loop of its own. The template's WS_CHILD style decides between
// a child and a top-level dialog.
BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, void*)
{
    if (!dialogTemplate)
        return FALSE;
    m_lpDialogTemplate = dialogTemplate;
    m_pParentWnd = parent;
    DLGTEMPLATE head;
    std::memcpy(&head, dialogTemplate, sizeof(head));
    if (!createFromTemplate(dialogTemplate, parent ? parent->m_hWnd : nullptr, head.style & WS_CHILD))
        return FALSE;
    // createFromTemplate took WS_VISIBLE off, so the dialog is shown only now, with its controls
    // in place.
    if (head.style & WS_VISIBLE)
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    return TRUE;
}

void CDialog::EndDialog(int result)
{
    ::EndDialog(m_hWnd, result);
}

// TRUE puts the focus on the first control; an override that sets the focus itself returns FALSE.
BOOL CDialog::OnInitDialog()
{
    return TRUE;
}

// EndDialog serves dialogs run by DoModal; a modeless dialog needs an override that destroys its
// window.
void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnSetFont(CFont*) {}

void CDialog::NextDlgCtrl() const
{
    SendMessage(WM_NEXTDLGCTL, 0, 0);
}

void CDialog::PrevDlgCtrl() const
{
    SendMessage(WM_NEXTDLGCTL, 1, 0);
}

void CDialog::GotoDlgCtrl(CWnd* control)
{
    // With lParam 1, wParam is the control's handle; with 0, as in the two methods above, it is
    // the direction.
    if (control)
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1);
}

void CDialog::SetDefID(UINT id)
{
    SendMessage(DM_SETDEFID, id);
}

DWORD CDialog::GetDefID() const
{
    return static_cast<DWORD>(SendMessage(DM_GETDEFID));
}

// Only keyboard messages go to IsDialogMessageW, which handles Tab, Enter, Esc and the arrow keys;
// TRUE means it has used the message up.
BOOL CDialog::PreTranslateMessage(MSG* message)
{
    if (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST)
        return ::IsDialogMessageW(m_hWnd, message);
    return FALSE;
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_INITDIALOG: *result = OnInitDialog(); return TRUE;
    case WM_SETFONT: {
        auto font = reinterpret_cast<HFONT>(wParam);
        OnSetFont(font ? CFont::FromHandle(font) : nullptr);
        return FALSE;  // the dialog keeps the font (WM_GETFONT)
    }
    default: return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Enter and Esc arrive here too, as IsDialogMessageW turns them into IDOK and IDCANCEL
    // commands. An override must call this version to keep OnOK and OnCancel working.
    if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

// ---- frames --------------------------------------------------------------------------------------

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

CFrameWnd::CFrameWnd() = default;

BOOL CFrameWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, LPCWSTR,
                       DWORD exStyle, void*)
{
    // A default left edge makes all four values default; subtracting CW_USEDEFAULT, the lowest
    // int, from the right edge of rectDefault would overflow. Unlike CWnd::Create, no WS_CHILD is
    // added.
    bool useDefault = rect.left == CW_USEDEFAULT;
    int x = useDefault ? CW_USEDEFAULT : rect.left;
    int y = useDefault ? CW_USEDEFAULT : rect.top;
    int cx = useDefault ? CW_USEDEFAULT : rect.right - rect.left;
    int cy = useDefault ? CW_USEDEFAULT : rect.bottom - rect.top;
    return CreateEx(exStyle, className, windowName, style, x, y, cx, cy, parent ? parent->m_hWnd : nullptr, nullptr,
                    nullptr);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT&)
{
    return TRUE;
}

// The frame deletes itself, so it must be made with new and not used once its window is destroyed.
// m_hWnd is already null here, so ~CWnd does not destroy the window again.
void CFrameWnd::PostNcDestroy()
{
    delete this;
}

// For the main frame this leads through OnNcDestroy to PostQuitMessage. The object is deleted on
// the way, so nothing may follow the call.
void CFrameWnd::OnClose()
{
    DestroyWindow();
}
