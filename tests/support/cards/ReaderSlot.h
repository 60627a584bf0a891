// The slot of a named reader among the slots of a slot handler (the pcscd tests find the
// fixture's reader so).
//
//     HWSlotHandler handler(ScBaseDll::defaultLibraryName);
//     const int id = connectPcscReader(handler, reader);
//     ASSERT_GE(id, 2) << reader << " not among the slots or no card";
#pragma once

#include "readers/handler/HWSlotHandler.h"

#include <string>

// The slot id of the reader whose path is this name; -1 when no slot has it.
inline int slotIdOfReader(HWSlotHandler& handler, const std::string& reader)
{
    for (int i = 0; i < handler.getSlotCount(); ++i) {
        int slotId = 0;
        HWSlotParam param;
        if (handler.getHwSlotId(i, slotId) && handler.getSlotParam(slotId, param) && param.path.getAnsiString() == reader)
            return slotId;
    }
    return -1;
}

// Adds the PC/SC readers to the handler and connects the card in the named one: its slot id, or
// -1 when the readers cannot be added, the reader is not among them or its card does not connect.
inline int connectPcscReader(HWSlotHandler& handler, const std::string& reader)
{
    HWSlotParam param(HWSlotParam::PC_SC, "", 0);
    if (!handler.addSlotPCSC(param))
        return -1;
    const int id = slotIdOfReader(handler, reader);
    return id >= 0 && handler.cardConnect(id) ? id : -1;
}
