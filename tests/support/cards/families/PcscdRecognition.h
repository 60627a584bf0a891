// The card in a named reader of the system's PC/SC service (pcscd in the tests), recognised the
// way the card service recognises it: a slot handler on the PC/SC library with its PC/SC slots,
// the reader's card connected, the registry of every family and FamilyRecognition's steps.
//
//     CardTraceRecorder trace;
//     PcscdRecognition card(reader);
//     ASSERT_GE(card.slotId, 2) << reader << " not among the slots\n" << trace.allText();
//     ASSERT_TRUE(card.recognised) << trace.allText();
//     std::unique_ptr<AllCards> ds = card.registry.createCard(&card.handler, card.slotId, card.found.types[0].entry);
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "readers/handler/HWSlotHandler.h"
#include "support/cards/families/FamilyRecognition.h"

#include <string>

struct PcscdRecognition {
    explicit PcscdRecognition(const std::string& readerName);

    HWSlotHandler handler;
    FamilyRegistry registry;
    // The reader's slot; -1 when the handler has no such reader or its card does not connect.
    int slotId = -1;
    Recognition found;
    bool recognised = false;
};
