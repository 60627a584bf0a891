/*
 * Adds the PC/SC slots to the handler, finds the one whose path equals the reader name and
 * connects its card, then runs the recognition over all registered families. A failure before
 * recognition leaves slotId at -1 and recognised false.
 */
#include "support/cards/families/PcscdRecognition.h"

#include "cards/families/all/AllFamilies.h"
#include "readers/pcsc/ScBaseDll.h"

namespace {

// The slot of the reader among the handler's PC/SC slots, its card connected; -1 for none.
int connectedSlot(HWSlotHandler& handler, const std::string& readerName)
{
    HWSlotParam param(HWSlotParam::PC_SC, "", 0);
    if (!handler.addSlotPCSC(param))
        return -1;
    for (int i = 0; i < handler.getSlotCount(); ++i) {
        int slotId = 0;
        HWSlotParam slotParam;
        // The first matching slot decides: if its card does not connect, the result is -1 and no
        // later slot is tried.
        if (handler.getHwSlotId(i, slotId) && handler.getSlotParam(slotId, slotParam) &&
            slotParam.path.getAnsiString() == readerName)
            return handler.cardConnect(slotId) ? slotId : -1;
    }
    return -1;
}

} // namespace

PcscdRecognition::PcscdRecognition(const std::string& readerName) : handler(ScBaseDll::defaultLibraryName)
{
    registerAllFamilies(registry);
    slotId = connectedSlot(handler, readerName);
    if (slotId < 0)
        return;
    FamilyRecognition recognition(registry, &handler);
    recognised = recognition.recognise(slotId, found);
}
