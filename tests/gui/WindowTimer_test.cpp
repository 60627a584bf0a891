// Window timers: one hidden window for all running timers, callbacks on the GUI thread.
#include "gui/WindowTimer.h"
#include "platform/gui/GuiTest.h"

#include <gtest/gtest.h>

#include <thread>

namespace gt = platform::gui::test;

namespace {

class Ticker : public WindowTimer {
public:
    std::vector<UINT> ticks;
    std::thread::id thread;
    void onTimer(UINT id) override
    {
        ticks.push_back(id);
        thread = std::this_thread::get_id();
    }
    HWND hwnd() const { return timerWindow().m_hWnd; }
};

TEST(WindowTimer, OneHiddenWindowLivesWhileTimersRun)
{
    Ticker t;
    t.killTimer(5);  // nothing runs yet
    EXPECT_EQ(t.hwnd(), nullptr);
    ASSERT_TRUE(t.setTimer(17, 10));
    HWND window = t.hwnd();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(t.setTimer(18, 10));
    EXPECT_EQ(t.hwnd(), window);
    ASSERT_TRUE(gt::waitFor([&] { return t.ticks.size() >= 2; }, 5000));
    EXPECT_EQ(t.thread, std::this_thread::get_id());
    t.killTimer(17);
    EXPECT_EQ(t.hwnd(), window);
    t.killTimer(18);
    EXPECT_EQ(t.hwnd(), nullptr);
    EXPECT_FALSE(IsWindow(window));
}

TEST(WindowTimer, RestartingKeepsOneTimerAndZeroStopsIt)
{
    Ticker t;
    ASSERT_TRUE(t.setTimer(17, 100000));
    ASSERT_TRUE(t.setTimer(17, 10));  // the only timer, restarted with the new period
    EXPECT_EQ(t.timerWindow().runningTimers(), (std::vector<UINT>{17}));
    ASSERT_TRUE(gt::waitFor([&] { return !t.ticks.empty(); }, 5000));
    EXPECT_FALSE(t.setTimer(17, 0));
    EXPECT_TRUE(t.timerWindow().runningTimers().empty());
    EXPECT_EQ(t.hwnd(), nullptr);
    // a timer object destroyed while its timers run takes its window with it
    HWND left = nullptr;
    {
        Ticker running;
        ASSERT_TRUE(running.setTimer(3, 10));
        left = running.hwnd();
    }
    EXPECT_FALSE(IsWindow(left));
    gt::processEvents();
}

} // namespace
