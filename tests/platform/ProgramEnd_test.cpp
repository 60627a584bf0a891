// The program's last steps: taken once per end whichever roads come, never begun again inside
// themselves, waited for by a road that comes while they run (a few seconds at most); the
// program's own end takes them whenever it comes.
#include "platform/ProgramEnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using platform::EndRoad;
using platform::ProgramEnd;

namespace {

class ProgramEndTest : public ::testing::Test {
protected:
    void SetUp() override { ProgramEnd::forgetForTests(); }
    void TearDown() override { ProgramEnd::forgetForTests(); }
};

} // namespace

TEST_F(ProgramEndTest, TakenOnceByWhicheverRoadComesFirst)
{
    std::atomic<int> taken{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    ProgramEnd::setLastSteps([&](EndRoad) {
        ++taken;
        inside = true;
        // An exit() inside the last steps comes back at once, without taking them again.
        ProgramEnd::runLastSteps(EndRoad::exitCall);
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });

    std::thread first([] { ProgramEnd::runLastSteps(EndRoad::exitCall); });
    while (!inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The deadline passes meanwhile: the cut waits for the steps, but not for ever (steps that
    // hang must not keep the process from ending).
    std::atomic<bool> cutReturned{false};
    std::thread cut([&] {
        ProgramEnd::runLastSteps(EndRoad::cut);
        cutReturned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(cutReturned);
    for (int waited = 0; !cutReturned && waited < 200; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(cutReturned) << "still waiting after 20 s for steps that hang";
    release = true;
    first.join();
    cut.join();
    EXPECT_EQ(taken, 1);

    // Taken: a later road other than the own end takes them no more.
    ProgramEnd::runLastSteps(EndRoad::cut);
    ProgramEnd::runLastSteps(EndRoad::exitCall);
    EXPECT_EQ(taken, 1);
    ProgramEnd::runLastSteps(EndRoad::own);
    EXPECT_EQ(taken, 2);
}
