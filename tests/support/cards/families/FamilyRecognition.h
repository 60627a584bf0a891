// FamilyRecognition: recognises the card on a reader slot the way the card service will, for
// the tests of every card family (the card service keeps such probes for its whole run):
//
//   1. the family code is the basic card type the slot found in the ATR
//      (HWSlotHandler::getBasicCardType); a code of no family ends with CERR_I_CARD_UNKNOWN
//      and "basic card type is unknown";
//   2. on that family's probe: setHwSlotId, setInitialised(false), initCard, readUID;
//   3. getCardTypes;
//   4. setToMod into a fresh module for every entry, in list order; an entry it refuses is
//      traced "setToMod () failed with cardId %.8X" and dropped;
//   5. an empty list records CERR_I_CARD_UNKNOWN with "from getCardTypes ()".
//
//     FamilyRegistry registry;
//     registerAllFamilies(registry);
//     FamilyRecognition recognition(registry, &bench.handler());
//     Recognition found;
//     ASSERT_TRUE(recognition.recognise(bench.slotId(), found));
//     EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x01000001, 0x01000002, 0x01000003}));
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/model/SignMod.h"
#include "foundation/core/ByteBuffer.h"

#include <map>
#include <memory>
#include <vector>

class HWSlotHandler;

struct RecognisedType {
    CardTypeEntry entry;
    SignMod mod;
};

struct Recognition {
    // 0 when the slot named no family (or no basic card type at all).
    DWORD familyCode = 0;
    // What the probe's readUID gave (empty when it failed).
    ByteBuffer uid;
    // What getCardTypes listed, before setToMod.
    CardTypeList listed;
    // The entries setToMod accepted, with their modules.
    std::vector<RecognisedType> types;

    std::vector<DWORD> cardIds() const;
};

class FamilyRecognition {
public:
    // One probe of every family in the registry, bound to the handler (neither is owned).
    FamilyRecognition(const FamilyRegistry& registry, HWSlotHandler* handler);
    ~FamilyRecognition();

    // Steps 1 to 5 on the slot; true when at least one card type was accepted.
    bool recognise(int slotId, Recognition& out);
    // The probe of a family code (null for none).
    FamilyProbe* probe(DWORD familyCode);

private:
    HWSlotHandler* handler;
    std::map<DWORD, std::unique_ptr<FamilyProbe>> probes;
};
