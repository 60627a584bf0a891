/*
 * Adds the PC/SC slots and returns the id of the first one whose path equals the reader name,
 * leaving its card unconnected.
 */
#include "support/cards/PcscReaderSlot.h"

#include "readers/HWSlotParam.h"
#include "readers/handler/HWSlotHandler.h"

int pcscReaderSlot(HWSlotHandler& handler, const std::string& reader)
{
    HWSlotParam param(HWSlotParam::PC_SC, "", 0);
    if (!handler.addSlotPCSC(param))
        return -1;
    for (int i = 0; i < handler.getSlotCount(); ++i) {
        int slotId = 0;
        HWSlotParam slotParam;
        // The name is compared last, once both lookups have succeeded.
        if (handler.getHwSlotId(i, slotId) && handler.getSlotParam(slotId, slotParam) &&
            slotParam.path.getAnsiString() == reader)
            return slotId;
    }
    return -1;
}
