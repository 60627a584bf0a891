// The card service's gate and its published lists: refusal while busy, the abort request's
// lifetime, status after a run, only the holder's logout freeing the gate, the
// choice of the active reader, what counts as a change, the reader configuration, the session
// lookup against the published list and the card-system names.
#include "cardservice/CardTestLogic.h"

#include "cardservice/CardTestLogicAccess.h"
#include "support/CardTestLogicBench.h"
#include "support/CardTraceRecorder.h"
#include "support/StepThread.h"

#include <gtest/gtest.h>

namespace {

CTLReader* addReader(CardTestLogic& logic, const char* name, bool connected, int kind = CTLReader::kindPcsc)
{
    auto* reader = new CTLReader;
    reader->kind = kind;
    reader->name = UniString(name);
    reader->connected = connected;
    logic.getReaders().add(reader);
    return reader;
}

CTLSessions* addSession(CTLReader& reader, DWORD cardId, int retries)
{
    auto* session = new CTLSessions;
    session->session.info.cardType.cardId = cardId;
    session->signer.keyInfo.retryCounter = retries;
    session->signer.keyInfo.certificateBytes = ByteBuffer(reinterpret_cast<const BYTE*>("\x30\x00"), 2);
    reader.sessions.add(session);
    return session;
}

} // namespace

TEST(CardTestLogicGate, ASecondLoginIsRefusedAndChangesNothing)
{
    CardTestLogic logic;
    EXPECT_FALSE(logic.isBusy());
    ASSERT_TRUE(logic.loginAccess(CardTestLogic::accessCardWork));
    logic.requestAbort();
    EXPECT_FALSE(logic.loginAccess(CardTestLogic::accessOther));
    EXPECT_FALSE(logic.loginAccess(CardTestLogic::accessCardTest));
    int type = 0;
    unsigned sinceLogin = 0;
    unsigned sinceProgress = 0;
    bool connecting = true;
    EXPECT_TRUE(logic.getStatus(type, sinceLogin, sinceProgress, connecting));
    EXPECT_EQ(type, CardTestLogic::accessCardWork);
    EXPECT_FALSE(connecting);
    EXPECT_TRUE(logic.isAbortRequested());  // the refused logins did not clear it
    logic.logoutAccess();

    // After the run: its type stays, the gate is free; a second logout does no harm.
    EXPECT_FALSE(logic.getStatus(type, sinceLogin, sinceProgress, connecting));
    EXPECT_EQ(type, CardTestLogic::accessCardWork);
    logic.logoutAccess();
    EXPECT_FALSE(logic.isBusy());
}

TEST(CardTestLogicGate, AnEarlyAbortDoesNotCancelTheNextRun)
{
    CardTestLogic logic;
    logic.requestAbort();
    EXPECT_TRUE(logic.isAbortRequested());
    ASSERT_TRUE(logic.loginAccess(CardTestLogic::accessOther));
    EXPECT_FALSE(logic.isAbortRequested());
    logic.logoutAccess();
}

TEST(CardTestLogicGate, OnlyTheHolderFreesTheGate)
{
    CardTestLogic logic;
    CardTraceRecorder trace;
    StepThread a;
    StepThread b;
    StepThread c;
    // A (the card worker) takes the gate and opens its outer trace scope on its own thread.
    CwlInvocation* beforeA = nullptr;
    CwlInvocation* outerA = nullptr;
    EXPECT_TRUE(a.run([&] {
        beforeA = cwlCurrentInvocation();
        const bool in = logic.loginAccess(CardTestLogic::accessCardWork);
        outerA = cwlCurrentInvocation();
        return in;
    }));
    EXPECT_NE(outerA, beforeA);

    // The GUI gives up on A and logs out: A keeps the gate (and its scope), B is refused.
    CwlThInvocation gui("[CTL]::gui");
    logic.requestAbort();
    logic.logoutAccess();
    EXPECT_TRUE(logic.isBusy());
    EXPECT_EQ(cwlCurrentInvocation(), &gui);
    EXPECT_TRUE(trace.hasMessage("logout by a thread that does not hold the gate: ignored",
                                 "CardTestLogic::logoutAccess"));
    EXPECT_FALSE(b.run([&] { return logic.loginAccess(CardTestLogic::accessOther); }));
    EXPECT_TRUE(logic.isAbortRequested());

    // A's routine returns: its logout frees the gate and closes its scope on its thread.
    EXPECT_TRUE(a.run([&] {
        const bool scopeKept = cwlCurrentInvocation() == outerA;
        logic.logoutAccess();
        return scopeKept && cwlCurrentInvocation() == beforeA;
    }));
    EXPECT_FALSE(logic.isBusy());

    // B takes the gate; A's late logout (the shell's after the run) changes nothing; C is refused
    // while B holds it, and gets it once B logged out.
    EXPECT_TRUE(b.run([&] { return logic.loginAccess(CardTestLogic::accessOther); }));
    EXPECT_TRUE(a.run([&] {
        logic.logoutAccess();
        return true;
    }));
    EXPECT_TRUE(logic.isBusy());
    EXPECT_FALSE(c.run([&] { return logic.loginAccess(CardTestLogic::accessCardTest); }));
    int type = 0;
    unsigned sinceLogin = 0;
    unsigned sinceProgress = 0;
    bool connecting = false;
    EXPECT_TRUE(logic.getStatus(type, sinceLogin, sinceProgress, connecting));
    EXPECT_EQ(type, CardTestLogic::accessOther);
    EXPECT_TRUE(b.run([&] {
        logic.logoutAccess();
        return true;
    }));
    EXPECT_TRUE(c.run([&] { return logic.loginAccess(CardTestLogic::accessCardTest); }));
    EXPECT_TRUE(c.run([&] {
        logic.logoutAccess();
        return !logic.isBusy();
    }));
}

TEST(CardTestLogicLists, TheActiveReaderIsKeptOrTheLowestConnectedOne)
{
    RecordingMainGui output;
    MainGuiOutputIfc* previous = setMainGuiOutput(&output);
    CardTestLogic logic;
    CTLReader* first = addReader(logic, "A", false);
    CTLReader* second = addReader(logic, "B", false, CTLReader::kindCtApi);
    addSession(*second, 0x07000046, 3);
    second->pinInitPending = true;
    second->objectTree.label = L"PKCS#15 Anwendung";

    CTWReaderCardList seen;
    logic.publishReaderCards();
    ASSERT_TRUE(logic.getReaderCardsIfChanged(seen));
    EXPECT_EQ(seen.activeReader, -1);
    ASSERT_EQ(seen.cards.count(), 2);
    EXPECT_EQ(seen.cards.at(1)->kind, CTLReader::kindCtApi);
    EXPECT_TRUE(seen.cards.at(1)->readerName == "B");
    EXPECT_FALSE(seen.cards.at(1)->pinInitPending);
    EXPECT_EQ(seen.cards.at(1)->signers.count(), 0);

    second->connected = true;
    logic.publishReaderCards();
    ASSERT_TRUE(logic.getReaderCardsIfChanged(seen));
    EXPECT_EQ(seen.activeReader, 1);
    const CTWReaderCard& card = *seen.cards.at(1);
    EXPECT_TRUE(card.active);
    EXPECT_TRUE(card.pinInitPending);
    EXPECT_TRUE(card.cardSystem == "Siemens CARD OS");
    ASSERT_EQ(card.signers.count(), 1);
    EXPECT_EQ(card.signers.at(0)->keyInfo.retryCounter, 3);
    EXPECT_EQ(card.objectTree.label, L"PKCS#15 Anwendung");
    EXPECT_FALSE(logic.getReaderCardsIfChanged(seen));

    // Another reader connecting does not take the place of the active one ...
    first->connected = true;
    logic.publishReaderCards();
    EXPECT_FALSE(logic.getReaderCardsIfChanged(seen));
    // ... until the active one loses its card.
    second->connected = false;
    logic.publishReaderCards();
    ASSERT_TRUE(logic.getReaderCardsIfChanged(seen));
    EXPECT_EQ(seen.activeReader, 0);
    EXPECT_FALSE(seen.cards.at(1)->active);
    EXPECT_EQ(seen.cards.at(1)->objectTree.getChildCount(), 0);
    setMainGuiOutput(previous);
}

TEST(CardTestLogicLists, OnlyTheComparedFieldsMakeAChange)
{
    CTWReaderCardList a;
    a.cards.add(new CTWReaderCard);
    a.cards.at(0)->signers.add(new CardSignerInfo(1));
    CTWReaderCardList b = a;
    b.cards.at(0)->objectTree.addChild(L"only the tree");
    b.cards.at(0)->signers.at(0)->keyInfo.minPinLength = 6;
    EXPECT_TRUE(a == b);

    const auto differs = [&](auto change) {
        CTWReaderCardList c = a;
        change(c);
        return !(a == c);
    };
    EXPECT_TRUE(differs([](CTWReaderCardList& c) { c.activeReader = 0; }));
    EXPECT_TRUE(differs([](CTWReaderCardList& c) { c.cards.at(0)->readerName = "X"; }));
    EXPECT_TRUE(differs([](CTWReaderCardList& c) { c.cards.at(0)->signers.at(0)->keyInfo.retryCounter = 2; }));
    EXPECT_TRUE(differs([](CTWReaderCardList& c) { c.cards.at(0)->signers.at(0)->keyInfo.pinInitialised = false; }));
    // A card put back has new session numbers, and nothing else new.
    EXPECT_TRUE(differs([](CTWReaderCardList& c) { c.cards.at(0)->signers.at(0)->keyInfo.sessionNumber = 7; }));
    EXPECT_TRUE(differs([](CTWReaderCardList& c) { c.cards.at(0)->signers.add(new CardSignerInfo); }));
    EXPECT_TRUE(differs([](CTWReaderCardList& c) { c.cards.at(0)->certificates.add(new X509Certificate); }));
    EXPECT_TRUE(differs([](CTWReaderCardList& c) { c.cards.add(new CTWReaderCard); }));
}

TEST(CardTestLogicLists, SessionsAreFoundOnlyWithinThePublishedList)
{
    RecordingMainGui output;
    MainGuiOutputIfc* previous = setMainGuiOutput(&output);
    CardTestLogic logic;
    CTLReader* reader = addReader(logic, "A", true);
    CTLSessions* session = addSession(*reader, 0x01000001, 3);
    CTLSessions* found = nullptr;
    EXPECT_FALSE(logic.findCardSession(0, 0, found));  // the GUI has not seen the reader yet
    logic.publishReaderCards();
    ASSERT_TRUE(logic.findCardSession(0, 0, found));
    EXPECT_EQ(found, session);
    EXPECT_FALSE(logic.findCardSession(0, 1, found));
    EXPECT_FALSE(logic.findCardSession(0, -1, found));
    EXPECT_FALSE(logic.findCardSession(1, 0, found));
    EXPECT_FALSE(logic.findCardSession(-1, 0, found));
    setMainGuiOutput(previous);
}

TEST(CardTestLogicLists, CardSystemNamesByFamily)
{
    const std::pair<DWORD, const char*> rows[] = {
        {0x01000003, "ORGA MICARDO 2.1"}, {0x02000010, "TCOS"},   {0x03000036, "STARCOS"},
        {0x04000039, "Gemplus"},          {0x06000001, "SECCOS"}, {0x07000046, "Siemens CARD OS"},
        {0x05000000, ""},                 {0x87000001, ""},       {0x10003000, ""},
    };
    for (const auto& [id, name] : rows) {
        CTLSessions session;
        session.session.info.cardType.cardId = id;
        EXPECT_TRUE(CardTestLogic::cardSystemName(session) == name) << std::hex << id;
    }
}

TEST(CardTestLogicFacade, KeepsOnlyActiveReadersAndRefusesBeforeCreate)
{
    CardTestLogicAccess service;
    int retries = 5;
    EXPECT_EQ(service.changePin(false, 1, 0, 0, false, SecretUniString("1"), SecretUniString("2"), retries), 1);
    EXPECT_FALSE(service.isBusy());

    service.create();
    ObjList<HWSlotParam> configured;
    configured.add(new HWSlotParam(HWSlotParam::CT_API, UniString("libctapi-a.so"), 1));
    configured.add(new HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));
    configured.add(new HWSlotParam(HWSlotParam::CT_API, UniString("libctapi-b.so"), 2));
    configured.at(0)->active = false;
    configured.at(2)->active = false;
    service.setReaderList(configured);
    ASSERT_EQ(service.getLogic()->getReaderParams().count(), 1);
    EXPECT_EQ(service.getLogic()->getReaderParams().at(0)->kind, HWSlotParam::PC_SC);

    // A PIN request while the gate is held is refused with 1.
    ASSERT_TRUE(service.getLogic()->loginAccess(CardTestLogic::accessCardWork));
    EXPECT_EQ(service.changePinOnPinPad(false, 1, 0, 0, retries), 1);
    service.logoutAccess();
}
