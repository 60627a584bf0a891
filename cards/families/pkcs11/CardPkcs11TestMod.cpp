/*
 * Turns the key pairs of a token into card-type entries, so that the recognition can create one
 * card object per pair. The probe reuses the slot access of its base class but skips the pairing,
 * because it stands for the whole token and not for one key.
 */
#include "cards/families/pkcs11/CardPkcs11TestMod.h"

#include "cards/model/CardId.h"
#include "foundation/threads/CwlThInvocation.h"

CardPkcs11TestMod::CardPkcs11TestMod(HWSlotHandler* slotHandler) : CardPKCS11Mod(slotHandler) {}

DWORD CardPkcs11TestMod::getCardId()
{
    return 0;
}

UniString CardPkcs11TestMod::getCardName()
{
    return UniString("CardPkcs11TestMod");
}

bool CardPkcs11TestMod::initCard()
{
    // Goes past CardPKCS11Mod::initCard on purpose: that one would look for a single key position
    // and fail without a match.
    return AllCards::initCard();
}

void CardPkcs11TestMod::getCardTypes(CardTypeList& types)
{
    CwlThInvocation inv("CardPkcs11TestMod::getCardTypes");
    types.clear();
    ObjList<HwSlotPKCS11::CertKeyInfo> pairs;
    listCertKeyPairs(-1, UniString(), pairs);
    // The position becomes the entry's modifier, from which the card object later finds the same
    // pair again. A token without pairs leaves the list empty.
    for (int i = 0; i < pairs.count(); ++i)
        types.push_back(CardTypeEntry{CARD_ID_PKCS11_CARD_2, pairs[i].position, 0});
}
