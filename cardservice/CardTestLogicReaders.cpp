// Reader setup, the reader search, card connection and release.
#include "cardservice/CardTestLogic.h"
#include "cardservice/CardTestLogicText.h"

#include "catalogs/ManageLanguage.h"
#include "readers/BasicCardType.h"
#include "x509/store/X509Manager.h"

#include <memory>
#include <vector>

namespace {

struct CardSystemKey {
    // Compared for equality with the whole basic type, not as a bit mask.
    DWORD basicType;
    const char* key;
};

// The card systems the connection knows by the basic card type of the ATR.
constexpr CardSystemKey connectableSystems[] = {
    {0x1000000, "CWL_CARD_ORGA_MICARDO"},
    {0x4000000, "CWL_CARD_GEMPLUS"},
    {0x7000000, "CWL_CARD_SIEMENS_CARDOS"},
};

// The reader layer's reasons for a missing card, in the order they are looked for.
struct NoCardReason {
    // Error name looked up in the collected errors of the connection attempt.
    const char* error;
    // Protocol line written when that error is found.
    const char* line;
};

// The first entry whose error was collected decides the line and ends the search, so moving an
// entry changes what is reported when several errors occurred together.
constexpr NoCardReason noCardReasons[] = {
    {"CERR_E_PCSC_CONNECT_NO_CARD", "CWL_TEST_CARD_PRESENT_NO_CARD"},
    {"CERR_E_PCSC_CONNECT_SHARING", "CWL_TEST_CARD_PRESENT_NO_SHARING"},
    {"CERR_E_CTAPI_CONNECT_NO_CARD", "CWL_TEST_CARD_PRESENT_NO_CARD"},
};

std::string narrow(const std::wstring& wide)
{
    return UniString(wide).getAnsiString();
}

// The slot's display name bytes, up to a terminating zero, as a narrow text.
std::string displayNameText(HwSlotInterface* slot)
{
    ByteBuffer bytes;
    slot->getDisplayName(bytes);
    std::string name;
    // Both limits are needed: the buffer may end without a zero, or hold bytes after it. The bytes
    // 41 42 00 43 give "AB", and so do 41 42 alone.
    for (int i = 0; i < bytes.size() && bytes.data()[i] != 0; ++i)
        name.push_back(static_cast<char>(bytes.data()[i]));
    return name;
}

} // namespace

// Returns false only when access is refused; a search that finds no reader returns true with an
// empty list. The slot handler is emptied first, so slots set up earlier are gone afterwards and
// the slots of this search remain in their place.
bool CardTestLogic::searchReaders(GuiProgressIfc* progress, ObjList<HWSlotParam>& found)
{
    found.clear();
    if (!loginAccess(accessOther))
        return false;
    HWSlotHandler& slots = handler->getSlots();
    slots.eraseAllSlots();
    slots.setProgressIfc(progress);
    ObjList<HWSlotParam> configured;
    slots.searchSlots(configured);
    // The handler outlives this call, the caller's progress object perhaps not, so the pointer is
    // taken back as soon as the search is over.
    slots.setProgressIfc(nullptr);
    // One record per reader found: the search left a slot for each.
    for (int i = 0; i < slots.getSlotCount(); ++i) {
        int slotId = 0;
        auto param = std::make_unique<HWSlotParam>();
        // The position i must first be turned into a slot id, since getSlotParam works on ids. A
        // slot that fails either call is left out and its record freed by the unique_ptr;
        // otherwise release() hands the record over to the list.
        if (slots.getHwSlotId(i, slotId) && slots.getSlotParam(slotId, *param))
            found.add(param.release());
    }
    // Pairs with loginAccess above. The early return needs no logout because the login did not
    // succeed there.
    logoutAccess();
    return true;
}

// The order is fixed: releaseCard still needs the slots to close sessions and disconnect the card,
// and it needs the reader records to find them. It does not remove a record, so the indexes stay
// valid during the loop.
void CardTestLogic::releaseAllReaders()
{
    for (int i = 0; i < readers.count(); ++i)
        releaseCard(i);
    handler->getSlots().eraseAllSlots();
    readers.clear();
}

// Takes a reader back to its unconnected state but keeps its record in the list. It may be called
// on a reader without sessions or without a connected card, which connectCard relies on when it
// calls it before each attempt.
bool CardTestLogic::releaseCard(int readerIndex)
{
    CwlThInvocation scope("[CTL]::releaseCard");
    if (readerIndex < 0 || readerIndex >= readers.count()) {
        reportError(&scope, "CWL_INTERNAL_ERROR", "invalid reader");
        return false;
    }
    CTLReader* reader = readers.at(readerIndex);
    // Counts down because removeAt shifts the later entries. The sessions are closed before the
    // card is disconnected below.
    for (int i = reader->sessions.count() - 1; i >= 0; --i) {
        handler->closeSession(reader->sessions.at(i)->session);
        reader->sessions.removeAt(i);
    }
    reader->objectTree.removeAllChildren();
    if (handler->getSlots().isConnected(reader->slotId))
        handler->getSlots().cardDisconnect(reader->slotId);
    reader->connected = false;
    return true;
}

// When no reader has the slot id, readerIndex is left as it was, so it may be used only after a
// true result.
bool CardTestLogic::findReaderBySlotId(int slotId, int& readerIndex)
{
    for (int i = 0; i < readers.count(); ++i)
        if (readers.at(i)->slotId == slotId) {
            readerIndex = i;
            return true;
        }
    return false;
}

// Replaces the whole reader list. The result tells whether any slot exists at the end, not whether
// each entry of the list succeeded, so it can be true after an abort or after a failed entry.
// aborted is set to true on an abort and otherwise left alone, so the caller must start it as
// false.
bool CardTestLogic::setReaderIfcs(CwlInvocation*, const ObjList<HWSlotParam>& list, bool& aborted)
{
    releaseAllReaders();
    {
        // The block ends this invocation scope before setReaderIfc opens its own, so the two are
        // not nested. The numbered line in the loop does the same.
        CwlThInvocation scope("[CTL]::setReaderIfcs");
        scope.traceLine("CWL_SET_READER_IFC");
    }
    for (int i = 0; i < list.count(); ++i) {
        if (isAbortRequested()) {
            aborted = true;
            break;
        }
        {
            CwlThInvocation scope("[CTL]::setReaderIfcs");
            // The list is numbered from 1: the first entry is written as "1.1", the second as
            // "1.2".
            scope.traceText(formatText("1.%i", i + 1).c_str());
        }
        setReaderIfc(*list.at(i));
    }
    readersSetUpOnce = true;
    return handler->getSlots().getSlotCount() > 0;
}

bool CardTestLogic::setReaderIfc(const HWSlotParam& configured)
{
    CwlThInvocation scope("[CTL]::setReaderIfc");
    markProgress(&scope, "setReaderIfc 1");
    CwlProtokollError errors;
    // Collects the errors of this one reader. The list is a local object registered with the
    // thread, so it must be removed again before the method ends; that is why no branch below
    // returns early.
    cwlThreadListeners()->add(&errors);
    HWSlotHandler& slots = handler->getSlots();
    HWSlotParam param = configured;
    bool result = false;
    if (param.kind == HWSlotParam::PC_SC) {
        scope.traceLine("CWL_SET_READER_PCSC");
        if (slots.addSlotPCSC(param)) {
            addPcscReaders(&scope);
            // True once the PC/SC slots were added, even if addPcscReaders then counts none. One
            // configured PC/SC entry can bring in several readers, whereas a CT-API entry stands
            // for one.
            result = true;
        } else {
            writeErrorList(&errors);
        }
    } else if (param.kind == HWSlotParam::CT_API) {
        scope.traceLine("CWL_SET_READER_CTAPI");
        scope.traceText(formatText("Dll:(%s) Port:(%i)", param.path.getAnsiString().c_str(), int(param.port)).c_str());
        int slotId = 0;
        int index = 0;
        HwSlotInterface* slot = nullptr;
        HwSlotCTApi* ctApiView = nullptr;
        // Each call supplies what the next one needs: the slot id, from it the index, from that
        // the slot, and last the check that it is a CT-API slot. Any failure ends in the same "no
        // reader" branch.
        if (slots.addSlotCTApi(param, slotId) && slots.getHwSlotNum(slotId, index) && slots.getSlot(index, slot) &&
            slot != nullptr && slot->asCTApi(&ctApiView)) {
            int readerIndex = 0;
            // A slot id that is already known gets its record refreshed instead of a second one,
            // so a reader appears once in the list.
            if (!findReaderBySlotId(slotId, readerIndex)) {
                readers.add(new CTLReader);
                readerIndex = readers.count() - 1;
            }
            CTLReader* reader = readers.at(readerIndex);
            reader->kind = CTLReader::kindCtApi;
            reader->slotId = slotId;
            reader->name = UniString(displayNameText(slot));
            reader->connected = false;
            scope.traceLine("CWL_A_READER_FOUND");
            scope.traceText(reader->name.getAnsiString().c_str());
            result = true;
        } else {
            scope.traceLine("CWL_NO_READER_FOUND");
            writeErrorList(&errors);
        }
    } else {
        reportError(&scope, "CERR_I_INVALID_PARAMETER");
    }
    cwlThreadListeners()->remove(&errors);
    scope.traceLine(result ? "CWL_FINISH_TEST_SUCCESS" : "CWL_FINISH_TEST_FAIL");
    return result;
}

// Brings the PC/SC records into line with the slots by marking and sweeping: each PC/SC record is
// first marked stale, the mark is cleared for those whose slot still exists, and the rest are
// removed. CT-API records are not marked and so survive. The return value counts the PC/SC slots
// present, not the records newly added.
int CardTestLogic::addPcscReaders(CwlInvocation*)
{
    CwlThInvocation scope("[CTL]::addPcscReaders");
    for (int i = 0; i < readers.count(); ++i)
        readers.at(i)->stale = readers.at(i)->kind == CTLReader::kindPcsc;
    HWSlotHandler& slots = handler->getSlots();
    std::vector<HwSlotInterface*> pcscSlots;
    HwSlotInterface* slot = nullptr;
    // The loop ends when getSlot refuses an index. The slots are collected first because the
    // headline in the protocol depends on how many there are.
    for (int index = 0; slots.getSlot(index, slot); ++index) {
        HwSlotPCSC* view = nullptr;
        if (slot != nullptr && slot->asPCSC(&view))
            pcscSlots.push_back(slot);
    }
    const int count = static_cast<int>(pcscSlots.size());
    scope.traceLine(count == 0 ? "CWL_NO_READER_FOUND" : count == 1 ? "CWL_A_READER_FOUND" : "CWL_READER_FOUND");
    for (HwSlotInterface* pcscSlot : pcscSlots) {
        const int slotId = pcscSlot->getSlotId();
        int readerIndex = 0;
        if (!findReaderBySlotId(slotId, readerIndex)) {
            auto* reader = new CTLReader;
            reader->kind = CTLReader::kindPcsc;
            reader->slotId = slotId;
            // The name is read when the record is created; a known reader keeps the one it has.
            reader->name = UniString(displayNameText(pcscSlot));
            readers.add(reader);
            readerIndex = readers.count() - 1;
        }
        CTLReader* reader = readers.at(readerIndex);
        reader->connected = false;
        reader->stale = false;
        scope.traceText(reader->name.getAnsiString().c_str());
    }
    // Goes backwards so that removeAt does not move entries still to be checked. releaseCard must
    // come first, as it finds the sessions to close through the record.
    for (int i = readers.count() - 1; i >= 0; --i)
        if (readers.at(i)->stale) {
            releaseCard(i);
            readers.removeAt(i);
        }
    return count;
}

// Runs the whole connection: release the old state, check for a card, connect, identify the card
// by its ATR, build the session, read the PKCS#15 objects and then the issuer certificates. errors
// may be null. It is cleared before the steps so that a failure lists just the errors of its own
// step.
bool CardTestLogic::connectCard(int readerIndex, CwlProtokollError* errors)
{
    setConnecting(true);
    if (errors != nullptr)
        errors->clear();
    CwlThInvocation scope("[CTL]::connectCard");
    markProgress(&scope, "connectCard 1");
    scope.traceLine("CWL_CONNECT_CARD_ON_READER");

    // Each outcome below writes its lines and leaves with the result.
    const bool result = [&]() -> bool {
        if (readerIndex < 0 || readerIndex >= readers.count()) {
            reportError(&scope, "CWL_INTERNAL_ERROR", "invalid reader");
            writeErrorList(errors);
            return false;
        }
        // A repeated connect starts without sessions and with connected set to false, so the
        // failures below leave the reader marked as unconnected. The record itself stays, so
        // readerIndex remains valid.
        releaseCard(readerIndex);
        CTLReader* reader = readers.at(readerIndex);
        HWSlotHandler& slots = handler->getSlots();
        UniString displayName;
        int index = 0;
        HwSlotInterface* slot = nullptr;
        if (!slots.getDisplayNameText(reader->slotId, displayName) || !slots.getHwSlotNum(reader->slotId, index) ||
            !slots.getSlot(index, slot) || slot == nullptr) {
            scope.traceLine("CWL_CONNECT_CARD_INTERNAL_ERROR");
            return false;
        }
        scope.traceText(displayName.getAnsiString().c_str());
        HwSlotPCSC* pcscView = nullptr;
        if (slot->asPCSC(&pcscView)) {
            scope.traceText("PCSC");
        } else {
            HWSlotParam param;
            slot->getSlotParam(param);
            scope.traceText("CT-API");
            scope.traceText(
                formatText("Dll:(%s) Port:(%i)", param.path.getAnsiString().c_str(), int(param.port)).c_str());
        }
        scope.traceLine("CWL_TEST_CARD_PRESENT");

        auto noCard = [&]() {
            scope.traceLine("CWL_TEST_CARD_PRESENT_NO_CARD_GENERAL");
            if (errors == nullptr)
                return false;
            // Looks in the errors collected by the presence check, so they must not be cleared
            // between that check and this call. If no known reason is among them, the whole list
            // is written instead.
            for (const NoCardReason& reason : noCardReasons)
                if (errors->findError(reason.error)) {
                    scope.traceLine(reason.line);
                    return false;
                }
            writeErrorList(errors);
            return false;
        };

        ByteBuffer atr;
        if (!slot->isCardPresent(atr))
            return noCard();
        if (errors != nullptr)
            errors->clear();
        if (!slot->cardConnect()) {
            writeErrorList(errors);
            return false;
        }
        // From here on every exchange with the card counts: one that got no answer (the card
        // taken out, reset, silent) fails the section, whatever the steps made of it.
        slots.clearExchangeFailure(reader->slotId);
        // Writes the reason line when an exchange has failed and returns true then. The two
        // failure exits after the session and PKCS#15 steps call it for that line alone, as their
        // result is false anyway; the last call decides the result.
        const auto exchangeFailed = [&]() {
            ExchangeFailure failure = ExchangeFailure::none;
            std::string reported;
            if (!slots.getExchangeFailure(reader->slotId, failure, reported) || failure == ExchangeFailure::none)
                return false;
            // A card that fell silent, or whose transfer the reader layer broke off, and that
            // is no longer in its reader was taken out. The reader service may notice a pulled
            // card only some polls after the exchange it broke, so its answer is asked for a
            // while (at most about a second, on these failures only). A poll that finds no card
            // because the service or the reader itself is gone says nothing of the card: that
            // is told as the reader layer's error, by the PC/SC text of what is gone.
            if (failure == ExchangeFailure::noAnswer || failure == ExchangeFailure::readerError) {
                // A card that is still present in all ten polls keeps the failure as first
                // reported, after 10 x 100 ms = 1000 ms of waiting. The first poll without a card
                // ends the loop at once.
                for (int poll = 0; poll < 10; ++poll) {
                    if (!slots.isCardPresent(reader->slotId)) {
                        std::string gone;
                        if (slots.readerGone(reader->slotId, gone)) {
                            failure = ExchangeFailure::readerError;
                            reported = gone;
                        } else {
                            failure = ExchangeFailure::cardRemoved;
                        }
                        break;
                    }
                    Sleep(100);
                }
            }
            // Must follow the polling, which may have changed the failure to a removed card or a
            // reader error.
            scope.traceLine(exchangeFailureKey(failure));
            // An error of the reader layer is told as it reported it: the card is not said to
            // have failed.
            if (failure == ExchangeFailure::readerError && !reported.empty())
                scope.traceText(reported.c_str());
            return true;
        };
        if (errors != nullptr)
            errors->clear();
        // The ATR is fetched again now that the card is connected, and this second reading is the
        // one shown and used to identify the card.
        atr.clear();
        if (!slot->isCardPresent(atr))
            return noCard();
        if (errors != nullptr)
            errors->clear();
        scope.traceLine("CWL_CARD_ATR");
        if (atr.size() == 0) {
            scope.traceText(keyText("CWL_CARD_NO_ATR").c_str());
            return false;
        }
        scope.traceText(hexWithBlanks(atr).c_str());

        std::string basicName;
        DWORD basicType = 0;
        int row = -1;
        // The result of the lookup is not tested. If basicType stays 0, it matches no row of
        // connectableSystems and the card is reported as unknown below.
        findBasicCardType(atr, basicName, basicType, row);
        traceMessage(&scope, "basicCardName: %s", basicName.c_str());
        const char* systemKey = nullptr;
        for (const CardSystemKey& system : connectableSystems)
            if (system.basicType == basicType)
                systemKey = system.key;
        if (systemKey == nullptr) {
            scope.traceLine("CWL_CARD_UNKNOWN");
            return false;
        }
        // The catalog's format has one %s for the system's name.
        const std::string systemFormat = keyText("CWL_CARD_SYTEM_FOUND");
        const std::string systemName = keyText(systemKey);
        std::string systemLine;
        // The name is put in by hand, so the catalog text is not used as a format string and any
        // further percent sign is kept as it is. With "Found: %s!" and "X" the placeholder is at
        // 7; the first 7 characters, "X" and the rest from position 9 give "Found: X!".
        const size_t placeholder = systemFormat.find("%s");
        if (placeholder == std::string::npos)
            systemLine = systemFormat;
        else
            systemLine = systemFormat.substr(0, placeholder) + systemName + systemFormat.substr(placeholder + 2);
        scope.traceText(systemLine.c_str());

        if (errors != nullptr)
            errors->clear();
        // Must precede readPkcs15, which takes its card object from the reader's first session and
        // fails without one.
        if (!buildCardSession(readerIndex, errors)) {
            writeErrorList(errors);
            exchangeFailed();
            return false;
        }
        ObjList<ByteBuffer> issuerPaths;
        // False here means an abort or no usable session or card object. A card without a PKCS#15
        // application passes with no issuer paths, so the loop below has nothing to do.
        if (!readPkcs15(readerIndex, issuerPaths, errors)) {
            writeErrorList(errors);
            exchangeFailed();
            return false;
        }
        if (reader->sessions.count() > 0) {
            for (int i = 0; i < issuerPaths.count(); ++i) {
                markProgress(&scope, "connectCard 2");
                // An abort at this point ends just the reading of issuer certificates. Those
                // already stored are kept, and the connection can still succeed.
                if (isAbortRequested())
                    break;
                scope.traceText("");
                scope.traceLine("CWL_TRY_READ_ISSUER_CERT");
                ByteBuffer bytes;
                // Each issuer certificate stands alone: one that cannot be read or parsed is noted
                // in the protocol, and the loop goes on with the next path.
                if (!handler->readIssuerCert(reader->sessions.at(0)->session, *issuerPaths.at(i), bytes)) {
                    scope.traceLine("CWL_READ_ISSUER_CERT_FAILED");
                    continue;
                }
                X509Certificate certificate;
                if (!certificate.parse(bytes, false)) {
                    scope.traceLine("CWL_PARSE_ISSUER_CERT_FAILED");
                    continue;
                }
                // The plain form: a self-signed root of the card is stored too.
                RP<ManagerCertEntry> entry;
                X509Manager::getInstance()->addCert(certificate, entry);
                reader->certificates.addCopy(certificate);
                traceCertificate(&scope, certificate);
                scope.traceLine("CWL_READ_ISSUER_CERT_SUCCESS");
            }
        }
        // A read that failed because the card left or fell silent is no result to trust; a
        // file the card does not hold (an issuer certificate it may lack) is an answer.
        if (exchangeFailed())
            return false;
        // Set as the last step, so the flag is true only after session, objects and the final
        // exchange check have all passed.
        reader->connected = true;
        return true;
    }();

    setConnecting(false);
    scope.traceLine(result ? "CWL_FINISH_TEST_SUCCESS" : "CWL_FINISH_TEST_FAIL");
    return result;
}

// Writes subject, issuer and serial number under headings taken from the message catalog,
// converting each wide text to a narrow one for the protocol.
void CardTestLogic::traceCertificate(CwlThInvocation* scope, const X509Certificate& certificate)
{
    std::vector<std::wstring> lines;
    scope->traceText(narrow(getCertMsg(CE_IFC_SUBJECTNAME_INFO)).c_str());
    certificate.tbs.subject.getDisplayLines(lines, false);
    for (const std::wstring& line : lines)
        scope->traceText(narrow(line).c_str());
    // The same vector serves both names. Emptying it keeps the subject's lines from showing up
    // under the issuer heading should the call append to what is there.
    lines.clear();
    scope->traceText(narrow(getCertMsg(CE_IFC_ISSUERNAME_INFO)).c_str());
    certificate.tbs.issuer.getDisplayLines(lines, false);
    for (const std::wstring& line : lines)
        scope->traceText(narrow(line).c_str());
    scope->traceText(narrow(getCertMsg(CE_CERT_SERIAL_NUMBER)).c_str());
    // The first argument of getSerialNumber selects the base: false for this decimal line, true
    // for the hexadecimal one after it.
    scope->traceText(formatText("%s: %s", narrow(getCertMsg(CE_IFC_DEZ)).c_str(),
                                certificate.getSerialNumber(false, false).c_str())
                         .c_str());
    scope->traceText(formatText("%s: %s", narrow(getCertMsg(CE_IFC_HEX)).c_str(),
                                certificate.getSerialNumber(true, false).c_str())
                         .c_str());
}
