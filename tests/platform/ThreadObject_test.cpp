// Per-thread objects that a static destructor or an exit handler may still reach: freed when
// their thread returns, after its thread_local destructors; kept by a thread that calls exit().
#include "platform/ThreadObject.h"

#include "support/ChildRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Counted {
    static inline std::atomic<int> alive{0};
    Counted() { ++alive; }
    ~Counted() { --alive; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    std::string text;
};

thread_local platform::ThreadObject<Counted> counted;
std::atomic<int> seenAtThreadEnd{-1};

// A thread_local with a destructor of its own that still reads the thread's object.
struct ReadsAtThreadEnd {
    ~ReadsAtThreadEnd() { seenAtThreadEnd = static_cast<int>(counted->text.size()); }
};
thread_local ReadsAtThreadEnd reader;

thread_local platform::ThreadObject<std::string> exitText;

extern "C" void readAtExit()
{
    // Runs after the calling thread's thread_local destructors: the text must still be there.
    ::_exit(*exitText == std::string(200, 'x') ? 0 : 1);
}

} // namespace

TEST(ThreadObject, FreedAfterTheThreadsOwnDestructorsAndOnlyThere)
{
    const int before = Counted::alive;
    std::thread([] {
        static_cast<void>(&reader);  // made on this thread, so destroyed at its end
        counted->text = "four";
        EXPECT_EQ(counted.peek(), &counted.get());
    }).join();
    EXPECT_EQ(seenAtThreadEnd.load(), 4);
    EXPECT_EQ(Counted::alive.load(), before);
    // A thread that never used it has none, and this thread's is its own.
    EXPECT_EQ(counted.peek(), nullptr);
    std::thread([] { EXPECT_EQ(counted.peek(), nullptr); }).join();
    EXPECT_EQ(Counted::alive.load(), before);
}

TEST(ThreadObject, KeptByTheThreadThatCallsExit)
{
    // A text on the heap (past the short-string buffer), read by an exit handler after exit()
    // has destroyed the thread's thread_local objects: a plain thread_local string would be
    // freed by then.
    const int code = runInChild(
        [] {
            exitText->assign(200, 'x');
            std::atexit(readAtExit);
            std::exit(3);
            return 2;
        },
        std::chrono::seconds(20));
    EXPECT_EQ(code, 0);
}
