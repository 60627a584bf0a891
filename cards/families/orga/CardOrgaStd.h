// CardOrgaStd: the card profile of the Orga Micardo 2.1 cards, one object per card id
// 0x01000001 to 0x01000009 (the module from the family's table).
#pragma once

#include "cards/families/orga/CardOrgaModifyAble.h"

class CardOrgaStd : public CardOrgaModifyAble {
public:
    // The card-type entry {cardId, -1, 0} and the module of the family's table (an id the
    // family does not list leaves the module unusable).
    CardOrgaStd(HWSlotHandler* slotHandler, DWORD cardId);
    ~CardOrgaStd() override;

    // Once per connection:
    // - the family's initCard (the protocol);
    // - the profile's certificate must be there: efSignCert in the signature directory, not
    //   empty, its first byte neither 00 nor FF (else false; the card stays marked
    //   initialised);
    // - the PIN's stored length in the PKCS#15 PIN objects: 6 or less gives
    //   pin.needsPaddingUpTo -1, more gives padding up to that length (at most 8);
    // - a PUK that the card does not list in its PIN files is removed from the module
    //   (hasResetPin false, reference FF).
    bool initCard() override;
};
