/*
 * Records each log call under a mutex, so events and counts can be read while other threads still
 * report. The journal and the destroyed flag belong to the caller and are written through plain
 * pointers.
 */
#include "support/readers/RecordingSeLog.h"

#include <ios>

std::ostream& operator<<(std::ostream& os, const SeLogEvent& event)
{
    // Back to std::dec, or later numbers on the same stream would print in hex.
    return os << "{0x" << std::hex << event.flags << std::dec << ", " << (event.clear ? "clear" : "set") << "}";
}

RecordingSeLog::RecordingSeLog(std::string tag, std::vector<std::string>* journal, bool* destroyed)
    : tag(std::move(tag)), journal(journal), destroyed(destroyed)
{
}

RecordingSeLog::~RecordingSeLog()
{
    if (destroyed != nullptr)
        *destroyed = true;
}

void RecordingSeLog::log(DWORD flags, bool clear)
{
    std::lock_guard<std::mutex> lock(mutex);
    recorded.push_back({flags, clear});
    if (journal != nullptr)
        journal->push_back(tag);
}

SeLogEvents RecordingSeLog::events() const
{
    // The copy is made before the lock is released, so later calls cannot change it.
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

int RecordingSeLog::count(DWORD flags, bool clear) const
{
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const SeLogEvent& e : recorded)
        if (e.flags == flags && e.clear == clear)
            ++n;
    return n;
}

void RecordingSeLog::clearEvents()
{
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
}
