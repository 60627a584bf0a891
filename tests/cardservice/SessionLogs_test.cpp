// The session listeners' bit rules: the slot listener remembers a lost card or connection, the
// card listener keeps the three PIN outcomes exclusive, the handler listener keeps its two list
// events.
#include "cardservice/SessionLogs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds sequences of set and clear events to the session listeners and compares the flags they end
// up with. Tables of cases go through replay, which starts each one on a fresh listener; longer
// dialogues keep one listener and query it between events. An event with clear set withdraws its
// bits instead of adding them.
struct Event {
    DWORD flags;
    bool clear;
};

struct LogCase {
    const char* name;
    std::vector<Event> events;
    DWORD expected;
};

template <class Log>
DWORD replay(const std::vector<Event>& events)
{
    RP<Log> log = new Log;
    for (const Event& event : events)
        log->log(event.flags, event.clear);
    return log->getFlags();
}

TEST(HWSlotLog, PresenceAndConnectionLeaveLostMarks)
{
    // Setting 0x20 also sets 0x10, giving 0x30. Clearing 0x10 then drops both and leaves 0x40,
    // while clearing 0x20 keeps 0x10 and adds 0x80, giving 0x90. Lost marks survive a new card:
    // 0x40 with 0x30 is 0x70.
    const LogCase cases[] = {
        {"present", {{0x10, false}}, 0x10},
        {"connected implies present", {{0x20, false}}, 0x30},
        {"card gone from a connected slot", {{0x20, false}, {0x10, true}}, 0x40},
        {"disconnected", {{0x20, false}, {0x20, true}}, 0x90},
        {"a new card after a lost one", {{0x20, false}, {0x10, true}, {0x20, false}}, 0x70},
        {"the slot's removal reaction", {{0x20, false}, {0x20, true}, {0x10, true}}, 0xC0},
    };
    for (const LogCase& c : cases)
        EXPECT_EQ(replay<HWSlotLog>(c.events), c.expected) << c.name;

    RP<HWSlotLog> log = new HWSlotLog;
    log->log(0x20, false);
    log->log(0x10, true);
    EXPECT_TRUE(log->isChanged());
    log->resetLost();
    EXPECT_EQ(log->getFlags(), 0u);
    EXPECT_FALSE(log->isChanged());
    // The card counts as lost even though 0x10 was not set at this point.
    log->log(0x10, true);
    EXPECT_TRUE(log->isCardLost());
}

TEST(SmartCardLog, TheThreeOutcomesExcludeEachOther)
{
    // A new outcome replaces the old one but leaves other bits alone: 0x41000 followed by 0x10000
    // gives 0x11000. Within one event 0x10000 beats 0x20000, which beats 0x40000.
    const LogCase cases[] = {
        {"wrong then accepted", {{0x20000, false}, {0x40000, false}}, 0x40000},
        {"accepted then blocked", {{0x41000, false}, {0x10000, false}}, 0x11000},
        {"blocked wins over wrong in one event", {{0x30000, false}}, 0x10000},
        {"wrong wins over accepted in one event", {{0x60000, false}}, 0x20000},
        {"the card service's clear before a PIN operation", {{0x21000, false}, {0x70000, true}}, 0x1000},
        {"other bits kept and withdrawn", {{0x900000, false}, {0x800000, true}}, 0x100000},
        {"bits the listener does not keep", {{0x400000 | 0x10, false}}, 0},
    };
    for (const LogCase& c : cases)
        EXPECT_EQ(replay<SmartCardLog>(c.events), c.expected) << c.name;
}

TEST(SignEnvironmentHandlerLog, KeepsTheListEventsUntilWithdrawn)
{
    RP<SignEnvironmentHandlerLog> log = new SignEnvironmentHandlerLog;
    log->log(LG_SEH_SELIST_CHANGED | 0x1, false);
    log->log(LG_SEH_VIR_SELIST_CHANGED, false);
    EXPECT_EQ(log->getFlags(), 0x300u);
    log->clearChanged();
    // This bit was already logged before clearChanged, so repeating it must not count as a change;
    // withdrawing the other bit below does.
    log->log(LG_SEH_VIR_SELIST_CHANGED, false);
    EXPECT_FALSE(log->isChanged());
    log->log(LG_SEH_SELIST_CHANGED, true);
    EXPECT_TRUE(log->isVirtualSeListChanged());
    EXPECT_FALSE(log->isSeListChanged());
    EXPECT_TRUE(log->isChanged());
}

} // namespace
