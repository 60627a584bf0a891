// The slot of one PC/SC reader in a slot handler, for the card tests through pcscd: adds the
// PC/SC readers to the handler and answers the slot id of the one with this name (the fixture's
// reader), or -1 when it is not among them.
//
//     HWSlotHandler handler(ScBaseDll::defaultLibraryName);
//     const int id = pcscReaderSlot(handler, reader);
//     ASSERT_GE(id, 2) << reader << " not among the slots";
#pragma once

#include <string>

class HWSlotHandler;

int pcscReaderSlot(HWSlotHandler& handler, const std::string& reader);
