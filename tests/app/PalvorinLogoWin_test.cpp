// The logo bar: where the text and the bitmap go, the cut corners, and rendering again only
// when the size changes.
#include "app/PalvorinLogoWin.h"
#include "platform/gui/GuiTest.h"

#include "support/Host.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

namespace gt = platform::gui::test;

namespace {

// Checks what the logo window paints against the bitmap resource itself, pixel by pixel. renderAt
// draws straight into the window's own buffer and returns that buffer's DC, while Logo keeps a
// reference copy of the bitmap in a memory DC, so the layout tests never read the screen. The last
// test sends real paint requests instead and watches the render counter. The host must be open
// before a logo is created on it.
const COLORREF WHITE = RGB(255, 255, 255);

// Places the logo window at (0, 0) with the given client size and renders it into its buffer.
CDC* renderAt(Host& host, PalvorinLogoWin& logo, int w, int h)
{
    // Created on the first call only, so one logo can be rendered at several sizes in turn.
    if (!logo.GetSafeHwnd())
        logo.createByCwnd(&host);
    logo.MoveWindow(0, 0, w, h);
    CClientDC dc(&host);
    logo.render(&dc, logo.getBuffer());
    return logo.getBuffer().getDC();
}

struct Logo {
    // Must stay declared before dc: members are destroyed in reverse order, so the DC goes first
    // and the bitmap is no longer selected when it is deleted.
    CBitmap bitmap;
    CDC dc;
    int w = 0, h = 0;
    Logo()
    {
        bitmap.LoadBitmap(PalvorinLogoWin::LOGO_BITMAP_ID);
        BITMAP bm{};
        bitmap.GetBitmap(&bm);
        w = bm.bmWidth;
        h = bm.bmHeight;
        CWindowDC screen(nullptr);
        dc.CreateCompatibleDC(&screen);
        dc.SelectObject(&bitmap);
    }
    // The count of bitmap pixels that differ from the buffer with the bitmap at (x, y),
    // the buffer's corner pixels left out.
    int mismatches(CDC* buffer, int x, int y, int bw, int bh) const
    {
        int bad = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int bx = x + i, by = y + j;
                // Leaves out a 2 x 2 square per corner, for bw = 400 the columns 0, 1, 398 and
                // 399. This matters when the bitmap reaches the window's corners.
                const bool corner = (bx < 2 || bx > bw - 3) && (by < 2 || by > bh - 3);
                if (!corner && buffer->GetPixel(bx, by) != dc.GetPixel(i, j))
                    ++bad;
            }
        return bad;
    }
};

TEST(PalvorinLogoWin, BitmapIsOurResourceAndSizesInLayoutUnits)
{
    Logo logo;
    ASSERT_GT(logo.w, 0);
    ASSERT_GT(logo.h, 0);
    PalvorinLogoWin win(true);
    EXPECT_DOUBLE_EQ(win.getBitmapWidth(), logo.w / dlgScale());
    EXPECT_DOUBLE_EQ(win.getBitmapHeight(), logo.h / dlgScale());
}

TEST(PalvorinLogoWin, TextLeftBitmapRightCentredAndCutCorners)
{
    Host host;
    ASSERT_TRUE(host.open());
    Logo bitmap;
    RP<PalvorinLogoWin> logo(new PalvorinLogoWin(true));
    logo->setText(L"Palvorin");
    // The odd surplus fixes the rounding: 21 / 2 gives 10 rows above the bitmap and 11 below.
    const int w = 400, h = bitmap.h + 21;
    CDC* buffer = renderAt(host, *logo, w, h);
    ASSERT_NE(buffer, nullptr);
    const int bx = w - bitmap.w - 15, by = (h - bitmap.h) / 2;
    EXPECT_EQ(bitmap.mismatches(buffer, bx, by, w, h), 0);

    // The text: its ink lies right of x = 20 and below y = h / 2 - 10, and there is some.
    int left = w, top = h;
    // Starts at 2 to miss the cut corners and stops at bx so that the bitmap does not count as
    // ink. Without any ink, left stays 400 and the check against 30 fails.
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < bx; ++x)
            if (buffer->GetPixel(x, y) != WHITE) {
                left = std::min(left, x);
                top = std::min(top, y);
            }
    EXPECT_GE(left, 20);
    EXPECT_LT(left, 30);
    EXPECT_GE(top, h / 2 - 10);
    EXPECT_LT(top, h / 2 + 5);

    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    // With a white button face the cut corners could not be told from the background.
    ASSERT_NE(face, WHITE);
    // Each corner loses three pixels: its tip and the neighbour along either edge.
    const POINT corners[] = {{0, 0},     {1, 0},     {0, 1},         {0, h - 1},     {0, h - 2},     {1, h - 1},
                             {w - 1, 0}, {w - 2, 0}, {w - 1, 1},     {w - 1, h - 1}, {w - 1, h - 2}, {w - 2, h - 1}};
    for (const POINT& p : corners)
        EXPECT_EQ(buffer->GetPixel(p.x, p.y), face) << p.x << "," << p.y;
    EXPECT_EQ(buffer->GetPixel(2, 0), WHITE);
    EXPECT_EQ(buffer->GetPixel(1, 1), WHITE);
    guitest::saveScreenshot(logo->m_hWnd, "app", "logo_bar");
    host.DestroyWindow();
}

TEST(PalvorinLogoWin, WithoutTextCentredAndAtOwnSizeAtTheOrigin)
{
    Host host;
    ASSERT_TRUE(host.open());
    Logo bitmap;
    RP<PalvorinLogoWin> logo(new PalvorinLogoWin(false));
    logo->setText(L"not shown");
    struct Case {
        int w, h;
    };
    // The margins halve to 20 and 5, then 0 and 0, then 1 and 1 (3 / 2 rounds down). With x = 0
    // the white check has no columns to look at.
    for (const Case c : {Case{bitmap.w + 41, bitmap.h + 11}, Case{bitmap.w, bitmap.h}, Case{bitmap.w + 2, bitmap.h + 3}}) {
        CDC* buffer = renderAt(host, *logo, c.w, c.h);
        ASSERT_NE(buffer, nullptr);
        const int x = (c.w - bitmap.w) / 2, y = (c.h - bitmap.h) / 2;
        EXPECT_EQ(bitmap.mismatches(buffer, x, y, c.w, c.h), 0) << c.w << "x" << c.h;
        // no text: left of the bitmap everything is white
        for (int yy = 2; yy < c.h - 2; ++yy)
            for (int xx = 0; xx < x; ++xx)
                ASSERT_EQ(buffer->GetPixel(xx, yy), WHITE) << xx << "," << yy;
    }
    host.DestroyWindow();
}

TEST(PalvorinLogoWin, RendersAgainOnlyWhenTheSizeChanges)
{
    Host host;
    ASSERT_TRUE(host.open());
    RP<PalvorinLogoWin> logo(new PalvorinLogoWin(true));
    logo->setText(L"Palvorin");
    logo->createByCwnd(&host);
    logo->MoveWindow(0, 0, 300, 50);
    auto paint = [&] {
        logo->Invalidate();
        logo->UpdateWindow();
        gt::processEvents();
    };
    paint();
    // Taken as a baseline because creating and moving the window may already have rendered.
    const int first = logo->getRenderCount();
    ASSERT_GE(first, 1);
    // A new text alone must not render again, however often the window is repainted.
    logo->setText(L"Other");
    paint();
    paint();
    EXPECT_EQ(logo->getRenderCount(), first);
    logo->MoveWindow(0, 0, 320, 50);
    paint();
    EXPECT_EQ(logo->getRenderCount(), first + 1);
    host.DestroyWindow();
}

} // namespace
