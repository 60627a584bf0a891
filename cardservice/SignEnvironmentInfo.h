// SignEnvironmentInfo: the description of a signature environment, real or only recognised
// ("virtual"): which card type of which card in which reader, with the names the GUI shows.
// Card recognition (ControllCardSEs) produces one per usable signature module of a card; the
// handler copies it into the session and SignEnvironment::fillInfo completes it.
#pragma once

#include "cards/model/CardTypeEntry.h"
#include "foundation/core/UniString.h"

// The card type of a signature environment: the card model's card-type entry, whose fields the
// card service calls cardId, subId (modifier: e.g. the certificate-and-key index of a PKCS#11
// token, -1 for none) and extra (version: a further value of the family, 0 unless set).
// Bit 31 of cardId marks a module built from the card's PKCS#15 data.
using CardTypeInfo = CardTypeEntry;

class SignEnvironmentInfo {
public:
    SignEnvironmentInfo() = default;
    // Copies every field but pinGlobal and pinNumber, which start at 0.
    SignEnvironmentInfo(const SignEnvironmentInfo& other);
    // Copies every field but pinGlobal and pinNumber, which keep their value: only fillInfo of
    // the environment itself sets them.
    SignEnvironmentInfo& operator=(const SignEnvironmentInfo& other);

    // 1 when the signature PIN is a global PIN.
    int pinGlobal = 0;
    // The signature PIN's number (low 7 bits of its reference).
    int pinNumber = 0;
    UniString cardName;
    // The reader slot's configured name (HWSlotParam::path).
    UniString slotName;
    // The reader's display name.
    UniString readerName;
    // The signature-environment id; 0 until recognition gives one.
    int seId = 0;
    int hwSlotId = 0;
    CardTypeInfo cardType;
};
