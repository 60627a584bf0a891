// A status listener for tests: keeps the sequence of (flags, clear) calls it received.
//
//     RP<RecordingSeLog> events = new RecordingSeLog;   // hold a reference, then register
//     slot.addLog(events.get());
//     slot.cardConnect();
//     EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, false}}));
//
// Optionally it appends its tag to a shared journal on every call (to see the order in which
// several listeners were called) and sets a flag when it is destroyed (to see when a group
// let it go). Thread-safe.
#pragma once

#include "readers/SeLogGroup.h"

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

struct SeLogEvent {
    DWORD flags;
    bool clear;

    bool operator==(const SeLogEvent& other) const { return flags == other.flags && clear == other.clear; }
};
using SeLogEvents = std::vector<SeLogEvent>;

std::ostream& operator<<(std::ostream& os, const SeLogEvent& event);

class RecordingSeLog : public SeLogIfc {
public:
    RecordingSeLog() = default;
    // journal and destroyed must outlive the listener; either may be null.
    RecordingSeLog(std::string tag, std::vector<std::string>* journal, bool* destroyed = nullptr);
    ~RecordingSeLog() override;

    void log(DWORD flags, bool clear) override;

    SeLogEvents events() const;
    // How often exactly (flags, clear) arrived.
    int count(DWORD flags, bool clear) const;
    bool received(DWORD flags, bool clear) const { return count(flags, clear) > 0; }
    void clearEvents();

private:
    mutable std::mutex mutex;
    SeLogEvents recorded;
    std::string tag;
    std::vector<std::string>* journal = nullptr;
    bool* destroyed = nullptr;
};
