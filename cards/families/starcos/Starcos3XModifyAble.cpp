/*
 * Fixes the generation and trace name for the shared STARCOS 3 base and refuses PIN-initialisation
 * templates.
 */
#include "cards/families/starcos/Starcos3XModifyAble.h"

Starcos3XModifyAble::Starcos3XModifyAble(HWSlotHandler* slotHandler)
    : Starcos3ModifyAble(slotHandler, Generation::starcos3x, "Starcos3XModifyAble")
{
}

Starcos3XModifyAble::~Starcos3XModifyAble() = default;

bool Starcos3XModifyAble::getSecureInitPinBytes(SecureChangePinInfo&)
{
    return false;
}
