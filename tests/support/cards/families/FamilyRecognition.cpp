/*
 * Recognises the card in a slot by choosing a family probe from the slot's basic card type and
 * asking it which card types fit. The probes are created once and reused for later calls, so
 * recognise() resets both the result and the probe's card state before it reads anything. Each
 * listed type must then fill a module to be accepted.
 */
#include "support/cards/families/FamilyRecognition.h"

#include "cards/model/CardErrorCodes.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/BasicCardType.h"
#include "readers/handler/HWSlotHandler.h"

std::vector<DWORD> Recognition::cardIds() const
{
    std::vector<DWORD> ids;
    for (const RecognisedType& type : types)
        ids.push_back(type.entry.cardId);
    return ids;
}

FamilyRecognition::FamilyRecognition(const FamilyRegistry& registry, HWSlotHandler* handler) : handler(handler)
{
    for (DWORD code : registry.familyCodes())
        probes.emplace(code, registry.createProbe(code, handler));
}

FamilyRecognition::~FamilyRecognition() = default;

FamilyProbe* FamilyRecognition::probe(DWORD familyCode)
{
    const auto it = probes.find(familyCode);
    return it == probes.end() ? nullptr : it->second.get();
}

bool FamilyRecognition::recognise(int slotId, Recognition& out)
{
    CwlThInvocation inv("FamilyRecognition::recognise");
    // Cleared before any early return, so a failed call leaves no types from an earlier card.
    out = Recognition();
    const BasicCardTypeRow* row = nullptr;
    // A null handler, a failed lookup and a missing row all become code 0, which is then looked up
    // like any other code.
    const DWORD code = handler != nullptr && handler->getBasicCardType(slotId, row) && row != nullptr ? row->cardType : 0;
    FamilyProbe* found = probe(code);
    if (found == nullptr) {
        traceMessage(&inv, "basic card type is unknown");
        reportError(&inv, CERR_I_CARD_UNKNOWN);
        return false;
    }
    out.familyCode = code;
    AllCards& card = found->card();
    // The slot and the initialised flag are set before initCard because the probe may still carry
    // the state of another card. The results of initCard and readUID are not checked, so the type
    // list is requested even after a failure.
    card.setHwSlotId(slotId);
    card.setInitialised(false);
    card.initCard();
    card.readUID(out.uid);
    found->getCardTypes(out.listed);
    for (const CardTypeEntry& entry : out.listed) {
        // A fresh module per entry keeps data from a refused entry out of the next one.
        RecognisedType type{entry, SignMod()};
        if (card.setToMod(&type.mod, entry))
            out.types.push_back(type);
        else
            traceMessage(&inv, "setToMod () failed with cardId %.8X", static_cast<unsigned>(entry.cardId));
    }
    if (out.listed.empty())
        reportError(&inv, CERR_I_CARD_UNKNOWN, "from getCardTypes ()");
    // A list whose entries were all refused also gives false, but without the unknown-card error,
    // which is for an empty list.
    return !out.types.empty();
}
