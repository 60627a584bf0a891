#include "readers/SeLogGroup.h"

SeLogGroup::~SeLogGroup() = default;

void SeLogGroup::addLog(SeLogIfc*) {}

void SeLogGroup::addLogI(SeLogIfc* listener)
{
    if (listener == nullptr || hasLog(listener))
        return;
    logs.emplace_back(listener);
    removeUnusedLogs();
}

void SeLogGroup::log(DWORD flags, bool clear)
{
    const std::size_t n = logs.size();
    // The bound is re-read as well, so that a listener breaking the rule above cannot make the
    // loop read past the list.
    for (std::size_t i = 0; i < n && i < logs.size(); ++i) {
        RP<SeLogIfc> keep = logs[i];  // keeps the listener alive for the call
        keep->log(flags, clear);
    }
}

bool SeLogGroup::hasLog(const SeLogIfc* listener) const
{
    for (const RP<SeLogIfc>& entry : logs)
        if (entry.get() == listener)
            return true;
    return false;
}

void SeLogGroup::removeLog(const SeLogIfc* listener)
{
    for (auto it = logs.begin(); it != logs.end(); ++it) {
        if (it->get() == listener) {
            logs.erase(it);
            return;
        }
    }
}

void SeLogGroup::removeUnusedLogs()
{
    for (std::size_t i = logs.size(); i-- > 0;)
        if (logs[i]->isSingleReference())
            logs.erase(logs.begin() + static_cast<std::ptrdiff_t>(i));
}
