/*
 * Keeps a program's card readers and lets callers reach one by its slot id, whether it is driven
 * through PC/SC, CT-API or PKCS#11. Two lists work together: configured holds the settings that
 * were added, slots the live reader objects, and one setting can stand for several readers. The
 * add methods check for duplicates, initialise a reader and then enter it in the lists; eraseSlot
 * takes a setting and its readers out again. Calls for a reader pass through forward, which finds
 * the slot and runs the call under the lock. A search gathers candidate libraries, erases the
 * current readers, probes the ports and adds what it found through addSlot.
 */
#include "readers/handler/HWSlotHandler.h"

#include "foundation/files/DynamicLibrary.h"
#include "foundation/threads/CwlThInvocation.h"
#include "foundation/threads/ThreadKQ04.h"
#include "platform/DriverNotes.h"
#include "platform/DynLib.h"
#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"
#include "readers/ctapi/CtApi.h"
#include "readers/ctapi/HwSlotCTApi.h"
#include "readers/pcsc/HwSlotPCSC.h"
#include "readers/pcsc/PcScCodeTexts.h"
#include "readers/pcsc/PcScCodes.h"
#include "readers/pkcs11/HwSlotPKCS11.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace {

// Library paths compare without regard to the case of ASCII letters (the search's duplicate
// check).
bool samePathIgnoringCase(const std::string& a, const std::string& b)
{
    // The sizes must be compared first, because this form of std::equal reads as many characters
    // of b as a has. The casts matter because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether one of the first `count` entries of the list is the path (ignoring case).
bool containsIgnoringCase(const std::vector<std::string>& list, std::size_t count, const std::string& path)
{
    // The count is clamped to the list's size, so the end cannot run past the list. A count of 0
    // gives an empty range and the answer false.
    const auto end = list.begin() + static_cast<std::ptrdiff_t>(std::min(count, list.size()));
    return std::any_of(list.begin(), end, [&](const std::string& e) { return samePathIgnoringCase(e, path); });
}

// Works byte by byte, so a name and a pattern folded here compare equal when they differ in letter
// case alone.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Puts exactly one slash in between when the directory ends with one or none: "/usr/lib" and
// "/usr/lib/" both give "/usr/lib/libct.so" for "libct.so". An empty directory gives "/libct.so",
// a path at the root.
std::string joinPath(const std::string& directory, const std::string& name)
{
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// Whether the name matches the pattern like the system's file search ("*" and "?", letters
// without regard to case).
bool matches(const std::string& pattern, const std::string& name)
{
    // fnmatch returns 0 for a match; a mismatch and an error both count as no match here.
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

// The entries of the open folder whose names match one of the patterns, in the order of their
// names: the folder listed once, the status taken of the matching names alone.
std::vector<platform::ProgramFolder::Entry> matchingEntries(const platform::ProgramFolder& folder,
                                                            const std::vector<std::string>& patterns)
{
    // With an empty pattern list any_of is false for each name, so nothing is found.
    std::vector<platform::ProgramFolder::Entry> found = folder.entries([&](const std::string& name) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return matches(p, name); });
    });
    // A folder lists its entries in no fixed order. Sorting makes the search order repeatable, and
    // with it the entries that fall under the limit in findCTApiDlls.
    std::sort(found.begin(), found.end(),
              [](const platform::ProgramFolder::Entry& a, const platform::ProgramFolder::Entry& b) {
                  return a.name < b.name;
              });
    return found;
}

std::string fileNameOf(const std::string& path)
{
    // Either kind of slash ends the folder part. A path without one is returned whole, and a path
    // that ends in one gives an empty name.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The lower-case file names the platform loader maps a built-in name to.
std::vector<std::string> mappedFileNames(const char* name)
{
    // Lowered here because searchSlotsI compares these names with file names it has put through
    // lowerAscii as well.
    std::vector<std::string> names = platform::libraryFileNames(name);
    for (std::string& n : names)
        n = lowerAscii(n);
    return names;
}

// The environment variable wins when it is set and not empty; otherwise the first system library
// directory is used, which needs that list to have at least one entry.
std::string defaultCtApiDirectory()
{
    const char* setting = std::getenv(HWSlotHandler::ctApiDirectoryVariable);
    if (setting != nullptr && *setting != '\0')
        return setting;
    return platform::systemLibraryDirectories().front();
}

} // namespace

// Without given folders a new LibraryFolders is made. startLibraryFolders_ shares the same object
// and so keeps it alive after a search or setBuiltinLibraryDirectories has put another one into
// libraryFolders.
HWSlotHandler::HWSlotHandler(const std::string& pcscLibrary, std::shared_ptr<platform::LibraryFolders> startFolders)
    : pcscControll(pcscLibrary), ctApiDirectory(defaultCtApiDirectory()),
      libraryFolders(startFolders ? std::move(startFolders) : std::make_shared<platform::LibraryFolders>()),
      startLibraryFolders_(libraryFolders)
{
    createCriticalSection(lock);
}

HWSlotHandler::~HWSlotHandler()
{
    // The slots are deleted in the body, while the members still exist, because PC/SC and PKCS#11
    // slots were given pointers to the controllers when they were made.
    enterCriticalSection(lock);
    for (HwSlotInterface* slot : slots)
        delete slot;
    slots.clear();
    leaveCriticalSection(lock);
    // If another thread took the lock right after it was released, this waits until that thread
    // lets go before the lock is destroyed.
    enterCriticalSection(lock);
    leaveCriticalSection(lock);
    deleteCriticalSection(lock);
    lock = nullptr;
    // The controllers follow as members (PKCS#11 first, then PC/SC), then the configured
    // readers, then the listeners with the base.
}

// --- Lookups ---

bool HWSlotHandler::getHwSlotNum(int slotId, int& index)
{
    CwlThInvocation inv("HWSlotHandler::getHwSlotNum");
    // An id is not a position: CT-API readers are inserted at the front, so with ids 1 and 2 at
    // positions 0 and 1, a new CT-API reader 3 moves id 1 to position 1. The index therefore holds
    // only while the list is unchanged. No lock is taken here; forward calls this with the lock
    // held.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]->getSlotId() == slotId) {
            index = static_cast<int>(i);
            return true;
        }
    }
    reportError(&inv, "CERR_I_INVALID_PARAMETER", "reader not found");
    return false;
}

// The reverse of getHwSlotNum. An index outside the list is reported as an error and leaves slotId
// as it was.
bool HWSlotHandler::getHwSlotId(int index, int& slotId)
{
    CwlThInvocation inv("HWSlotHandler::getHwSlotId");
    if (index < 0 || index >= getSlotCount()) {
        reportError(&inv, "CERR_I_INVALID_PARAMETER", "reader not found");
        return false;
    }
    slotId = slots[static_cast<std::size_t>(index)]->getSlotId();
    return true;
}

// Hands out the list's own pointer. The handler keeps ownership, so the pointer is dead once
// eraseSlot has removed that reader. An index out of range gives false without an error report and
// leaves slot untouched.
bool HWSlotHandler::getSlot(int index, HwSlotInterface*& slot)
{
    if (index < 0 || index >= getSlotCount())
        return false;
    slot = slots[static_cast<std::size_t>(index)];
    return true;
}

// Gives the settings, not the live readers: one PC/SC record stands here for however many PC/SC
// readers are in slots.
void HWSlotHandler::getSlotParams(ObjList<HWSlotParam>& out)
{
    out = configured;
}

bool HWSlotHandler::getDisplayNameText(int slotId, UniString& out)
{
    // Cleared first, so an unknown slot id leaves an empty text and not the caller's old one.
    out.clear();
    int index = 0;
    if (!getHwSlotNum(slotId, index))
        return false;
    ByteBuffer name;
    slots[static_cast<std::size_t>(index)]->getDisplayName(name);
    // The name bytes are ANSI text up to the first NUL, if any.
    const BYTE* bytes = name.data();
    // Without a NUL std::find returns the end, and the length is then the full size. The bytes A,
    // B, 0, C give a length of 2.
    const int length = static_cast<int>(std::find(bytes, bytes + name.size(), 0) - bytes);
    out.assign(reinterpret_cast<const char*>(bytes), length);
    return true;
}

// --- Forwarders ---

namespace {

// A text without the blanks and the line break around it.
std::string trimmedLine(std::string text)
{
    // Line breaks and blanks go from the end, then blanks from the front, so "  Card removed. \n"
    // becomes "Card removed.". A text of blanks is already empty after the loop, and the erase
    // below then removes nothing.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// The PC/SC code's text as one trimmed line.
std::string scardLine(DWORD code)
{
    UniString text;
    getScardErrorText(code, text);
    return trimmedLine(text.getAnsiString());
}

// Notes what the slot's last failed exchange met, as its back-end tells: a PC/SC code, with
// its text; the CT-API terminal's status word when it answered for the card, or a return code
// of the library other than a transmission error, with its text; no answer otherwise.
void noteFailureOfLastExchange(HwSlotInterface& slot)
{
    const auto line = trimmedLine;
    DWORD pcscCode = 0;
    // The PC/SC code is asked for first; a slot that has one is finished here and the CT-API
    // questions are not put.
    if (slot.getPcscError(pcscCode)) {
        UniString text;
        getScardErrorText(pcscCode, text);
        slot.noteExchangeFailure(scardExchangeFailure(pcscCode), line(text.getAnsiString()));
        return;
    }
    HwSlotCTApi* ctApi = nullptr;
    signed char returnCode = 0;
    BYTE sw1 = 0;
    BYTE sw2 = 0;
    // The cast serves as a test of the back-end; the pointer it fills is not used further.
    if (slot.asCTApi(&ctApi)) {
        const bool failed = slot.getCtApiError(returnCode, sw1, sw2);
        if (!failed && returnCode == CtApi::OK) {
            slot.noteExchangeFailure(CtApi::terminalAnswerFailure(sw1, sw2));
            return;
        }
        // A transmission error falls through to the last line and is noted as no answer, as is a
        // failure on a slot that is neither PC/SC with a code nor CT-API.
        if (failed && returnCode != CtApi::ERR_TRANS) {
            slot.noteExchangeFailure(ExchangeFailure::readerError, CtApi::returnCodeText(returnCode));
            return;
        }
    }
    slot.noteExchangeFailure(ExchangeFailure::noAnswer);
}

} // namespace

// The lock is held for the whole call, so eraseSlot in another thread cannot delete the slot while
// it is in use, and exchanges with different readers run one after the other. False can mean an
// unknown slot id or that the call itself returned false; a call that must tell these apart has to
// set a variable of its own.
template <class Call>
bool HWSlotHandler::forward(int slotId, Call call)
{
    platform::CriticalSectionLock guard(lock);
    int index = 0;
    if (!getHwSlotNum(slotId, index))
        return false;
    return call(*slots[static_cast<std::size_t>(index)]);
}

// On a reader of another kind the call is not run and the result is false. The caller's rv then
// keeps the value it had before, so it must not be read without looking at the bool first.
template <class Call>
bool HWSlotHandler::forwardPkcs11(int slotId, Call call)
{
    return forward(slotId, [&](HwSlotInterface& slot) {
        HwSlotPKCS11* pkcs11 = nullptr;
        return slot.asPKCS11(&pkcs11) && pkcs11 != nullptr && call(*pkcs11);
    });
}

bool HWSlotHandler::isConnected(int slotId)
{
    return forward(slotId, [](HwSlotInterface& slot) { return slot.isConnected(); });
}

bool HWSlotHandler::cardConnect(int slotId)
{
    return forward(slotId, [](HwSlotInterface& slot) { return slot.cardConnect(); });
}

// The slot's cardDisconnect gives no result that is passed on, so true means that the slot id was
// found.
bool HWSlotHandler::cardDisconnect(int slotId)
{
    return forward(slotId, [](HwSlotInterface& slot) {
        slot.cardDisconnect();
        return true;
    });
}

bool HWSlotHandler::sendBytesToCard(int slotId, const ByteBuffer& command, ByteBuffer& response)
{
    bool left = false;
    return sendBytesToCard(slotId, command, response, left);
}

bool HWSlotHandler::sendBytesToCard(int slotId, const ByteBuffer& command, ByteBuffer& response, bool& left)
{
    // Set before the lookup, so an unknown slot id reports that no command has left.
    left = false;
    const bool sent = forward(slotId, [&](HwSlotInterface& slot) {
        // The slot remembers that a command went out. Without this reset the mark of an earlier
        // exchange would be taken for this one's.
        slot.forgetCommandSent();
        const bool answered = slot.sendBytesToCard(command, response);
        // An answer proves that the command went out; without an answer the slot's own mark
        // decides. The caller can thus tell a command that the card may have carried out from one
        // that did not leave.
        left = answered || slot.commandSent();
        // An answer of fewer than two bytes has no room for a status word, so it is noted as a
        // failure too, although the method still returns what the slot returned.
        if (!answered || response.size() < 2)
            noteFailureOfLastExchange(slot);
        return answered;
    });
    // The status word is the last two bytes, so its first byte is at n - 2. The answer 6F 00 has n
    // = 2 and sw1 = 0x6F and is counted; 90 00 is not. For shorter answers sw1 stays 0 and the
    // length test does the counting.
    const int n = response.size();
    const BYTE sw1 = n >= 2 ? response[n - 2] : 0;
    if (!sent || n < 2 || sw1 == 0x64 || sw1 == 0x65 || sw1 == 0x6F)
        cardErrorCount.fetch_add(1);
    return sent;
}

bool HWSlotHandler::getExchangeFailure(int slotId, ExchangeFailure& failure)
{
    std::string text;
    return getExchangeFailure(slotId, failure, text);
}

// Reads back what the slot has noted. Of the two send methods here, sendBytesToCard is the one
// that has failures noted; sendBytesToReader does not.
bool HWSlotHandler::getExchangeFailure(int slotId, ExchangeFailure& failure, std::string& text)
{
    return forward(slotId, [&](HwSlotInterface& slot) {
        failure = slot.exchangeFailure();
        text = slot.exchangeFailureText();
        return true;
    });
}

// sendBytesToCard does not call this after a successful exchange, so a caller interested in one
// particular exchange clears the old note before sending.
bool HWSlotHandler::clearExchangeFailure(int slotId)
{
    return forward(slotId, [](HwSlotInterface& slot) {
        slot.clearExchangeFailure();
        return true;
    });
}

bool HWSlotHandler::sendBytesToReader(int slotId, const ByteBuffer& command, ByteBuffer& response,
                                      bool acceptOtherSource)
{
    bool sent = false;
    return sendBytesToReader(slotId, command, response, acceptOtherSource, sent);
}

// Works as sendBytesToCard does for the mark of a sent command, with sent in the place of left.
// Nothing is noted as an exchange failure and cardErrorCount is not raised, since the command is
// meant for the reader and not for the card.
bool HWSlotHandler::sendBytesToReader(int slotId, const ByteBuffer& command, ByteBuffer& response,
                                      bool acceptOtherSource, bool& sent)
{
    sent = false;
    return forward(slotId, [&](HwSlotInterface& slot) {
        slot.forgetCommandSent();
        const bool answered = slot.sendBytesToReader(command, response, acceptOtherSource);
        sent = answered || slot.commandSent();
        return answered;
    });
}

bool HWSlotHandler::getSlotType(int slotId, int& protocolKind)
{
    return forward(slotId, [&](HwSlotInterface& slot) { return slot.getSlotType(protocolKind); });
}

bool HWSlotHandler::isCardPresent(int slotId)
{
    return forward(slotId, [](HwSlotInterface& slot) { return slot.isCardPresent(); });
}

// Gives the slot's own record. For a PC/SC reader its path holds the reader's name, whereas the
// configured PC/SC record has an empty path.
bool HWSlotHandler::getSlotParam(int slotId, HWSlotParam& out)
{
    return forward(slotId, [&](HwSlotInterface& slot) {
        slot.getSlotParam(out);
        return true;
    });
}

bool HWSlotHandler::isReaderListed(int slotId)
{
    return forward(slotId, [&](HwSlotInterface& slot) {
        HwSlotPCSC* pcsc = nullptr;
        // Other back-ends have no system list to look in, so their readers count as listed. An
        // unknown slot id still gives false, through forward.
        if (!slot.asPCSC(&pcsc) || pcsc == nullptr)
            return true;
        HWSlotParam param;
        slot.getSlotParam(param);
        std::vector<UniString> names;
        // The result is not looked at: when the list cannot be read there are no names to compare,
        // and the reader counts as not listed.
        pcscControll.getReaderList(names);
        for (const UniString& name : names)
            if (name == param.path)
                return true;
        return false;
    });
}

bool HWSlotHandler::readerGone(int slotId, std::string& text)
{
    text.clear();
    bool gone = false;
    // What forward returns is ignored; gone carries the result. An unknown slot id and a reader
    // that is not PC/SC therefore both give false with an empty text.
    forward(slotId, [&](HwSlotInterface& slot) {
        HwSlotPCSC* pcsc = nullptr;
        if (!slot.asPCSC(&pcsc) || pcsc == nullptr)
            return true;
        HWSlotParam param;
        slot.getSlotParam(param);
        // Cleared before the listing, so that a code read after a failed listing belongs to this
        // listing and not to an earlier call.
        pcscControll.clearLastError();
        std::vector<UniString> names;
        // A listing that works settles the matter by name. If the name is missing, the service
        // itself is fine and the text is the one for an unavailable reader.
        if (pcscControll.getReaderList(names)) {
            for (const UniString& name : names)
                if (name == param.path)
                    return true;
            gone = true;
            text = scardLine(PcSc::E_READER_UNAVAILABLE);
            return true;
        }
        // The service that does not answer, or answers without any reader (this one gone too).
        DWORD code = PcSc::S_SUCCESS;
        pcscControll.getLastError(code);
        // A failure without a code, or one that says there are no readers, is put down to this
        // reader being unavailable. Other codes, such as that of a stopped service, keep their own
        // text.
        if (code == PcSc::S_SUCCESS || code == PcSc::E_NO_READERS_AVAILABLE)
            code = PcSc::E_READER_UNAVAILABLE;
        gone = true;
        text = scardLine(code);
        return true;
    });
    return gone;
}

// The slot's query has no result of its own, so true means that the slot id was found. The same
// holds for getPinPadFlags and getReaderFlag.
bool HWSlotHandler::getDisplayName(int slotId, ByteBuffer& out)
{
    return forward(slotId, [&](HwSlotInterface& slot) {
        slot.getDisplayName(out);
        return true;
    });
}

bool HWSlotHandler::getPinPadFlags(int slotId, bool& hasKeyPad, bool& hasDisplay)
{
    return forward(slotId, [&](HwSlotInterface& slot) {
        slot.getPinPadFlags(hasKeyPad, hasDisplay);
        return true;
    });
}

bool HWSlotHandler::getReaderFlag(int slotId, bool& readerFlag)
{
    return forward(slotId, [&](HwSlotInterface& slot) {
        slot.getReaderFlag(readerFlag);
        return true;
    });
}

bool HWSlotHandler::getCardType(int slotId, DWORD& cardType)
{
    return forward(slotId, [&](HwSlotInterface& slot) { return slot.getCardType(cardType); });
}

bool HWSlotHandler::getBasicCardType(int slotId, const BasicCardTypeRow*& row)
{
    return forward(slotId, [&](HwSlotInterface& slot) { return slot.getBasicCardType(row); });
}

// PKCS#11 forwarders.

bool HWSlotHandler::pkcs11GetTokenInfo(int slotId, CK_TOKEN_INFO& info, CK_RV& rv)
{
    // Two results come back in this group: the bool tells whether a PKCS#11 slot was reached and
    // what it returned, and rv is filled by the slot separately.
    return forwardPkcs11(slotId, [&](HwSlotPKCS11& slot) { return slot.pkcs11GetTokenInfo(info, rv); });
}

bool HWSlotHandler::pkcs11Login(int slotId, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength, CK_RV& rv)
{
    return forwardPkcs11(slotId, [&](HwSlotPKCS11& slot) { return slot.pkcs11Login(userType, pin, pinLength, rv); });
}

bool HWSlotHandler::pkcs11Logout(int slotId, CK_RV& rv)
{
    return forwardPkcs11(slotId, [&](HwSlotPKCS11& slot) { return slot.pkcs11Logout(rv); });
}

bool HWSlotHandler::pkcs11SetPin(int slotId, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldPinLength, CK_UTF8CHAR_PTR newPin,
                                 CK_ULONG newPinLength, CK_RV& rv)
{
    return forwardPkcs11(slotId, [&](HwSlotPKCS11& slot) {
        return slot.pkcs11SetPin(oldPin, oldPinLength, newPin, newPinLength, rv);
    });
}

// Must come before pkcs11Sign on the same slot. The lock covers one call and not the pair, so
// callers that share a slot between threads have to keep the two steps together themselves.
bool HWSlotHandler::pkcs11SignInit(int slotId, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, CK_RV& rv)
{
    return forwardPkcs11(slotId, [&](HwSlotPKCS11& slot) { return slot.pkcs11SignInit(mechanism, key, rv); });
}

bool HWSlotHandler::pkcs11Sign(int slotId, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
                               CK_ULONG_PTR signatureLength, CK_RV& rv)
{
    return forwardPkcs11(slotId, [&](HwSlotPKCS11& slot) {
        return slot.pkcs11Sign(data, dataLength, signature, signatureLength, rv);
    });
}

// Pairs with pkcs11Decrypt in the same way as pkcs11SignInit does with pkcs11Sign.
bool HWSlotHandler::pkcs11DecryptInit(int slotId, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, CK_RV& rv)
{
    return forwardPkcs11(slotId, [&](HwSlotPKCS11& slot) { return slot.pkcs11DecryptInit(mechanism, key, rv); });
}

bool HWSlotHandler::pkcs11Decrypt(int slotId, CK_BYTE_PTR encryptedData, CK_ULONG encryptedLength, CK_BYTE_PTR data,
                                  CK_ULONG_PTR dataLength, CK_RV& rv)
{
    return forwardPkcs11(slotId, [&](HwSlotPKCS11& slot) {
        return slot.pkcs11Decrypt(encryptedData, encryptedLength, data, dataLength, rv);
    });
}

bool HWSlotHandler::getObjectInit(int slotId, Pkcs11AttributeList& search)
{
    // The search runs over three calls: this one opens it, getObjectNext fetches from it and
    // getObjectEnd closes it. The lock is free between them, so a second search on the same slot
    // can come in between.
    return forwardPkcs11(slotId, [&](HwSlotPKCS11& slot) { return slot.getObjectInit(search); });
}

bool HWSlotHandler::getObjectNext(int slotId, CK_OBJECT_HANDLE& object, Pkcs11AttributeList& list)
{
    return forwardPkcs11(slotId, [&](HwSlotPKCS11& slot) { return slot.getObjectNext(object, list); });
}

bool HWSlotHandler::getObjectEnd(int slotId)
{
    return forwardPkcs11(slotId, [](HwSlotPKCS11& slot) { return slot.getObjectEnd(); });
}

// Unlike the three-step search, the lookup by position is one forwarded call, so the lock covers
// it from start to end.
bool HWSlotHandler::getObjectByIndex(int slotId, int position, Pkcs11AttributeList& search,
                                     Pkcs11AttributeList& values)
{
    return forwardPkcs11(slotId, [&](HwSlotPKCS11& slot) { return slot.getObjectByIndex(position, search, values); });
}

bool HWSlotHandler::getObjectValue(int slotId, CK_OBJECT_HANDLE object, const Pkcs11AttributeList& prefix,
                                   Pkcs11AttributeList& values)
{
    return forwardPkcs11(slotId,
                         [&](HwSlotPKCS11& slot) { return slot.readObjectAttributes(object, prefix, values); });
}

bool HWSlotHandler::getPkcs11ModuleKind(int slotId, int& kind)
{
    // The slot knows just its module number; the kind belongs to the module and is asked of the
    // controller.
    return forwardPkcs11(slotId,
                         [&](HwSlotPKCS11& slot) { return pkcs11Controll.getModuleKind(slot.getModuleId(), kind); });
}

// --- Slot management ---

bool HWSlotHandler::isSlotTypeSupported(int kind)
{
    CwlThInvocation inv("HWSlotHandler::isSlotTypeSupported");
    // Other kinds, such as USER_DEFINED or NO_KIND, are reported as an invalid parameter.
    if (kind == HWSlotParam::PC_SC || kind == HWSlotParam::CT_API || kind == HWSlotParam::PKCS11)
        return true;
    reportError(&inv, "CERR_I_INVALID_PARAMETER");
    return false;
}

// Decides what counts as the same setting. CT-API needs equal path and port, so one library on
// ports 1 and 2 makes two entries; PKCS#11 needs an equal path; for other kinds the kind alone is
// enough, which limits PC/SC to one entry.
bool HWSlotHandler::hasEqualParam(const HWSlotParam& param) const
{
    for (const HWSlotParam* entry : configured) {
        if (entry->kind != param.kind)
            continue;
        if (param.kind == HWSlotParam::CT_API) {
            if (entry->path == param.path && entry->port == param.port)
                return true;
        } else if (param.kind == HWSlotParam::PKCS11) {
            if (entry->path == param.path)
                return true;
        } else {
            return true;
        }
    }
    return false;
}

// Looks through the live readers where hasEqualParam looks through the settings. addSlotPCSC needs
// this, since its single setting does not say which readers already have a slot. The port counts
// for CT-API alone.
bool HWSlotHandler::hasSlotFor(const HWSlotParam& param)
{
    for (HwSlotInterface* slot : slots) {
        HWSlotParam own;
        slot->getSlotParam(own);
        if (own.kind != param.kind || !(own.path == param.path))
            continue;
        if (param.kind != HWSlotParam::CT_API || own.port == param.port)
            return true;
    }
    return false;
}

// Must run before the slot enters the list, or the slot would find its own name taken. The first
// pass tries the name as it is, and later passes number it 1, 2 and so on until no other slot has
// that name. If a reader "X" exists, a second "X" gets number 1 and is compared again. When even
// maxSlotNumber is taken, the slot keeps that number.
void HWSlotHandler::makeDisplayNameUnique(HwSlotInterface* slot)
{
    if (!uniqueDisplayNames)
        return;
    // The add methods already hold this lock when they call here, so the lock has to let the same
    // thread enter again.
    platform::CriticalSectionLock guard(lock);
    for (int n = 0; n <= maxSlotNumber; ++n) {
        if (n > 0)
            slot->setSlotNumber(n);
        ByteBuffer name;
        slot->getDisplayName(name);
        const bool taken = std::any_of(slots.begin(), slots.end(), [&](HwSlotInterface* other) {
            ByteBuffer otherName;
            other->getDisplayName(otherName);
            return otherName == name;
        });
        if (!taken)
            return;
    }
}

// The record is taken by value because the add methods rewrite it, for instance with the resolved
// path; the caller's record stays as it was.
bool HWSlotHandler::addSlot(HWSlotParam param)
{
    CwlThInvocation inv("HWSlotHandler::addSlot");
    traceMessage(&inv, "R : %i <> %s <> %u", param.kind, param.path.getAnsiString().c_str(),
                 static_cast<unsigned>(param.port));
    switch (param.kind) {
    case HWSlotParam::PC_SC:
        return addSlotPCSC(param);
    case HWSlotParam::CT_API: {
        int slotId = 0;
        return addSlotCTApi(param, slotId);
    }
    case HWSlotParam::PKCS11:
        return addSlotPKCS11(param);
    default:
        reportError(&inv, "CERR_I_INVALID_PARAMETER");
        return false;
    }
}

bool HWSlotHandler::addSlotCTApi(HWSlotParam& param, int& slotId)
{
    CwlThInvocation inv("HWSlotHandler::addSlotCTApi");
    if (!isSlotTypeSupported(param.kind))
        return false;
    platform::CriticalSectionLock guard(lock);

    auto refuseDuplicate = [&] {
        traceMessage(&inv, "slot already exist");
        reportError(&inv, "CERR_I_NO_READER_FOUND");
        return false;
    };
    // Checked before the path is resolved, which catches a setting repeated with the path that is
    // already stored.
    if (hasEqualParam(param))
        return refuseDuplicate();

    // A bare name stands for its file in the loader's folders; nothing is loaded here: the
    // slot's initReader loads the library, judged, or notes for the holder why not.
    const std::string stored = param.path.getAnsiString();
    const platform::LibraryFile file = platform::resolveLibraryName(stored, *libraryFolders);
    // Checked again under the full path: "libct.so" may resolve to "/usr/lib/libct.so", which is
    // already configured on the same port. If the name resolves to nothing, it stays as given and
    // initReader decides.
    if (file.failure == platform::LibraryFailure::none && file.file != stored) {
        param.path = file.file;
        if (hasEqualParam(param))
            return refuseDuplicate();
    }

    // The slot gets the next id on trial. lastSlotId goes up after initReader has succeeded, so a
    // reader that fails uses up no id.
    auto* slot = new HwSlotCTApi(lastSlotId + 1, param, 0);
    // Whether its library is loaded is told under the name the reader is stored with.
    slot->setStoredLibraryName(stored);
    // A name that stood for no file is looked up again in the same reading.
    slot->setLibraryFolders(libraryFolders);
    if (!slot->initReader()) {
        delete slot;
        return false;
    }
    traceMessage(&inv, "add slot to list %i", 0);
    makeDisplayNameUnique(slot);

    ++lastSlotId;
    slotId = lastSlotId;
    // The newest CT-API reader goes to the front here, as its setting does in configured, which
    // moves the positions of the other slots up by one while their ids stay.
    slots.insert(slots.begin(), slot);
    log(LG_HWSH_SLOTLIST_CHANGED, false);
    traceMessage(&inv, "add slot to list");

    // The record now holds the resolved path, which is what later duplicate checks compare with.
    configured.insertCopy(0, param);
    log(LG_HWSH_PARAMLIST_CHANGED, false);
    return true;
}

bool HWSlotHandler::addSlotPCSC(HWSlotParam& param)
{
    CwlThInvocation inv("HWSlotHandler::addSlotPCSC");
    // Path and port are blanked in the caller's record: a PC/SC setting stands for the whole
    // system and not for one reader.
    param.kind = HWSlotParam::PC_SC;
    param.path.clear();
    param.port = 0;
    if (!isSlotTypeSupported(HWSlotParam::PC_SC))
        return false;

    int newReaders = 0;
    {
        platform::CriticalSectionLock guard(lock);
        // An existing setting does not end the call. A repeated call goes on to the reader list
        // and picks up readers connected since the last one.
        if (hasEqualParam(param)) {
            traceMessage(&inv, "slot already exist");
        } else {
            traceMessage(&inv, "add slot to list");
            configured.addCopy(param);
            log(LG_HWSH_PARAMLIST_CHANGED, false);
        }

        std::vector<UniString> readers;
        pcscControll.getReaderList(readers);
        traceMessage(&inv, "found %d readers", static_cast<int>(readers.size()));

        for (const UniString& reader : readers) {
            const HWSlotParam readerParam(HWSlotParam::PC_SC, reader, 0);
            // Readers are told apart by name, carried in the path of the record, so a reader that
            // already has a slot keeps it together with its id.
            if (hasSlotFor(readerParam)) {
                traceMessage(&inv, "HwSlot already exist");
                continue;
            }
            // Counted before initReader, so the number tells how many listed readers had no slot
            // yet, whether or not they then initialise.
            ++newReaders;
            auto* slot = new HwSlotPCSC(lastSlotId + 1, readerParam, &pcscControll);
            if (!slot->initReader()) {
                delete slot;
                continue;
            }
            makeDisplayNameUnique(slot);
            ++lastSlotId;
            slots.push_back(slot);
            log(LG_HWSH_SLOTLIST_CHANGED, false);
            traceMessage(&inv, "added HwSlot");
        }
    }
    // False means that no new reader turned up. The PC/SC setting stays configured all the same,
    // so a later call can still find readers for it.
    if (newReaders == 0)
        reportError(&inv, "CERR_I_NO_READER_FOUND");
    return newReaders > 0;
}

// The controller loads the module first, and the setting is stored once that has worked. The
// readers themselves are made by updatePkcs11HwSlots at the end, so true means the module is in
// use, even if it offers no slot yet.
bool HWSlotHandler::addSlotPKCS11(HWSlotParam& param)
{
    CwlThInvocation inv("HWSlotHandler::addSlotPKCS11");
    if (!isSlotTypeSupported(param.kind))
        return false;
    {
        platform::CriticalSectionLock guard(lock);
        if (hasEqualParam(param)) {
            traceMessage(&inv, "slot already exist");
            return false;
        }
        // A bare name stands for its file in the loader's folders; the controller loads it,
        // judged. A module the holder configured that is not loaded is noted for the holder with
        // the file and why (one that loads and then fails, at C_Initialize or for want of a
        // function, is no such case).
        const std::string name = param.path.getAnsiString();
        const platform::LibraryFile file = platform::resolveLibraryName(name, *libraryFolders);
        if (file.failure != platform::LibraryFailure::none) {
            traceMessage(&inv, "pkcs11Dll open () failed");
            platform::noteLibraryRefusal(name, file.file, file.reason, file.folder);
            return false;
        }
        param.path = file.file;
        platform::LibraryLoad load;
        if (!pkcs11Controll.addSlot(file.file, onlyRemovableDevices, onlyHardwareSlots, &load)) {
            traceMessage(&inv, "v_pkcs11Controll.addSlot () failed");
            // The file named by the load is preferred for the note; the resolved one stands in
            // when the load names none.
            if (load.failure != platform::LibraryFailure::none)
                platform::noteLibraryRefusal(name, load.file.empty() ? file.file : load.file, load.reason, load.folder);
            return false;
        }
        platform::noteLibraryLoaded(name, file.file);
        configured.addCopy(param);
        log(LG_HWSH_PARAMLIST_CHANGED, false);
    }
    updatePkcs11HwSlots();
    return true;
}

// The pair of module number and slot id identifies a reader, because two modules may each number a
// slot 0.
bool HWSlotHandler::hasPkcs11Slot(int moduleNumber, CK_SLOT_ID pkcs11SlotId)
{
    for (HwSlotInterface* slot : slots) {
        HwSlotPKCS11* pkcs11 = nullptr;
        if (slot->asPKCS11(&pkcs11) && pkcs11->getModuleId() == moduleNumber &&
            pkcs11->getPkcs11SlotId() == pkcs11SlotId)
            return true;
    }
    return false;
}

void HWSlotHandler::updatePkcs11HwSlots()
{
    CwlThInvocation inv("HWSlotHandler::updatePkcs11HwSlots");
    platform::CriticalSectionLock guard(lock);
    // Adds what is new and removes nothing, so it can be called repeatedly: slots already in the
    // list are skipped and keep their ids. addSlotPKCS11 and eraseSlot both end with it.
    std::vector<int> modules;
    pkcs11Controll.getModuleNumbers(modules);
    for (int module : modules) {
        // Empty slots count too: a token may come later.
        std::vector<CK_SLOT_ID> ids;
        if (!pkcs11Controll.getPkcs11ReaderIDs(module, ids, false))
            continue;
        for (CK_SLOT_ID id : ids) {
            if (hasPkcs11Slot(module, id))
                continue;
            std::string path;
            if (!pkcs11Controll.getModulePath(module, path))
                continue;
            traceMessage(&inv, "found new Pkcs11Reader");
            const HWSlotParam record(HWSlotParam::NO_KIND, path, 0);
            auto* slot = new HwSlotPKCS11(lastSlotId + 1, module, id, record, &pkcs11Controll);
            // A slot that fails here is not kept, so the next call of this method finds it missing
            // and tries again.
            if (!slot->initReader()) {
                delete slot;
                continue;
            }
            traceMessage(&inv, "adding new Pkcs11Reader");
            makeDisplayNameUnique(slot);
            ++lastSlotId;
            slots.push_back(slot);
            log(LG_HWSH_SLOTLIST_CHANGED, false);
        }
    }
}

// The index counts the settings in configured and not the live readers. One setting can take
// several readers with it: erasing the PC/SC entry deletes every PC/SC slot, and a PKCS#11 entry
// those of its module path.
bool HWSlotHandler::eraseSlot(int index)
{
    CwlThInvocation inv("HWSlotHandler::eraseSlot");
    {
        platform::CriticalSectionLock guard(lock);
        if (index < 0 || index >= configured.count()) {
            traceMessage(&inv, "num invalid (%i)", index);
            return false;
        }
        // Copied, because the entry is gone after removeAt while the loop below still compares the
        // slots with it.
        const HWSlotParam removed = configured[index];
        pkcs11Controll.eraseSlot(removed.path.getAnsiString());
        configured.removeAt(index);
        log(LG_HWSH_PARAMLIST_CHANGED, false);

        // Runs from the end, so erasing a slot does not shift those still to be visited: three
        // slots are visited as 2, 1, 0. The test comes before the decrement, so an empty list ends
        // at once and the unsigned index does not wrap inside the loop.
        for (std::size_t i = slots.size(); i-- > 0;) {
            HWSlotParam own;
            slots[i]->getSlotParam(own);
            if (own.kind != removed.kind)
                continue;
            // Stays true for PC/SC, where the equal kind already settles it.
            bool erase = true;
            if (removed.kind == HWSlotParam::CT_API)
                erase = own.path == removed.path && own.port == removed.port;
            else if (removed.kind == HWSlotParam::PKCS11)
                erase = own.path == removed.path;
            if (!erase)
                continue;
            HwSlotInterface* slot = slots[i];
            // Taken out of the list before it is deleted, so the list does not hold a dead pointer
            // when the change is logged.
            slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
            delete slot;
            log(LG_HWSH_SLOTLIST_CHANGED, false);
        }
    }
    // Rescans the remaining modules, so slots they have gained since the last scan appear now.
    updatePkcs11HwSlots();
    return true;
}

void HWSlotHandler::eraseAllSlots()
{
    CwlThInvocation inv("HWSlotHandler::eraseAllSlots");
    int n = 0;
    {
        platform::CriticalSectionLock guard(lock);
        n = configured.count();
    }
    traceMessage(&inv, "erase slot %d", n);
    // Goes down from the last setting, because removing a lower one would shift those above it.
    // The lock is free between the steps; if the list has shrunk meanwhile, eraseSlot turns the
    // stale index down.
    for (int i = n - 1; i >= 0; --i)
        eraseSlot(i);
}

// --- Listeners and memory store ---

bool HWSlotHandler::addHWSlotLog(int slotId, SeLogIfc* listener)
{
    int index = 0;
    if (listener == nullptr || !getHwSlotNum(slotId, index))
        return false;
    // The listener is attached to the slot object and not to the handler. When the reader is
    // erased, as a search does, the link goes with it and has to be made again for the new slot.
    slots[static_cast<std::size_t>(index)]->addLog(listener);
    return true;
}

bool HWSlotHandler::hasHWSlotLog(int slotId, SeLogIfc* listener)
{
    int index = 0;
    if (listener == nullptr || !getHwSlotNum(slotId, index))
        return false;
    return slots[static_cast<std::size_t>(index)]->hasLog(listener);
}

// The pointer is kept without ownership and must outlive its use here. Null switches the store
// off, and the three gms methods then return false.
void HWSlotHandler::setGlobalMemoryStorage(GlobalMemoryStorageIfc* store)
{
    memoryStore = store;
}

bool HWSlotHandler::gmsAddObject(const ByteBuffer& id, const ByteBuffer& value)
{
    return memoryStore != nullptr && memoryStore->addObject(id, value);
}

bool HWSlotHandler::gmsGetObject(const ByteBuffer& id, ByteBuffer& value)
{
    return memoryStore != nullptr && memoryStore->getObject(id, value);
}

bool HWSlotHandler::gmsRemoveObject(const ByteBuffer& id)
{
    return memoryStore != nullptr && memoryStore->removeObject(id);
}

// --- Reader search ---

void HWSlotHandler::setProgressIfc(GuiProgressIfc* progress)
{
    // Not owned either. With null the search runs in the caller's thread, shows no messages and
    // cannot be aborted.
    progressIfc = progress;
}

// Nothing is checked at this point. listCTApiDirectory judges the directory when it is used, and a
// relative one such as "lib" finds nothing.
void HWSlotHandler::setCtApiDirectory(const std::string& directory)
{
    ctApiDirectory = directory;
}

void HWSlotHandler::setBuiltinLibraryDirectories(const std::vector<std::string>& directories)
{
    // The list is captured by copy, so the caller's vector may go away. The flag below makes
    // searchSlotsI keep these folders instead of replacing them with a new reading.
    libraryFolders = std::make_shared<platform::LibraryFolders>([directories] { return directories; });
    builtinDirectoriesSet = true;
}

std::vector<std::string> HWSlotHandler::getBuiltinLibraryDirectories()
{
    return currentLibraryFolders()->folders();
}

// Returns a shared pointer copied under the lock, so the caller's folders stay alive even if a
// search swaps libraryFolders in the meantime.
std::shared_ptr<platform::LibraryFolders> HWSlotHandler::currentLibraryFolders()
{
    platform::CriticalSectionLock guard(lock);
    return libraryFolders;
}

bool HWSlotHandler::isAbortRequested()
{
    return progressIfc != nullptr && progressIfc->isAborted();
}

void HWSlotHandler::setProgressMessage(const UniString& text)
{
    if (progressIfc != nullptr)
        progressIfc->setMessage(text);
}

bool HWSlotHandler::searchSlots(ObjList<HWSlotParam>& result)
{
    CwlThInvocation inv("HWSlotHandler::searchSlots");
    traceMessage(&inv, "call progressBegin");
    result.clear();

    GuiProgressIfc* worker = nullptr;
    // Starting a second progress run from inside a worker is avoided this way: the search runs
    // directly, and the previous interface is put back afterwards.
    if (GuiProgressHandler::getInstance()->hasMessageLoop(&worker)) {
        // Already in a progress dialog's worker: borrow that dialog for this search.
        GuiProgressIfc* previous = progressIfc;
        progressIfc = worker;
        searchSlotsI(result);
        progressIfc = previous;
        return true;
    }
    // The list travels as a bare pointer and comes back in callBack, so it must stay alive until
    // callBack has run.
    return progressBegin(this, &result);
}

// Without a progress interface the callback runs at once in this thread; otherwise the interface
// is asked to run it. The result is true in either case, even when the interface declines, so it
// does not show that a search took place.
bool HWSlotHandler::progressBegin(ProgressCallBack* callback, ObjList<HWSlotParam>* info)
{
    CwlThInvocation inv("HWSlotHandler::progressBegin");
    if (progressIfc == nullptr) {
        traceMessage(&inv, "work OUTSIDE thread");
        callback->callBack(info);
    } else if (progressIfc->progressBegin(callback, info)) {
        traceMessage(&inv, "work in Thread");
    }
    return true;
}

bool HWSlotHandler::callBack(void* info)
{
    CwlThInvocation inv("HWSlotHandler::callBack");
    traceMessage(&inv, " call searchSlotsI");
    // The pointer must be the list that searchSlots passed on, since the cast below cannot check
    // it. progressEnd is called on the null path as well, so the progress display is ended even
    // when nothing was searched.
    if (info == nullptr) {
        traceMessage(&inv, "cbInfo == NULL");
        progressEnd();
        return false;
    }
    searchSlotsI(*static_cast<ObjList<HWSlotParam>*>(info));
    progressEnd();
    return true;
}

void HWSlotHandler::progressEnd()
{
    CwlThInvocation inv("HWSlotHandler::progressEnd");
    if (progressIfc != nullptr)
        progressIfc->progressEnd();
    else
        traceMessage(&inv, "ProgressIfc == NULL");
}

// Runs in a fixed order: list the directory, test the libraries found, add the built-in ones,
// settle the pair, erase the old readers, probe the ports, add the new readers. The candidates are
// complete before any existing reader is touched.
void HWSlotHandler::searchSlotsI(ObjList<HWSlotParam>& result)
{
    CwlThInvocation inv("HWSlotHandler::searchSlots");
    result.clear();
    traceMessage(&inv, "searchSlots ()");

    // One reading of the loader's folders for this search and the readers it adds (and any
    // added after it), unless the folders were set.
    if (!builtinDirectoriesSet) {
        platform::CriticalSectionLock guard(lock);
        libraryFolders = std::make_shared<platform::LibraryFolders>();
    }
    const std::shared_ptr<platform::LibraryFolders> folders = currentLibraryFolders();

    // The CT-API directory listed once for both patterns.
    const std::vector<std::string> patterns(searchPatterns.begin(), searchPatterns.end());
    std::vector<platform::ProgramFolder::Entry> entries;
    listCTApiDirectory(patterns, entries);
    std::vector<std::string> toTry;
    for (const std::string& pattern : patterns) {
        std::vector<std::string> found;
        findCTApiDlls(entries, pattern, found);
        // Checked against the libraries of the earlier patterns only.
        const std::size_t before = toTry.size();
        // So libCT.so and libct.so found by one pattern both stay, while a later pattern that
        // finds either of them again adds nothing.
        for (const std::string& path : found)
            if (!containsIgnoringCase(toTry, before, path))
                toTry.push_back(path);
    }
    auto traceList = [&] {
        if (!inv.isActive())
            return;
        traceMessage(&inv, "List try to open");
        for (const std::string& path : toTry)
            traceMessage(&inv, "(%s)", path.c_str());
    };
    traceList();

    // A built-in name stands for its first file in the built-in folders (never the current
    // folder), which is judged and loaded, once, as every reader library is, when it exports
    // the CT-API functions: it stays loaded. A refusal is noted for the holder by the load; a
    // file without those functions is skipped, and so is a driver held since it ended the
    // program; the first load of any other is noted while it runs (platform/DriverNotes.h).
    platform::DriverNotes& notes = platform::DriverNotes::process();
    std::vector<std::string> builtinLoaded;
    for (const char* name : builtinLibraries) {
        const platform::LibraryFile file = platform::resolveLibraryName(name, *folders);
        // A built-in name without a file on this system is the ordinary case and is passed over
        // without a trace.
        if (file.failure != platform::LibraryFailure::none)
            continue;
        if (notes.held(file.file)) {
            traceMessage(&inv, "CT-API library held: %s", platform::shownPath(file.file).c_str());
            continue;
        }
        // Declared outside the lambda and before the library, so what firstCall returns is kept
        // for the rest of this pass, until after the library is closed.
        platform::DriverCall call;
        const auto noteTheCall = [&](const std::string& real, bool maps) {
            // The note is made when the file is really about to be mapped; a check that ends
            // before that leaves call empty.
            if (maps)
                call = notes.firstCall(file.file, real, platform::DriverUse::search);
        };
        DynamicLibrary library;
        platform::LibraryLoad load;
        if (!library.openChecked(file.file, platform::ctApiInterface(), load, nullptr, noteTheCall)) {
            if (load.failure == platform::LibraryFailure::refused)
                traceMessage(&inv, "CT-API library refused: %s (%s)", platform::shownPath(file.file).c_str(),
                             platform::shownPath(platform::reasonWords(load.reason, load.folder)).c_str());
            else if (load.failure == platform::LibraryFailure::noInterface)
                traceMessage(&inv, "no CT-API library: %s", platform::shownPath(file.file).c_str());
            continue;
        }
        std::string fullPath;
        // The path the opened library reports is used, so that the comparison below meets the name
        // the loader knows it by.
        if (library.getFileName(fullPath))
            builtinLoaded.push_back(fullPath);
        library.close();
    }
    for (const std::string& path : builtinLoaded) {
        // Compared with the whole list this time, so a built-in library that a pattern has already
        // found, or that two names lead to, is tried once.
        if (!containsIgnoringCase(toTry, toTry.size(), path)) {
            traceMessage(&inv, "add default dll : (%s)", path.c_str());
            toTry.push_back(path);
        }
    }

    // Of the pair, the older library wins.
    const std::vector<std::string> preferred = mappedFileNames(preferredOfPair);
    const std::vector<std::string> dropped = mappedFileNames(droppedOfPair);
    auto isOneOf = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // A value of -1 means not found. The loop stops once both places are known and compares bare
    // file names, so the two may lie in different folders.
    std::ptrdiff_t preferredAt = -1;
    std::ptrdiff_t droppedAt = -1;
    for (std::size_t i = 0; i < toTry.size() && (preferredAt < 0 || droppedAt < 0); ++i) {
        const std::string name = lowerAscii(fileNameOf(toTry[i]));
        if (preferredAt < 0 && isOneOf(preferred, name))
            preferredAt = static_cast<std::ptrdiff_t>(i);
        else if (droppedAt < 0 && isOneOf(dropped, name))
            droppedAt = static_cast<std::ptrdiff_t>(i);
    }
    // Both have to be present. With the list other, dropped, preferred the places are 1 and 2, and
    // entry 1 goes; if the preferred one is missing, the other stays as a candidate.
    if (preferredAt >= 0 && droppedAt >= 0)
        toTry.erase(toTry.begin() + droppedAt);

    traceList();
    if (inv.isActive())
        traceMessage(&inv, "%s", "");

    // From here the ids of the earlier readers are no longer found. lastSlotId is not reset, so
    // the readers added below get new, higher ids.
    eraseAllSlots();

    const std::vector<WORD> ports(searchPorts.begin(), searchPorts.end());
    ObjList<HWSlotParam> withoutKeypad;
    ObjList<HWSlotParam> keypadWithoutCard;
    ObjList<HWSlotParam> keypadWithCard;
    for (const std::string& library : toTry)
        findCTApiSlotsI(library, ports, withoutKeypad, keypadWithoutCard, keypadWithCard, true);

    // Of the three groups the two with a keypad become CT-API readers. Those without one are
    // gathered by the probe but not added here.
    for (const HWSlotParam* entry : keypadWithCard)
        addSlot(*entry);
    for (const HWSlotParam* entry : keypadWithoutCard)
        addSlot(*entry);
    // Added last and whether or not a reader is connected: addSlotPCSC stores the setting even
    // when it finds none, so the result includes PC/SC.
    addSlot(HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));

    // Taken from the stored settings, so candidates that addSlot turned down do not appear in the
    // result.
    getSlotParams(result);
    traceSlotList(&inv, result);
}

// Tries one library on the given ports and sorts the hits into the three lists, to which it
// appends. The hits are held in local lists first, because whether they are one reader or several
// shows after the last port.
void HWSlotHandler::findCTApiSlotsI(const std::string& library, const std::vector<WORD>& ports,
                                    ObjList<HWSlotParam>& withoutKeypad, ObjList<HWSlotParam>& keypadWithoutCard,
                                    ObjList<HWSlotParam>& keypadWithCard, bool showMessage)
{
    CwlThInvocation inv("HWSlotHandler::findCTApiSlotsI");
    traceMessage(&inv, "AUTO : DLL = %s ", library.c_str());
    if (library.empty())
        return;

    // One probe serves all the ports. It lives outside the slot list with id 0, so probing neither
    // uses up ids nor is seen by listeners of the list.
    HwSlotCTApi probe(0, HWSlotParam(), 0);
    probe.setSearchedLibrary(true);
    if (isAbortRequested())
        return;
    if (showMessage)
        setProgressMessage(UniString(std::string(searchMessage) + library));

    ObjList<HWSlotParam> localWithCard;
    ObjList<HWSlotParam> localWithoutCard;
    ObjList<HWSlotParam> localWithoutKeypad;
    int tested = 0;
    for (WORD port : ports) {
        traceMessage(&inv, "testing : PORT = %i ", static_cast<int>(port));
        HWSlotParam param(HWSlotParam::CT_API, UniString(library), port);
        probe.setCtApiParam(param);
        // Leaves the loop and not the method, so readers found before the abort are still handed
        // over.
        if (isAbortRequested())
            break;

        bool reader = false;
        bool keypad = false;
        bool card = false;
        if (probe.initReader()) {
            reader = true;
            traceMessage(&inv, " : FOUND READER");
            bool display = false;
            // The display flag is required by the call and not used for the sorting.
            probe.getPinPadFlags(keypad, display);
            traceMessage(&inv, keypad ? " : FOUND KEYPAD" : " : NO    KEYPAD");
            card = probe.isCardPresent();
            traceMessage(&inv, card ? " : FOUND CARD" : " : NO   CARD");
        } else {
            traceMessage(&inv, " : NO    READER");
        }
        traceMessage(&inv, "%s", "");

        if (reader) {
            if (keypad && card)
                localWithCard.addCopy(param);
            else if (keypad)
                localWithoutCard.addCopy(param);
            else
                localWithoutKeypad.addCopy(param);
        }
        // Counts the ports really tried, so after an abort the comparison below is made with that
        // number and not with the full port list.
        ++tested;
    }

    // A library that answers on every tested port is one reader that ignores the port.
    for (ObjList<HWSlotParam>* local : {&localWithCard, &localWithoutCard, &localWithoutKeypad}) {
        // Example: four ports tried and a keypad reader without a card on each gives a count of 4,
        // equal to tested, and the list is cut to one entry. If the hits are spread over two
        // lists, say 2 and 2, neither is cut.
        if (tested > 0 && local->count() == tested)
            local->setSize(1);
    }
    for (const HWSlotParam* entry : localWithCard)
        keypadWithCard.addCopy(*entry);
    for (const HWSlotParam* entry : localWithoutCard)
        keypadWithoutCard.addCopy(*entry);
    for (const HWSlotParam* entry : localWithoutKeypad)
        withoutKeypad.addCopy(*entry);
}

// The form for a single pattern: lists the directory and tests the matches in one go. Hits are
// appended to out, which is not cleared.
void HWSlotHandler::findCTApiDlls(const std::string& pattern, std::vector<std::string>& out)
{
    if (pattern.empty())
        return;
    std::vector<platform::ProgramFolder::Entry> entries;
    listCTApiDirectory({pattern}, entries);
    findCTApiDlls(entries, pattern, out);
}

void HWSlotHandler::listCTApiDirectory(const std::vector<std::string>& patterns,
                                       std::vector<platform::ProgramFolder::Entry>& out)
{
    CwlThInvocation inv("HWSlotHandler::findCTApiDlls");
    // Cleared before the directory is judged, so the early returns leave an empty list.
    out.clear();
    const std::string directory = ctApiDirectory;
    // The folder is reached by the holder's rule, as the program's own folders are; a refused
    // one is told to the holder and finds nothing.
    if (directory.empty() || directory[0] != '/') {
        traceMessage(&inv, "CT-API directory refused: %s (not an absolute path)",
                     platform::shownPath(directory).c_str());
        return;
    }
    const platform::ProgramFolder folder(directory, platform::FolderUse(platform::RefusedContent::libraryFolder));
    if (!folder) {
        // A folder that could not be opened for another reason, for instance because it does not
        // exist, is no refusal and leaves no trace.
        if (folder.refused())
            traceMessage(&inv, "CT-API directory refused: %s (%s)", platform::shownPath(folder.failedAt()).c_str(),
                         platform::shownPath(folder.why()).c_str());
        return;
    }
    out = matchingEntries(folder, patterns);
}

void HWSlotHandler::findCTApiDlls(const std::vector<platform::ProgramFolder::Entry>& entries, const std::string& pattern,
                                  std::vector<std::string>& out)
{
    CwlThInvocation inv("HWSlotHandler::findCTApiDlls");
    const std::string directory = ctApiDirectory;
    int counted = 0;
    for (const platform::ProgramFolder::Entry& entry : entries) {
        // The entries were collected for several patterns together, so they are filtered again for
        // this one. Those that do not match do not count towards the limit.
        if (!matches(pattern, entry.name))
            continue;
        // The limit covers matching entries, including those rejected below. As the entries are
        // sorted by name, the ones left out are the last by name.
        if (counted >= maxDirectoryEntries)
            break;
        const std::string& name = entry.name;
        const std::string full = joinPath(directory, name);
        traceMessage(&inv, "%s", full.c_str());
        // Folders, devices and the like are passed over before any attempt to read them as a
        // library.
        if (!S_ISREG(entry.status.st_mode)) {
            traceMessage(&inv, "INVALID FILE_ATTRIBUTE_... in %s ", name.c_str());
        } else if (name.find("16") != std::string::npos) {
            traceMessage(&inv, "16 bit version %s ", name.c_str());
        } else if (HwSlotCTApi::testLibrary(full, nullptr, platform::DriverUse::search) ==
                   HwSlotCTApi::LibraryTest::usable) {
            // Only a file whose symbol table exports the CT-API functions was loaded at all; a
            // driver held since it ended the program was not.
            out.push_back(full);
        }
        ++counted;
        traceMessage(&inv, "%s", "");
    }
    if (inv.isActive())
        for (const std::string& path : out)
            traceMessage(&inv, "%s ", path.c_str());
}

void HWSlotHandler::traceSlotList(CwlInvocation* scope, const ObjList<HWSlotParam>& list)
{
    // Leaves early when tracing is off, which saves converting the paths. Without a scope there is
    // nothing to write to.
    if (scope == nullptr || !scope->isActive())
        return;
    traceMessage(scope, "%s", "");
    traceMessage(scope, "----------------- traceSlotList ()");
    traceMessage(scope, "%s", "");
    for (const HWSlotParam* entry : list) {
        const std::string path = entry->path.getAnsiString();
        switch (entry->kind) {
        case HWSlotParam::PKCS11:
            traceMessage(scope, "<> PKCS11 <> %30s <> %i \n", path.c_str(), static_cast<int>(entry->port));
            break;
        case HWSlotParam::PC_SC:
            // No path or port is shown, because addSlotPCSC stores its setting with both blanked.
            traceMessage(scope, "<> PC_SC  <> <> \n");
            break;
        case HWSlotParam::CT_API:
            traceMessage(scope, "<> CT_API <> %30s <> %i \n", path.c_str(), static_cast<int>(entry->port));
            break;
        case HWSlotParam::USER_DEFINED:
            traceMessage(scope, "<> USER_DEFINED <> <> \n");
            break;
        // Records of other kinds, such as NO_KIND, are left out of the trace.
        default:
            break;
        }
    }
    traceMessage(scope, "%s", "");
    traceMessage(scope, "----------------- traceSlotList ()");
    traceMessage(scope, "%s", "");
}
