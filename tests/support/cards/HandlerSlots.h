// The slot of a named reader among the PC/SC slots of a slot handler, for the tests that reach a
// card through pcscd:
//
//     HWSlotHandler handler(ScBaseDll::defaultLibraryName);
//     const int id = connectedPcscSlot(handler, reader);
//     ASSERT_GE(id, 2) << reader << " not among the slots";
#pragma once

#include <string>

class HWSlotHandler;

// Adds the PC/SC readers to the handler and connects the card of the one whose name is
// readerName; its slot id, or -1 when there is no such reader or its card does not connect.
int connectedPcscSlot(HWSlotHandler& handler, const std::string& readerName);
