// Status listeners of slots, the slot handler and card objects.
//
// A SeLogIfc keeps its own bit set: log(flags, false) says the events in flags happened,
// log(flags, true) withdraws them. A SeLogGroup holds its listeners by counted reference and
// keeps one only while somebody else references it too:
//
//     RP<SeLogIfc> mine = new HWSlotLog;   // take your own reference first
//     slot->addLog(mine.get());            // registered while `mine` (or a copy) lives
//     mine = nullptr;                      // dropped by the group's next addLogI / removeUnusedLogs
//
// Neither class takes a lock: listeners are registered by one thread, and events are sent by
// the thread that runs the operation.
#pragma once

#include "foundation/core/RP.h"
#include "platform/Win32Types.h"

#include <vector>

// Events of the reader layer (the second argument of log as sent).
// A slot's presence check: clear false, a card is present; clear true, no card.
constexpr DWORD LG_HWS_CARD_PRESENCE = 0x10;
// A slot's connect, disconnect and error reaction: clear false, connected; clear true, the
// connection is gone or the connect failed.
constexpr DWORD LG_HWS_CARD_CONNECTION = 0x20;
// The slot handler's list of configured readers changed (clear always false).
constexpr DWORD LG_HWSH_PARAMLIST_CHANGED = 1;
// A slot was added to or removed from the slot handler's slot list (clear always false).
constexpr DWORD LG_HWSH_SLOTLIST_CHANGED = 2;

class SeLogIfc : public RPData {
public:
    ~SeLogIfc() override = default;
    // clear false: the events in flags happened; clear true: they are withdrawn.
    virtual void log(DWORD flags, bool clear) = 0;
};

class SeLogGroup {
public:
    SeLogGroup() = default;
    // Releases every listener reference.
    virtual ~SeLogGroup();
    SeLogGroup(const SeLogGroup&) = delete;
    SeLogGroup& operator=(const SeLogGroup&) = delete;

    // Does nothing here; slots, card objects and the signature-environment handler override
    // it with addLogI.
    virtual void addLog(SeLogIfc* listener);

    // Registers the listener once (a null one or one already held is ignored), then
    // removeUnusedLogs: a listener that nobody else references is destroyed at once.
    void addLogI(SeLogIfc* listener);
    // Calls log(flags, clear) of every listener in the order of registration. A listener must
    // not add or remove listeners of this group from within log.
    void log(DWORD flags, bool clear);
    bool hasLog(const SeLogIfc* listener) const;
    int getLogCount() const { return static_cast<int>(logs.size()); }
    // Drops the listener's entry and its reference; nothing when it is not registered.
    void removeLog(const SeLogIfc* listener);
    // Drops, from the last entry to the first, every listener that only this group references.
    void removeUnusedLogs();

private:
    std::vector<RP<SeLogIfc>> logs;
};
