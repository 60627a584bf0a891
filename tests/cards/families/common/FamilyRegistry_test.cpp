// The registry of probes and card classes, and the table of every family that fills it.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/common/FamilyRegistry.h"
#include "cards/model/UnknownCardModifyAble.h"

#include <gtest/gtest.h>

namespace {

// A card object that tells which factory made it.
class MadeCard : public UnknownCardModifyAble {
public:
    // The pointer is stored without copying the text, so the argument has to outlive the card; the
    // callers here pass string literals. The entry goes straight into the base class's field, from
    // which getCardIdEx later answers.
    MadeCard(HWSlotHandler* handler, const char* by, CardTypeEntry entry) : UnknownCardModifyAble(handler), by(by)
    {
        cardTypeEntry = entry;
    }
    const char* by;
};

// The returned lambda holds its own copy of the pointer, so it stays usable after this function
// has returned and can make any number of cards.
FamilyRegistry::CardFactory factory(const char* by)
{
    return [by](HWSlotHandler* handler, const CardTypeEntry& entry) {
        return std::unique_ptr<AllCards>(new MadeCard(handler, by, entry));
    };
}

const char* madeBy(const std::unique_ptr<AllCards>& card)
{
    // A dynamic_cast of a null pointer gives null, so a card that was not created and a card of
    // another class both answer "none".
    auto* made = dynamic_cast<MadeCard*>(card.get());
    return made != nullptr ? made->by : "none";
}

struct EmptyProbe : UnknownCardModifyAble {
    explicit EmptyProbe(HWSlotHandler* handler) : UnknownCardModifyAble(handler) {}
    void getCardTypes(CardTypeList& types) { types.clear(); }
};

TEST(FamilyRegistry, CardIdsFindTheClassOfTheirRange)
{
    FamilyRegistry registry;
    // Both ends belong to the range: 0x02000013 is still "sigg", and the next range may begin
    // directly at 0x02000014.
    ASSERT_TRUE(registry.addCardClass(0x02000010, 0x02000013, factory("sigg")));
    ASSERT_TRUE(registry.addCardClass(0x02000014, 0x0200001F, factory("netkey")));
    ASSERT_TRUE(registry.addCardClass(0x02000023, 0x02000025, factory("netkey2")));
    // Ranges may not overlap, be empty or carry bit 31.
    EXPECT_FALSE(registry.addCardClass(0x02000013, 0x02000013, factory("x")));
    // Only the last id, 0x02000010, collides with the first range; one shared id is enough for a
    // refusal.
    EXPECT_FALSE(registry.addCardClass(0x0200000F, 0x02000010, factory("x")));
    // Both ends are free, but the range encloses 0x02000023 to 0x02000025. Checking the two ends
    // alone would let it through.
    EXPECT_FALSE(registry.addCardClass(0x02000020, 0x02000030, factory("x")));
    // The last id lies below the first, so the range holds no id.
    EXPECT_FALSE(registry.addCardClass(0x02000030, 0x0200002F, factory("x")));
    EXPECT_FALSE(registry.addCardClass(0x82000000, 0x82000001, factory("x")));
    // The range itself is free; the missing factory is the reason for the refusal.
    EXPECT_FALSE(registry.addCardClass(0x02000030, 0x02000031, nullptr));

    struct Row {
        DWORD cardId;
        const char* by;
    };
    // The rows take both ends of a range, an id inside one, the gap at 0x02000020, the ids just
    // outside, and another family. Had a refused range been stored after all, 0x02000020 or
    // 0x0200000F would no longer answer "none".
    const Row rows[] = {{0x02000010, "sigg"},    {0x02000013, "sigg"},   {0x02000014, "netkey"},
                        {0x0200001F, "netkey"},  {0x02000020, "none"},   {0x02000024, "netkey2"},
                        {0x02000026, "none"},    {0x0200000F, "none"},   {0x01000001, "none"}};
    for (const Row& row : rows) {
        const CardTypeEntry entry{row.cardId, 3, 2};
        // The factory is not told the slot, so the 7 found on the card below must have been set by
        // createCard itself.
        const std::unique_ptr<AllCards> card = registry.createCard(nullptr, 7, entry);
        EXPECT_STREQ(madeBy(card), row.by) << std::hex << row.cardId;
        // The query and the creation have to agree for each id: a class is reported exactly when a
        // card comes out.
        EXPECT_EQ(registry.hasCardClass(row.cardId), card != nullptr) << std::hex << row.cardId;
        if (card) {
            EXPECT_EQ(card->getHwSlotId(), 7);
            EXPECT_EQ(card->getCardIdEx(), entry);
            // Creating a card does not initialise it; that remains a step for the caller.
            EXPECT_FALSE(card->isInitialised());
        }
    }
}

TEST(FamilyRegistry, CreatedIdsNeedTheScannedModule)
{
    FamilyRegistry registry;
    // Created classes use ids with bit 31 set, which addCardClass refuses, and their factory gets
    // the scanned module in place of a card type entry.
    ASSERT_TRUE(registry.addCreatedCardClass(0x82000000, [](HWSlotHandler* handler, const SignMod& scanned) {
        return std::unique_ptr<AllCards>(new MadeCard(handler, "created", CardTypeEntry{0x82000000, scanned.keyId, 0}));
    }));
    // Three refusals: the code is already taken, bit 31 is missing, and the low part of the code
    // is not zero.
    EXPECT_FALSE(registry.addCreatedCardClass(0x82000000, [](HWSlotHandler*, const SignMod&) { return nullptr; }));
    EXPECT_FALSE(registry.addCreatedCardClass(0x02000000, [](HWSlotHandler*, const SignMod&) { return nullptr; }));
    EXPECT_FALSE(registry.addCreatedCardClass(0x82000001, [](HWSlotHandler*, const SignMod&) { return nullptr; }));

    SignMod scanned;
    // The factory copies this key id into the modifier of its card, so finding 0x42 there proves
    // that the scanned module reached it.
    scanned.keyId = 0x42;
    // The id is 0x82000017 while the class is registered as 0x82000000: the low part plays no role
    // in finding a created class.
    const std::unique_ptr<AllCards> card = registry.createCard(nullptr, 3, CardTypeEntry{0x82000017, -1, 0}, &scanned);
    ASSERT_STREQ(madeBy(card), "created");
    EXPECT_EQ(card->getCardIdEx().modifier, 0x42);
    // The class exists, but no scanned module is given, so there is nothing to build the card
    // from. The next call has the module and lacks the class.
    EXPECT_EQ(registry.createCard(nullptr, 3, CardTypeEntry{0x82000000, -1, 0}), nullptr);
    EXPECT_EQ(registry.createCard(nullptr, 3, CardTypeEntry{0x83000000, -1, 0}, &scanned), nullptr);
    EXPECT_TRUE(registry.hasCardClass(0x82000000));
    EXPECT_FALSE(registry.hasCardClass(0x83000000));
}

TEST(FamilyRegistry, EachFamilyCodeHasOneProbe)
{
    FamilyRegistry registry;
    EXPECT_TRUE(registry.addProbe<EmptyProbe>(0x03000000));
    EXPECT_TRUE(registry.addProbe<EmptyProbe>(0x10000000));
    // Refused in turn: a code already in use, zero, a code with a low part, and a code with bit
    // 31. The two accepted ones must be all that familyCodes returns.
    EXPECT_FALSE(registry.addProbe<EmptyProbe>(0x03000000));
    EXPECT_FALSE(registry.addProbe<EmptyProbe>(0));
    EXPECT_FALSE(registry.addProbe<EmptyProbe>(0x03000001));
    EXPECT_FALSE(registry.addProbe<EmptyProbe>(0x83000000));
    EXPECT_EQ(registry.familyCodes(), (std::vector<DWORD>{0x03000000, 0x10000000}));
    EXPECT_NE(registry.createProbe(0x03000000, nullptr), nullptr);
    EXPECT_EQ(registry.createProbe(0x04000000, nullptr), nullptr);
}

TEST(AllFamilies, RegistersEveryFamilysClasses)
{
    FamilyRegistry registry;
    registerAllFamilies(registry);
    // Orga Micardo 2.1.
    ASSERT_TRUE(registry.hasFamily(0x01000000));
    const std::unique_ptr<FamilyProbe> probe = registry.createProbe(0x01000000, nullptr);
    ASSERT_NE(probe, nullptr);
    EXPECT_STREQ(probe->card().getCardName().c_str(), "CardOrgaTestMod");
    // The nine ids are checked one by one, so a gap in the registered range or an id without a
    // usable module shows up with its number.
    for (DWORD id = 0x01000001; id <= 0x01000009; ++id) {
        const std::unique_ptr<AllCards> card = registry.createCard(nullptr, 2, CardTypeEntry{id, -1, 0});
        ASSERT_NE(card, nullptr) << std::hex << id;
        EXPECT_EQ(card->getCardId(), id);
        SignMod module;
        ASSERT_TRUE(card->getSignMod(module));
        EXPECT_TRUE(module.useAble) << std::hex << id;
    }
    SignMod scanned;
    scanned.cardName = UniString("scanned");
    // A created card takes its name from the scanned module, which is why the text set above comes
    // back.
    const std::unique_ptr<AllCards> created = registry.createCard(nullptr, 2, CardTypeEntry{0x81000000, -1, 0}, &scanned);
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->getCardName().c_str(), "scanned");
}

} // namespace
