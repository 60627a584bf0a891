/*
 * Works out which card types a card may have by trying to select files and directories on it.
 * getCardTypes settles the protocol, lets isPskbwCard test for the most specific layout and then
 * falls back to weaker signs. These tests change the card's current selection, so the later
 * branches select their directory anew.
 */
#include "cards/families/orga/CardOrgaTestMod.h"

#include "foundation/threads/CwlThInvocation.h"

namespace {

void appendIds(CardTypeList& types, std::initializer_list<DWORD> ids)
{
    for (DWORD id : ids)
        types.push_back(CardTypeEntry{id, -1, 0});
}

} // namespace

CardOrgaTestMod::CardOrgaTestMod(HWSlotHandler* slotHandler) : CardOrgaModifyAble(slotHandler)
{
    const BYTE application[] = {0xD2, 0x76, 0x00, 0x00, 0x66, 0x01};
    mod.signType = 0;
    mod.efSignCert[0] = 0xC0;
    mod.efSignCert[1] = 0x00;
    mod.signDfName = ByteBuffer(application, sizeof application);
    mod.efPublicKey[0] = 0x00;
    mod.efPublicKey[1] = 0x60;
    mod.keyId = 0x50;
    mod.keyVersion = 0x00;
    mod.pin.reference = 0x82;
    mod.pin.needsPadding = false;
    mod.secureMode = 0;
}

DWORD CardOrgaTestMod::getCardId()
{
    return 0;
}

UniString CardOrgaTestMod::getCardName()
{
    return UniString("CardOrgaTestMod");
}

bool CardOrgaTestMod::isPskbwCard()
{
    if (!selectSigDirectory())
        return false;
    static const CardFileId pskbwFiles[] = {{0xC0, 0x00}, {0xC5, 0x00}, {0xC2, 0x00},
                                            {0xC0, 0x08}, {0xC0, 0x0E}, {0xC7, 0x0E}};
    for (const CardFileId& file : pskbwFiles)
        if (!selectFile(file))
            return false;
    ObjList<ByteBuffer> records;
    // The last sign is an absence: a card that has all six files but delivers the records of EF 00
    // 15 is not taken for a PSKBw card.
    return !readRecords({0x00, 0x15}, records);
}

void CardOrgaTestMod::getCardTypes(CardTypeList& types)
{
    CwlThInvocation inv("CardOrgaTestMod::getCardTypes");
    types.clear();
    int protocolFound = PROTOCOLL_UNDEFINED;
    getProtocollType(protocolFound);
    if (isPskbwCard()) {
        appendIds(types, {0x01000004, 0x01000005, 0x01000006, 0x01000009});
        const BYTE admin[] = {'A', 'd', 'm', 'i', 'n'};
        if (selectDirectoryAb(ByteBuffer(admin, sizeof admin)))
            appendIds(types, {0x01000007});
    } else if (selectSigDirectory()) {
        appendIds(types, {0x01000001, 0x01000002, 0x01000003});
    } else {
        // The attempts above may have left another directory current, and DF 50 15 is looked for
        // from the master file.
        selectMaster();
        if (selectDirectory({0x50, 0x15}))
            appendIds(types, {0x01000008});
        else
            appendIds(types, {0x01000001, 0x01000002, 0x01000003});
    }
}
