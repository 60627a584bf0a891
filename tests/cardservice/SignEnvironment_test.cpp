// The signature environment: creation from a card id on the Orga card and on the test family,
// what a failed creation leaves, validity after the card left, the run's certificate cache,
// and the hash algorithms a card's key can carry.
#include "cardservice/SignEnvironment.h"

#include "cards/model/AllCards.h"
#include "cards/model/CardId.h"
#include "support/Bytes.h"
#include "support/CardServiceBench.h"
#include "support/CardTraceRecorder.h"
#include "support/TestCardFamily.h"
#include "support/cards/CertFixtures.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD orgaSignature = 0x01000001;
constexpr DWORD testCardId = 0x07000043;
constexpr DWORD testTokenId = 0x10001000;

// Holds at most one bench, and the registry that is handed to its handler. A test starts a bench
// with a card image and then makes environments directly on its slots, so creation, validity and
// caching are checked without opening a session.
class SignEnvironmentTest : public ::testing::Test {
protected:
    SignEnvironmentTest() { registerServiceTestFamilies(families, {testCardId, testTokenId}); }

    // Returns void because ASSERT_TRUE can only leave such a function. A bench still held is
    // destroyed only after the new one is built, so a second start needs bench.reset() first.
    void start(const sim::CardImage& image)
    {
        bench = std::make_unique<CardServiceBench>(image, &families);
        ASSERT_TRUE(bench->ready()) << bench->error();
    }
    std::unique_ptr<SignEnvironment> environment()
    {
        return std::make_unique<SignEnvironment>(&bench->slots(), &families);
    }

    // Declared before bench and so destroyed after it: the bench and the environments are given
    // this registry's address.
    FamilyRegistry families;
    std::unique_ptr<CardServiceBench> bench;
};

// The cases stop creation for different reasons: the card id, the module or the slot. After each
// of them the environment must answer as if nothing had been set, so the id 7 and the card id
// passed in must not show up in its info.
TEST_F(SignEnvironmentTest, AFailedCreationLeavesAnUnusableEnvironment)
{
    start(orgaTestImage(OrgaCardKind::standard));
    struct Case {
        const char* name;
        DWORD cardId;
        bool withModule;
        bool unknownSlot;
        const char* trace;
    };
    const Case cases[] = {
        {"an id without a name", 0x0700004F, false, false, "wrong card type"},
        {"the unknown card has a name but no class", CARD_ID_UNKNOWN_CARD, false, false, "v_card == NULL"},
        {"a created id without a created class", 0x88000001, true, false, "v_card == NULL"},
        {"a created id without its module", 0x87000000, false, false, "v_card == NULL"},
        {"a profile id with a module", orgaSignature, true, false, "v_card == NULL"},
        {"a slot id of no slot", orgaSignature, false, true, "addHWSlotLog () failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Recorder and environment are new for each case, so neither an earlier message nor state
        // left by an earlier attempt can satisfy the checks.
        CardTraceRecorder trace;
        auto se = environment();
        const CardTypeInfo type{c.cardId, -1, 0};
        const int slot = c.unknownSlot ? 99 : bench->slotId();
        // The two overloads differ in who supplies the module: with one passed in, creation must
        // still find a card class for the id, which is why 0x88000001 fails even with its module.
        const bool created = c.withModule ? se->createSEnvironment(7, slot, type, testCardModule(c.cardId))
                                          : se->createSEnvironment(7, slot, type);
        EXPECT_FALSE(created);
        EXPECT_TRUE(trace.hasMessage(c.trace, "SignEnvironment::createSEnvironment")) << trace.allText();
        EXPECT_TRUE(trace.hasMessage("failed", "SignEnvironment::createSEnvironment"));
        // A failed environment reports seId 0, not 7, and fixed texts instead of empty names, so
        // its info can still be shown.
        SignEnvironmentInfo info;
        se->fillInfo(info);
        EXPECT_EQ(info.seId, 0);
        EXPECT_EQ(info.cardType.cardId, 0u);
        EXPECT_EQ(info.cardName, "invalid sign environment");
        EXPECT_EQ(info.slotName, "invalid slot");
        AllCards* card = nullptr;
        EXPECT_FALSE(se->getCard(card));
        EXPECT_FALSE(se->getSlotLog());
        EXPECT_FALSE(se->isValidSEnvironment());
    }
}

TEST_F(SignEnvironmentTest, AnOrgaCardBecomesAValidEnvironment)
{
    start(orgaTestImage(OrgaCardKind::standard));
    auto se = environment();
    CardTraceRecorder trace;
    ASSERT_TRUE(se->createSEnvironment(5, bench->slotId(), CardTypeInfo{orgaSignature, -1, 0})) << trace.allText();
    EXPECT_TRUE(trace.hasMessage("success", "SignEnvironment::createSEnvironment"));
    EXPECT_FALSE(trace.hasMessage("!! WARNING !!! CTI differs from getCardType"));
    EXPECT_TRUE(se->isValidSEnvironment());
    EXPECT_TRUE(trace.hasMessage("SEnvironment is valid", "SignEnvironment::isValidSEnvironment"));

    SignEnvironmentInfo info;
    // fillInfo does not touch readerName, so the value set here has to survive, while slotName
    // receives the reader's name.
    info.readerName = "kept";
    se->fillInfo(info);
    UniString name;
    cardIdName(orgaSignature, name);
    EXPECT_EQ(info.seId, 5);
    EXPECT_EQ(info.hwSlotId, bench->slotId());
    EXPECT_EQ(info.cardName, name);
    EXPECT_EQ(info.slotName, CardServiceBench::readerName);
    EXPECT_EQ(info.readerName, "kept");
    EXPECT_EQ(info.cardType, (CardTypeInfo{orgaSignature, -1, 0}));
    // The signature PIN 82 is local: not global, number 2.
    EXPECT_EQ(info.pinGlobal, 0);
    EXPECT_EQ(info.pinNumber, 2);

    // The cache key starts with these ten bytes unchanged. It ends in 01 00, the two low bytes of
    // card id 0x01000001 with the lowest first.
    ByteBuffer uid;
    ASSERT_TRUE(se->getUID(uid));
    EXPECT_EQ(hexText(uid), "01 00 0A 0B 0C 0D 0E 0F 10 11");
    // The unique id, the module's directory and certificate file, the card id's two low bytes.
    EXPECT_EQ(hexText(se->getCacheKey()), "01 00 0A 0B 0C 0D 0E 0F 10 11 D2 76 00 00 66 01 C0 00 01 00");
}

// Losing the card is final for an environment: putting the same card back does not revive it, and
// a new one has to be created. The three trace texts tell apart a slot that is empty now, a card
// that was lost earlier and a slot that is gone.
TEST_F(SignEnvironmentTest, AnEnvironmentStaysInvalidOnceItsCardWasPulled)
{
    start(orgaTestImage(OrgaCardKind::standard));
    auto se = environment();
    ASSERT_TRUE(se->createSEnvironment(1, bench->slotId(), CardTypeInfo{orgaSignature, -1, 0}));

    bench->pullCard();
    EXPECT_FALSE(se->isCardPresent());
    CardTraceRecorder trace;
    EXPECT_FALSE(se->isValidSEnvironment());
    EXPECT_TRUE(trace.hasMessage("no card", "SignEnvironment::isValidSEnvironment")) << trace.allText();

    bench->insertCard();
    // Connects the slot again, so that the next check cannot fail merely because no card is there.
    ASSERT_TRUE(bench->slots().cardConnect(bench->slotId()));
    // Clears the earlier messages, so the text found next must come from the second check.
    trace.clear();
    EXPECT_FALSE(se->isValidSEnvironment());
    EXPECT_TRUE(trace.hasMessage("lost card", "SignEnvironment::isValidSEnvironment")) << trace.allText();

    // A new environment on the same slot and card succeeds, which shows that the loss is kept in
    // the old environment and not in the slot.
    auto fresh = environment();
    EXPECT_TRUE(fresh->createSEnvironment(2, bench->slotId(), CardTypeInfo{orgaSignature, -1, 0}));

    // A slot that goes away lets go of the environment's listener.
    bench->slots().eraseAllSlots();
    trace.clear();
    EXPECT_FALSE(fresh->isValidSEnvironment());
    EXPECT_TRUE(trace.hasMessage("slot log is single access", "SignEnvironment::isValidSEnvironment"));
}

// Two environments of the same card read its certificate one after the other. For a cacheable card
// the second must get it from the handler's memory storage without a single card command; a token
// is read again.
TEST_F(SignEnvironmentTest, TheSignatureCertificateIsReadFromTheCardOncePerRun)
{
    struct Case {
        const char* name;
        bool orga;
        DWORD cardId;
        bool cached;
        std::vector<int> algorithms;
    };
    // The numbers follow the order SHA1, SHA224, SHA256, SHA384, SHA512, MD5, MD2, RIPEMD160, so
    // the Orga list lacks the three from SHA256 to SHA512.
    const std::vector<int> orgaList = {0, 1, 5, 6, 7};
    const std::vector<int> sha1 = {0};
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7};
    const Case cases[] = {
        {"an Orga card", true, orgaSignature, true, orgaList},
        {"a card of the test family", false, testCardId, true, sha1},
        {"a PKCS#11 token is never cached", false, testTokenId, false, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteBuffer certificate = c.orga ? orgaCertificate("ds") : fixtureCert("ee");
        start(c.orga ? orgaTestImage(OrgaCardKind::standard) : testCardImage(certificate));
        auto first = environment();
        // Both are created before either reads, so the second has no certificate of its own and
        // can only hit what the first one stored.
        auto second = environment();
        ASSERT_TRUE(first->createSEnvironment(1, bench->slotId(), CardTypeInfo{c.cardId, -1, 0}));
        ASSERT_TRUE(second->createSEnvironment(2, bench->slotId(), CardTypeInfo{c.cardId, -1, 0}));

        // Creation has already sent commands to the card; dropping them lets the log show the
        // certificate read alone.
        bench->clearLog();
        ByteBuffer read;
        ASSERT_TRUE(first->readSignCert(read));
        EXPECT_EQ(read, certificate);
        EXPECT_FALSE(bench->commands().empty());
        EXPECT_EQ(bench->handler().getMemoryStorage().count(), c.cached ? 1 : 0);

        bench->clearLog();
        CardTraceRecorder trace;
        // Starts with other bytes to prove that the read replaces the buffer's content and does
        // not append to it.
        ByteBuffer again = fromHex("01 02");
        ASSERT_TRUE(second->readSignCert(again));
        EXPECT_EQ(again, certificate);
        // An empty command log is the proof of a cache hit, and the trace message must agree with
        // it in both directions.
        EXPECT_EQ(bench->commands().empty(), c.cached);
        EXPECT_EQ(trace.hasMessage("get CERT from GMS success"), c.cached);

        const HashAlgList& algorithms = second->getHashAlgs();
        EXPECT_TRUE(algorithms.valid);
        std::vector<int> numbers;
        for (const HashAlgList::Entry& entry : algorithms.entries)
            numbers.push_back(entry.algorithm);
        EXPECT_EQ(numbers, c.algorithms);
        // The bench has to go before the next start. Otherwise the new bench would load simulator
        // slot 0 first and the old one's destructor would then unload that card.
        bench.reset();
    }
}

// An empty entry under the right key must not count as a hit: the certificate comes from the card
// and takes the entry's place, so later reads find the full one.
TEST_F(SignEnvironmentTest, AnEmptyCachedCertificateIsDroppedAndReadAgain)
{
    const ByteBuffer certificate = fixtureCert("ee");
    start(testCardImage(certificate));
    auto se = environment();
    ASSERT_TRUE(se->createSEnvironment(1, bench->slotId(), CardTypeInfo{testCardId, -1, 0}));
    ASSERT_TRUE(bench->handler().getMemoryStorage().addObject(se->getCacheKey(), ByteBuffer()));
    ByteBuffer read;
    ASSERT_TRUE(se->readSignCert(read));
    EXPECT_EQ(read, certificate);
    ByteBuffer stored;
    ASSERT_TRUE(bench->handler().getMemoryStorage().getObject(se->getCacheKey(), stored));
    EXPECT_EQ(stored, certificate);
}

// The unique id is what separates two cards of the same type in the cache. Without it the key
// stays empty and nothing is stored, but the read itself still succeeds.
TEST_F(SignEnvironmentTest, ACardWithoutUniqueIdIsNotCached)
{
    start(testCardImage(fixtureCert("ee"), false));
    auto se = environment();
    ASSERT_TRUE(se->createSEnvironment(1, bench->slotId(), CardTypeInfo{testCardId, -1, 0}));
    EXPECT_TRUE(se->getCacheKey().isEmpty());
    ByteBuffer read;
    ASSERT_TRUE(se->readSignCert(read));
    EXPECT_EQ(bench->handler().getMemoryStorage().count(), 0);
}

// Turns a list into one comparable line, such as "SHA1 SHA384!". A valid list without entries
// gives an empty text, which keeps it distinct from "invalid".
std::string algorithmText(const HashAlgList& list)
{
    if (!list.valid)
        return "invalid";
    std::string text;
    for (const HashAlgList::Entry& entry : list.entries) {
        if (!text.empty())
            text += " ";
        text += HashAlgList::algorithmName(entry.algorithm);
        if (entry.restriction == HashAlgList::SIZE_RESTRICTION)
            text += "!";
    }
    return text;
}

TEST(SignEnvironmentHashAlgorithms, TheCardAndTheKeySizeDecide)
{
    struct Case {
        const char* name;
        DWORD cardId;
        // In bytes, so 128 is a 1024-bit key; 0 asks for the family's default, if it has one.
        int keySize;
        bool result;
        bool noKeySize;
        const char* algorithms;  // "!" marks SIZE RESTRICTION
    };
    // The marks fit a DigestInfo limit of two fifths of the key length. 128 bytes allow 51, just
    // enough for SHA256 with 19 + 32, while SHA384 needs 67; 64 bytes allow 25, less than the 35
    // of SHA1. A bare hash is measured against the whole key: with 32 bytes SHA256 fits and SHA384
    // with 48 does not.
    const Case cases[] = {
        {"a 1024-bit key on a card with the full list", 0x05000099, 128, true, false,
         "SHA1 SHA224 SHA256 SHA384! SHA512! MD5 MD2 RIPEMD160"},
        {"the Orga family's default key size", 0x01000001, 0, true, false, "SHA1 SHA224 MD5 MD2 RIPEMD160"},
        {"a small key restricts the DigestInfo", 0x01000002, 64, true, false, "SHA1! SHA224! MD5! MD2! RIPEMD160!"},
        {"0x02000016 is not in the Telesec list", 0x02000016, 128, true, false,
         "SHA1 SHA224 SHA256 SHA384! SHA512! MD5 MD2 RIPEMD160"},
        {"a SHA-1 card", 0x07000043, 0, true, false, "SHA1"},
        {"the e-card takes the bare hash", 0x0E0000D0, 32, true, false, "SHA1"},
        {"the ACOS card takes the bare hash", 0x0A0000A0, 32, true, false,
         "SHA1 SHA224 SHA256 SHA384! SHA512! RIPEMD160"},
        {"a card with an empty list", 0x08000072, 128, true, false, ""},
        {"a PKCS#11 token", 0x10003000, 256, true, false, "SHA1 SHA224 SHA256 SHA384 SHA512 MD5 MD2 RIPEMD160"},
        {"no key size and no family default", 0x03000033, 0, false, true, "invalid"},
        {"a SECCOS card without its slot", 0x0600003C, 128, false, false, "invalid"},
    };
    for (const Case& c : cases) {
        // Without a slot handler the card id and key size alone must decide; the SECCOS case fails
        // because it also needs the card in the slot.
        SignEnvironment se(nullptr);
        HashAlgList list;
        // A leftover entry and a flag set to the opposite of the expected value show that the call
        // resets both, whether it succeeds or fails.
        list.add(1, 0);
        bool noKeySize = !c.noKeySize;
        EXPECT_EQ(se.getPossibleHashAlgs(c.cardId, c.keySize, noKeySize, list), c.result) << c.name;
        EXPECT_EQ(noKeySize, c.noKeySize) << c.name;
        EXPECT_EQ(algorithmText(list), c.algorithms) << c.name;
    }
}

TEST_F(SignEnvironmentTest, SeccosAlgorithmsNeedASeccosCardInTheSlot)
{
    start(orgaTestImage(OrgaCardKind::standard));
    auto se = environment();
    ASSERT_TRUE(se->createSEnvironment(1, bench->slotId(), CardTypeInfo{orgaSignature, -1, 0}));
    CardTraceRecorder trace;
    HashAlgList list;
    bool noKeySize = false;
    // The key size is given, so only the card can be the reason for the refusal: the id asks for
    // SECCOS while the slot holds the Orga card, which the trace reports as 01000000.
    EXPECT_FALSE(se->getPossibleHashAlgs(0x0600003C, 128, noKeySize, list));
    EXPECT_TRUE(trace.hasMessage("unexpected bcType 01000000")) << trace.allText();
}

} // namespace
