// ECardAtG2TestMod: the recognition probe of the Austrian e-card G2 family. A module counts
// when its application and certificate file can be selected and the file begins with 30.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/ecard/ECardAtG2ModifyAble.h"

class ECardAtG2TestMod : public ECardAtG2ModifyAble {
public:
    explicit ECardAtG2TestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "ECardAtG2TestMod".
    UniString getCardName() override;

    // 0x0E0000D0, then 0x0E0000D1, each when isModulePresent (modifier 0, content check) finds
    // it; the entries have modifier -1. The list is emptied first.
    void getCardTypes(CardTypeList& types);
};
