/*
 * Guards the card service with a gate that one thread holds at a time, and turns the holder's
 * reader records into lists that other threads can copy. loginAccess takes the gate and
 * logoutAccess frees it; between them the holder changes `readers` and calls publishReaderCards,
 * which rewrites `readerCards` under resultLock. Pollers compare and copy that list under the same
 * lock and never touch `readers`. The remaining functions pass protocol texts on to the main
 * window and look up their wording.
 */
#include "cardservice/CardTestLogic.h"

#include "cardservice/CardTestProtokoll.h"
#include "cardservice/MainGuiOutput.h"
#include "catalogs/ManageLanguage.h"

namespace {

struct CardSystemRow {
    DWORD maskedId;
    const char* name;
};

constexpr CardSystemRow cardSystems[] = {
    {0x01000000, "ORGA MICARDO 2.1"}, {0x02000000, "TCOS"},    {0x03000000, "STARCOS"},
    {0x04000000, "Gemplus"},          {0x06000000, "SECCOS"},  {0x07000000, "Siemens CARD OS"},
};

} // namespace

CardTestLogic::CardTestLogic(const std::string& pcscLibrary, const FamilyRegistry* families)
    : handler(std::make_unique<SignEnvironmentHandler>(pcscLibrary, families))
{
    InitializeCriticalSection(&gateLock);
    InitializeCriticalSection(&resultLock);
}

CardTestLogic::~CardTestLogic()
{
    // The handler first: it releases the reader slots.
    handler.reset();
    readers.clear();
    readerParams.clear();
    readerCards.cards.clear();
    testResult.cards.clear();
    // Entering each lock once makes sure no other thread is still inside it.
    EnterCriticalSection(&resultLock);
    LeaveCriticalSection(&resultLock);
    DeleteCriticalSection(&resultLock);
    EnterCriticalSection(&gateLock);
    LeaveCriticalSection(&gateLock);
    DeleteCriticalSection(&gateLock);
}

// ---------------------------------------------------------------------------------------------
// The main window's sinks and the key texts

void CardTestLogic::addProtokollText(const char* text)
{
    mainGuiAddProtokollText(text);
}

void CardTestLogic::addProtokollLine(const char* text)
{
    mainGuiAddProtokollLine(text);
}

void CardTestLogic::addTextDrawLines(const char* text)
{
    ::addTextDrawLines(text);
}

// The result points either to `key` itself or into `buffer`, so it lasts only until the buffer is
// next changed or destroyed. A null key without a catalog entry gives "".
const char* CardTestLogic::getKeyText(const char* key, std::string& buffer)
{
    const int id = findCwlKeyText(key);
    if (id == 0)
        return key != nullptr ? key : "";
    buffer = UniString(getMsgText(id)).getAnsiString();
    return buffer.c_str();
}

std::string CardTestLogic::keyText(const char* key)
{
    std::string buffer;
    return std::string(getKeyText(key, buffer));
}

void CardTestLogic::writeErrorList(const CwlProtokollError* errors)
{
    if (errors == nullptr)
        return;
    // One buffer serves every lookup, which works because each text is passed on before the next
    // lookup overwrites it.
    std::string buffer;
    addProtokollLine(getKeyText("CWL_TEST_FOLLOWING_ERRORS", buffer));
    for (int i = 0; i < errors->count(); ++i) {
        const CwlProtokollErrorEntry* entry = errors->entryAt(i);
        if (!entry->codeName.isEmpty())
            addProtokollLine(getKeyText(entry->codeName.getAnsiString().c_str(), buffer));
        if (!entry->message.isEmpty())
            addProtokollLine(getKeyText(entry->message.getAnsiString().c_str(), buffer));
    }
}

// ---------------------------------------------------------------------------------------------
// The gate

bool CardTestLogic::loginAccess(int type)
{
    platform::CriticalSectionLock lock(&gateLock);
    if (busy)
        return false;
    // Only the holder ends an access, and it closes its own outer scope at its logout.
    delete loginScope;
    loginScope = nullptr;
    // An accessOther holder gets no outer "[CTL]" scope, so its lines need an inner scope of that
    // name to reach the protocol.
    if (type != accessOther)
        loginScope = new CwlThInvocation("[CTL]::loginAccess");
    cwlThreadListeners()->add(&traceListener);
    holderThread = GetCurrentThreadId();
    busy = true;
    // An abort request counts only for the access during which it is made: one left over from
    // before this login is dropped here.
    abortRequested = false;
    connecting = false;
    accessType = type;
    sinceLogin.start();
    sinceProgress.start();
    return true;
}

void CardTestLogic::logoutAccess()
{
    {
        platform::CriticalSectionLock lock(&gateLock);
        if (!busy)
            return;
        // If worker A holds the gate and the GUI thread logs out, the ids differ and nothing is
        // freed. The listener and the outer scope were set up on the holder's thread and are taken
        // down on it too.
        if (holderThread == GetCurrentThreadId()) {
            busy = false;
            connecting = false;
            holderThread = 0;
            cwlThreadListeners()->remove(&traceListener);
            delete loginScope;
            loginScope = nullptr;
            return;
        }
    }
    // Another thread holds the gate (a worker the GUI gave up on, or the next access after it):
    // its access goes on, and only its own logout ends it.
    CwlThInvocation scope("CardTestLogic::logoutAccess");
    traceMessage(&scope, "logout by a thread that does not hold the gate: ignored");
}

bool CardTestLogic::getStatus(int& type, unsigned& sinceLoginMs, unsigned& sinceProgressMs, bool& isConnecting)
{
    platform::CriticalSectionLock lock(&gateLock);
    // Logout does not reset the type, so on a free gate this is the type of the last access, or 0
    // before the first.
    type = accessType;
    sinceLoginMs = sinceLogin.elapsedMs();
    sinceProgressMs = sinceProgress.elapsedMs();
    isConnecting = connecting;
    return busy;
}

bool CardTestLogic::isBusy()
{
    platform::CriticalSectionLock lock(&gateLock);
    return busy;
}

void CardTestLogic::requestAbort()
{
    platform::CriticalSectionLock lock(&gateLock);
    abortRequested = true;
}

bool CardTestLogic::isAbortRequested()
{
    platform::CriticalSectionLock lock(&gateLock);
    return abortRequested;
}

void CardTestLogic::markProgress(CwlInvocation*, const char*)
{
    platform::CriticalSectionLock lock(&gateLock);
    sinceProgress.start();
}

void CardTestLogic::setConnecting(bool value)
{
    platform::CriticalSectionLock lock(&gateLock);
    connecting = value;
}

// ---------------------------------------------------------------------------------------------
// Reader list and published lists

void CardTestLogic::setReaderList(const ObjList<HWSlotParam>& configured)
{
    // On a busy gate the call returns without effect and the previous list stays in use.
    if (!loginAccess(accessOther))
        return;
    releaseAllReaders();
    readerParams = configured;
    readersSetUpOnce = false;
    // Runs backwards because removeAt shifts later entries down: removing index 1 while counting
    // up would skip the old index 2.
    for (int i = readerParams.count() - 1; i >= 0; --i)
        if (!readerParams.at(i)->active)
            readerParams.removeAt(i);
    logoutAccess();
}

bool CardTestLogic::getReaderCardsIfChanged(CTWReaderCardList& copy)
{
    platform::CriticalSectionLock lock(&resultLock);
    // The caller's own copy records what it last saw, so it should pass the same object each time.
    // The comparison ignores the object tree, so a change in the tree alone is not delivered.
    if (copy == readerCards)
        return false;
    copy.activeReader = readerCards.activeReader;
    copy.cards = readerCards.cards;
    return true;
}

void CardTestLogic::getTestResult(CTWReaderCardList& out)
{
    platform::CriticalSectionLock lock(&resultLock);
    out.activeReader = testResult.activeReader;
    out.cards = testResult.cards;
}

void CardTestLogic::publishReaderCards()
{
    // This lock covers the published list, not `readers`; the caller must hold the gate.
    platform::CriticalSectionLock lock(&resultLock);
    const int n = readers.count();
    readerCards.cards.setSize(n);
    int active = readerCards.activeReader;
    // The active reader is kept while its card stays connected, so a second card does not take
    // over. With readers 1 and 2 connected and 2 active, 2 remains; once its card is gone, the
    // search from 0 picks 1. With none connected the result is -1.
    if (active < 0 || active >= n || !readers.at(active)->connected) {
        active = -1;
        for (int i = 0; i < n && active < 0; ++i)
            if (readers.at(i)->connected)
                active = i;
    }
    for (int i = 0; i < n; ++i)
        fillReaderCard(i == active, *readers.at(i), *readerCards.cards.at(i));
    readerCards.activeReader = active;
}

void CardTestLogic::fillReaderCard(bool active, CTLReader& reader, CTWReaderCard& card)
{
    card.kind = reader.kind;
    card.active = active;
    card.readerName = reader.name;
    card.cardSystem = UniString();
    // Entries are reused from one publication to the next, so a reader that is no longer active
    // must have its old card data cleared.
    if (!active) {
        card.pinInitPending = false;
        card.renewable = false;
        card.signers.clear();
        card.certificates.clear();
        card.objectTree.removeAllChildren();
        return;
    }
    card.pinInitPending = reader.pinInitPending;
    if (reader.sessions.count() > 0)
        card.cardSystem = cardSystemName(*reader.sessions.at(0));
    card.signers.setSize(reader.sessions.count());
    for (int i = 0; i < reader.sessions.count(); ++i)
        *card.signers.at(i) = reader.sessions.at(i)->signer;
    card.certificates = reader.certificates;
    card.objectTree = reader.objectTree;
    card.renewable = false;
}

// Call with the gate held: `session` points into the reader's own list and is valid only while
// that list is unchanged. On false it is left untouched.
bool CardTestLogic::findCardSession(int readerIndex, int sessionIndex, CTLSessions*& session)
{
    int published = 0;
    {
        platform::CriticalSectionLock lock(&resultLock);
        published = readerCards.cards.count();
    }
    // The index comes from a published list, whose length may differ from that of `readers` by
    // now, so it must fit both.
    if (readerIndex < 0 || readerIndex >= published || readerIndex >= readers.count())
        return false;
    CTLReader* reader = readers.at(readerIndex);
    if (sessionIndex < 0 || sessionIndex >= reader->sessions.count())
        return false;
    session = reader->sessions.at(sessionIndex);
    return true;
}

UniString CardTestLogic::cardSystemName(const CTLSessions& session)
{
    // Drops the low 16 bits before the lookup: 0x02000005 becomes 0x02000000 and gives "TCOS",
    // while 0x02010000 matches no row and gives an empty name.
    const DWORD masked = session.session.info.cardType.cardId & 0xFFFF0000u;
    for (const CardSystemRow& row : cardSystems)
        if (row.maskedId == masked)
            return UniString(row.name);
    return UniString();
}
