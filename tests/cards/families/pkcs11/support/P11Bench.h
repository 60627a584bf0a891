// A PKCS#11 module behind a real HWSlotHandler for the PKCS#11 card tests: the module added as a
// configured reader (kind 3), the reader slot of one token found and connected (session open),
// and card objects of the family on it with a status listener.
//
//     FakeP11Module fake;
//     fake.addSlot(1, "Fake Reader", CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
//     P11Bench bench;
//     ASSERT_TRUE(bench.open(fake.path(), 1)) << bench.error();
//     auto card = bench.card<CardPKCS11>(CardTypeEntry{0x10003000, 0, 0});
//     card->initCard();
//
// SoftHSM2 tokens are neither removable nor hardware slots: open them with the slot filters off.
#pragma once

#include "cards/model/CardTypeEntry.h"
#include "foundation/core/RP.h"
#include "readers/handler/HWSlotHandler.h"
#include "readers/pkcs11/Cryptoki.h"
#include "support/readers/RecordingSeLog.h"

#include <memory>
#include <string>

class P11Bench {
public:
    P11Bench() = default;
    ~P11Bench();
    P11Bench(const P11Bench&) = delete;
    P11Bench& operator=(const P11Bench&) = delete;

    // Adds the module and connects the reader slot of its PKCS#11 slot `tokenSlot`.
    bool open(const std::string& modulePath, CK_SLOT_ID tokenSlot, bool filtersOff = false);

    HWSlotHandler& handler() { return *slotHandler; }
    int slotId() const { return id; }
    const std::string& error() const { return failure; }

    // A card object of the class on the bench's slot, the listener `events` registered.
    template <class Card>
    std::unique_ptr<Card> card(const CardTypeEntry& type)
    {
        auto made = std::make_unique<Card>(slotHandler.get(), type);
        made->setHwSlotId(id);
        made->addLog(events.get());
        return made;
    }
    // The same for classes built from the handler alone (the probe).
    template <class Card>
    std::unique_ptr<Card> bare()
    {
        auto made = std::make_unique<Card>(slotHandler.get());
        made->setHwSlotId(id);
        made->addLog(events.get());
        return made;
    }

    RP<RecordingSeLog> events = new RecordingSeLog;

private:
    std::unique_ptr<HWSlotHandler> slotHandler = std::make_unique<HWSlotHandler>();
    int id = 0;
    std::string failure;
};
