/*
 * Paints a two-colour band that appears to travel sideways. render draws one full band into the
 * off-screen buffer, drawBand copies it to the target in two pieces split at `phase`, and nextStep
 * moves `phase` on and draws without waiting for a paint message. A change of size needs no
 * special call, because drawBand compares the buffer's size with the wanted one and renders again
 * when they differ.
 */
#include "gui/FadeStateItem.h"

#include <array>
#include <cstdlib>

FadeStateItem::FadeStateItem(bool f, COLORREF c1, COLORREF c2, double width, double height)
    : colour1(c1), colour2(c2), framed(f)
{
    setUp(width, height);
}

FadeStateItem::FadeStateItem(double width, double height)
    : colour1(GetSysColor(COLOR_ACTIVECAPTION)), colour2(GetSysColor(COLOR_GRADIENTACTIVECAPTION)), framed(false)
{
    // Adjusts the members themselves before anything is rendered; the other constructor takes its
    // colours as given.
    spreadColours(colour1, colour2);
    setUp(width, height);
}

void FadeStateItem::setUp(double width, double height)
{
    setSize(DlgSize{width, height});
    setMinSize(width, height);
    setScrollFlag(true);
    setNoEraseBackground(true);
    setScrollable(false);
    highlightPen.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    shadowPen.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
}

FadeStateItem::~FadeStateItem()
{
    highlightPen.DeleteObject();
    shadowPen.DeleteObject();
    buffer.clear();
}

namespace {

std::array<int, 3> components(COLORREF c)
{
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

// Brings `value` back into 0..255 and moves what was cut off to `other`.
void clampInto(int& value, int& other)
{
    if (value < 0) {
        // For example, value -20 and other 100 become 0 and 120; in the branch below, 280 and 30
        // become 255 and 5.
        other -= value;  // grows by the amount below 0
        value = 0;
    } else if (value > 255) {
        other -= value - 255;
        value = 255;
    }
}

} // namespace

void FadeStateItem::spreadColours(COLORREF& a, COLORREF& b)
{
    std::array<int, 3> ca = components(a);
    std::array<int, 3> cb = components(b);
    int d = 0;
    int sum = 0;
    for (int i = 0; i < 3; ++i) {
        d += std::abs(cb[i] - ca[i]);
        sum += cb[i] - ca[i];
    }
    if (d >= 300)
        return;
    int s = sum < 0 ? -1 : 1;
    // The shift shrinks as the distance grows, and its sign makes the brighter colour brighter and
    // the darker one darker. From a = (100,100,100) and b = (140,130,130), d is 100 and k is 50,
    // giving a = (50,50,50) and b = (190,180,180).
    int k = ((150 - d / 2) * s) / 2;
    for (int i = 0; i < 3; ++i) {
        cb[i] += k;
        ca[i] -= k;
    }
    for (int i = 0; i < 3; ++i)
        clampInto(ca[i], cb[i]);
    for (int i = 0; i < 3; ++i)
        clampInto(cb[i], ca[i]);
    // Moving the excess of b into a may push a out of range once more; this last cut drops the
    // rest instead of passing it on.
    for (int i = 0; i < 3; ++i)
        ca[i] = std::min(std::max(ca[i], 0), 255);
    a = RGB(ca[0], ca[1], ca[2]);
    b = RGB(cb[0], cb[1], cb[2]);
}

void FadeStateItem::render(int w, int h)
{
    buffer.ensureScreen(w, h);
    bandHeight = h;
    // With a width of 1, `half` would be 0 and colourAt would divide by it.
    if (w <= 1 || h == 0)
        return;
    CDC* dc = buffer.getDC();
    dc->PatBlt(0, 0, w, h, WHITENESS);
    int half = w / 2;
    std::array<int, 3> c1 = components(colour1);
    std::array<int, 3> c2 = components(colour2);
    // One column of one colour each; neighbouring columns of the same colour are filled at once.
    auto colourAt = [&](int x) {
        // The distance from the nearer end: for w = 10 it runs 0 to 5 at x = 5 and falls back to 1
        // at x = 9, so the two ends meet in nearly the same colour when the band wraps.
        int t = x < half ? x : half - (x - half);
        int c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = static_cast<int>(c1[i] - t * static_cast<double>(c1[i] - c2[i]) / half);
        return RGB(c[0], c[1], c[2]);
    };
    for (int x = 0; x < w;) {
        const COLORREF colour = colourAt(x);
        int end = x + 1;
        while (end < w && colourAt(end) == colour)
            ++end;
        dc->FillSolidRect(x, 0, end - x, h, colour);
        x = end;
    }
}

void FadeStateItem::drawBand(CDC* dc, int x, int y, int width, int height)
{
    if (!dc || width <= 0 || height <= 0)
        return;
    int w = 0;
    int h = 0;
    if (!buffer.getDC(w, h) || w != width || h != height) {
        // nextStep wraps at this width. Until the first draw it is 0, which keeps `phase` at 0.
        bandWidth = width;
        render(width, height);
    }
    // After the window has become narrower, `phase` may lie beyond the band and counts as 0. With
    // width 100 and phase 30, columns 0 to 69 land at 30 and columns 70 to 99 at 0.
    int p = phase >= width ? 0 : phase;
    buffer.drawPart(x + p, y, width - p, height, dc, 0, 0, SRCCOPY);
    if (p > 0)
        buffer.drawPart(x, y, p, height, dc, width - p, 0, SRCCOPY);
}

void FadeStateItem::onDraw(CDC* dc)
{
    if (!dc)
        return;
    CRect client;
    GetClientRect(&client);
    int w = client.Width();
    int h = client.Height();
    if (!framed) {
        drawBand(dc, 0, 0, w, h);
        return;
    }
    drawBand(dc, 1, 1, w - 2, h - 2);
    CPen* old = dc->SelectObject(&shadowPen);
    dc->MoveTo(0, h - 1);
    dc->LineTo(0, 0);
    dc->LineTo(w - 1, 0);
    dc->SelectObject(&highlightPen);
    dc->LineTo(w - 1, h - 1);
    // LineTo leaves out its end point, so the line aims at -1 to paint the pixel at 0.
    dc->LineTo(-1, h - 1);
    dc->SelectObject(old);
}

void FadeStateItem::nextStep()
{
    phase += step;
    if (phase >= bandWidth)
        phase = 0;
    if (m_hWnd) {
        CClientDC dc(this);
        onDraw(&dc);
    }
}

void FadeStateItem::resize(double scale, bool repaint)
{
    // The base class moves the window without painting, so that the repaint below happens once.
    MfcGuiWindow::resize(scale, false);
    if (repaint)
        repaintItem();
}

void FadeStateItem::repaintItem()
{
    if (!m_hWnd)
        return;
    Invalidate(TRUE);
    UpdateWindow();
}
