// The slot handler's two lists as texts, for comparing them whole in tests.
#pragma once

#include <string>
#include <vector>

class HWSlotHandler;

// The configured readers as "kind path port", in order.
std::vector<std::string> configuredReaders(HWSlotHandler& handler);
// The slots in order as "id:display name" (GoogleTest failures for an index or id the handler
// does not answer).
std::vector<std::string> slotList(HWSlotHandler& handler);
