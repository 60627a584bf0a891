/*
 * Keeps a bounded chain of text lines, paints the part in view and lets the view follow the end as
 * lines arrive. appendText splits a text and hands its lines to addLine under the lock; linesAdded
 * then updates range, position and picture, by a posted message if the caller is not on the
 * window's thread. Painting takes the same lock, picks the first line from the scroll position and
 * draws into a memory buffer. The chain begins with a head node that is not shown, so the lines
 * held start at first->next.
 */
#include "gui/TextDrawItem.h"

#include "foundation/threads/ThreadKQ04.h"

#include <algorithm>
#include <cstring>

// ---- ScollableWnd ----

void ScollableWnd::setPos(int wanted, bool redraw)
{
    wanted = std::min(std::max(wanted, 0), maxPos);
    if (wanted == pos)
        return;
    pos = wanted;
    CWnd* w = window();
    if (w && w->m_hWnd)
        w->SetScrollPos(SB_VERT, pos, TRUE);
    if (redraw)
        invalidate();
}

void ScollableWnd::setRange(int total, int newPage)
{
    total = std::max(total, 0);
    newPage = std::max(newPage, 0);
    page = newPage;
    // 100 lines with a page of 30 give a largest position of 70. maxPos starts at -1, so the first
    // call sets the bar's range even when the result is 0.
    int largest = total < newPage ? 0 : total - newPage;
    if (largest != maxPos) {
        maxPos = largest;
        CWnd* w = window();
        if (w && w->m_hWnd)
            w->SetScrollRange(SB_VERT, 0, maxPos, TRUE);
    }
    if (pos > maxPos)
        setPos(pos, false);
}

void ScollableWnd::onVScroll(UINT code, int thumb)
{
    switch (code) {
    case SB_LINEUP: setPos(pos - 1, true); break;
    case SB_LINEDOWN: setPos(pos + 1, true); break;
    case SB_PAGEUP: setPos(pos - page, true); break;
    case SB_PAGEDOWN: setPos(pos + page, true); break;
    case SB_THUMBPOSITION: setPos(thumb, true); break;
    default: break;
    }
}

// ---- TextDrawItem ----

using Locked = platform::CriticalSectionLock;

TextDrawItem::TextDrawItem() : first(new TextLine), last(first), firstVisible(first)
{
    createCriticalSection(lock);
}

TextDrawItem::~TextDrawItem()
{
    // The window goes first, so that no paint can reach the chain while it is freed.
    destroy();
    deleteChain(first);
    font.Detach();  // the stock font is not ours to delete
    enterCriticalSection(lock);
    leaveCriticalSection(lock);
    deleteCriticalSection(lock);
}

void TextDrawItem::deleteChain(TextLine* from)
{
    while (from) {
        TextLine* following = from->next;
        delete from;
        from = following;
    }
}

void TextDrawItem::invalidate()
{
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

bool TextDrawItem::create(CWnd* parent)
{
    destroy();
    if (!font.m_hObject)
        font.Attach(::GetStockObject(ANSI_FIXED_FONT));
    if (!CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, RECT{0, 0, 0, 0}, parent,
                  static_cast<UINT>(controlId)))
        return false;
    windowThread = GetCurrentThreadId();
    setRange(0, 0);
    return true;
}

void TextDrawItem::destroy()
{
    if (m_hWnd)
        DestroyWindow();
}

void TextDrawItem::addLine(const char* text, bool)
{
    if (!text)
        return;
    Locked guard(lock);
    deleteChain(last->next);
    auto* node = new TextLine;
    node->prev = last;
    last->next = node;
    last = node;
    // The count rises to 1001, since the test comes before the increment. From then on each new
    // line drops the old head, and the oldest shown line becomes the new hidden head. A view that
    // started at the dropped node moves along, as it would otherwise point to freed memory.
    if (lineCount > maxLines && first->next) {
        TextLine* oldest = first;
        first = first->next;
        first->prev = nullptr;
        if (firstVisible == oldest)
            firstVisible = first;
        oldest->next = nullptr;
        delete oldest;
    } else {
        ++lineCount;
    }
    node->text = UniString(text);
    node->chars = node->text.wstr().c_str();
    node->length = static_cast<int>(node->text.wstr().size());
    if (node->length > 0 && node->chars[node->length - 1] == L'\n')
        --node->length;
}

void TextDrawItem::appendText(char* text)
{
    if (!text)
        return;
    int added = 0;
    const char* start = text;
    // one lock over the whole text, so that the window's thread sees its lines and their count
    // together (the lock is recursive)
    Locked guard(lock);
    while (true) {
        const char* feed = std::strchr(start, '\n');
        if (!feed) {
            addLine(std::string(start).c_str(), false);
            ++added;
            break;
        }
        // The test feed > start keeps the look back inside the text when LF comes first. A text
        // ending in LF adds no empty line, but one ending in CR LF does: "a" with LF gives one
        // line, "a" with CR LF gives two.
        bool crlf = feed > start && feed[-1] == '\r';
        addLine(std::string(start, crlf ? feed - 1 : feed).c_str(), false);
        ++added;
        start = feed + 1;
        if (*start == '\0') {
            if (crlf) {
                addLine("", false);
                ++added;
            }
            break;
        }
    }
    pendingAdded += added;
    // The scroll state belongs to the window's thread: other threads hand the update over.
    if (m_hWnd && GetCurrentThreadId() != windowThread)
        ::PostMessageW(m_hWnd, WM_LINES_ADDED, 0, 0);
    else
        linesAdded();
}

void TextDrawItem::linesAdded()
{
    int added = 0;
    int total = 0;
    {
        Locked guard(lock);
        added = pendingAdded;
        pendingAdded = 0;
        total = lineCount;
    }
    setRange(total, visibleLines);
    // The view follows if it stood at the end before the new lines: with a page of 30, position 70
    // of 100 lines and 5 new ones, 5 + 70 reaches the new maximum of 75, while position 60 stays
    // where it is.
    if (added + pos >= maxPos)
        setPos(maxPos, false);
    invalidate();
}

int TextDrawItem::getLineCount()
{
    Locked guard(lock);
    return lineCount;
}

std::vector<std::wstring> TextDrawItem::lines()
{
    Locked guard(lock);
    std::vector<std::wstring> out;
    for (TextLine* node = first->next; node; node = node->next)
        out.emplace_back(node->chars, static_cast<size_t>(node->length));
    return out;
}

void TextDrawItem::chooseLines(int clientHeight)
{
    visibleLines = clientHeight / lineHeight;
    if (visibleLines >= lineCount) {
        firstVisible = first;
    } else if (pos == maxPos) {
        firstVisible = last;
        for (int i = 0; i < visibleLines && firstVisible->prev; ++i)
            firstVisible = firstVisible->prev;
    } else {
        firstVisible = first;
        for (int i = 0; i < pos && firstVisible->next; ++i)
            firstVisible = firstVisible->next;
    }
}

void TextDrawItem::onDraw(CDC* dc)
{
    if (!dc)
        return;
    CRect client;
    GetClientRect(&client);
    chooseLines(client.Height());
    if (client.Width() <= 0 || client.Height() <= 0)
        return;
    MemoryDCBuffer buffer;
    buffer.ensure(dc, client.Width(), client.Height());
    CDC* off = buffer.getDC();
    if (!off)
        return;
    RECT all{0, 0, client.Width(), client.Height()};
    off->FillSolidRect(&all, RGB(255, 255, 255));
    off->SetBkMode(TRANSPARENT);
    CFont* old = off->SelectObject(&font);
    int y = 0;
    int drawn = 0;
    for (TextLine* node = firstVisible->next; node && drawn < visibleLines; node = node->next, ++drawn, y += lineHeight)
        if (node->length > 0)
            off->TextOut(0, y, node->chars, node->length);
    off->SelectObject(old);
    buffer.drawAt(dc, 0, 0);
}

void TextDrawItem::OnPaint()
{
    // The lock is held for the whole paint, since addLine on another thread may delete the oldest
    // node.
    Locked guard(lock);
    CPaintDC dc(this);
    onDraw(&dc);
}

BOOL TextDrawItem::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void TextDrawItem::OnVScroll(UINT code, UINT thumb, CScrollBar*)
{
    onVScroll(code, static_cast<int>(thumb));
}

LRESULT TextDrawItem::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LINES_ADDED) {
        linesAdded();
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- DlgTextDrawItem ----

DlgTextDrawItem::~DlgTextDrawItem()
{
    textItem.destroy();
}

void DlgTextDrawItem::createByCwnd(CWnd* parentWnd)
{
    MfcGuiWindow::createByCwnd(parentWnd);
    // The text window is created with an empty rectangle and gets its size from this resize.
    if (m_hWnd && textItem.create(this))
        resize(dlgScale(), true);
}

void DlgTextDrawItem::resize(double scale, bool repaint)
{
    MfcGuiWindow::resize(scale, repaint);
    if (textItem.m_hWnd && m_hWnd) {
        CRect client;
        GetClientRect(&client);
        textItem.MoveWindow(0, 0, client.Width(), client.Height(), repaint ? TRUE : FALSE);
    }
}
