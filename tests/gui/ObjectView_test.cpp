// The object-view mark-up, its text layout and the label that shows it. Fixed metrics: the
// dialog font is 7 pixels a character and 13 high (ascent 10), bold fonts 8 a character.
#include "gui/DlgFont.h"
#include "gui/OVLabel.h"
#include "gui/ObjViewTextFormater.h"
#include "platform/gui/GuiTest.h"

#include "support/Host.h"

#include <gtest/gtest.h>

namespace gt = platform::gui::test;

namespace {

struct Piece {
    std::wstring text;
    int x;
    int y;
    int fontId;
    bool underline;
    bool coloured;
    COLORREF colour;
};

std::vector<Piece> format(const std::wstring& text, int wrapWidth = 0)
{
    OVCollector collector;
    ObjViewTextFormater formatter(&collector);
    RP<OVObj> chain;
    formatter.formatText(chain, wrapWidth, text.c_str());
    std::vector<Piece> out;
    for (OVObj* o = chain.get(); o; o = o->next.get()) {
        OVText* t = nullptr;
        EXPECT_TRUE(o->asText(t));
        out.push_back(Piece{t->text.wstr(), t->x, t->y, t->fontId, t->underline, t->coloured, t->colour});
    }
    return out;
}

std::vector<std::wstring> texts(const std::vector<Piece>& pieces)
{
    std::vector<std::wstring> out;
    for (const Piece& p : pieces)
        out.push_back(p.text);
    return out;
}

TEST(ObjViewTextFormater, MarkupBecomesTextObjects)
{
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> shown;
    };
    const Case cases[] = {
        {L"$f(bold)ACHTUNG!$f", {L"ACHTUNG!"}},
        {L"$5px", {L"x"}},
        {L"$5x", {L"$5x"}},
        {L"end$", {L"end$"}},
        {L"a$zb", {L"a$zb"}},
        {L"$f(bold no close", {L"(bold no close"}},
        {L"$t(12)a$tb", {L"a", L"b"}},
        {L"a\rb", {L"a\rb"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(format(c.text)), c.shown) << c.text;

    auto bold = format(L"$f(bold)ACHTUNG!$f\r\n\r\nnormal");
    ASSERT_EQ(bold.size(), 2u);
    EXPECT_EQ(bold[0].fontId, 6);
    EXPECT_EQ(bold[1].fontId, 1);
    CWindowDC dc(nullptr);
    CFont* old = dc.SelectObject(DlgFont::getSingleton()->getBoldFont());
    TEXTMETRICW tm{};
    dc.GetTextMetrics(&tm);
    dc.SelectObject(old);
    EXPECT_EQ(bold[1].y, tm.tmHeight + 13);  // the empty line is as high as the style in force
    EXPECT_EQ(format(L"$f(Bold)x")[0].fontId, 1);
    EXPECT_EQ(format(L"$f(semibold)x")[0].fontId, 5);
    EXPECT_EQ(format(L"$f(bold no close")[0].fontId, 1);

    auto underlined = format(L"a$@b$@c");
    ASSERT_EQ(underlined.size(), 3u);
    EXPECT_EQ((std::vector<int>{underlined[0].x, underlined[1].x, underlined[2].x}), (std::vector<int>{0, 7, 14}));
    EXPECT_EQ((std::vector<bool>{underlined[0].underline, underlined[1].underline, underlined[2].underline}),
              (std::vector<bool>{false, true, false}));

    auto lines = format(L"x\n\ny");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].y, 26);

    auto colours = format(L"$c(255 0 0)red$c blue$c(256 0 0)dark$c(0x10 010 1)mixed");
    ASSERT_EQ(colours.size(), 4u);
    EXPECT_TRUE(colours[0].coloured);
    EXPECT_EQ(colours[0].colour, RGB(255, 0, 0));
    EXPECT_FALSE(colours[1].coloured);
    EXPECT_EQ(colours[1].text, L" blue");
    EXPECT_TRUE(colours[2].coloured);
    EXPECT_EQ(colours[2].colour, RGB(0, 0, 0));
    EXPECT_EQ(colours[3].colour, RGB(16, 8, 1));
}

TEST(ObjViewTextFormater, WrappingTabsAndBaselines)
{
    // words of 35 pixels, blanks of 7: "abcde fghij" is 77 pixels
    auto narrow = format(L"abcde fghij klmno", 80);
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_EQ(narrow[0].text, L"abcde fghij");
    EXPECT_EQ(narrow[1].text, L"klmno");  // the blank that did not fit is dropped
    EXPECT_EQ(narrow[1].x, 0);
    EXPECT_EQ(narrow[1].y, 13);
    auto wider = format(L"abcde fghij klmno", 84);
    ASSERT_EQ(wider.size(), 2u);
    EXPECT_EQ(wider[0].text, L"abcde fghij ");  // the blank still fits
    auto long_ = format(L"aaaaaaaaaaaaaaaaaaaaaa", 100);  // 154 pixels
    ASSERT_EQ(long_.size(), 1u);
    EXPECT_EQ(long_[0].y, 0);

    auto tabbed = format(L"$t(50)abcde fghij", 100);
    ASSERT_EQ(tabbed.size(), 2u);
    EXPECT_EQ(tabbed[0].x, 50);
    EXPECT_EQ(tabbed[1].x, 50);  // the continued line starts at the tab as well
    EXPECT_EQ(tabbed[1].y, 13);

    // the fixed font (12 pixels: 14 high, ascent 11) next to the dialog font (13, ascent 10)
    auto mixed = format(L"$f(point)AB$f cd");
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].y, 0);
    EXPECT_EQ(mixed[1].y, 1);
}

// Records where and in which font it was drawn.
class Probe : public OVText {
public:
    Probe(int px, int w, int fontKind)
    {
        x = px;
        width = w;
        height = 10;
        fontId = fontKind;
    }
    void draw(CDC* dc, int dx, int) override
    {
        drawnAt = x + dx;
        drawnFont = dc->GetCurrentFont() ? dc->GetCurrentFont()->m_hObject : nullptr;
    }
    int drawnAt = -1;
    HGDIOBJ drawnFont = nullptr;
};

TEST(OVCollector, DrawsWhatMeetsTheViewInEachObjectsFont)
{
    OVCollector collector;
    RP<Probe> leftOut(new Probe(0, 20, 1));   // right edge at scrollX: not drawn
    RP<Probe> inside(new Probe(30, 10, 6));
    RP<Probe> atRightEdge(new Probe(120, 10, 1));  // left edge at scrollX + viewWidth: drawn
    RP<Probe> beyond(new Probe(121, 10, 1));
    collector.append(leftOut.get());
    collector.append(inside.get());
    collector.append(atRightEdge.get());
    collector.append(beyond.get());
    EXPECT_EQ(collector.count(), 4);
    int w = 0;
    int h = 0;
    collector.getExtent(w, h);
    EXPECT_EQ(w, 131);
    EXPECT_EQ(h, 10);
    CWindowDC dc(nullptr);
    CFont* before = dc.GetCurrentFont();
    collector.draw(&dc, 20, 0, 100, 50);
    EXPECT_EQ(leftOut->drawnAt, -1);
    EXPECT_EQ(inside->drawnAt, 10);
    EXPECT_EQ(atRightEdge->drawnAt, 100);
    EXPECT_EQ(beyond->drawnAt, -1);
    EXPECT_EQ(inside->drawnFont, DlgFont::getSingleton()->getBoldFont()->m_hObject);
    EXPECT_EQ(atRightEdge->drawnFont, DlgFont::getSingleton()->getDialogFont()->m_hObject);
    EXPECT_EQ(dc.GetCurrentFont()->m_hObject, before->m_hObject);
}

TEST(OVLabel, SizesToItsFormattedText)
{
    // 13 characters of 7 pixels on two lines of 13: 91 x 26 pixels at scale 13
    RP<OVLabel> natural(new OVLabel(1, L"", 1, 1));
    natural->setText(L"abcdefghijklm\nx");
    EXPECT_DOUBLE_EQ(natural->getSize().width, 91.0 / 13 + 1);
    EXPECT_DOUBLE_EQ(natural->getSize().height, 3);

    RP<OVLabel> wrapped(new OVLabel(2, L"", 5, 0.5));  // wraps at 65 pixels
    wrapped->setText(L"aaaa bbbb cccc");
    EXPECT_EQ(wrapped->getCollector().count(), 2);
    EXPECT_DOUBLE_EQ(wrapped->getSize().width, 63.0 / 13);
    EXPECT_DOUBLE_EQ(wrapped->getSize().height, 2.5);

    RP<OVLabel> fixed(new OVLabel(0, L"text", 4, 2));
    EXPECT_DOUBLE_EQ(fixed->getSize().width, 4);
    RP<OVLabel> empty(new OVLabel(2, L"", 5, 0.5));
    empty->setText(L"");
    EXPECT_DOUBLE_EQ(empty->getSize().width, 0);
    EXPECT_DOUBLE_EQ(empty->getSize().height, 0.5);

    // created in a window it lays its text out and paints it
    Host host;
    ASSERT_TRUE(host.open());
    RP<OVLabel> shown(new OVLabel(1, L"$f(bold)Hello$f world", 1, 1));
    ASSERT_TRUE(shown->create(&host));
    EXPECT_EQ(shown->getCollector().count(), 2);
    EXPECT_GT(shown->getSize().width, 1);
    shown->repaintItem();
    gt::processEvents();
    shown->DestroyWindow();
    host.DestroyWindow();
    gt::processEvents();
}

} // namespace
