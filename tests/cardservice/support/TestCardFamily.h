// A small card family for the card service's tests, beside the real ones (FamilyRegistry):
//
// - TestProbeCard, the probe of the CardOS family code 0x07000000 (whose real family is not
//   needed here): it lists no card type, so that recognition reads the card's PKCS#15 data;
// - TestCreatedCard, the created-module class 0x87000000: a card object on a module that
//   recognition built from PKCS#15 data;
// - TestModuleCard, a profile class for the card ids given to registerTestFamily, whose module
//   is testCardModule() on testCardImage(): the certificate in EF C0 00 of DF 3F00/5015, PIN
//   81 with PUK 82 and transport PIN 83; it allows every PIN-pad operation, and its template
//   of a keypad initialisation is 00 24 01 <reference>.
//
// - TransportPinTestCard, a TestModuleCard for the profiles of the separated PIN
//   initialisation (transportPinTestModule on transportPinTestImage): it knows the modules of
//   both profile pairs, reads the transport PIN from the card and keeps a record of finished
//   initialisations.
//
// All of them speak plain ISO 7816-4 through the slot handler (CardFamilyBase), and their
// readUID gives EF 2F E4 of the MF (false when the card has none).
#pragma once

#include "cards/families/common/CardFamilyBase.h"
#include "cards/families/common/FamilyRegistry.h"
#include "sim/card/CardImage.h"

#include <optional>
#include <vector>

class TestProbeCard : public CardFamilyBase {
public:
    explicit TestProbeCard(HWSlotHandler* slotHandler);

    bool initCard() override;
    bool readUID(ByteBuffer& uid) override;
    // Empties the list.
    void getCardTypes(CardTypeList& types);
};

class TestCreatedCard : public CardFamilyBase {
public:
    TestCreatedCard(HWSlotHandler* slotHandler, const SignMod& scanned);
    // The module's name, as every created-module class.
    UniString getCardName() override { return mod.cardName; }
    bool initCard() override;
    bool readUID(ByteBuffer& uid) override;
};

class TestModuleCard : public CardFamilyBase {
public:
    TestModuleCard(HWSlotHandler* slotHandler, DWORD cardId);
    using AllCards::getSecureInitPinBytes;
    bool initCard() override;
    bool readUID(ByteBuffer& uid) override;
    bool getSecureInitPinBytes(SecureVerifyPinInfo& info) override;
    // Nothing to send: 0x1000, true.
    bool setPinInitialize() override;
    // A change of PIN 81 from the given value; when it succeeds, a transport state set by
    // setTestCardTransportState ends (the card then reports itself initialised).
    bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin) override;
    // As setTestCardTransportState says; unsupported while it is unset.
    bool mustPinInitialize(bool& mustInit) override;
    bool isVerifyAbleKl23() override { return true; }
    bool isInitPinAbleKl23() override { return true; }
    bool isChangePinAbleKl23() override { return true; }
};

class TransportPinTestCard : public TestModuleCard {
public:
    TransportPinTestCard(HWSlotHandler* slotHandler, DWORD cardId);
    // transportPinTestModule of any card id of the five profiles; false for other ids.
    bool setToMod(SignMod* module, const CardTypeEntry& type) override;
    // The digits of EF 3F00/5015/5F01.
    bool getTransportPinValue(SecretUniString& transportPin) override;
    // APPEND RECORD 01 to the selected file.
    bool increaseRecord() override;
};

// What TestModuleCard::mustPinInitialize answers: the PIN still in its transport state (true),
// initialised (false), or unset (the call is unsupported, the default). A successful
// initPin of the card moves true to false.
void setTestCardTransportState(std::optional<bool> transportState);

// The module of TestModuleCard: DF 3F 00 50 15, certificate EF C0 00, PIN 81 (6 to 8
// characters), PUK 82, transport PIN 83.
SignMod testCardModule(DWORD cardId);
// The card of TestModuleCard: EF 2F E4 (the serial 0A 0B 0C 0D, unless withSerial is false) in
// the MF, DF 3F00/5015 with the certificate in EF C0 00, PIN 81 "123456" (PUK 82 "12345678"),
// transport PIN 83 "000000".
sim::CardImage testCardImage(const ByteBuffer& certificate, bool withSerial = true);

// The card ids of TransportPinTestCard: the signature modules 0x07000046, 0x07000049 and
// 0x07000052 and the card modules 0x07000047 and 0x0700004A.
inline constexpr DWORD transportPinTestCardIds[] = {0x07000046, 0x07000047, 0x07000049, 0x0700004A, 0x07000052};
// A module of TransportPinTestCard in DF 3F 00 50 15: a signature module has PIN 81, PUK 82 and
// transport PIN 83 of 6 to 8 characters, a card module PIN 91, PUK 92 and transport PIN 93 of
// exactly 8.
SignMod transportPinTestModule(DWORD cardId);
// The card of TransportPinTestCard: EF 2F E4 in the MF; DF 3F00/5015 with the transport PIN
// "483920" in EF 5F01 (unless withTransportPinFile is false), the record file FE 15 (unless
// withFinishFile is false) and the PINs 81 (PUK 82), 83, 91 (PUK 92), 93. The reader's keypad
// answers the keypad entries, not these PINs.
sim::CardImage transportPinTestImage(bool withTransportPinFile = true, bool withFinishFile = true);
// TransportPinTestCard for transportPinTestCardIds.
void registerTransportPinTestCards(FamilyRegistry& registry);

// The probe (0x07000000), the created class (0x87000000) and TestModuleCard for each card id.
void registerTestFamily(FamilyRegistry& registry, const std::vector<DWORD>& moduleCardIds);
// The same, with a probe that lists the given card ids (modifier -1) as the card's types, so
// that recognition takes them instead of the PKCS#15 data.
void registerListingTestFamily(FamilyRegistry& registry, const std::vector<DWORD>& moduleCardIds);
// The Orga family and the test family: the registry of most tests here.
void registerServiceTestFamilies(FamilyRegistry& registry, const std::vector<DWORD>& moduleCardIds = {});
