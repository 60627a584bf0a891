/*
 * Draws a white bar with a logo and optional text by way of an off-screen buffer. A paint compares
 * the buffer's size with the client area, renders the buffer anew if they differ, then copies it
 * to the window. The bitmap loaded at construction supplies the measurements, in pixels for
 * drawing and in layout units for callers.
 */
#include "app/PalvorinLogoWin.h"

#include "gui/DlgFont.h"

PalvorinLogoWin::PalvorinLogoWin(bool showText) : showText(showText)
{
    bitmap.LoadBitmap(LOGO_BITMAP_ID);
}

PalvorinLogoWin::~PalvorinLogoWin()
{
    bitmap.DeleteObject();
}

CSize PalvorinLogoWin::bitmapSize() const
{
    BITMAP bm{};
    // Without a loaded bitmap the size is 0 by 0, so both layout measurements become 0 too.
    if (!bitmap.GetSafeHandle() || !bitmap.GetBitmap(&bm))
        return CSize(0, 0);
    return CSize(bm.bmWidth, bm.bmHeight);
}

double PalvorinLogoWin::getBitmapHeight()
{
    return bitmapSize().cy / dlgScale();
}

double PalvorinLogoWin::getBitmapWidth()
{
    return bitmapSize().cx / dlgScale();
}

void PalvorinLogoWin::onDraw(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    const int h = client.Height();
    if (w <= 0 || h <= 0)
        return;
    int bw = 0;
    int bh = 0;
    // Only a size mismatch or a missing buffer leads to rendering; a changed text alone keeps the
    // old picture.
    if (!buffer.getDC(bw, bh) || bw != w || bh != h)
        render(dc, buffer);
    buffer.drawTo(dc, 0, 0, w, h);
}

void PalvorinLogoWin::render(CDC* dc, MemoryDCBuffer& into)
{
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    const int h = client.Height();
    if (w <= 0 || h <= 0)
        return;
    into.ensure(dc, w, h);
    CDC* target = into.getDC();
    if (!target)
        return;
    ++renderCount;
    // WHITENESS needs no source, hence the null source DC.
    target->BitBlt(0, 0, w, h, nullptr, 0, 0, WHITENESS);

    if (showText) {
        CFont* old = target->SelectObject(DlgFont::getSingleton()->getDialogFont());
        target->SetTextColor(RGB(0, 0, 0));
        target->SetBkMode(TRANSPARENT);
        target->TextOut(20, h / 2 - 10, text.w_str(), text.length());
        target->SelectObject(old);
    }

    // The bitmap is loaded again for each rendering, as the member only gives its size.
    CBitmap logo;
    if (logo.LoadBitmap(LOGO_BITMAP_ID)) {
        const CSize size = bitmapSize();
        CDC source;
        source.CreateCompatibleDC(dc);
        CBitmap* previous = source.SelectObject(&logo);
        // With a client width of 600 and a logo 100 wide, x is 485 beside text and 250 without it.
        const int x = showText ? w - size.cx - 15 : (w - size.cx) / 2;
        target->BitBlt(x, (h - size.cy) / 2, size.cx, size.cy, &source, 0, 0, SRCCOPY);
        // A bitmap still selected into a DC cannot be deleted, so the logo is deselected before
        // its destructor runs.
        source.SelectObject(previous);
        source.DeleteDC();
    }

    // Three pixels at each corner take the background colour, which makes the bar look rounded;
    // drawn last, they lie over everything else.
    const POINT corners[] = {{0, 0},         {1, 0},         {0, 1},         {0, h - 1},     {0, h - 2},     {1, h - 1},
                             {w - 1, 0},     {w - 2, 0},     {w - 1, 1},     {w - 1, h - 1}, {w - 1, h - 2}, {w - 2, h - 1}};
    for (const POINT& p : corners)
        target->SetPixel(p.x, p.y, backgroundColour);
}
