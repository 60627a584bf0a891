/*
 * Lets a window take part in the dialog layout as one item while a content item lives inside it. A
 * layout pass runs in a fixed order: getSize() measures the content, setSize() settles the window
 * and content sizes, setPos() works out the alignment offset from both, and resize() turns the
 * units into pixels, sets up the scroll bars and moves the windows. The steps hand results on
 * through contentSize, windowSize and contentOffset, so a skipped step leaves the next one with
 * old values. Scrolling changes hPos or vPos and places the content again without a new
 * measurement.
 */
#include "gui/MfcGuiWindow.h"

#include "foundation/core/ContextCpp.h"
#include "platform/TraceAddress.h"

using platform::traceAddress;
using platform::traceAddress32;

#include <algorithm>
#include <cmath>

namespace {
// Truncated to whole pixels; a value a rounding error short of a pixel counts as that pixel
// (sizes summed in another order than the items' own rectangles).
int px(double v)
{
    // For example 17.9999995 becomes 18 while 17.99 stays 17; the negative branch mirrors this, so
    // -3.9999995 becomes -4.
    return static_cast<int>(std::trunc(v + (v < 0 ? -1e-6 : 1e-6)));
}
} // namespace

MfcGuiWindow::MfcGuiWindow() : backgroundColour(::GetSysColor(COLOR_BTNFACE))
{
    backgroundBrush.CreateSolidBrush(backgroundColour);
}

MfcGuiWindow::~MfcGuiWindow()
{
    // Destroying the window also destroys the child windows of the items, so it happens while both
    // item references are still held.
    if (m_hWnd)
        DestroyWindow();
    content = nullptr;
    secondItem = nullptr;
}

void MfcGuiWindow::setItem(DlgItem* c)
{
    content = c;
}

void MfcGuiWindow::setMinSize(double w, double h)
{
    // The maximum is raised along with the minimum, so that minimum <= maximum holds for
    // clampToRules(). With a maximum width of 30, setMinSize(36, h) lifts it to 36. setMaxSize()
    // does the reverse, so the later of two conflicting calls wins.
    minSize = DlgSize{w, h};
    maxSize.width = std::max(maxSize.width, w);
    maxSize.height = std::max(maxSize.height, h);
}

void MfcGuiWindow::setMaxSize(double w, double h)
{
    maxSize = DlgSize{w, h};
    minSize.width = std::min(minSize.width, w);
    minSize.height = std::min(minSize.height, h);
}

void MfcGuiWindow::relayout()
{
    // The position is read before the pass and put back after setSize(), because setPos() derives
    // the alignment offset from the sizes that getSize() and setSize() have just stored.
    DlgPos p = getPos();
    DlgSize s = getSize();
    setSize(s);
    setPos(p);
    resize(dlgScale(), true);
}

void MfcGuiWindow::itemSizeChanged(DlgItem*)
{
    // Before creation there is no window to move; createWindow() ends with its own resize().
    if (m_hWnd)
        relayout();
}

void MfcGuiWindow::createWindow(CWnd* parentWnd, bool child)
{
    CTX_SCOPE(child ? "MfcGuiWindow::createByCwnd" : "MfcGuiWindow::createPWinByCwnd");
    // A second call on a live window changes nothing, not even the stored parent.
    if (m_hWnd)
        return;
    parent = parentWnd;
    // Both scroll bars are switched on at first, just so that their thickness can be measured
    // below.
    DWORD s = getStyle() | WS_VSCROLL | WS_HSCROLL | (child ? (WS_CHILD | WS_TABSTOP) : 0u);
    DWORD ex = getExStyle() | (child ? 0u : WS_EX_CONTROLPARENT);
    if (!CreateEx(ex, nullptr, nullptr, s, 0, 0, 200, 200, parentWnd ? parentWnd->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id))))
        return;
    // Lets dialog tab navigation descend into the controls inside this window; for a child window
    // the flag was not part of the creation style.
    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    created = true;
    CRect client;
    GetClientRect(&client);
    double scale = dlgScale();
    // What the 200 pixel window loses to its client area is the room of the bars, plus any border
    // the style brings. A client width of 183 at scale 10 gives 1.7 units. getSize() and resize()
    // add this value when a bar is needed.
    scrollBarSize = DlgSize{(200 - client.Width()) / scale, (200 - client.Height()) / scale};
    ModifyStyle(WS_VSCROLL | WS_HSCROLL, 0);
    ShowWindow(SW_SHOWNORMAL);
    // The items create their windows as children of this one, so its handle must exist by now.
    if (content)
        content->create(this);
    if (secondItem)
        secondItem->create(this);
    // ShowWindow above showed the window regardless; this applies a setVisible(false) made before
    // creation.
    setVisible(visible);
    resize(scale, true);
}

void MfcGuiWindow::createByCwnd(CWnd* parentWnd)
{
    createWindow(parentWnd, true);
}

void MfcGuiWindow::createPWinByCwnd(CWnd* parentWnd)
{
    createWindow(parentWnd, false);
}

void MfcGuiWindow::onDraw(CDC*) {}

void MfcGuiWindow::onRButtonUp(UINT, int, int) {}

int MfcGuiWindow::setId(int first)
{
    // The window takes the first number and its parts continue from there: called with 100, the
    // first collected item starts at 101. Collecting with 0 makes a nested MfcGuiWindow report
    // itself alone; its content is numbered by its own setId(), not twice.
    id = first;
    int next = first + 1;
    for (RP<DlgItem>* part : {&content, &secondItem}) {
        if (!*part)
            continue;
        std::vector<RP<DlgItem>> items;
        (*part)->collectItems(items, 0);
        for (auto& item : items)
            next = item->setId(next);
    }
    return next;
}

DlgItem* MfcGuiWindow::findById(int wanted)
{
    return content ? content->findById(wanted) : nullptr;
}

bool MfcGuiWindow::create(DialogInterface* parentIfc)
{
    createByCwnd(parentIfc ? parentIfc->getCWnd() : nullptr);
    return true;
}

void MfcGuiWindow::collectItems(std::vector<RP<DlgItem>>& out, int recursive)
{
    // Just the value 1 descends into the content; with 0 the window stands for everything inside
    // it.
    out.emplace_back(static_cast<DlgItem*>(this));
    if (recursive == 1 && content)
        content->collectItems(out, 1);
}

void MfcGuiWindow::setVisible(bool v)
{
    // Remembered even without a window, because createWindow() reads it later.
    visible = v;
    if (m_hWnd)
        ShowWindow(v ? SW_SHOW : SW_HIDE);
}

void MfcGuiWindow::repaintItem()
{
    // RDW_UPDATENOW makes the window and its children paint before the call returns, instead of
    // when the message queue runs empty.
    if (m_hWnd)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void MfcGuiWindow::handleWMCommand(int) {}

void MfcGuiWindow::setChecked(bool) {}

CWnd* MfcGuiWindow::getCWnd()
{
    return this;
}

DlgSize MfcGuiWindow::clampToRules(DlgSize s) const
{
    // The maximum is applied last, so it would win over a larger minimum.
    s.width = std::min(std::max(s.width, minSize.width), maxSize.width);
    s.height = std::min(std::max(s.height, minSize.height), maxSize.height);
    return s;
}

DlgSize MfcGuiWindow::getSize(bool alongRow)
{
    CTX_SCOPE("MfcGuiWindow::getSize");
    // Kept as a member because setSize(), setPos() and resize() work from this measurement.
    contentSize = content ? content->getSize(alongRow) : DlgSize{};
    ctxPrintf(ctx, "Item Size x : %.1f / y :  %.1f", contentSize.width, contentSize.height);
    DlgSize s{contentSize.width + margins.left + margins.right, contentSize.height + margins.top + margins.bottom};
    if (sizeRules) {
        if (scrollable) {
            // A bar on one axis takes room from the other, which may then need a bar too. With a
            // maximum of 30 x 20, bars of 1.7 and no margins, content of 35 x 10 gives a window of
            // 30 x 11.7. Content of 29 x 25 first grows to 30.7 wide, which calls for the
            // horizontal bar as well, and ends at 30 x 20. The flag keeps that bar's height from
            // being added twice.
            bool horizontalCounted = false;
            if (s.width > maxSize.width) {
                s.height += scrollBarSize.height;
                horizontalCounted = true;
            }
            if (s.height > maxSize.height)
                s.width += scrollBarSize.width;
            if (s.width > maxSize.width && !horizontalCounted)
                s.height += scrollBarSize.height;
        }
        s = clampToRules(s);
    }
    windowSize = s;
    ctxPrintf(ctx, "Window Size x : %.1f / y :  %.1f\n", s.width, s.height);
    return s;
}

void MfcGuiWindow::setSize(const DlgSize& s)
{
    size = s;
    windowSize = sizeRules ? clampToRules(s) : s;
    if (!content)
        return;
    // Scrollable content keeps its measured size, however small the window is; the rest is reached
    // by scrolling.
    if (sizeRules && scrollable) {
        content->setSize(contentSize);
        return;
    }
    // An axis without alignment bits (0x07 across, 0x70 down) is stretched to the window less its
    // margins. An axis with such a bit keeps the measured size, and setPos() may then shift it.
    DlgSize c = contentSize;
    if (!(offsetFlags & 0x07))
        c.width = windowSize.width - margins.left - margins.right;
    if (!(offsetFlags & 0x70))
        c.height = windowSize.height - margins.top - margins.bottom;
    contentSize = c;
    content->setSize(c);
}

void MfcGuiWindow::setPos(const DlgPos& pos)
{
    // Starts from zero, so an offset from an earlier, larger window does not survive. Content
    // larger than the window also stays at zero. For a window 36 wide and content 30 wide, 0x02
    // shifts by 6 (right edge) and 0x04 by 3 (centred); 0x20 and 0x40 do the same downwards.
    contentOffset = DlgPos{};
    if (sizeRules && offsetFlags != 0 && content) {
        double dx = windowSize.width - contentSize.width;
        double dy = windowSize.height - contentSize.height;
        if (dx > 0) {
            if (offsetFlags & 0x02)
                contentOffset.x = dx;
            else if (offsetFlags & 0x04)
                contentOffset.x = dx / 2;
        }
        if (dy > 0) {
            if (offsetFlags & 0x20)
                contentOffset.y = dy;
            else if (offsetFlags & 0x40)
                contentOffset.y = dy / 2;
        }
    }
    position = pos;
}

void MfcGuiWindow::placeContent(double scale, bool repaint)
{
    if (!content)
        return;
    DlgPos p;
    // Scroll positions are pixels and items use layout units, hence the division: hPos 40 at scale
    // 10 puts the content at -4. The alignment offset applies while the axis is not scrolled.
    p.x = hPos != 0 ? -hPos / scale : contentOffset.x;
    p.y = vPos != 0 ? -vPos / scale : contentOffset.y;
    content->setPos(p);
    content->resize(scale, repaint);
}

void MfcGuiWindow::resize(double, bool repaint)
{
    CTX_SCOPE("MfcGuiWindow::resize");
    if (!m_hWnd)
        return;
    // The scale argument is ignored in favour of this window's own.
    double scale = dlgScale();
    bool needH = false;
    bool needV = false;
    if (scrollable) {
        // Each axis is tested with the room the other bar would take. Content of 29.5 x 25 in a 30
        // x 20 window with bars of 1.7 fits across by itself, but the vertical bar makes it 31.2,
        // so both bars are needed.
        double testHeight = contentSize.height + (windowSize.width < contentSize.width ? scrollBarSize.height : 0);
        double testWidth = contentSize.width + (windowSize.height < contentSize.height ? scrollBarSize.width : 0);
        needH = windowSize.width < testWidth;
        needV = testHeight > windowSize.height;
    }
    // The margins lie outside the window: it is moved inwards by the left and top margin and made
    // smaller by both sides.
    int left = px(scale * (margins.left + position.x));
    int top = px(scale * (margins.top + position.y));
    int width = px(scale * (windowSize.width - margins.left - margins.right));
    int height = px(scale * (windowSize.height - margins.top - margins.bottom));
    if (!needH && !needV) {
        // Everything fits, so an old scroll position must not keep the content shifted.
        hPos = vPos = hMax = vMax = 0;
        ::ShowScrollBar(m_hWnd, SB_BOTH, FALSE);
    } else {
        // the bars take their room first, so that the client rectangle is the one they leave
        ::ShowScrollBar(m_hWnd, SB_HORZ, needH);
        ::ShowScrollBar(m_hWnd, SB_VERT, needV);
        // Not repainted here; the move at the end uses the same rectangle and passes the caller's
        // repaint choice.
        MoveWindow(left, top, width, height, FALSE);
        CRect client;
        GetClientRect(&client);
        // one bar: its range, page and position from the content and the client size
        auto setBar = [&](bool needed, int bar, double contentLength, int clientLength, int clientEdge, int& max,
                          int& page, int& pos, const char* trace) {
            if (!needed) {
                ::ShowScrollBar(m_hWnd, bar, FALSE);
                pos = max = 0;
                return;
            }
            // The range is the part of the content that does not fit: 300 pixels of content in a
            // client area of 200 give 100. It is at least 1 while the bar is needed, even if
            // rounding leaves no difference.
            max = std::max(px(scale * contentLength) - clientLength, 1);
            ctxPrintf(ctx, trace, px(scale * contentLength), clientEdge, max);
            // Kept for the page steps in scroll(); at least one pixel, so that a page step moves.
            page = std::max(clientLength, 1);
            // After the window has grown or the content has shrunk, the old position may lie past
            // the new end.
            pos = std::min(pos, max);
            SCROLLINFO si;
            si.fMask = SIF_RANGE | SIF_POS;
            si.nMin = 0;
            si.nMax = max;
            si.nPos = pos;
            ::SetScrollInfo(m_hWnd, bar, &si, TRUE);
            ::ShowScrollBar(m_hWnd, bar, TRUE);
        };
        setBar(needH, SB_HORZ, contentSize.width, client.Width(), static_cast<int>(client.right), hMax, hPage, hPos,
               "(itemSize.cx*getScParam () = %i) (rec.right = %i) (vrange = %i)");
        setBar(needV, SB_VERT, contentSize.height, client.Height(), static_cast<int>(client.bottom), vMax, vPage, vPos,
               "(itemSize.cy*getScParam () = %i) (rec.bottom = %i) (vrange = %i)");
    }
    hPos = std::min(hPos, hMax);
    vPos = std::min(vPos, vMax);
    // Must follow the limits above, since it turns hPos and vPos into the content's position.
    placeContent(scale, repaint);
    ctxPrintf(ctx, "Move (%.1f, %.1f, %.1f, %.1f)", position.x, position.y, windowSize.width, windowSize.height);
    MoveWindow(left, top, width, height, repaint);
}

void MfcGuiWindow::scroll(bool vertical, UINT code, UINT thumb)
{
    // Content that does not scroll gets its bars taken away again if a scroll message still
    // arrives.
    if (!scrollable) {
        ModifyStyle(WS_VSCROLL | WS_HSCROLL, 0);
        ::ShowScrollBar(m_hWnd, SB_BOTH, FALSE);
        return;
    }
    double scale = dlgScale();
    // A reference, so the assignment below updates vPos or hPos itself.
    int& pos = vertical ? vPos : hPos;
    int max = vertical ? vMax : hMax;
    int page = vertical ? vPage : hPage;
    int next = pos;
    switch (code) {
    // A line step is one layout unit in pixels.
    case SB_LINEUP: next = pos - px(scale); break;
    case SB_LINEDOWN: next = pos + px(scale); break;
    case SB_PAGEUP: next = pos - page; break;
    case SB_PAGEDOWN: next = pos + page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = static_cast<int>(thumb); break;
    default: break;
    }
    // Holds the result between 0 and the range from resize(): at 95 with a page of 200 and a range
    // of 100, a page down asks for 295 and stops at 100. Codes without a case leave next unchanged
    // and return below without a repaint.
    next = std::clamp(next, 0, max);
    if (next == pos)
        return;
    pos = next;
    ::SetScrollPos(m_hWnd, vertical ? SB_VERT : SB_HORZ, pos, TRUE);
    // Moves the item windows first, so that the repaint shows them at their new place.
    placeContent(scale, true);
    repaintItem();
}

void MfcGuiWindow::OnVScroll(UINT code, UINT pos, CScrollBar*)
{
    scroll(true, code, pos);
}

void MfcGuiWindow::OnHScroll(UINT code, UINT pos, CScrollBar*)
{
    scroll(false, code, pos);
}

void MfcGuiWindow::OnPaint()
{
    // Constructing the paint context validates the update region, so painting ends even when
    // onDraw() draws nothing; without it Windows would keep sending WM_PAINT.
    CPaintDC dc(this);
    onDraw(&dc);
}

BOOL MfcGuiWindow::OnEraseBkgnd(CDC* dc)
{
    // TRUE tells Windows that the background is dealt with, which leaves the old pixels for the
    // drawing to cover.
    if (noEraseBackground)
        return TRUE;
    CRect box;
    dc->GetClipBox(&box);
    // Built from backgroundColour at each erase, not taken from backgroundBrush, so a changed
    // colour shows at the next erase.
    CBrush brush(backgroundColour);
    dc->FillRect(&box, &brush);
    return TRUE;
}

void MfcGuiWindow::OnRButtonUp(UINT flags, CPoint point)
{
    onRButtonUp(flags, point.x, point.y);
}

LRESULT MfcGuiWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    CTX_SCOPE("MfcGuiWindow::WindowProc");
    switch (message) {
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header && header->code == EN_LINK) {
            // Matches the start of the rich edit link notification, of which just the mouse
            // message is needed.
            struct LinkNotify {
                NMHDR hdr;
                UINT msg;
            };
            UINT linkMessage = reinterpret_cast<LinkNotify*>(lParam)->msg;
            // Other mouse messages over a link, such as moves, are ignored. The item gets 0x40B
            // for the left button and 0x416 for the right one, through the same handler as
            // ordinary commands.
            if (linkMessage == WM_LBUTTONUP || linkMessage == WM_RBUTTONUP)
                if (DlgItem* item = findById(static_cast<int>(header->idFrom)))
                    item->handleWMCommand(linkMessage == WM_LBUTTONUP ? 0x40B : 0x416);
        }
        break;
    }
    case WM_COMMAND: {
        ctxPrintf(ctx, "WM_COMMAND (%.8X)wParam (%.8X)lParam (%x)lo (%x)hi", static_cast<unsigned>(wParam),
                  static_cast<unsigned>(lParam), LOWORD(wParam), HIWORD(wParam));
        int low = LOWORD(wParam);
        // OK and Cancel belong to the surrounding dialog, so they go to the parent before the
        // window's own items are searched. With forwarding off or no live parent, they are looked
        // up like any other id.
        if ((low == IDOK || low == IDCANCEL) && parent && parent->m_hWnd && forwardToParent) {
            ctxPrintf(ctx, "Send message to parent");
            parent->SendMessage(WM_COMMAND, wParam, lParam);
            return 0;
        }
        if (DlgItem* item = findById(low)) {
            ctxPrintf(ctx, "WM_COMMAND item=%#lx, id=%d, hi=%d", traceAddress(item), item->getId(), HIWORD(wParam));
            item->handleWMCommand(HIWORD(wParam));
        }
        break;
    }
    case WM_NEXTDLGCTL:
        // The parent moves the focus when forwarding is on, so tabbing can leave this window.
        // Otherwise the next tab stop inside this window is used, or the previous one when wParam
        // is not zero. If none is found, the base class gets the message.
        if (parent && parent->m_hWnd && forwardToParent) {
            ctxPrintf(ctx, "message == WM_NEXTDLGCTL send");
            parent->SendMessage(WM_NEXTDLGCTL, wParam, lParam);
            break;
        } else {
            ctxPrintf(ctx, "message == WM_NEXTDLGCTL");
            HWND focus = ::GetFocus();
            if (focus) {
                HWND next = ::GetNextDlgTabItem(m_hWnd, focus, wParam != 0);
                if (next) {
                    ::SetFocus(next);
                    return 0;
                }
            }
        }
        break;
    default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL MfcGuiWindow::PreTranslateMessage(MSG* message)
{
    // Tab is handed up to the parent, whose tab order covers more than this window, instead of
    // being processed here. Without a parent, FALSE lets the message be dispatched normally.
    if ((message->message == WM_KEYDOWN || message->message == WM_KEYUP) && message->wParam == VK_TAB) {
        CWnd* p = GetParent();
        return p ? p->PreTranslateMessage(message) : FALSE;
    }
    return CWnd::PreTranslateMessage(message);
}

// ---- MemoryDCBuffer ----

void MemoryDCBuffer::clear()
{
    // A bitmap cannot be deleted while it is selected into a device context, so the original one
    // is put back first. On an empty buffer all steps do nothing.
    if (dc && oldBitmap)
        dc->SelectObject(oldBitmap);
    delete bitmap;
    delete dc;
    bitmap = nullptr;
    dc = nullptr;
    oldBitmap = nullptr;
    width = height = 0;
}

void MemoryDCBuffer::ensure(CDC* reference, int w, int h)
{
    // At an unchanged size the buffer and its drawing are kept; another size starts with a new
    // bitmap, and the old drawing is lost.
    if (!reference || (dc && width == w && height == h))
        return;
    clear();
    width = w;
    height = h;
    dc = new CDC;
    dc->CreateCompatibleDC(reference);
    bitmap = new CBitmap;
    // Made compatible with the reference, not with the new memory context, which starts with a
    // monochrome bitmap and would yield a monochrome buffer.
    bitmap->CreateCompatibleBitmap(reference, w, h);
    oldBitmap = dc->SelectObject(bitmap);
}

void MemoryDCBuffer::ensureScreen(int w, int h)
{
    // A null window gives the context of the whole screen, so the buffer can be made before any
    // window exists.
    CWindowDC screen(nullptr);
    ensure(&screen, w, h);
}

void MemoryDCBuffer::drawTo(CDC* target, int x, int y, int w, int h)
{
    if (!target || !dc)
        return;
    // A plain copy when no scaling is needed; otherwise the whole buffer is stretched to the
    // target size.
    if (w == width && h == height)
        target->BitBlt(x, y, w, h, dc, 0, 0, SRCCOPY);
    else
        target->StretchBlt(x, y, w, h, dc, 0, 0, width, height, SRCCOPY);
}

void MemoryDCBuffer::drawAt(CDC* target, int x, int y)
{
    if (target && dc)
        target->BitBlt(x, y, width, height, dc, 0, 0, SRCCOPY);
}

void MemoryDCBuffer::drawPart(int x, int y, int w, int h, CDC* target, int sourceX, int sourceY, DWORD rop)
{
    if (target && dc)
        target->BitBlt(x, y, w, h, dc, sourceX, sourceY, rop);
}

// ---- background eraser ----

bool eraseBackgroundExceptItems(CWnd* window, CDC* dc, CBrush* brush, bool useClipBox, const std::vector<RP<DlgItem>>& items)
{
    CRect start;
    if (useClipBox)
        dc->GetClipBox(&start);
    else
        window->GetClientRect(&start);
    // Holds the area still to be filled, as rectangles that do not overlap. Every item window is
    // cut out of each of them in turn, so nothing is painted under an item and then painted over,
    // which would flicker.
    std::vector<CRect> rects{start};
    for (const auto& item : items) {
        CWnd* w = item ? item->getCWnd() : nullptr;
        // An item without a window has nothing to spare; its area is filled. Visibility is not
        // tested.
        if (!w || !w->m_hWnd)
            continue;
        CRect hole;
        w->GetClientRect(&hole);
        // Goes through screen coordinates, because the item may sit deeper than a direct child of
        // the window.
        w->ClientToScreen(&hole);
        window->ScreenToClient(&hole);
        std::vector<CRect> next;
        for (const CRect& r : rects) {
            CRect overlap;
            if (!overlap.IntersectRect(&r, &hole)) {
                next.push_back(r);
                continue;
            }
            // Up to four pieces remain: full-width bands above and below, and side pieces just as
            // high as the overlap. Cutting (20, 30, 60, 50) out of (0, 0, 100, 100) leaves (0, 0,
            // 100, 30), (0, 50, 100, 100), (0, 30, 20, 50) and (60, 30, 100, 50). A hole that
            // covers the rectangle leaves none.
            if (hole.top > r.top)
                next.emplace_back(r.left, r.top, r.right, hole.top);
            if (hole.bottom < r.bottom)
                next.emplace_back(r.left, hole.bottom, r.right, r.bottom);
            if (hole.left > r.left)
                next.emplace_back(r.left, overlap.top, hole.left, overlap.bottom);
            if (hole.right < r.right)
                next.emplace_back(hole.right, overlap.top, r.right, overlap.bottom);
        }
        rects.swap(next);
    }
    for (const CRect& r : rects)
        dc->FillRect(&r, brush);
    return true;
}

// ---- CDummyTabButton ----

void CDummyTabButton::OnSetFocus(CWnd* oldWnd)
{
    CTX_SCOPE("CDummyTabButton::OnSetFocus");
    CWnd::OnSetFocus(oldWnd);
    // Without an owner the focus stays here.
    if (!owner)
        return;
    CWnd* pp = owner->GetParent();
    ctxPrintf(ctx, "pp == (%.8X)", traceAddress32(pp ? pp->m_hWnd : nullptr));
    // The search starts at the owner, not at this window, and goes forwards (FALSE) among the tab
    // stops of the owner's parent.
    CWnd* next = pp ? pp->GetNextDlgTabItem(owner, FALSE) : nullptr;
    ctxPrintf(ctx, "c == (%.8X)", traceAddress32(next ? next->m_hWnd : nullptr));
    if (next)
        next->SetFocus();
}
