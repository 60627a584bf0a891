/*
 * Supplies card classes, their modules and matching simulator images, and registers them so that
 * recognition can be tested down each of its routes. A probe without card types leaves recognition
 * to the PKCS#15 data and the created class, while the listing probe offers card ids that lead to
 * TestModuleCard. A module and its image describe the same card from two sides, so PIN references
 * and file ids must be changed in both. The transport state is shared by the whole process and
 * outlives the card objects, so a test that sets it has to unset it again.
 */
#include "TestCardFamily.h"

#include "cards/families/orga/OrgaRegistration.h"
#include "cards/model/CardId.h"
#include "foundation/threads/CwlThInvocation.h"
#include "sim/card/ImageBuilder.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr DWORD testFamilyCode = 0x07000000;
constexpr DWORD testCreatedCardId = 0x87000000;

// Three states: without a value the base class answers, true means still in transport state, false
// means initialised. Conditions on the optional itself ask whether a value is set, not what it is.
std::optional<bool> transportStateAnswer;

bool readSerial(CardFamilyBase& card, ByteBuffer& uid)
{
    ByteBuffer serial;
    // The MF must be selected first, because the file id 2F E4 is looked up from the current
    // directory, which may be the signature DF by now.
    if (!card.selectMaster() || !card.readFileBinary({0x2F, 0xE4}, serial))
        return false;
    // Appends to what the caller already has in uid. On failure above, uid stays as it was.
    uid.insert(uid.size(), serial);
    return true;
}

} // namespace

SignMod testCardModule(DWORD cardId)
{
    SignMod module;
    // Runs before the assignments below, so that they have the last word. The 6 and 8 are the PIN
    // length limits.
    module.initForCard(cardId, 6, 8);
    module.useAble = true;
    module.cardId = static_cast<int>(cardId);
    module.cardName = "Testkarte";
    const BYTE directory[] = {0x3F, 0x00, 0x50, 0x15};
    module.signDfName = ByteBuffer(directory, sizeof directory);
    module.efSignCert[0] = 0xC0;
    module.efSignCert[1] = 0x00;
    module.pin.reference = 0x81;
    module.hasResetPin = true;
    module.resetPin.reference = 0x82;
    module.hasTransportPin = true;
    module.transportPin.reference = 0x83;
    return module;
}

sim::CardImage testCardImage(const ByteBuffer& certificate, bool withSerial)
{
    sim::ImageBuilder image("generic");
    image.protocol(sim::Protocol::T1);
    if (withSerial)
        image.ef("3F00/2FE4", sim::hex("0A 0B 0C 0D"));
    // The path, the certificate id and the references 81, 82 and 83 repeat those of
    // testCardModule. puk(0x82) only names the reference that unblocks 81; the value of 82 comes
    // from its own pin entry.
    return image.df("3F00/5015")
        .ef("3F00/5015/C000", sim::Bytes(certificate.data(), certificate.data() + certificate.size()))
        .pin("3F00/5015", 0x81, sim::hex("31 32 33 34 35 36"))
        .pinLengths(6, 8)
        .puk(0x82)
        .pin("3F00/5015", 0x82, sim::hex("31 32 33 34 35 36 37 38"))
        .pin("3F00/5015", 0x83, sim::hex("30 30 30 30 30 30"))
        .build();
}

TestProbeCard::TestProbeCard(HWSlotHandler* slotHandler) : CardFamilyBase(slotHandler) {}

bool TestProbeCard::initCard()
{
    return initCardIsoProtocol();
}

bool TestProbeCard::readUID(ByteBuffer& uid)
{
    return readSerial(*this, uid);
}

void TestProbeCard::getCardTypes(CardTypeList& types)
{
    types.clear();
}

TestCreatedCard::TestCreatedCard(HWSlotHandler* slotHandler, const SignMod& scanned) : CardFamilyBase(slotHandler)
{
    // The created id is fixed, whatever card the scanned module was read from.
    adoptScannedModule(testCreatedCardId, scanned);
}

bool TestCreatedCard::initCard()
{
    return initCardIsoProtocol();
}

bool TestCreatedCard::readUID(ByteBuffer& uid)
{
    return readSerial(*this, uid);
}

TestModuleCard::TestModuleCard(HWSlotHandler* slotHandler, DWORD cardId) : CardFamilyBase(slotHandler)
{
    // The same entry, with modifier -1, that the listing probe gives for this id.
    cardTypeEntry = CardTypeEntry{cardId, -1, 0};
    mod = testCardModule(cardId);
}

bool TestModuleCard::initCard()
{
    return initCardIsoProtocol();
}

bool TestModuleCard::readUID(ByteBuffer& uid)
{
    return readSerial(*this, uid);
}

bool TestModuleCard::getSecureInitPinBytes(SecureVerifyPinInfo& info)
{
    // In ISO 7816, INS 24 is CHANGE REFERENCE DATA, and P1 01 says that only the new PIN is sent,
    // without the old one. P2 is taken from mod, so a TransportPinTestCard with id 0x07000047
    // sends 91 here instead of 81.
    const BYTE apdu[] = {0x00, 0x24, 0x01, mod.pin.reference};
    info.assign(6, mod.pin.format, apdu, static_cast<int>(sizeof apdu));
    return true;
}

bool TestModuleCard::setPinInitialize()
{
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool TestModuleCard::initPin(const SecretUniString& transportPin, const SecretUniString& newPin)
{
    // The transport PIN takes the place of the old PIN, so this succeeds only when the value given
    // is the current one of the card's PIN. The state changes only after success, and an unset
    // state stays unset.
    const bool done = changePin(transportPin, newPin);
    // A card in its transport state leaves it with a successful initialisation.
    if (done && transportStateAnswer)
        transportStateAnswer = false;
    return done;
}

bool TestModuleCard::mustPinInitialize(bool& mustInit)
{
    // A stored false passes this test and is answered below; only the unset state goes to the base
    // class.
    if (!transportStateAnswer)
        return CardFamilyBase::mustPinInitialize(mustInit);
    mustInit = *transportStateAnswer;
    return true;
}

void setTestCardTransportState(std::optional<bool> transportState)
{
    transportStateAnswer = transportState;
}

SignMod transportPinTestModule(DWORD cardId)
{
    const bool cardModule = cardId == 0x07000047 || cardId == 0x0700004A;
    SignMod module = testCardModule(cardId);
    // The three references follow one another from the base: 0x07000046 gets 81, 82 and 83, and
    // 0x0700004A gets 91, 92 and 93. An id outside the five would be treated as a signature
    // module, which is why setToMod checks the id first.
    const BYTE base = cardModule ? 0x91 : 0x81;
    // Only the minimum is raised. The maximum is already 8 from testCardModule, which makes the
    // length exactly 8.
    if (cardModule)
        module.pin.minLength = module.resetPin.minLength = module.transportPin.minLength = 8;
    module.pin.reference = base;
    module.resetPin.reference = static_cast<BYTE>(base + 1);
    module.transportPin.reference = static_cast<BYTE>(base + 2);
    return module;
}

sim::CardImage transportPinTestImage(bool withTransportPinFile, bool withFinishFile)
{
    sim::ImageBuilder image("generic");
    image.protocol(sim::Protocol::T1).ef("3F00/2FE4", sim::hex("0A 0B 0C 0D")).df("3F00/5015");
    // These are the ASCII digits that PINs 83 and 93 also hold. They must stay equal, or the value
    // getTransportPinValue reads would not open either profile.
    if (withTransportPinFile)
        image.ef("3F00/5015/5F01", sim::hex("34 38 33 39 32 30"));
    // The file starts with a single record 00; increaseRecord appends a record 01 behind it.
    if (withFinishFile)
        image.records("3F00/5015/FE15", {sim::hex("00")});
    // One card carries the references of both module kinds, so signature and card profiles can be
    // tried on the same image.
    return image.pin("3F00/5015", 0x81, sim::hex("31 32 33 34 35 36"))
        .puk(0x82)
        .pin("3F00/5015", 0x82, sim::hex("31 32 33 34 35 36 37 38"))
        .pin("3F00/5015", 0x83, sim::hex("34 38 33 39 32 30"))
        .pin("3F00/5015", 0x91, sim::hex("31 32 33 34 35 36 37 38"))
        .puk(0x92)
        .pin("3F00/5015", 0x92, sim::hex("31 32 33 34 35 36 37 38"))
        .pin("3F00/5015", 0x93, sim::hex("34 38 33 39 32 30"))
        .build();
}

TransportPinTestCard::TransportPinTestCard(HWSlotHandler* slotHandler, DWORD cardId)
    : TestModuleCard(slotHandler, cardId)
{
    // Replaces the module that the TestModuleCard constructor has just set; the card type entry
    // made there is kept.
    mod = transportPinTestModule(cardId);
}

bool TransportPinTestCard::setToMod(SignMod* module, const CardTypeEntry& type)
{
    // The null test comes first, and for an unknown id the caller's module is left untouched.
    if (module == nullptr || std::find(std::begin(transportPinTestCardIds), std::end(transportPinTestCardIds),
                                       type.cardId) == std::end(transportPinTestCardIds))
        return false;
    *module = transportPinTestModule(type.cardId);
    return true;
}

bool TransportPinTestCard::getTransportPinValue(SecretUniString& transportPin)
{
    SecretByteVec digits;
    // 5F 01 lies in the signature DF, so that directory is selected before the read. The caller's
    // PIN is resized only once the read has succeeded.
    if (!selectSigDirectory() || !readFileBinary({0x5F, 0x01}, digits))
        return false;
    transportPin.resize(digits.size());
    // Widens byte by byte, which is right for ASCII digits: 34 becomes '4'.
    for (int i = 0; i < digits.size(); ++i)
        transportPin[i] = static_cast<wchar_t>(digits[i]);
    return true;
}

bool TransportPinTestCard::increaseRecord()
{
    CwlThInvocation inv("TransportPinTestCard::increaseRecord");
    ByteBuffer response;
    // The bytes are the header 00 E2 00 00, the length 01 and the record content 01. No file is
    // selected here, so the record file has to be current already. The response is checked only if
    // sending worked.
    return sendBytesToCard(commandOf({0x00, 0xE2, 0x00, 0x00, 0x01, 0x01}), response) && checkResponse(&inv, response);
}

void registerTransportPinTestCards(FamilyRegistry& registry)
{
    for (DWORD id : transportPinTestCardIds)
        registry.addCardClass(id, id, [](HWSlotHandler* handler, const CardTypeEntry& entry) {
            return std::unique_ptr<AllCards>(new TransportPinTestCard(handler, entry.cardId));
        });
}

void registerTestFamily(FamilyRegistry& registry, const std::vector<DWORD>& moduleCardIds)
{
    registry.addProbe<TestProbeCard>(testFamilyCode);
    registry.addCreatedCardClass(testCreatedCardId, [](HWSlotHandler* handler, const SignMod& scanned) {
        return std::unique_ptr<AllCards>(new TestCreatedCard(handler, scanned));
    });
    for (DWORD id : moduleCardIds)
        registry.addCardClass(id, id, [](HWSlotHandler* handler, const CardTypeEntry& entry) {
            return std::unique_ptr<AllCards>(new TestModuleCard(handler, entry.cardId));
        });
}

void registerListingTestFamily(FamilyRegistry& registry, const std::vector<DWORD>& moduleCardIds)
{
    // The test probe, listing the ids instead of nothing, with their modules.
    class ListingProbeCard final : public TestProbeCard {
    public:
        using TestProbeCard::TestProbeCard;
        bool setToMod(SignMod* module, const CardTypeEntry& type) override
        {
            // The id is not compared with the list; any type gets a test module.
            if (module == nullptr)
                return false;
            *module = testCardModule(type.cardId);
            return true;
        }
    };
    class ListingProbe final : public FamilyProbe {
    public:
        ListingProbe(HWSlotHandler* handler, std::vector<DWORD> ids) : probe(handler), ids(std::move(ids)) {}
        AllCards& card() override { return probe; }
        void getCardTypes(CardTypeList& types) override
        {
            types.clear();
            for (DWORD id : ids)
                types.push_back(CardTypeEntry{id, -1, 0});
        }

    private:
        ListingProbeCard probe;
        std::vector<DWORD> ids;
    };
    // The ids are captured by copy, because the registry keeps this factory beyond the call and
    // the caller's vector may be gone when it runs. No created class is registered in this
    // function.
    registry.addProbe(testFamilyCode, [moduleCardIds](HWSlotHandler* handler) -> std::unique_ptr<FamilyProbe> {
        return std::make_unique<ListingProbe>(handler, moduleCardIds);
    });
    for (DWORD id : moduleCardIds)
        registry.addCardClass(id, id, [](HWSlotHandler* handler, const CardTypeEntry& entry) {
            return std::unique_ptr<AllCards>(new TestModuleCard(handler, entry.cardId));
        });
}

void registerServiceTestFamilies(FamilyRegistry& registry, const std::vector<DWORD>& moduleCardIds)
{
    registerOrga(registry);
    registerTestFamily(registry, moduleCardIds);
}
