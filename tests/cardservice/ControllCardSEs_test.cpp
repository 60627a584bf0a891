// Card recognition: the Orga card through its family probe, ids kept across rebuilds and the
// run's card cache, cards of no family, modules built from a CardOS card's PKCS#15 data, and how
// the family's modules and the PKCS#15 ones are combined.
#include "cardservice/ControllCardSEs.h"

#include "cards/model/CardId.h"
#include "sim/card/Card.h"
#include "sim/card/ImageBuilder.h"
#include "support/Bytes.h"
#include "support/CardServiceBench.h"
#include "support/CardTraceRecorder.h"
#include "support/Pkcs15CardOs.h"
#include "support/TestCardFamily.h"
#include "support/cards/CertFixtures.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// With these ATR bytes the generic image gets past the basic card type check and fails one step
// later, where no family prototype answers for it.
const char* const starcosAtr = "3B B7 94 00 81 31 FE 65 53 50 4B 32 33 90 00 D1";

// The compared part of a SignEnvironmentInfo. The defaulted equality goes member by member, so
// comparing two vectors of it checks ids, names and their order at once; slot and reader fields
// are left out and need checks of their own.
struct Listed {
    int seId;
    DWORD cardId;
    std::string name;
    bool operator==(const Listed& other) const = default;
};

// Lets a failed comparison print readable entries. The stream is shared by all entries of a
// vector, so the base goes back to decimal after the card id; otherwise the seId of the next entry
// would come out in hex.
std::ostream& operator<<(std::ostream& os, const Listed& entry)
{
    return os << "{" << entry.seId << ", " << std::hex << entry.cardId << std::dec << ", " << entry.name << "}";
}

// Copies the values out in list order, so a result stays usable after the same infos list is
// filled again by a later buildVirtualSEs.
std::vector<Listed> listed(const ObjList<SignEnvironmentInfo>& infos)
{
    std::vector<Listed> out;
    for (int i = 0; i < infos.count(); ++i)
        out.push_back({infos.at(i)->seId, infos.at(i)->cardType.cardId, infos.at(i)->cardName.getAnsiString()});
    return out;
}

// Takes the expected name from the same id lookup that tests compare against, so they check that
// name and card id belong together, not a particular wording.
std::string cardName(DWORD cardId)
{
    UniString name;
    cardIdName(cardId, name);
    return name.getAnsiString();
}

// Holds one simulated card and the recognition working on it. The families are registered in the
// constructor, before start() hands their address to both objects. Members are destroyed in
// reverse order of declaration: recognition goes first, then the bench whose slots it was given,
// then the families.
class RecognitionTest : public ::testing::Test {
protected:
    RecognitionTest() { registerServiceTestFamilies(families); }

    // Builds the bench before the recognition, which needs its slots. A false result means the
    // bench is not ready, and callers then print its error. A test that starts more than once
    // resets recognition and then bench in between, because the assignment to bench replaces the
    // old one while an earlier recognition would still exist.
    bool start(const sim::CardImage& image)
    {
        bench = std::make_unique<CardServiceBench>(image, &families);
        recognition = std::make_unique<ControllCardSEs>(&bench->slots(), &families);
        return bench->ready();
    }

    FamilyRegistry families;
    std::unique_ptr<CardServiceBench> bench;
    std::unique_ptr<ControllCardSEs> recognition;
};

// Follows one recognition object through a card's stay: first examination with ids 1 to 3, a
// repeat that keeps them, removal, and reinsertion with new ids. The steps build on each other, so
// their order matters.
TEST_F(RecognitionTest, TheOrgaCardIsRecognisedByItsFamilyAndKeepsItsIds)
{
    ASSERT_TRUE(start(orgaTestImage(OrgaCardKind::standard))) << bench->error();
    const int slot = bench->slotId();
    ObjList<SignEnvironmentInfo> infos;
    ASSERT_TRUE(recognition->buildVirtualSEs(slot, infos));
    const std::vector<Listed> orga = {{1, 0x01000001, cardName(0x01000001)},
                                      {2, 0x01000002, cardName(0x01000002)},
                                      {3, 0x01000003, cardName(0x01000003)}};
    EXPECT_EQ(listed(infos), orga);
    EXPECT_EQ(infos.at(0)->hwSlotId, slot);
    EXPECT_EQ(infos.at(0)->slotName, CardServiceBench::readerName);
    // rfind with position 0 finds the text only at the very start, so this is a prefix check:
    // readerName may carry more text after the reader's name, while slotName above must equal it.
    EXPECT_EQ(infos.at(0)->readerName.getAnsiString().rfind(CardServiceBench::readerName, 0), 0u);
    // Connected for the examination only.
    EXPECT_FALSE(bench->slots().isConnected(slot));

    SignEnvironmentInfo info;
    // Preset to the opposite of the expected value, so the check below passes only if getMod
    // really writes it.
    bool fromPkcs15 = true;
    CardTypeAndModifier module;
    ASSERT_TRUE(recognition->getMod(2, info, fromPkcs15, module));
    EXPECT_FALSE(fromPkcs15);
    EXPECT_EQ(info.cardType.cardId, 0x01000002u);
    EXPECT_EQ(module.mod.cardId, 0x01000002);
    EXPECT_TRUE(module.mod.useAble);
    // Only ids 1 to 3 have been given out so far, so 4 names no environment and the lookup fails.
    EXPECT_FALSE(recognition->getMod(4, info, fromPkcs15, module));

    // The card is in the run's cache: the second examination reads its unique id only.
    const Commands first = bench->commands();
    // The first command list was copied beforehand; clearing the log makes the later size
    // comparison cover the second examination alone.
    bench->clearLog();
    CardTraceRecorder trace;
    // False means nothing new was found, not that the list is empty: infos is still filled with
    // the same three entries.
    EXPECT_FALSE(recognition->buildVirtualSEs(slot, infos));
    EXPECT_EQ(listed(infos), orga);
    EXPECT_LT(bench->commands().size(), first.size());
    const std::vector<std::string> scopes = trace.scopes();
    // The family probe leaves this scope in the trace when it runs, so its absence shows that the
    // modules came from the cache.
    EXPECT_EQ(std::find(scopes.begin(), scopes.end(), "CardOrgaTestMod::getCardTypes"), scopes.end());
    EXPECT_EQ(recognition->getCardCache().count(), 1);

    // Without the card the list ends empty, and nothing is new.
    bench->pullCard();
    EXPECT_FALSE(recognition->buildVirtualSEs(slot, infos));
    EXPECT_EQ(infos.count(), 0);
    EXPECT_EQ(recognition->getVirtualSECount(), 0);
    bench->insertCard();
    ASSERT_TRUE(recognition->buildVirtualSEs(slot, infos));
    // Ids are not reused after a removal: 1 to 3 were spent on the first stay, so the first
    // environment now gets 4.
    EXPECT_EQ(infos.at(0)->seId, 4);

    trace.clear();
    EXPECT_FALSE(recognition->buildVirtualSEs(slot + 7, infos));
    EXPECT_TRUE(trace.hasError("CERR_I_INVALID_PARAMETER", "invalid slot id"));
}

TEST_F(RecognitionTest, ACardOfNoFamilyOffersNothing)
{
    struct Case {
        const char* name;
        sim::CardImage image;
        const char* trace;
    };
    // The two cards stop at different stages, each with its own message, but both end with the
    // same error code and an empty list.
    const Case cases[] = {
        {"an ATR of no basic card type", sim::genericTestImage(), "getBasicCardType () : failed"},
        {"a family without prototype", sim::ImageBuilder("generic").atr(sim::hex(starcosAtr)).build(),
         "basic card type is unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start(c.image)) << bench->error();
        CardTraceRecorder trace;
        ObjList<SignEnvironmentInfo> infos;
        EXPECT_FALSE(recognition->buildVirtualSEs(bench->slotId(), infos));
        EXPECT_EQ(infos.count(), 0);
        EXPECT_TRUE(trace.hasMessage(c.trace, "ControllCardSEs::buildVirtualSE")) << trace.allText();
        EXPECT_TRUE(trace.hasCode("CERR_I_CARD_UNKNOWN", "ControllCardSEs::buildVirtualSE"));
        // The recognition goes before the bench because it was given a pointer to the bench's
        // slots; the next round's start() then begins with neither.
        recognition.reset();
        bench.reset();
    }
}

// Four key, certificate and PIN triples are found, but one lacks its certificate and one has an
// unsupported PIN type. The remaining two are numbered without gaps: seIds 1 and 2, card ids
// 0x87000000 and 0x87000001. Their PINs show both reference rules: local PIN 0x01 gets the bit
// 0x80 and becomes 0x81, global PIN 0x02 stays as it is.
TEST_F(RecognitionTest, ACardOsCardGetsModulesFromItsPkcs15Data)
{
    ASSERT_TRUE(start(pkcs15CardOs(true))) << bench->error();
    CardTraceRecorder trace;
    ObjList<SignEnvironmentInfo> infos;
    ASSERT_TRUE(recognition->buildVirtualSEs(bench->slotId(), infos)) << trace.allText();
    EXPECT_EQ(listed(infos), (std::vector<Listed>{{1, 0x87000000, "PKCS15 Signatur"},
                                                  {2, 0x87000001, "PKCS15 Entschluesselung"}}));
    const std::string scope = "ControllCardSEs::buildVirtualSEVariable";
    EXPECT_TRUE(trace.hasMessage("found 4 sign triple", scope));
    EXPECT_TRUE(trace.hasMessage("NOP15: sign cert not found", scope));
    EXPECT_TRUE(trace.hasMessage("NOP15: unsupported pinType (half-nibble-bcd)", scope));

    SignEnvironmentInfo info;
    bool fromPkcs15 = false;
    CardTypeAndModifier signature;
    ASSERT_TRUE(recognition->getMod(1, info, fromPkcs15, signature));
    EXPECT_TRUE(fromPkcs15);
    EXPECT_EQ(signature.cardType, (CardTypeInfo{0x87000000, -1, 0}));
    const SignMod& sig = signature.mod;
    EXPECT_TRUE(sig.useAble);
    EXPECT_EQ(sig.modCreationType, 1);
    EXPECT_EQ(sig.signType, 4);
    EXPECT_FALSE(sig.couldDecipher);
    EXPECT_EQ(sig.keyId, 0x84);
    // A relative key path that is no directory: the application is the directory, the last
    // file id the public key.
    EXPECT_EQ(hexText(sig.signDfName), "3F 00 50 15");
    EXPECT_EQ(sig.efPublicKey[0], 0x40);
    EXPECT_EQ(sig.efPublicKey[1], 0x01);
    EXPECT_EQ(hexText(sig.certPath), "3F 00 50 15");
    // File ids are stored high byte first, so certificate file C000 gives 0xC0 at index 0 and 0x00
    // at index 1.
    EXPECT_EQ(sig.efSignCert[0], 0xC0);
    EXPECT_EQ(sig.efSignCert[1], 0x00);
    // The local PIN 01 and its lengths from the PIN object.
    EXPECT_EQ(sig.pin.reference, 0x81);
    EXPECT_EQ(sig.pin.minLength, 6);
    EXPECT_EQ(sig.pin.maxLength, 8);
    EXPECT_EQ(sig.pin.format, 0);
    EXPECT_EQ(sig.pin.name, "Signatur-PIN");
    EXPECT_FALSE(sig.hasResetPin);
    EXPECT_FALSE(sig.hasTransportPin);

    CardTypeAndModifier decipher;
    ASSERT_TRUE(recognition->getMod(2, info, fromPkcs15, decipher));
    const SignMod& dec = decipher.mod;
    EXPECT_TRUE(dec.couldDecipher);
    EXPECT_EQ(dec.decipherType, 4);
    EXPECT_EQ(dec.keyId, 0x85);
    // A key path that selects as a directory is the whole directory.
    EXPECT_EQ(hexText(dec.signDfName), "3F 00 50 15 4B 02");
    EXPECT_EQ(dec.efPublicKey[0], 0x00);
    EXPECT_EQ(dec.efPublicKey[1], 0x00);
    EXPECT_EQ(hexText(dec.certPath), "3F 00 50 15");
    EXPECT_EQ(dec.efSignCert[0], 0xC1);
    EXPECT_EQ(dec.signCertOffset, 0);
    EXPECT_EQ(dec.signCertSize, 0);
    // A global PIN keeps its reference; UTF-8 PINs are sent as ASCII.
    EXPECT_EQ(dec.pin.reference, 0x02);
    EXPECT_EQ(dec.pin.format, 0);
    EXPECT_EQ(dec.pin.maxLength, 12);
}

TEST_F(RecognitionTest, ACardWithoutUniqueIdIsExaminedEveryTimeWithoutPkcs15)
{
    ASSERT_TRUE(start(pkcs15CardOs(false))) << bench->error();
    // The second round must report the same errors again in a fresh recorder, which shows that the
    // failure of the first was not remembered.
    for (int run = 0; run < 2; ++run) {
        CardTraceRecorder trace;
        ObjList<SignEnvironmentInfo> infos;
        EXPECT_FALSE(recognition->buildVirtualSEs(bench->slotId(), infos));
        EXPECT_EQ(infos.count(), 0);
        EXPECT_TRUE(trace.hasError("CERR_I_CARD_UNKNOWN", "from getCardTypes ()")) << run;
        EXPECT_TRUE(trace.hasError("CERR_I_INTERNAL", "could not find any use able smartcardmod"));
        EXPECT_FALSE(trace.hasMessage("found 0 sign triple"));
    }
    EXPECT_EQ(recognition->getCardCache().count(), 0);
}

// Builds a module with just the fields the combining tests need. The directory is the same for
// every module, so fileHigh alone decides whether two of them refer to the same certificate file.
CardTypeAndModifier moduleOf(DWORD cardId, const char* name, BYTE fileHigh)
{
    CardTypeAndModifier module;
    module.cardType.cardId = cardId;
    module.mod.cardName = name;
    module.mod.efSignCert[0] = fileHigh;
    module.mod.signDfName = fromHex("3F 00 50 15");
    return module;
}

std::vector<std::string> names(const ObjList<CardTypeAndModifier>& modules)
{
    std::vector<std::string> out;
    for (int i = 0; i < modules.count(); ++i)
        out.push_back(modules.at(i)->mod.cardName.getAnsiString());
    return out;
}

TEST(ControllCardSEsCombine, TheFamilysModuleWinsForTheSameCertificate)
{
    // Combining works on the lists of the record passed in, so this test needs neither slots nor
    // families.
    ControllCardSEs recognition(nullptr, nullptr);
    SmartCardData record;
    record.fixed.add(new CardTypeAndModifier(moduleOf(0x07000043, "fixed C0", 0xC0)));
    record.variable.add(new CardTypeAndModifier(moduleOf(0x87000000, "variable C0", 0xC0)));
    record.variable.add(new CardTypeAndModifier(moduleOf(0x87000001, "variable C0 again", 0xC0)));
    record.variable.add(new CardTypeAndModifier(moduleOf(0x87000002, "variable C1", 0xC1)));
    recognition.combineSEs(record);
    // The fixed module takes certificate C0, so both variable modules with C0 drop out, and only
    // the one with C1 is added behind it.
    EXPECT_EQ(names(record.combined), (std::vector<std::string>{"fixed C0", "variable C1"}));
    EXPECT_FALSE(record.needCombine);

    SmartCardData onlyVariable;
    onlyVariable.variable.add(new CardTypeAndModifier(moduleOf(0x87000000, "variable C0", 0xC0)));
    recognition.combineSEs(onlyVariable);
    // With no fixed module for C0, the variable one is kept.
    EXPECT_EQ(names(onlyVariable.combined), (std::vector<std::string>{"variable C0"}));
}

} // namespace

TEST_F(RecognitionTest, AFailedFirstExaminationHoldsOnlyWhileTheCardStays)
{
    ASSERT_TRUE(start(orgaTestImage(OrgaCardKind::standard))) << bench->error();
    const int slot = bench->slotId();
    // The 11th command of the first examination fails.
    sim::Fault fault;
    fault.nth = 11;
    fault.kind = sim::Fault::Kind::StatusWord;
    // The card still answers, but with an error status, so the examination goes on with a gap
    // instead of losing the card.
    fault.sw = 0x6F00;
    bench->simCard().addFault(fault);
    // Connected, as the card service keeps a card whose sessions it builds.
    ASSERT_TRUE(bench->slots().cardConnect(slot));
    CardTraceRecorder trace;
    ObjList<SignEnvironmentInfo> infos;
    recognition->buildVirtualSEs(slot, infos);
    // How many environments survive depends on which command was hit, so the count is remembered
    // for the repeat below and only required to be under the full three.
    const int damaged = infos.count();
    EXPECT_LT(damaged, 3) << ::testing::PrintToString(bench->commands());
    EXPECT_TRUE(trace.hasMessage("examination incomplete (1 card errors): kept while the card stays",
                                 "ControllCardSEs::buildVirtualSE"));

    // The card stays: its examination is not repeated.
    bench->clearLog();
    trace.clear();
    recognition->buildVirtualSEs(slot, infos);
    EXPECT_EQ(infos.count(), damaged);
    const std::vector<std::string> scopes = trace.scopes();
    EXPECT_EQ(std::find(scopes.begin(), scopes.end(), "CardOrgaTestMod::getCardTypes"), scopes.end());

    // Taken out and put back (without a look in between): examined again, with all its
    // environments.
    bench->reinsertCard();
    recognition->buildVirtualSEs(slot, infos);
    EXPECT_EQ(infos.count(), 3);
    // The complete result takes the place of the damaged one: the same card does not get a second
    // cache entry.
    EXPECT_EQ(recognition->getCardCache().count(), 1);
}
