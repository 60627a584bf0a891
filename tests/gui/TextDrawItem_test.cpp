// The scrolling text window: splitting into lines, the line limit, following the end, scrolling
// and lines from other threads.
#include "gui/TextDrawItem.h"
#include "platform/gui/GuiTest.h"

#include "support/Host.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace gt = platform::gui::test;

namespace {

// Checks how the text window splits appended text into lines, caps their number and moves its
// view. append() takes its string by value, so appendText gets a writable, null-terminated buffer
// of its own, also when called from a second thread. The first test needs no window; the second
// creates the item on a host and waits until ten lines are visible, since the positions it expects
// are the line count less ten.
void append(TextDrawItem& item, std::string text)
{
    item.appendText(text.data());
}

TEST(TextDrawItem, LinesAndTheLimit)
{
    struct Case {
        const char* text;
        std::vector<std::wstring> lines;
    };
    const Case cases[] = {
        {"a\r\nb\nc\n", {L"a", L"b", L"c"}},
        {"", {L""}},
        {"one", {L"one"}},
        {"x\r\n", {L"x", L""}},
        {"cr\ralone", {L"cr\ralone"}},
    };
    for (const Case& c : cases) {
        TextDrawItem item;
        append(item, c.text);
        EXPECT_EQ(item.lines(), c.lines) << c.text;
    }
    TextDrawItem item;
    item.addLine(nullptr, false);
    for (int i = 1; i <= 1001; ++i)
        item.addLine(std::to_string(i).c_str(), false);
    EXPECT_EQ(item.getLineCount(), 1001);
    EXPECT_EQ(item.lines().front(), L"1");
    // 1001 lines are the most that are kept, so the newest line pushes out the oldest.
    item.addLine("1002", false);
    EXPECT_EQ(item.getLineCount(), 1001);
    EXPECT_EQ(item.lines().front(), L"2");
    EXPECT_EQ(item.lines().back(), L"1002");
}

TEST(TextDrawItem, ViewFollowsTheEndAndScrollsByLinesAndPages)
{
    Host host;
    ASSERT_TRUE(host.open());
    TextDrawItem item;
    ASSERT_TRUE(item.create(&host));
    item.MoveWindow(0, 0, 200, 130);
    item.UpdateWindow();
    gt::processEvents();
    ASSERT_TRUE(gt::waitFor([&] { return item.getVisibleLines() == 10; }));
    std::string lines;
    for (int i = 0; i < 25; ++i)
        lines += "line " + std::to_string(i) + "\n";
    append(item, lines);
    // 25 lines less the 10 visible ones leave 15 as the last position; the later maximums follow
    // the same sum, up to 34 - 10 = 24.
    EXPECT_EQ(item.getMaxPos(), 15);
    EXPECT_EQ(item.getPos(), 15);
    append(item, "a\nb\nc\n");
    EXPECT_EQ(item.getPos(), 18);  // a view at the end keeps showing it

    item.setPos(5, true);
    append(item, "d\n");
    EXPECT_EQ(item.getPos(), 5);  // a scrolled-back view stays
    EXPECT_EQ(item.getMaxPos(), 19);

    item.setPos(12, false);
    SendMessageW(item.m_hWnd, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(item.getPos(), 19);
    SendMessageW(item.m_hWnd, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(item.getPos(), 18);
    SendMessageW(item.m_hWnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 3), 0);
    EXPECT_EQ(item.getPos(), 18);  // only the released thumb moves the view
    SendMessageW(item.m_hWnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 3), 0);
    EXPECT_EQ(item.getPos(), 3);
    EXPECT_EQ(GetScrollPos(item.m_hWnd, SB_VERT), 3);

    // lines from another thread arrive, and the view at the end follows them there
    item.setPos(item.getMaxPos(), false);
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            append(item, "from worker\n");
    });
    // join() blocks the window's thread without handling messages, so appendText must not wait for
    // that thread, or both would hang. The lines may therefore show up only during the wait that
    // follows.
    worker.join();
    ASSERT_TRUE(gt::waitFor([&] { return item.getPos() == 24; })) << item.getPos() << " " << item.getMaxPos() << " " << item.getLineCount();
    EXPECT_EQ(item.getLineCount(), 34);
    item.destroy();
    host.DestroyWindow();
    gt::processEvents();
}

} // namespace
