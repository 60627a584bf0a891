/*
 * Connects one token's slot through a real slot handler: open adds the module, looks for the
 * wanted slot and stores its handler id, which the cards made later depend on.
 */
#include "support/P11Bench.h"

#include "readers/pkcs11/HwSlotPKCS11.h"

P11Bench::~P11Bench()
{
    // The handler finalizes the module; the cards are gone by now.
    slotHandler.reset();
}

bool P11Bench::open(const std::string& modulePath, CK_SLOT_ID tokenSlot, bool filtersOff)
{
    if (filtersOff)
        slotHandler->setPkcs11SlotFilters(false, false);
    if (!slotHandler->addSlot(HWSlotParam(HWSlotParam::PKCS11, modulePath, 0))) {
        failure = "the handler refused the module " + modulePath;
        return false;
    }
    for (int index = 0; index < slotHandler->getSlotCount(); ++index) {
        HwSlotInterface* slot = nullptr;
        HwSlotPKCS11* pkcs11 = nullptr;
        // Index, PKCS#11 slot number and handler id are separate numbers. The id is fetched last,
        // so slots of other tokens never overwrite it.
        if (slotHandler->getSlot(index, slot) && slot->asPKCS11(&pkcs11) && pkcs11->getPkcs11SlotId() == tokenSlot &&
            slotHandler->getHwSlotId(index, id)) {
            if (slotHandler->cardConnect(id))
                return true;
            failure = "the token's reader slot does not connect";
            return false;
        }
    }
    failure = "no reader slot for the token's PKCS#11 slot";
    return false;
}
