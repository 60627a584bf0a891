// The card test (access type 1), the background card work and the readers' set-up (access
// type 2), all on the card worker thread.
#include "cardservice/CardTestLogic.h"
#include "cardservice/CardTestLogicText.h"
#include "cardservice/CardTestProtokoll.h"
#include "cardservice/MainGuiOutput.h"

#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"

namespace {

constexpr const char* starLine = "*********************************\r\n";

} // namespace

// Makes one pass over the readers: log in, reset the published result, set the readers up, then
// connect, record and release one card after the other. The result is built in a local object and
// copied to testResult at the end. A failed login returns before anything is changed, so
// logoutAccess is reached only after a login that succeeded.
void CardTestLogic::runCardTest()
{
    if (!loginAccess(accessCardTest))
        return;
    {
        platform::CriticalSectionLock lock(&resultLock);
        testResult.activeReader = -1;
        testResult.cards.clear();
    }
    mainGuiClearProtokoll();
    CardTestProtokoll protocol(this);
    CwlProtokollError errors;
    // The list gets the addresses of two stack objects, so both must be removed again before this
    // function returns. The block below therefore has no return and leaves its loop with break.
    cwlThreadListeners()->add(&protocol);
    cwlThreadListeners()->add(&errors);
    bool aborted = false;
    {
        CwlThInvocation scope("[CTL]::runCardTest");
        scope.traceText(starLine);
        const std::string info = UniString(getMsgText(CTT_TKARVO_INFO)).getAnsiString();
        scope.traceText((info + CompileTime::getCompileIdent() + "\r\n").c_str());
        scope.traceText((std::string(starLine) + "\r\n").c_str());
        scope.traceLine("CWL_START_CARD_TEST");

        CTWReaderCardList result;
        releaseAllReaders();
        // The set-up works on a local copy, so a change to readerParams during the run does not
        // alter the list it goes through.
        const ObjList<HWSlotParam> params = readerParams;
        setReaderIfcs(&scope, params, aborted);
        if (!aborted) {
            scope.traceLine("CWL_CONNECT_CARD_ON_READERS");
            const int n = readers.count();
            if (n == 0)
                scope.traceLine("CWL_NO_READER_FOUND");
            // Sized up front so that entry i belongs to reader i. If an abort comes at i = 1 of 3
            // readers, entries 1 and 2 stay unfilled but are still copied to testResult.
            result.cards.setSize(n);
            for (int i = 0; i < n; ++i) {
                if (isAbortRequested()) {
                    aborted = true;
                    break;
                }
                scope.traceText(formatText("2.%i", i + 1).c_str());
                // The return value is not needed: fillReaderCard gets reader->connected, so a
                // reader whose card could not be connected is recorded too.
                connectCard(i, &errors);
                CTLReader* reader = readers.at(i);
                fillReaderCard(reader->connected, *reader, *result.cards.at(i));
                releaseCard(i);
            }
        }
        releaseAllReaders();
        // The readers and the card's sessions have gone: the published list says so, so that no
        // page goes on offering a session number that names nothing any more (the card work
        // reads the card anew).
        publishReaderCards();
        {
            // The lock is held just for the copy, not during the slow card work above.
            platform::CriticalSectionLock lock(&resultLock);
            testResult.activeReader = result.activeReader;
            testResult.cards = result.cards;
        }
        // Must stay inside the block: the protocol takes lines only while a "[CTL]" scope is the
        // innermost one.
        if (aborted)
            scope.traceLine("CWL_USER_ABBORT");
    }
    cwlThreadListeners()->remove(&protocol);
    cwlThreadListeners()->remove(&errors);
    logoutAccess();
}

// Runs until an abort is requested. The inner loop watches the present readers and keeps a card
// connected; when it ends without an abort, because there is no reader or one has gone, the outer
// loop builds the reader set again.
void CardTestLogic::runCardWork()
{
    if (!loginAccess(accessCardWork))
        return;
    mainGuiClearProtokoll();
    CwlProtokollError errors;
    cwlThreadListeners()->add(&errors);
    {
        CwlThInvocation scope("[CTL]::runCardWork");
        const ObjList<HWSlotParam> params = readerParams;
        // Waits in slices, leaving early on an abort request; true when one came.
        auto wait = [&](int slices, const char* label) {
            for (int i = 0; i < slices; ++i) {
                markProgress(&scope, label);
                if (isAbortRequested())
                    return true;
                // An abort is seen after at most one slice, because it is tested before each sleep
                // and once more after the last.
                Sleep(waitSliceMs);
            }
            return isAbortRequested();
        };
        while (!isAbortRequested()) {
            markProgress(&scope, "runCardWork 1");
            mainGuiClearProtokoll();
            publishReaderCards();
            while (!isAbortRequested() && readers.count() > 0 && allReadersPresent(&scope)) {
                handler->proofSessions();
                // False means that no reader holds a valid card; checkCardSessions has then
                // already released the stale ones, so connecting can start afresh.
                if (!checkCardSessions(&scope)) {
                    mainGuiClearProtokoll();
                    markProgress(&scope, "runCardWork 2");
                    connectFirstCard(&scope);
                    publishReaderCards();
                }
                if (wait(10, "runCardWork 3"))
                    break;
            }
            // The break above leaves just the inner loop. This test ends the outer one before the
            // readers are released and rebuilt.
            if (isAbortRequested())
                break;
            markProgress(&scope, "runCardWork 4");
            releaseAllReaders();
            publishReaderCards();
            bool aborted = false;
            setReaderIfcs(&scope, params, aborted);
            if (isAbortRequested())
                break;
            if (readers.count() == 0) {
                scope.traceLine("CWL_NO_READER_FOUND");
                // Without this pause the loop would repeat the reader set-up without rest while no
                // reader is plugged in.
                if (wait(noReaderWaitSlices, "runCardWork 5"))
                    break;
            }
        }
    }
    cwlThreadListeners()->remove(&errors);
    logoutAccess();
}

// Rebuilds the reader set once and does not call connectCard. The list is published twice: after
// the release, so that the old readers vanish at once, and after the set-up.
void CardTestLogic::setUpReaders()
{
    if (!loginAccess(accessCardWork))
        return;
    CwlProtokollError errors;
    cwlThreadListeners()->add(&errors);
    {
        CwlThInvocation scope("[CTL]::setUpReaders");
        markProgress(&scope, "setUpReaders 1");
        releaseAllReaders();
        publishReaderCards();
        const ObjList<HWSlotParam> params = readerParams;
        bool aborted = false;
        setReaderIfcs(&scope, params, aborted);
        publishReaderCards();
    }
    cwlThreadListeners()->remove(&errors);
    logoutAccess();
}

bool CardTestLogic::allReadersPresent(CwlInvocation*)
{
    // A PC/SC reader unplugged keeps its slot: the service's reader list tells it is gone.
    for (int i = 0; i < readers.count(); ++i) {
        int index = 0;
        HWSlotHandler& slots = handler->getSlots();
        if (!slots.getHwSlotNum(readers.at(i)->slotId, index) || !slots.isReaderListed(readers.at(i)->slotId))
            return false;
    }
    return true;
}

// Returns true if at least one connected reader has sessions that are all valid, and releases the
// connected readers that fail this. With one valid and one stale reader, the stale one is released
// and the result is true, so runCardWork does not reconnect.
bool CardTestLogic::checkCardSessions(CwlInvocation*)
{
    if (readers.count() == 0)
        return false;
    bool result = false;
    for (int i = 0; i < readers.count(); ++i) {
        CTLReader* reader = readers.at(i);
        if (!reader->connected)
            continue;
        // A connected reader without sessions counts as invalid and is released as well.
        bool valid = reader->sessions.count() > 0;
        for (int s = 0; valid && s < reader->sessions.count(); ++s)
            valid = handler->isValidSession(reader->sessions.at(s)->session);
        if (valid)
            result = true;
        else
            releaseCard(i);
    }
    return result;
}

// Stops at the first reader whose card connects; the readers after it are not tried.
bool CardTestLogic::connectFirstCard(CwlInvocation*)
{
    for (int i = 0; i < readers.count(); ++i) {
        if (isAbortRequested())
            break;
        if (connectCard(i, nullptr))
            return true;
    }
    return false;
}
