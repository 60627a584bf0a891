/*
 * Tests how a group of log listeners takes them in, calls them and lets them go. The group holds a
 * counted reference to each registered listener, so reference counts and destruction flags show
 * who owns what, and a shared journal shows the order of the calls. A listener that only the group
 * still holds is not dropped at once but at the next clean-up, which happens during a registration
 * or through removeUnusedLogs.
 */
#include "foundation/core/RP.h"
#include "readers/SeLogGroup.h"
#include "support/readers/RecordingSeLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// SeLogGroup's own addLog does nothing; the groups that take listeners use addLogI.
class ListeningGroup : public SeLogGroup {
public:
    void addLog(SeLogIfc* listener) override { addLogI(listener); }
};

TEST(SeLogGroup, BaseAddLogRegistersNothing)
{
    SeLogGroup group;
    RP<RecordingSeLog> listener = new RecordingSeLog;
    group.addLog(listener.get());
    EXPECT_EQ(group.getLogCount(), 0);
    EXPECT_EQ(listener->getRefCount(), 1);
}

TEST(SeLogGroup, AListenerIsHeldOnceAndCalledInRegistrationOrder)
{
    std::vector<std::string> journal;
    ListeningGroup group;
    RP<RecordingSeLog> a = new RecordingSeLog("a", &journal);
    RP<RecordingSeLog> b = new RecordingSeLog("b", &journal);
    group.addLog(a.get());
    group.addLog(b.get());
    // Neither the repeated nor the null registration adds an entry. The count of a stays at 2, one
    // reference from the test and one from the group.
    group.addLog(a.get());
    group.addLog(nullptr);
    EXPECT_EQ(group.getLogCount(), 2);
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_TRUE(group.hasLog(a.get()));

    group.log(LG_HWS_CARD_CONNECTION, false);
    group.log(LG_HWS_CARD_PRESENCE, true);
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "a", "b"}));
    const SeLogEvents expected{{LG_HWS_CARD_CONNECTION, false}, {LG_HWS_CARD_PRESENCE, true}};
    EXPECT_EQ(a->events(), expected);
    EXPECT_EQ(b->events(), expected);

    group.removeLog(a.get());
    // The second removal finds nothing and must not release another reference: the one left
    // belongs to the test.
    group.removeLog(a.get());
    EXPECT_EQ(group.getLogCount(), 1);
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_FALSE(group.hasLog(a.get()));
}

TEST(SeLogGroup, AListenerNobodyElseHoldsIsDestroyedWithinAddLogI)
{
    ListeningGroup group;
    bool destroyed = false;
    // No RP holds this object, so the group's reference is the only one and the clean-up inside
    // the same call destroys it. A caller must therefore hold a listener itself before registering
    // it.
    group.addLog(new RecordingSeLog("orphan", nullptr, &destroyed));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(group.getLogCount(), 0);
}

TEST(SeLogGroup, AReleasedListenerStillHearsUntilTheNextCleanUp)
{
    std::vector<std::string> journal;
    bool firstGone = false;
    bool secondGone = false;
    ListeningGroup group;
    RP<RecordingSeLog> first = new RecordingSeLog("first", &journal, &firstGone);
    RP<RecordingSeLog> second = new RecordingSeLog("second", &journal, &secondGone);
    RP<RecordingSeLog> keeper = new RecordingSeLog("keeper", &journal);
    group.addLog(first.get());
    group.addLog(second.get());

    // From here on the group is the sole owner, which keeps both objects alive and still called.
    first = nullptr;
    second = nullptr;
    EXPECT_FALSE(firstGone);
    group.log(LG_HWSH_SLOTLIST_CHANGED, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "second"}));

    // The next registration drops both, the one after that keeps its place.
    group.addLog(keeper.get());
    // The two unused entries are neighbours, so a clean-up that skipped the entry after a removed
    // one would leave second behind.
    EXPECT_TRUE(firstGone);
    EXPECT_TRUE(secondGone);
    EXPECT_EQ(group.getLogCount(), 1);

    RP<RecordingSeLog> late = new RecordingSeLog("late", &journal);
    group.addLog(late.get());
    late = nullptr;
    // Drops late without a new registration; keeper stays because the test still holds it.
    group.removeUnusedLogs();
    EXPECT_EQ(group.getLogCount(), 1);
    EXPECT_TRUE(group.hasLog(keeper.get()));
}

TEST(SeLogGroup, DestructionReleasesEveryReference)
{
    RP<RecordingSeLog> listener = new RecordingSeLog;
    {
        ListeningGroup group;
        group.addLog(listener.get());
        EXPECT_EQ(listener->getRefCount(), 2);
    }
    EXPECT_EQ(listener->getRefCount(), 1);
}

} // namespace
