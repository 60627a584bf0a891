/*
 * Recognises the card types on a slot by trying to select directories and files and noting which
 * selections succeed. The presence of DF 01 splits the cards first; after that, each application
 * or key test appends its ids in a fixed order. The probe's own module is overwritten on the way.
 */
#include "cards/families/tcos/CardTelesecTestMod.h"

#include "cards/families/tcos/TcosApplications.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

const BYTE datevApplication[] = {0x44, 0x32, 0x37, 0x36, 0x30, 0x30, 0x30, 0x30, 0x37, 0x37, 0x30, 0x32};

void appendIds(CardTypeList& types, std::initializer_list<DWORD> ids)
{
    for (DWORD id : ids)
        types.push_back(CardTypeEntry{id, -1, 0});
}

} // namespace

CardTelesecTestMod::CardTelesecTestMod(HWSlotHandler* slotHandler) : CardTelesecModifyAble(slotHandler) {}

DWORD CardTelesecTestMod::getCardId()
{
    return 0;
}

UniString CardTelesecTestMod::getCardName()
{
    return UniString("CardTelesecTestMod");
}

void CardTelesecTestMod::getCardTypes(CardTypeList& types)
{
    CwlThInvocation inv("CardTelesecTestMod::getCardTypes");
    types.clear();
    selectMaster();
    if (!selectDirectory({0xDF, 0x01})) {
        // Without DF 01 the search ends here, with the three ids or an empty list.
        if (selectDirectory({0x80, 0x00}))
            appendIds(types, {0x02000030, 0x02000031, 0x02000032});
        return;
    }
    // Kept in a variable because the later selections leave this application, while 0x02000010 is
    // appended only after the NetKey ids.
    const bool sigG = selectDirectoryAb(tcosSigG.buffer());
    if (sigG) {
        if (selectFile({0x43, 0x31}))
            appendIds(types, {0x02000011});
        if (selectFile({0x43, 0x32}))
            appendIds(types, {0x02000012});
        if (selectFile({0xC2, 0x00}))
            appendIds(types, {0x02000013});
    }
    for (DWORD id : {0x02000023u, 0x02000024u, 0x02000025u}) {
        ByteBuffer modulus;
        ByteBuffer exponent;
        // setToMod has to come first, since the key is read by what it puts into mod. Only the
        // success of the read counts; the key itself is dropped.
        if (setToMod(&mod, CardTypeEntry{id, -1, 0}) && readPublicRsaKey(modulus, exponent))
            appendIds(types, {id});
    }
    if (selectDirectoryAb(tcosNetKey.buffer()))
        appendIds(types, {0x02000018, 0x02000019, 0x0200001B, 0x0200001C, 0x0200001E, 0x0200001F});
    if (sigG)
        appendIds(types, {0x02000010});
    if (selectDirectoryAb(ByteBuffer(datevApplication, sizeof datevApplication)))
        appendIds(types, {0x02000021, 0x02000022});
}
