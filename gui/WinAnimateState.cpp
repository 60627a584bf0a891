/*
 * Draws a bar of cells with one filled block and steps that block along. Both onDraw and nextStep
 * go through drawNow, which renders the current phase into a memory buffer and copies it over in
 * one go, so no half-drawn bar shows. Only nextStep moves the phase; a repaint repeats the same
 * picture.
 */
#include "gui/WinAnimateState.h"

WinAnimateState::WinAnimateState()
{
    highlightPen.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    innerHighlightPen.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    shadowPen.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    darkShadowPen.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
    blockBrush.CreateSolidBrush(GetSysColor(COLOR_ACTIVECAPTION));
    backgroundBrush.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
}

WinAnimateState::~WinAnimateState()
{
    for (CGdiObject* object : std::initializer_list<CGdiObject*>{&highlightPen, &innerHighlightPen, &shadowPen,
                                                                  &darkShadowPen, &blockBrush, &backgroundBrush})
        object->DeleteObject();
}

int WinAnimateState::activeCell(int p) const
{
    // With 20 phases k is 10: phases 0 to 10 give cells 0 to 10, then 11 gives 9 and 19 gives 1,
    // so the wrap to phase 0 continues the run without a pause.
    int k = phaseCount / 2;
    return p <= k ? p : 2 * k - p;
}

void WinAnimateState::render(CDC* dc, const RECT& r, int p)
{
    dc->FillRect(&r, &backgroundBrush);
    int k = phaseCount / 2;
    // Four pixels go to the two-pixel frame on either side. With r.left 0 and width 200, d is 196
    // / 11 = 17 and right2 is 189; the remainder stays background to the right of the bar.
    int d = (r.right - r.left - 4) / (k + 1);
    int right2 = r.left + 2 + (k + 1) * d;
    CPen* old = dc->SelectObject(&shadowPen);
    dc->MoveTo(r.left, r.bottom - 1);
    dc->LineTo(r.left, r.top);
    dc->LineTo(right2, r.top);
    dc->SelectObject(&highlightPen);
    dc->LineTo(right2, r.bottom - 1);
    dc->LineTo(r.left, r.bottom - 1);
    dc->SelectObject(&darkShadowPen);
    dc->MoveTo(r.left + 1, r.bottom - 2);
    dc->LineTo(r.left + 1, r.top + 1);
    dc->LineTo(right2 - 1, r.top + 1);
    dc->SelectObject(&innerHighlightPen);
    dc->LineTo(right2 - 1, r.bottom - 2);
    dc->LineTo(r.left + 1, r.bottom - 2);
    dc->SelectObject(&darkShadowPen);
    for (int i = 1; i <= k; ++i) {
        dc->MoveTo(r.left + 1 + i * d, r.top + 2);
        dc->LineTo(r.left + 1 + i * d, r.bottom - 2);
    }
    dc->SelectObject(old);
    int c = activeCell(p);
    RECT block{r.left + 2 + c * d, r.top + 2, r.left + 1 + (c + 1) * d, r.bottom - 2};
    dc->FillRect(&block, &blockBrush);
}

void WinAnimateState::drawNow(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    if (client.Width() <= 0 || client.Height() <= 0)
        return;
    MemoryDCBuffer buffer;
    buffer.ensure(dc, client.Width(), client.Height());
    if (!buffer.isReady())
        return;
    render(buffer.getDC(), RECT{0, 0, client.Width(), client.Height()}, phase);
    buffer.drawAt(dc, 0, 0);
}

void WinAnimateState::onDraw(CDC* dc)
{
    if (dc)
        drawNow(dc);
}

void WinAnimateState::nextStep()
{
    // Without a window nothing is drawn, but the phase still advances.
    if (m_hWnd) {
        CClientDC dc(this);
        drawNow(&dc);
    }
    if (++phase >= phaseCount)
        phase = 0;
}
