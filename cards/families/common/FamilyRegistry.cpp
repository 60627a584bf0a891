/*
 * Maps card ids to the factories that build family probes and card objects. Probes are keyed by
 * family code, ordinary cards by id range, and created cards by the top byte of their id. The add
 * methods refuse invalid or clashing entries, and the lookups rely on this. createCard picks the
 * table by createdBit and gives the new card its slot id.
 */
#include "cards/families/common/FamilyRegistry.h"

namespace {

// The bits a family code may use: the family number (24-27) and the PKCS#11 token bit (28).
constexpr DWORD familyCodeBits = 0x1F000000;

} // namespace

FamilyRegistry::FamilyRegistry() = default;

FamilyRegistry::~FamilyRegistry() = default;

bool FamilyRegistry::addProbe(DWORD familyCode, ProbeFactory factory)
{
    if (familyCode == 0 || (familyCode & ~familyCodeBits) != 0 || !factory)
        return false;
    // For a code already present, emplace keeps the first factory and the result is false.
    return probes.emplace(familyCode, std::move(factory)).second;
}

const FamilyRegistry::CardRange* FamilyRegistry::findRange(DWORD cardId) const
{
    // upper_bound finds the first range starting after cardId, so only the one before it can
    // contain the id, as ranges never overlap. With ranges 10-19 and 30-39, id 25 steps back to
    // 10-19 and fails against 19.
    auto it = cardClasses.upper_bound(cardId);
    if (it == cardClasses.begin())
        return nullptr;
    --it;
    return cardId <= it->second.last ? &it->second : nullptr;
}

bool FamilyRegistry::addCardClass(DWORD firstCardId, DWORD lastCardId, CardFactory factory)
{
    if (!factory || firstCardId == 0 || firstCardId > lastCardId || (lastCardId & createdBit) != 0)
        return false;
    // The next range at or after the first id must start after the last one, and the range
    // before it must end before the first one.
    auto next = cardClasses.lower_bound(firstCardId);
    if (next != cardClasses.end() && next->first <= lastCardId)
        return false;
    if (findRange(firstCardId) != nullptr)
        return false;
    cardClasses.emplace(firstCardId, CardRange{lastCardId, std::move(factory)});
    return true;
}

bool FamilyRegistry::addCreatedCardClass(DWORD createdCardId, CreatedCardFactory factory)
{
    // The low 24 bits must be zero because lookups mask them off; an entry that had them set could
    // not be found.
    if (!factory || (createdCardId & createdBit) == 0 || (createdCardId & 0x00FFFFFF) != 0)
        return false;
    return createdClasses.emplace(createdCardId, std::move(factory)).second;
}

std::vector<DWORD> FamilyRegistry::familyCodes() const
{
    std::vector<DWORD> codes;
    for (const auto& entry : probes)
        codes.push_back(entry.first);
    return codes;
}

bool FamilyRegistry::hasFamily(DWORD familyCode) const
{
    return probes.count(familyCode) != 0;
}

std::unique_ptr<FamilyProbe> FamilyRegistry::createProbe(DWORD familyCode, HWSlotHandler* slotHandler) const
{
    const auto it = probes.find(familyCode);
    if (it == probes.end())
        return nullptr;
    return it->second(slotHandler);
}

bool FamilyRegistry::hasCardClass(DWORD cardId) const
{
    if ((cardId & createdBit) != 0)
        return createdClasses.count(cardId & 0xFF000000) != 0;
    return findRange(cardId) != nullptr;
}

std::unique_ptr<AllCards> FamilyRegistry::createCard(HWSlotHandler* slotHandler, int slotId,
                                                     const CardTypeEntry& entry, const SignMod* scanned) const
{
    std::unique_ptr<AllCards> card;
    if ((entry.cardId & createdBit) != 0) {
        const auto it = createdClasses.find(entry.cardId & 0xFF000000);
        // A created card is built from its scanned module, so without one the result stays null.
        if (it != createdClasses.end() && scanned != nullptr)
            card = it->second(slotHandler, *scanned);
    } else if (const CardRange* range = findRange(entry.cardId)) {
        card = range->factory(slotHandler, entry);
    }
    if (card)
        card->setHwSlotId(slotId);
    return card;
}
