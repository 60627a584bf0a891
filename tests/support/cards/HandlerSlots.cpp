/*
 * Adds the PC/SC slots and walks them by index for the reader name; the first match decides, so
 * its failed connect gives -1 without a look at later slots.
 */
#include "support/cards/HandlerSlots.h"

#include "readers/handler/HWSlotHandler.h"

int connectedPcscSlot(HWSlotHandler& handler, const std::string& readerName)
{
    HWSlotParam param(HWSlotParam::PC_SC, "", 0);
    if (!handler.addSlotPCSC(param))
        return -1;
    for (int i = 0; i < handler.getSlotCount(); ++i) {
        int slotId = 0;
        HWSlotParam slotParam;
        if (handler.getHwSlotId(i, slotId) && handler.getSlotParam(slotId, slotParam) &&
            slotParam.path.getAnsiString() == readerName)
            return handler.cardConnect(slotId) ? slotId : -1;
    }
    return -1;
}
