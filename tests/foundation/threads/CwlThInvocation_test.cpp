/*
 * Checks how trace scopes find their listeners and report to them. Listeners are registered per
 * thread in a record; a new scope asks each of them whether it wants the scope's name and keeps
 * its own list of those that do. That list then receives the scope's begin, its messages and its
 * end, whatever is added or removed meanwhile. Closing the outermost scope deletes the record with
 * its registrations. The Recorder turns each event into a line of text, so the tests can compare
 * exact sequences.
 */
#include "foundation/threads/CwlThInvocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records every call as a line; `refuse` names a scope it does not want.
class Recorder : public CwlProtokoll {
public:
    explicit Recorder(std::string refuse = "") : refuse(std::move(refuse)) {}

    // With the default empty name, any scope that has a name is accepted.
    bool wants(const char* name) override { return refuse != name; }
    void begin(CwlInvocation* scope, const char* name) override
    {
        // Noting the innermost scope shows the order of steps: begin is called before the new
        // scope becomes current, and end after it has stopped being current.
        CwlThInvocation* innermost = cwlCurrentInvocation();
        events.push_back(std::string("begin ") + name + " inner=" + (innermost ? innermost->getName() : "-"));
        (void)scope;
    }
    void end(CwlInvocation*, const char* name) override
    {
        CwlThInvocation* innermost = cwlCurrentInvocation();
        events.push_back(std::string("end ") + name + " inner=" + (innermost ? innermost->getName() : "-"));
    }
    void line(CwlInvocation* scope, const char* text) override { add("line", scope, text); }
    void text(CwlInvocation* scope, const char* text) override { add("text", scope, text); }
    void message(CwlInvocation* scope, const char* format, va_list args) override
    {
        // The formatted text lies in a buffer of the thread that the next message may overwrite;
        // add() copies it into a string at once.
        add("message", scope, cwlFormatToThreadBuffer(format, args));
    }
    void error(CwlInvocation* scope, const char* code, const char* format, va_list args) override
    {
        // The bar keeps code and message apart, so an error without a message shows up as
        // "CERR_Y|".
        add("error", scope, (std::string(code) + "|" + cwlFormatToThreadBuffer(format, args)).c_str());
    }
    void format(CwlInvocation* scope, const char* format, va_list args) override
    {
        add("format", scope, cwlFormatToThreadBuffer(format, args));
    }

    std::vector<std::string> events;

private:
    void add(const char* what, CwlInvocation* scope, const char* text)
    {
        events.push_back(std::string(what) + " " + scope->getName() + ": " + text);
    }
    std::string refuse;
};

TEST(CwlListenerList, AddsOnceIgnoresNullAndRemovesOnlyWhatItHolds)
{
    Recorder a, b, c;
    CwlListenerList list;
    list.add(&a);
    list.add(nullptr);
    list.add(&b);
    // A second add of the same listener changes neither the count nor the order.
    list.add(&a);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.first()->listener, &a);
    EXPECT_EQ(list.first()->next->listener, &b);

    list.remove(&c);
    list.remove(nullptr);
    EXPECT_EQ(list.count(), 2);
    // Removes the head of the list, so the next entry has to become the first.
    list.remove(&a);
    EXPECT_FALSE(list.contains(&a));
    EXPECT_TRUE(list.contains(&b));
    list.remove(&b);
    EXPECT_TRUE(list.isEmpty());
    list.remove(&b);  // empty list
    EXPECT_TRUE(list.isEmpty());
}

TEST(CwlListenerList, CollectInterestedKeepsOrderAndGivesNullForNone)
{
    Recorder a, picky("Card::secret"), b;
    CwlListenerList list;
    list.add(&a);
    list.add(&picky);
    list.add(&b);

    // The result is a new list that the caller must delete. Deleting it leaves the listeners
    // alone, which are local objects here.
    CwlListenerList* all = list.collectInterested("Card::open");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->count(), 3);
    CwlListenerList* some = list.collectInterested("Card::secret");
    ASSERT_NE(some, nullptr);
    ASSERT_EQ(some->count(), 2);
    EXPECT_EQ(some->first()->listener, &a);
    EXPECT_EQ(some->first()->next->listener, &b);
    delete all;
    delete some;

    CwlListenerList onlyPicky;
    onlyPicky.add(&picky);
    // When nobody is interested the result is null, not an empty list, so there is nothing to
    // delete.
    EXPECT_EQ(onlyPicky.collectInterested("Card::secret"), nullptr);
    EXPECT_EQ(CwlListenerList().collectInterested("x"), nullptr);
}

TEST(CwlThInvocation, WithoutListenersEverythingIsANoOp)
{
    // Earlier tests must have left no record behind. Asking for the count does not create one.
    ASSERT_EQ(CwlThreadRegistry::getInstance().recordCount(), 0);
    {
        CwlThInvocation scope("Test::quiet");
        EXPECT_FALSE(scope.isActive());
        // A scope without listeners still becomes the current one; only its reporting is off.
        EXPECT_EQ(cwlCurrentInvocation(), &scope);
        scope.traceLine("nothing");
        scope.traceText("nothing");
        traceMessage(&scope, "%d", 1);
        traceFormat(&scope, &scope, "%d", 2);
        reportError(&scope, "CERR_I_INTERNAL", "x");
        reportError(&scope, "CERR_I_INTERNAL");
        // An error may be reported without any scope.
        reportError(nullptr, "CERR_I_INTERNAL", "no scope");
        EXPECT_EQ(CwlThreadRegistry::getInstance().recordCount(), 1);
    }
    // The scope was the outermost one, so its end removed the record.
    EXPECT_EQ(CwlThreadRegistry::getInstance().recordCount(), 0);
}

TEST(CwlThInvocation, ParticipantsAreFixedWhenTheScopeOpens)
{
    Recorder early, late;
    {
        CwlThInvocation holder("Test::holder");  // keeps the thread's registrations
        cwlThreadListeners()->add(&early);
        {
            CwlThInvocation outer("Card::outer");
            cwlThreadListeners()->add(&late);  // hears nothing of outer, not even its end
            outer.traceLine("one");
            {
                CwlThInvocation inner("Card::inner");
                EXPECT_TRUE(inner.isActive());
                inner.traceText("two");
                traceMessage(&inner, "n=%d", 3);
                // Removal changes the thread's list, not the lists that outer and inner made when
                // they opened, so the recorder must stay alive until both have closed.
                cwlThreadListeners()->remove(&early);  // still gets the rest of inner and outer
                reportError(&inner, "CERR_X", "bad %s", "thing");
                reportError(&inner, "CERR_Y");
                traceFormat(&inner, "%s", "fmt");
            }
            outer.traceLine("three");
        }
        cwlThreadListeners()->remove(&late);
    }

    // Begins with outer, as the holder was already open when this recorder was added, and runs to
    // the end of outer in spite of the removal.
    const std::vector<std::string> expectEarly = {
        "begin Card::outer inner=Test::holder",
        "line Card::outer: one",
        "begin Card::inner inner=Card::outer",
        "text Card::inner: two",
        "message Card::inner: n=3",
        "error Card::inner: CERR_X|bad thing",
        "error Card::inner: CERR_Y|",
        "format Card::inner: fmt",
        "end Card::inner inner=Card::outer",
        "line Card::outer: three",
        "end Card::outer inner=Test::holder",
    };
    EXPECT_EQ(early.events, expectEarly);
    // Holds nothing but inner, the one scope opened while this recorder was registered.
    const std::vector<std::string> expectLate = {
        "begin Card::inner inner=Card::outer",
        "text Card::inner: two",
        "message Card::inner: n=3",
        "error Card::inner: CERR_X|bad thing",
        "error Card::inner: CERR_Y|",
        "format Card::inner: fmt",
        "end Card::inner inner=Card::outer",
    };
    EXPECT_EQ(late.events, expectLate);
}

TEST(CwlThInvocation, ClosingTheOutermostScopeDropsTheRegistrations)
{
    Recorder listener;
    {
        CwlThInvocation outermost("Test::outermost");
        cwlThreadListeners()->add(&listener);
        // Destroyed before outermost, so its end is still reported; after that the outermost scope
        // closes and drops the registration without a call to remove.
        CwlThInvocation inner("Test::inner");
        EXPECT_TRUE(inner.isActive());
    }
    EXPECT_EQ(CwlThreadRegistry::getInstance().recordCount(), 0);
    EXPECT_EQ(cwlCurrentInvocation(), nullptr);  // creates a fresh record
    EXPECT_TRUE(cwlThreadListeners()->isEmpty());
    {
        // This scope takes over the fresh record made by the two calls above and, being the
        // outermost, deletes it when it closes.
        CwlThInvocation again("Test::again");
        EXPECT_FALSE(again.isActive());
    }
    const std::vector<std::string> expected = {"begin Test::inner inner=Test::outermost",
                                               "end Test::inner inner=Test::outermost"};
    EXPECT_EQ(listener.events, expected);
    EXPECT_EQ(CwlThreadRegistry::getInstance().recordCount(), 0);
}

TEST(CwlThInvocation, RegistrationBeforeAnyScopeLastsUntilTheNextOutermostScopeEnds)
{
    Recorder listener;
    // With no scope open, this call creates the record itself.
    cwlThreadListeners()->add(&listener);
    {
        CwlThInvocation first("Test::first");
    }
    {
        CwlThInvocation second("Test::second");
        EXPECT_FALSE(second.isActive());
    }
    // The begin and the end of first. As the outermost scope it took the registration with it, so
    // second adds nothing.
    EXPECT_EQ(listener.events.size(), 2u);
}

TEST(CwlThInvocation, ThreadsKeepTheirOwnListenersAndRecords)
{
    constexpr int threads = 4;
    // Sized in advance so that each thread writes to an element of its own; growing the vector
    // meanwhile would move the others.
    std::vector<std::vector<std::string>> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The number is captured by value because the loop changes it while the threads run; seen
        // outlives them, as they are joined below.
        workers.emplace_back([t, &seen] {
            // Declared outside the holder's block so that it is still alive when the registrations
            // are dropped.
            Recorder mine;
            {
                CwlThInvocation holder("Test::worker");
                cwlThreadListeners()->add(&mine);
                for (int i = 0; i < 200; ++i) {
                    CwlThInvocation step("Test::step");
                    traceMessage(&step, "t%d i%d", t, i);
                }
            }
            // 200 steps with a begin, a message and an end each.
            EXPECT_EQ(mine.events.size(), 600u);
            seen[static_cast<std::size_t>(t)] = mine.events;
        });
    }
    for (auto& w : workers)
        w.join();
    // Entry 0 is the begin of the first step, so its message is entry 1. A mix-up between threads
    // would show a wrong number here.
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(seen[static_cast<std::size_t>(t)][1], "message Test::step: t" + std::to_string(t) + " i0");
    EXPECT_EQ(CwlThreadRegistry::getInstance().recordCount(), 0);
}

// A record made outside any scope goes when its thread ends: thread ids are reused, and a
// later thread must not inherit the ended thread's listeners (pointers to its dead locals).
TEST(CwlThInvocation, ARecordMadeOutsideAnyScopeEndsWithItsThread)
{
    // Compared with the count at the start and not with 0, since this thread may have a record of
    // its own.
    const int before = CwlThreadRegistry::getInstance().recordCount();
    for (int i = 0; i < 20; ++i) {
        std::thread([] {
            Recorder gone;
            cwlThreadListeners()->add(&gone); // no scope: nothing closes the record
        }).join();
        // By the time join returns, the ended thread must have taken its record with it.
        ASSERT_EQ(CwlThreadRegistry::getInstance().recordCount(), before) << i;
        std::thread([] {
            CwlThInvocation scope("Test::next");
            EXPECT_FALSE(scope.isActive());
            EXPECT_EQ(cwlThreadListeners()->first(), nullptr);
        }).join();
    }
}

TEST(CwlThreadRegistry, KeepsOneRecordPerThreadAndDeletesTheRemainingOnes)
{
    // A separate registry, so its counts are independent of the shared instance; it is on the heap
    // so that the test decides when it is destroyed.
    auto* registry = new CwlThreadRegistry;
    CwlThreadRecord* mine = registry->getRecord();
    EXPECT_EQ(registry->getRecord(), mine);
    std::thread([&] { EXPECT_NE(registry->getRecord(), mine); }).join();
    // The other thread has ended, but its record in this registry remains.
    EXPECT_EQ(registry->recordCount(), 2);
    registry->removeRecord();
    registry->removeRecord();  // none left for this thread
    EXPECT_EQ(registry->recordCount(), 1);
    delete registry;  // frees the other thread's record (the leak check would see it)
}

TEST(CwlThInvocation, LongMessagesAreCutInsideTheThreadBuffer)
{
    CwlThInvocation holder("Test::holder");
    Recorder listener;
    cwlThreadListeners()->add(&listener);
    {
        CwlThInvocation scope("Test::long");
        const std::string big(5000, 'a');
        traceMessage(&scope, "%s", big.c_str());
        // A two-byte character that would straddle the cut is dropped whole.
        const std::string straddle = std::string(4094, 'b') + "\xC3\xA4" + "tail";
        traceMessage(&scope, "%s", straddle.c_str());
    }
    // The recorder was declared after the holder and is destroyed before it, so it has to leave
    // the list here.
    cwlThreadListeners()->remove(&listener);
    // One begin, two messages and one end.
    ASSERT_EQ(listener.events.size(), 4u);
    EXPECT_EQ(listener.events[1], "message Test::long: " + std::string(4095, 'a'));
    // Of the two-byte character just the first byte would fit within the 4095 bytes, so the text
    // ends before it, at 4094.
    EXPECT_EQ(listener.events[2], "message Test::long: " + std::string(4094, 'b'));
}

} // namespace
