// FamilyRegistry: which card classes serve which cards. It knows, for each card family, the
// probe that recognises the family's card types (by family code, the basic card type a reader
// slot found in the ATR) and the concrete card class of every card id (profile classes by id
// range, created-module classes by their created card id).
//
// The registry itself names no family: each family library exports one registration function
// (registerOrga, …) that adds its classes, and the library cards_families_all calls all of them
// (cards/families/all/AllFamilies.h; cards/families/README.md tells how a family joins).
//
//     FamilyRegistry registry;
//     registerAllFamilies(registry);
//     std::unique_ptr<FamilyProbe> probe = registry.createProbe(0x01000000, &handler);
//     std::vector<CardTypeEntry> types;
//     probe->card().setHwSlotId(slotId);
//     probe->getCardTypes(types);
//     std::unique_ptr<AllCards> card = registry.createCard(&handler, slotId, types[0]);
#pragma once

#include "cards/model/AllCards.h"
#include "cards/model/CardTypeEntry.h"
#include "cards/model/SignMod.h"
#include "platform/Win32Types.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class HWSlotHandler;

// The card types a probe found on a card, in the order it found them.
using CardTypeList = std::vector<CardTypeEntry>;

// One family's probe as the recognition keeps it: the probe's card object (a class ending in
// TestMod) and its getCardTypes, which each probe class declares without a common base.
class FamilyProbe {
public:
    virtual ~FamilyProbe() = default;
    virtual AllCards& card() = 0;
    // Empties the list, then appends the card types found on the probe's slot.
    virtual void getCardTypes(CardTypeList& types) = 0;
};

// The FamilyProbe of a probe class constructed from the slot handler.
template <class Probe>
class FamilyProbeOf final : public FamilyProbe {
public:
    explicit FamilyProbeOf(HWSlotHandler* slotHandler) : probe(slotHandler) {}
    AllCards& card() override { return probe; }
    void getCardTypes(CardTypeList& types) override { probe.getCardTypes(types); }

    Probe probe;
};

class FamilyRegistry {
public:
    using ProbeFactory = std::function<std::unique_ptr<FamilyProbe>(HWSlotHandler*)>;
    // A profile class from the card-type entry of the recognition (its constructor takes what
    // it needs: the card id, or the whole entry).
    using CardFactory = std::function<std::unique_ptr<AllCards>(HWSlotHandler*, const CardTypeEntry&)>;
    // A created-module class from the module the card scan assembled.
    using CreatedCardFactory = std::function<std::unique_ptr<AllCards>(HWSlotHandler*, const SignMod&)>;

    // Bit 31 of a card id: the module was assembled from the card (created-module classes).
    static constexpr DWORD createdBit = 0x80000000;

    FamilyRegistry();
    ~FamilyRegistry();
    FamilyRegistry(const FamilyRegistry&) = delete;
    FamilyRegistry& operator=(const FamilyRegistry&) = delete;

    // The probe of a family code (the family number in bits 24-27, or 0x10000000 for PKCS#11
    // tokens: only bits 24-28 may be set). False for another value or a code already taken.
    bool addProbe(DWORD familyCode, ProbeFactory factory);
    template <class Probe>
    bool addProbe(DWORD familyCode)
    {
        return addProbe(familyCode, [](HWSlotHandler* handler) -> std::unique_ptr<FamilyProbe> {
            return std::make_unique<FamilyProbeOf<Probe>>(handler);
        });
    }
    // The profile class of the card ids first to last (inclusive, bit 31 clear, first <= last).
    // False when the range is invalid or overlaps one already registered.
    bool addCardClass(DWORD firstCardId, DWORD lastCardId, CardFactory factory);
    // The created-module class of a created card id (bit 31 set, low 24 bits clear, e.g.
    // 0x81000000). False for another value or an id already taken.
    bool addCreatedCardClass(DWORD createdCardId, CreatedCardFactory factory);

    // The registered family codes, ascending.
    std::vector<DWORD> familyCodes() const;
    bool hasFamily(DWORD familyCode) const;
    // A new probe of the family (null for a code of no family), bound to the handler.
    std::unique_ptr<FamilyProbe> createProbe(DWORD familyCode, HWSlotHandler* slotHandler) const;

    // The concrete card object of a card type on the slot: for a card id with bit 31 the
    // created-module class of its top byte (0x81xxxxxx: 0x81000000) built from `scanned`, which
    // must be given; otherwise the profile class whose range holds the id. Null when no class
    // fits. The object has the slot id and is not yet initialised.
    std::unique_ptr<AllCards> createCard(HWSlotHandler* slotHandler, int slotId, const CardTypeEntry& entry,
                                         const SignMod* scanned = nullptr) const;
    // Whether createCard finds a class for the card id (with a scanned module for bit 31).
    bool hasCardClass(DWORD cardId) const;

private:
    struct CardRange {
        DWORD last;
        CardFactory factory;
    };

    const CardRange* findRange(DWORD cardId) const;

    std::map<DWORD, ProbeFactory> probes;
    // By first card id.
    std::map<DWORD, CardRange> cardClasses;
    std::map<DWORD, CreatedCardFactory> createdClasses;
};
