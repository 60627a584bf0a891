// The activity band: colour spreading, the rendered band and its rolling.
#include "gui/FadeStateItem.h"
#include "platform/gui/GuiTest.h"

#include "support/Host.h"

#include <gtest/gtest.h>

namespace gt = platform::gui::test;

namespace {

// Colours that lie too close are pushed apart, the darker one down and the lighter one up, with
// each channel held within 0 to 255. Two equal greys of 100 become 25 and 175. In the second row
// the lighter colour stops at 255 while the other falls to 111.
TEST(FadeStateItem, SpreadColoursKeepsThemApart)
{
    struct Case {
        COLORREF a, b, wantA, wantB;
    };
    const Case cases[] = {
        {RGB(100, 100, 100), RGB(100, 100, 100), RGB(25, 25, 25), RGB(175, 175, 175)},
        {RGB(250, 250, 250), RGB(240, 240, 240), RGB(255, 255, 255), RGB(111, 111, 111)},
        {RGB(0, 84, 227), RGB(61, 149, 255), RGB(0, 48, 155), RGB(133, 185, 255)},
        {RGB(0, 0, 0), RGB(100, 100, 100), RGB(0, 0, 0), RGB(100, 100, 100)},  // distance 300: unchanged
    };
    for (const Case& c : cases) {
        // spreadColours changes its arguments in place, so it works on copies.
        COLORREF a = c.a;
        COLORREF b = c.b;
        FadeStateItem::spreadColours(a, b);
        EXPECT_EQ(a, c.wantA);
        EXPECT_EQ(b, c.wantB);
    }
}

TEST(FadeStateItem, BandColumnsAndRolling)
{
    RP<FadeStateItem> band(new FadeStateItem(false, RGB(0, 0, 0), RGB(255, 255, 255), 10, 2));
    CWindowDC screen(nullptr);
    CDC target;
    target.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&screen, 10, 4);
    CBitmap* old = target.SelectObject(&bitmap);
    band->drawBand(&target, 0, 0, 10, 4);
    // Half the band climbs from the first colour to the second in steps of 255 / 5 = 51, the other
    // half falls back. Column 9 is one step from column 0, so the band rolls without a seam.
    const int expected[10] = {0, 51, 102, 153, 204, 255, 204, 153, 102, 51};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(GetPixel(target.m_hDC, x, 2), RGB(expected[x], expected[x], expected[x])) << x;
    // rolled by 3: column 0 of the band is shown at 3, its last three columns at 0..2
    band->setStep(3);
    band->nextStep();
    band->drawBand(&target, 0, 0, 10, 4);
    EXPECT_EQ(GetPixel(target.m_hDC, 3, 1), RGB(0, 0, 0));
    // Position 0 shows column 10 - 3 = 7, whose grey is 153.
    EXPECT_EQ(GetPixel(target.m_hDC, 0, 1), RGB(153, 153, 153));
    target.SelectObject(old);

    // the phase wraps at the band width
    RP<FadeStateItem> wide(new FadeStateItem(false, RGB(0, 0, 0), RGB(255, 255, 255), 10, 2));
    // Drawing gives the band its width of 100, which the steps below wrap at.
    wide->drawBand(&target, 0, 0, 100, 4);
    wide->setStep(13);
    std::vector<int> phases;
    // Seven steps of 13 reach 91. The eighth would be 104, past the width, and the phase restarts
    // at 0 instead of keeping the remainder 4.
    for (int i = 0; i < 8; ++i) {
        wide->nextStep();
        phases.push_back(wide->getPhase());
    }
    EXPECT_EQ(phases, (std::vector<int>{13, 26, 39, 52, 65, 78, 91, 0}));

    // a band one pixel wide gets a buffer but no column (a fresh bitmap is black)
    RP<FadeStateItem> thin(new FadeStateItem(false, RGB(200, 0, 0), RGB(200, 0, 0), 1, 1));
    thin->drawBand(&target, 0, 0, 1, 4);
    ASSERT_NE(thin->getBandDC(), nullptr);
    // The colour is red, so a black pixel proves that no column was drawn.
    EXPECT_EQ(GetPixel(thin->getBandDC()->m_hDC, 0, 0), RGB(0, 0, 0));
}

TEST(FadeStateItem, ShownInAWindowAndStepped)
{
    Host host;
    ASSERT_TRUE(host.open());
    RP<FadeStateItem> band(new FadeStateItem(5, 1));
    EXPECT_DOUBLE_EQ(band->getSize().width, 5);
    band->setFramed(true);
    band->setStep(4);
    ASSERT_TRUE(band->create(&host));
    band->getSize();
    band->setSize(band->getSize());
    band->resize(dlgScale(), true);
    gt::processEvents();
    // The step was set before the window existed and must still hold after creating and resizing.
    band->nextStep();
    EXPECT_EQ(band->getPhase(), 4);
    // The item's window goes before its parent's.
    band->DestroyWindow();
    host.DestroyWindow();
    gt::processEvents();
}

} // namespace
