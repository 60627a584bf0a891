/*
 * Turns the command log into hex strings, one per entry and in log order, so that whole sequences
 * can be compared as text.
 */
#include "sim/card/CommandLog.h"

namespace sim {

std::vector<std::string> commandTexts(const std::vector<LogEntry>& log)
{
    std::vector<std::string> out;
    out.reserve(log.size());
    for (const LogEntry& e : log)
        out.push_back(toHex(e.command));
    return out;
}

std::vector<std::string> plainCommandTexts(const std::vector<LogEntry>& log)
{
    std::vector<std::string> out;
    out.reserve(log.size());
    for (const LogEntry& e : log)
        out.push_back(toHex(e.plainCommand.empty() ? e.command : e.plainCommand));
    return out;
}

}  // namespace sim
