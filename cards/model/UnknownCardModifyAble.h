// UnknownCardModifyAble: the card object of a card that no family recognised. It exchanges
// APDUs through its HWSlotHandler and settles the transmission protocol; every other operation
// keeps the defaults of AllCards and Iso7816404E. The card recognition keeps one as the last
// probe.
#pragma once

#include "cards/model/Iso7816404E.h"

class HWSlotHandler;

class UnknownCardModifyAble : public Iso7816404E {
public:
    // slotHandler is not owned and may be null (the card then sends nothing).
    explicit UnknownCardModifyAble(HWSlotHandler* slotHandler);
    ~UnknownCardModifyAble() override;

    // "Unknownd Card" (the name of card id 1).
    UniString getCardName() override;
    // Once per connection: the protocol probe of the ISO layer, T=1 when no probe succeeds.
    bool initCard() override;
    // A given record: reset, usable, card id 1, certKeyNum from the entry's modifier; true.
    // Without a record: false.
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // Through the slot handler with the card's slot id.
    bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response) override;
    HWSlotHandler* getHWSlotHandler() override;

private:
    HWSlotHandler* slotHandler;
};
