// The simulated card's command log: every command and the answer the client got, in order.
// Tests assert whole command sequences with it.
#pragma once

#include "sim/card/Bytes.h"

#include <string>
#include <vector>

namespace sim {

struct LogEntry {
    Bytes command;       // as it arrived
    Bytes answer;        // as it left (after a fault, if one applied)
    Bytes plainCommand;  // under secure messaging: the command the dispatcher saw
    Bytes plainAnswer;   // under secure messaging: the dispatcher's answer before wrapping
    bool faulted = false;
    bool removed = false;  // a fault pulled the card on this command (before or after carrying
                           // it out); it got no answer
};

// The commands of a log as hex text ("00 A4 00 0C 02 3F 00"), for comparing sequences.
std::vector<std::string> commandTexts(const std::vector<LogEntry>& log);
// The commands the dispatcher saw: plainCommand where there is one, else command.
std::vector<std::string> plainCommandTexts(const std::vector<LogEntry>& log);

}  // namespace sim
