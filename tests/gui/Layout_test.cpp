// Layout units, numbering, the line containers, frames and spacers, text measurement,
// labels, fonts and the dialog text formatter.
#include "gui/Button.h"
#include "gui/DlgFont.h"
#include "gui/DlgTextFormatter.h"
#include "gui/GroupBoxAS.h"
#include "gui/ItemLine.h"
#include "gui/Label.h"

#include "platform/gui/GuiTest.h"

#include "support/Box.h"
#include "support/Host.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {


RP<Box> box(double w, double h)
{
    return RP<Box>(new Box(w, h));
}

TEST(DlgItem, ScaleRectangleAndNumbering)
{
    EXPECT_DOUBLE_EQ(dlgScale(), 13.0);  // "W" in the 11-pixel dialog font is 13 pixels high
    Label label(L"x", DlgSize{10, 1.8});
    // Pixels are units times scale with the fraction cut off: left 0.5 * 13 = 6.5 gives 6, right
    // 10.5 * 13 = 136.5 gives 136, and bottom 2.8 * 13 = 36.4 gives 36.
    label.setPos(DlgPos{0.5, 1});
    RECT r = label.computeRect(13);
    EXPECT_EQ(r.left, 6);
    EXPECT_EQ(r.top, 13);
    EXPECT_EQ(r.right, 136);
    EXPECT_EQ(r.bottom, 36);

    RP<ItemRowAS> row(new ItemRowAS);
    RP<OkButton> ok(new OkButton(L"OK", DlgSize{10, 1.8}));
    RP<Label> text(new Label(L"text", DlgSize{5, 1}));
    RP<Button> a(new Button(L"a", DlgSize{8, 1.8}));
    RP<Button> fixed(new Button(L"b", DlgSize{8, 1.8}));
    fixed->setFixedId(3001);
    RP<Button> c(new Button(L"c", DlgSize{8, 1.8}));
    for (DlgItem* i : {static_cast<DlgItem*>(ok.get()), static_cast<DlgItem*>(text.get()), static_cast<DlgItem*>(a.get()),
                       static_cast<DlgItem*>(fixed.get()), static_cast<DlgItem*>(c.get())})
        row->add(i);
    std::vector<RP<DlgItem>> items;
    row->collectItems(items, 0);
    ASSERT_EQ(items.size(), 5u);  // the container is not part of its collection
    // setId takes the next free number and returns the one to use after it. Items with a number of
    // their own, like the OK button and the one fixed at 3001, hand the counter back unchanged, so
    // they leave no hole: the last button gets 1002.
    int next = 1000;
    for (auto& item : items)
        next = item->setId(next);
    EXPECT_EQ(ok->getId(), IDOK);
    EXPECT_EQ(text->getId(), 1000);
    EXPECT_EQ(a->getId(), 1001);
    EXPECT_EQ(fixed->getId(), 3001);
    EXPECT_EQ(c->getId(), 1002);
    EXPECT_EQ(next, 1003);
    EXPECT_EQ(row->findById(1001), a.get());
    // An id nobody has gives null, so callers must check the result.
    EXPECT_EQ(row->findById(4711), nullptr);
    // enabling through a container reaches every control of it
    RP<ItemColAS> column(new ItemColAS);
    RP<Button> b1(new Button(L"1", DlgSize{1, 1})), b2(new Button(L"2", DlgSize{1, 1})), b3(new Button(L"3", DlgSize{1, 1}));
    column->add(b1.get());
    column->add(b2.get());
    column->add(b3.get());
    // No window exists yet, so the state is kept in the items themselves. The container has no
    // window of its own.
    column->setEnabled(false);
    EXPECT_FALSE(b1->isEnabled());
    EXPECT_FALSE(b2->isEnabled());
    EXPECT_FALSE(b3->isEnabled());
    EXPECT_EQ(column->getCWnd(), nullptr);
}

// Notes which of the two handler methods was called: -1 stands for the plain one, anything else is
// the number passed along.
class Recorder : public DlgHandlerIfc {
public:
    std::vector<std::pair<DlgItem*, int>> calls;
    void handle(DlgItem* sender) override { calls.emplace_back(sender, -1); }
    void handleNum(DlgItem* sender, int number) override { calls.emplace_back(sender, number); }
};

TEST(DlgItem, HandlersForwardToTheContentObject)
{
    Recorder target;
    RP<DlgHandler> plain(new DlgCallHandlerIfc(&target));
    RP<DlgHandler> numbered(new DlgCallHandlerNumIfc(&target, 7));
    // A handler without a target must swallow the call. The two entries expected at the end show
    // that it added nothing and did not fail.
    RP<DlgHandler> nobody(new DlgCallHandlerNumIfc(nullptr, 8));
    RP<Button> b(new Button(L"b", DlgSize{1, 1}));
    b->clickHandler = plain;
    // The notification is passed in directly, so the button needs no window.
    b->handleWMCommand(BN_CLICKED);
    b->handleWMCommand(BN_DOUBLECLICKED);  // ignored
    b->clickHandler = numbered;
    b->handleWMCommand(BN_CLICKED);
    b->clickHandler = nobody;
    b->handleWMCommand(BN_CLICKED);
    EXPECT_EQ(target.calls, (std::vector<std::pair<DlgItem*, int>>{{b.get(), -1}, {b.get(), 7}}));
}

TEST(ItemLine, SizesGapsAndPositions)
{
    RP<ItemRow> row(new ItemRow(false, true));
    row->margins.left = row->margins.top = row->margins.right = row->margins.bottom = 0.5;
    RP<Box> a = box(4, 1), b = box(6, 2);
    row->add(a.get());
    row->add(b.get());
    // The natural width is the children's 4 + 6 plus both margins, 11. The height is the taller
    // child's 2 plus margins, 3.
    DlgSize s = row->getSize();
    EXPECT_DOUBLE_EQ(s.width, 11);
    EXPECT_DOUBLE_EQ(s.height, 3);
    // The spare 15 - 11 = 4 goes into the single gap between the two children, which puts the
    // second at 0.5 + 4 + 4 = 8.5.
    row->setSize(DlgSize{15, 3});
    EXPECT_DOUBLE_EQ(row->getGap(), 4);
    row->setPos(DlgPos{0, 0});
    EXPECT_DOUBLE_EQ(a->getPos().x, 0.5);
    EXPECT_DOUBLE_EQ(b->getPos().x, 8.5);
    EXPECT_DOUBLE_EQ(b->getPos().y, 0.5);
    row->setSize(DlgSize{5, 3});  // no spare: the gap stays
    EXPECT_DOUBLE_EQ(row->getGap(), 4);

    RP<ItemCol> column(new ItemCol(false, true));
    RP<Box> only = box(3, 2);
    column->add(only.get());
    column->getSize();
    column->setSize(DlgSize{3, 6});
    column->setPos(DlgPos{0, 0});
    // With one child there is no gap between children to widen, so the spare 6 - 2 = 4 is halved
    // around it and the child sits in the middle.
    EXPECT_DOUBLE_EQ(column->getGap(), 2);
    EXPECT_DOUBLE_EQ(only->getPos().y, 2);
}

TEST(ItemLineAS, EqualSizesCentringAndChildList)
{
    // The four flags go by axis, horizontal before vertical, whatever the direction of the line:
    // first two for centring, then two for equal sizes. Here the children get equal widths.
    RP<ItemColAS> column(new ItemColAS(false, false, true, false));
    column->margins.left = column->margins.right = 1;
    RP<Box> a = box(4, 1), b = box(25, 1);
    column->add(a.get());
    column->add(b.get());
    column->setSize(DlgSize{20, 2});
    // Both children take the inner width of 20 - 2 = 18, which stretches the one of 4 and squeezes
    // the one of 25.
    EXPECT_DOUBLE_EQ(column->childSizes()[0].width, 18);
    EXPECT_DOUBLE_EQ(a->getSize().width, 18);
    // a child bigger than the inner width, centred across, sits left of the margin
    RP<ItemColAS> centred(new ItemColAS(true, false, false, false));
    centred->margins.left = centred->margins.right = 1;
    RP<Box> wide = box(22, 1);
    centred->add(wide.get());
    centred->setSize(DlgSize{20, 1});
    centred->setPos(DlgPos{0, 0});
    // The negative spare is halved like a positive one and gives -1, so the child sticks out
    // equally on both sides.
    EXPECT_DOUBLE_EQ(wide->getPos().x, 1 + (18 - 22) * 0.5);

    RP<ItemRowAS> row(new ItemRowAS(false, false, false, true));
    row->margins.top = row->margins.bottom = 0.5;
    RP<Box> h1 = box(1, 1), h2 = box(1, 2), h3 = box(1, 1.5);
    row->add(h1.get());
    row->add(h2.get());
    row->add(h3.get());
    row->setSize(DlgSize{3, 5});
    // The equal height is the row's inner height, 5 - 1 = 4, and not that of the tallest child.
    for (const DlgSize& s : row->childSizes())
        EXPECT_DOUBLE_EQ(s.height, 4);
    RP<ItemRowAS> spread(new ItemRowAS(false, true, false, false));
    spread->margins.top = spread->margins.bottom = 0.5;
    RP<Box> low = box(1, 1), high = box(1, 4);
    spread->add(low.get());
    spread->add(high.get());
    spread->setSize(DlgSize{2, 5});
    spread->setPos(DlgPos{0, 0});
    // The inner height is 4, so the child of height 1 has 3 to spare and moves down by half of it.
    EXPECT_DOUBLE_EQ(low->getPos().y, 0.5 + 1.5);

    // Indexes outside the list and a null child are ignored, so the count stays at 2.
    spread->removeAt(-1);
    spread->removeAt(2);
    spread->add(nullptr);
    EXPECT_EQ(spread->count(), 2);
    spread->remove(low.get());
    EXPECT_EQ(spread->count(), 1);
    spread->setPos(DlgPos{0, 0});  // the stored sizes are renewed for the new child list
    EXPECT_EQ(spread->childSizes().size(), 1u);
}

TEST(GroupBoxAS, FrameAroundItsContentAndHoldersAndSpacers)
{
    RP<Box> content = box(10, 3);
    RP<GroupBoxAS> group(new GroupBoxAS(L"Title", content.get(), DlgSize{1, 1}));
    DlgSize s = group->getSize();
    // The frame takes 2 pixels on each side. At 13 pixels to the unit that is 4 / 13 in width.
    EXPECT_DOUBLE_EQ(s.width, 10 + 4.0 / 13);
    // Above the content one full unit is kept, below it just the 2 pixels of the frame. The
    // content therefore starts at 2 + 1 = 3.
    EXPECT_DOUBLE_EQ(s.height, 3 + 1 + 2.0 / 13);
    group->setPos(DlgPos{1, 2});
    EXPECT_DOUBLE_EQ(content->getPos().x, 1 + 2.0 / 13);
    EXPECT_DOUBLE_EQ(content->getPos().y, 3);
    std::vector<RP<DlgItem>> items;
    group->collectItems(items, 0);
    EXPECT_EQ(items.size(), 2u);  // the frame is numbered too

    // An empty holder behaves like an item of no size: it can be created, even without a parent,
    // and uses up no number. Once filled it passes size and numbering on to its content.
    RP<HoldItem> hold(new HoldItem);
    EXPECT_DOUBLE_EQ(hold->getSize().width, 0);
    EXPECT_TRUE(hold->create(nullptr));
    EXPECT_EQ(hold->setId(1000), 1000);
    hold->setItem(content.get());
    EXPECT_DOUBLE_EQ(hold->getSize().width, 10);
    EXPECT_EQ(hold->setId(1000), 1001);

    RP<SpaceItemXYHoldSize> spacer(new SpaceItemXYHoldSize(2, 0.5));
    // A spacer keeps the size it was built with, whatever its container hands out. It has no
    // control, so it stays out of the collection that is numbered.
    spacer->setSize(DlgSize{9, 9});
    spacer->setPos(DlgPos{3, 3});
    EXPECT_DOUBLE_EQ(spacer->getSize().width, 2);
    EXPECT_DOUBLE_EQ(spacer->getSize().height, 0.5);
    items.clear();
    spacer->collectItems(items, 0);
    EXPECT_TRUE(items.empty());
}

TEST(TextMeasurement, SizesInLayoutUnits)
{
    // three lines: the last piece counts although empty
    DlgSize three = calcTextSize(UniString("ab\ncd\n"), true, nullptr);
    EXPECT_DOUBLE_EQ(three.height, 3.0);
    // The test font has characters 7 pixels wide, so two of them are 14 pixels.
    EXPECT_DOUBLE_EQ(three.width, 14.0 / 13);
    // a font of 16-pixel lines at scale 13
    CFont tall;
    LOGFONTW lf{};
    // A negative height asks for the character height without the leading above it, so the lines
    // come out taller than 14 pixels.
    lf.lfHeight = -14;
    tall.CreateFontIndirect(&lf);
    EXPECT_NEAR(calcTextSize(UniString("a\nb"), true, &tall).height, 16.0 / 13 * 2, 1e-9);
    // With the flag off, the line feed is not followed and the text counts as one line.
    EXPECT_NEAR(calcTextSize(UniString("a\nb"), false, &tall).height, 16.0 / 13, 1e-9);
    // wrapping: 4 units of 13 pixels hold 7 characters of 7 pixels
    DlgSize wrapped = calcWrappedSize(UniString("aaaa bbbb cccc"), 4, nullptr);
    // Two words and their blank need 9 characters, so each word gets a line. The width returned is
    // the one asked for, not that of the longest line.
    EXPECT_DOUBLE_EQ(wrapped.width, 4);
    EXPECT_DOUBLE_EQ(wrapped.height, 3);
    // Widths below one unit are raised to 1.
    EXPECT_DOUBLE_EQ(calcWrappedSize(UniString("ab"), 0.2, nullptr).width, 1);
}

TEST(DlgFont, KindsAndDerivedFonts)
{
    DlgFont* fonts = DlgFont::getSingleton();
    EXPECT_EQ(fonts->getFontOfKind(7), fonts->getDialogFont());
    EXPECT_EQ(fonts->getFontOfKind(1), fonts->getDialogFont());
    CFont* semi = fonts->getFontOfKind(5);
    // The same pointer comes back, so a derived font is made once and then shared. Callers must
    // not delete it.
    EXPECT_EQ(fonts->getSemiBoldFont(), semi);
    LOGFONTW dialog{}, semiBold{}, bold{}, fixed{};
    fonts->getDialogFont()->GetLogFont(&dialog);
    semi->GetLogFont(&semiBold);
    fonts->getFontOfKind(6)->GetLogFont(&bold);
    fonts->getFontOfKind(2)->GetLogFont(&fixed);
    EXPECT_EQ(semiBold.lfHeight, dialog.lfHeight - 1);  // negative heights grow downwards
    EXPECT_EQ(semiBold.lfWeight, FW_SEMIBOLD);
    EXPECT_EQ(bold.lfHeight, dialog.lfHeight - 2);
    EXPECT_EQ(bold.lfWeight, FW_BOLD);
    EXPECT_EQ(std::wstring(fixed.lfFaceName), L"Courier New");
    // Points become pixels by 9 * 96 / 72 = 12, negative because it is a character height.
    EXPECT_EQ(fixed.lfHeight, -12);  // 9 points at 96 pixels per inch
}

TEST(Labels, SizedFromTheirText)
{
    AutoSizeLabel one(UniString("abc"), 2);
    // Three characters of 7 pixels give the width. The second argument sets the height here, while
    // 0 in the next label leaves it at the one line the text needs.
    EXPECT_DOUBLE_EQ(one.getSize().height, 1 + 2 - 1);
    EXPECT_DOUBLE_EQ(one.getSize().width, 21.0 / 13);
    AutoSizeLabel wider(UniString("abc"), 0, 1.5);
    // The third argument is added to the text's width.
    EXPECT_DOUBLE_EQ(wider.getSize().width, 21.0 / 13 + 1.5);
    EXPECT_DOUBLE_EQ(wider.getSize().height, 1);
    Label fixedHeight(L"two\nlines", 3.0, 1.0, nullptr);
    // The height given is kept although the text has two lines. The width follows the longest
    // line, five characters, plus the extra 1.
    EXPECT_DOUBLE_EQ(fixedHeight.getSize().height, 3.0);
    EXPECT_DOUBLE_EQ(fixedHeight.getSize().width, 35.0 / 13 + 1);

    FormattedLabel plain(UniString("one two"), 20, false, false);
    FormattedLabel spaced(UniString("one two"), 20, true, false);
    // The third argument adds half a unit of height and changes nothing else in the label.
    EXPECT_DOUBLE_EQ(spaced.getSize().height, plain.getSize().height + 0.5);
    EXPECT_EQ(plain.getText(), L"one two");
    // The line breaks are written into the text itself, so getText returns them. The last flag
    // makes the label keep the full 3 units instead of shrinking to its longest line.
    FormattedLabel wrapped(UniString("one two"), 3, false, true);  // 3 units hold 5 characters
    EXPECT_EQ(wrapped.getText(), L"one\r\ntwo");
    EXPECT_DOUBLE_EQ(wrapped.getSize().width, 3);
    EXPECT_DOUBLE_EQ(wrapped.getSize().height, 2);
}

TEST(Labels, BuiltEmptyAFormattedLabelKeepsItsWidthAndAnAutoSizeLabelGrowsToANewText)
{
    FormattedLabel empty(UniString(""), 20, false, false);
    EXPECT_DOUBLE_EQ(empty.getSize().width, 20);  // room for a text set later
    FormattedLabel shortText(UniString("ab"), 20, false, false);
    EXPECT_DOUBLE_EQ(shortText.getSize().width, 16.0 / 13);  // a text given at once sizes it (2 pixels spare)

    Host host;
    ASSERT_TRUE(host.open());
    AutoSizeLabel label(UniString("ab"), 0);
    label.setPos(DlgPos{1, 1});
    ASSERT_TRUE(label.create(&host));
    // The window must have its real size first, so that the check below sees the change made by
    // the new text.
    label.resize(dlgScale(), true);
    label.setAutoText(UniString("a much longer text"));
    RECT r{};
    GetWindowRect(label.getCWnd()->m_hWnd, &r);
    // 18 characters of 7 pixels.
    EXPECT_EQ(r.right - r.left, 18 * 7);  // the window took the new text's width
    host.DestroyWindow();
}

TEST(Labels, SecretTextsAreNeverTraced)
{
    ScratchDir dir;
    Host host;
    ASSERT_TRUE(host.open());
    {
        TraceCapture trace(dir / "trace.txt");
        Label shown(L"visible label", DlgSize{10, 1});
        Label secret(L"PIN 4711", DlgSize{10, 1});
        // The mark must be set before create: a plain label's text reaches the trace when its
        // window is made, not in the constructor.
        secret.setSecret(true);
        // This label is never created and still shows up in the trace, so a formatted label is
        // traced while it is being built. Its secret mark must therefore be a constructor
        // argument, since setting it afterwards would be too late.
        FormattedLabel shownFormatted(UniString("visible formatted"), 5, false, false);
        FormattedLabel secretFormatted(UniString("TPIN 0815 99"), 5, false, false, true);
        EXPECT_TRUE(secretFormatted.isSecret());
        ASSERT_TRUE(shown.create(&host));
        ASSERT_TRUE(secret.create(&host));
        ASSERT_TRUE(secretFormatted.create(&host));
        const std::string text = trace.text();
        EXPECT_NE(text.find("visible label"), std::string::npos);  // the trace is on: texts do reach it
        EXPECT_NE(text.find("visible formatted"), std::string::npos);
        EXPECT_EQ(text.find("4711"), std::string::npos);
        // Only the digits are searched for, because the formatter may break the text at its blanks
        // and the full string would then be missed.
        EXPECT_EQ(text.find("0815"), std::string::npos) << text;
    }
    host.DestroyWindow();
}

TEST(GuiThread, AWindowCallFromAWorkerStopsWithTheFatalReportNamingTheCall)
{
    Host host;
    ASSERT_TRUE(host.open());
    // The handle is copied out so that the worker makes a bare window call and does not touch the
    // host object.
    HWND window = host.m_hWnd;
    // In this style the child process starts the test program afresh and runs this test from its
    // beginning, instead of forking while other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchDir dir;
    // The block runs in the child process alone, so the changed environment variable, which sends
    // the report to the scratch directory, does not leak into the other tests. The output must
    // match the pattern, so dying for another reason fails the test.
    EXPECT_DEATH(
        {
            setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
            std::thread([window] {
                RECT r;
                GetClientRect(window, &r);
            }).join();
        },
        "window call .*GetClientRect.* off the GUI thread");
    host.DestroyWindow();
}

struct FormatCase {
    const char* name;
    const char* input;
    double width;
    // Put in where the formatter breaks a line itself. Line feeds already in the input mostly stay
    // as they are, which is why both kinds occur in the expected outputs.
    const char* separator;
    bool fixedWidth;
    const char* output;
    double outWidth;  // in characters of 7 pixels at scale 13 (or the width itself)
    double lines;
};

// A command to paste stays on one line however narrow the label: the line grows wider. The same
// words elsewhere, or without being named as a whole line, wrap as any text.
TEST(DlgTextFormatter, ALineKeptWholeIsNeverBroken)
{
    // 25 characters, while the 6 units used below hold 78 / 7, about 11. It can stay on one line
    // only if the width is exceeded.
    const std::string command = "chmod go-w \"/aa bb/cc dd\"";
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> whole;
        std::string output;
        double lines;
    } cases[] = {
        {"the command's line", "with:\n" + command + "\nend", {command}, "with:\n" + command + "\nend", 3},
        {"the command's line last", "with:\n" + command, {command}, "with:\n" + command, 2},
        // (the line's width takes some eleven characters: the path goes apart from its command)
        {"not named whole", "with:\n" + command + "\nend", {}, "with:\nchmod go-w\r\n\"/aa bb/cc dd\"\nend", 4},
        {"inside another line", "say " + command + "\n", {command}, "say chmod\r\ngo-w\r\n\"/aa bb/cc dd\"", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DlgTextFormatter formatter("\r\n");
        // An entry counts only when it equals a complete line of the input. In the last case the
        // command follows "say ", so it is wrapped like any text.
        formatter.wholeLines = c.whole;
        UniString text(c.input.c_str());
        // The text is rewritten in place and the size is the return value, so both have to be
        // checked.
        const DlgSize s = formatter.widthAdjustment(text, 6, nullptr, 13, false);
        EXPECT_EQ(text.getAnsiString(), c.output);
        EXPECT_DOUBLE_EQ(s.height, c.lines);
    }
}

TEST(DlgTextFormatter, WrapsToTheWidth)
{
    const FormatCase cases[] = {
        {"fits", "one two", 20, "\r\n", false, "one two", 7, 1},
        {"two words that do not fit together", "aaaa bbbb", 4, "\r\n", false, "aaaa\r\nbbbb", 5, 2},
        {"embedded line feed", "ab\ncd", 20, "\r\n", false, "ab\ncd", 3, 2},
        {"blank line", "ab\n\ncd", 20, "\r\n", false, "ab\n\r\ncd", 3, 3},
        // where the line is full (nine characters of 7 pixels at scale 13 in five units)
        {"a word wider than the line is cut", "abcdefghijkl", 5, "\r\n", false, "abcdefghi\r\njkl", 9, 2},
        // a path after its last "/" in the line, where that fills half of it
        {"a long path breaks between its names", "/aaaa/bbbb/cccc", 5, "\r\n", false, "/aaaa/\r\nbbbb/cccc", 9, 2},
        {"a long name breaks where the line is full", "/a/bcdefghijklmn", 5, "\r\n", false, "/a/bcdefg\r\nhijklmn", 9, 2},
        {"never inside a character", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
         5, "\r\n", false,
         "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\r\n\xC3\xA4\xC3\xA4", 9, 2},
        {"fixed width", "ab", 20, "\r\n", true, "ab", -20, 1},
        // the first line was broken, not ended: it counts no line
        {"empty separator stops at the first break", "aaaa bbbb cccc", 4, "", false, "aaaa", 4, 0},
        // a quoted run (a path in a command) is broken neither at its blanks nor by the width
        {"a quoted path stays whole", "with: \"/aa bb/cc dd\" x", 6, "\r\n", false,
         "with:\r\n\"/aa bb/cc dd\"\r\nx", 15, 3},
        {"a shell-quoted path with an escaped quote stays whole", "cmd $'/a b\\'c d' e", 4, "\r\n", false,
         "cmd\r\n$'/a b\\'c d'\r\ne", 13, 3},
        {"a lone quote is an ordinary character", "say \"aaaa bbbb", 5, "\r\n", false, "say \"aaaa\r\nbbbb", 9, 2},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        DlgTextFormatter formatter(c.separator);
        UniString text(c.input);
        DlgSize s = formatter.widthAdjustment(text, c.width, nullptr, 13, c.fixedWidth);
        // Two rows show the order of the rules: the quoted path is wider than the line and still
        // whole, while the quote without a partner protects nothing and its words are parted at
        // the blank.
        EXPECT_EQ(text.getAnsiString(), c.output);
        // A negative value means that the label keeps the width it was given: -20 stands for
        // exactly 20 units. Otherwise characters are converted, and the blank or line feed that
        // ended a line can count too, so "aaaa" before a break is expected as 5.
        if (c.outWidth < 0)
            EXPECT_DOUBLE_EQ(s.width, -c.outWidth);
        else
            EXPECT_NEAR(s.width, c.outWidth * 7 / 13, 1e-9);
        // At this scale each line is one unit high, so the height is the number of lines.
        EXPECT_DOUBLE_EQ(s.height, c.lines);
    }
}

} // namespace
