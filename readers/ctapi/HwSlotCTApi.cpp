/*
 * Runs one card slot of a terminal through a loaded CT-API library. initReader loads the library,
 * opens the terminal and identifies it; until that has succeeded, cardConnect, sendBytesToCard and
 * sendBytesToReader turn the caller away. Terminal commands and card APDUs alike pass through
 * sendBytesToCT, which records a failure in currentError. The public card and reader operations
 * then finish with afterStep, which publishes that record and may reset the terminal or drop the
 * card. The flags `initialised` and `connected` carry the state between calls, and
 * cardChangeCounter counts the card's arrivals and losses.
 */
#include "readers/ctapi/HwSlotCTApi.h"

#include "foundation/threads/CwlThInvocation.h"
#include "foundation/threads/ThreadKQ04.h"
#include "platform/DriverNotes.h"
#include "platform/DynLib.h"
#include "platform/Refusals.h"
#include "readers/ctapi/CtApiAnswer.h"

#include <optional>
#include <type_traits>

namespace {

// CT-BCS commands to the terminal.
const BYTE resetReaderCommand[] = {0x20, 0x10, 0x00, 0x00, 0x00};
// The third byte, 00, addresses the terminal itself. sendResetCardAtr builds the same command with
// a card slot's number in that place.
const BYTE resetCtCommand[] = {0x20, 0x11, 0x00, 0x00, 0x00};
const BYTE setInterfaceCommand[] = {0x80, 0x60, 0x01, 0x00, 0x03, 0x22, 0x01, 0x01};
// In this and the next two commands the fourth byte names the data object asked for, and
// CtApiAnswer parses the answer by the same tag: 80 for the slots' status, 46 for the name, 81 for
// the functional units.
const BYTE getStatusIccCommand[] = {0x20, 0x13, 0x00, 0x80, 0x00};
const BYTE getReaderNameCommand[] = {0x20, 0x13, 0x00, 0x46, 0x00};
const BYTE getReaderUnitsCommand[] = {0x20, 0x13, 0x00, 0x81, 0x00};

// N is deduced from the array, so the length sent always matches the bytes listed. A pointer does
// not match this parameter, so a command of unknown length fails to compile.
template <std::size_t N>
ByteBuffer command(const BYTE (&bytes)[N])
{
    return ByteBuffer(bytes, static_cast<int>(N));
}

// Status bits of a card slot: a card is present (bit 0), it is activated (bit 2).
constexpr BYTE ICC_PRESENT_OR_ACTIVE = 0x05;
// Equal to the mask above but used as an exact value. cardConnect asks whether either bit is set,
// while isCardPresent compares the whole byte, so 0x01 (present, not activated) passes the first
// test and fails the second.
constexpr BYTE ICC_ACTIVATED = 0x05;

// Slots count from 0 here but are sent to the terminal as iccNumber + 1, so the highest slot, 14,
// goes out as 15 (0x0F).
constexpr WORD maxIccNumber = 14;

} // namespace

// Only stores the settings: no library is loaded and the ICC number is not checked until
// initReader calls initCTApiDll.
HwSlotCTApi::HwSlotCTApi(int slotId, HWSlotParam slotParam, WORD iccNumber) : iccNumber(iccNumber)
{
    this->slotId = slotId;
    param = slotParam;
    libraryPath = slotParam.path.getAnsiString();
    ctn = slotParam.port;
    port = slotParam.port;
    readerFlag = true;
    createCriticalSection(lock);
}

HwSlotCTApi::~HwSlotCTApi()
{
    // The disconnect sends a reset through CT_data, so it has to come before CT_close and before
    // the library handle is let go.
    if (connected)
        cardDisconnect();
    if (initialised)
        closeCTApiDll(library, ctClose, openCtn, true);
    // Taking the lock once waits for a thread that still holds it; a critical section must not be
    // deleted while it is owned.
    enterCriticalSection(lock);
    leaveCriticalSection(lock);
    deleteCriticalSection(lock);
}

bool HwSlotCTApi::asCTApi(HwSlotCTApi** out)
{
    if (out == nullptr)
        return false;
    *out = this;
    return true;
}

bool HwSlotCTApi::isConnected()
{
    return initialised && connected;
}

// --- Loading the library ---

bool HwSlotCTApi::initCTApiDll(const std::string& path, WORD port, WORD iccNumber, DynamicLibrary& library,
                               CT_INIT_FN* ctInit, CT_DATA_FN* ctData, CT_CLOSE_FN* ctClose, WORD& ctn,
                               bool& initFlag, LibraryOutcome* outcome, platform::LibraryFolders* folders,
                               std::optional<platform::DriverUse> use)
{
    CwlThInvocation inv("HwSlotCTApi::initCTApiDll");
    traceMessage(&inv, "initCTApiDll : %s", path.c_str());
    LibraryOutcome own;
    LibraryOutcome& result = outcome != nullptr ? *outcome : own;
    // Starts as usable and changes only when the library itself is the problem. A bad ICC number
    // or a failing CT_init leaves it usable, and initReader relies on this to tell a silent
    // terminal from a library to be noted as refused.
    result = LibraryOutcome{LibraryTest::usable, path, {}, {}};
    if (iccNumber > maxIccNumber) {
        traceMessage(&inv, "iccNum invalid (> 14)");
        reportError(&inv, "CERR_I_CTAPI_DLL_LOAD", "iccNum invalid (> 14)");
        initFlag = false;
        return false;
    }
    // Counted in bytes: "abc" stops here as not found, "a.so" goes on to the load.
    if (path.size() < 4) {
        traceMessage(&inv, "dllPath.size () to short");
        reportError(&inv, "CERR_I_CTAPI_DLL_LOAD");
        result = LibraryOutcome{
            LibraryTest::notFound, path, platform::libraryFailureReason(platform::LibraryFailure::notFound), {}};
        initFlag = false;
        return false;
    }
    if (library.isOpen())
        library.close();
    // A driver that ended the program at an earlier start is not called until the holder tries
    // it again; the first call of any other (its load and CT_init) is noted until it returns,
    // once the file has shown the CT-API functions and is about to run: mapped (its
    // initialisation runs), or kept from an earlier load and about to be called (CT_init).
    platform::DriverCall call;
    // Stays empty without a `use`, so nothing is noted then. `call` is declared outside the block
    // below because the note has to last from the load inside openChecked until CT_init has
    // returned.
    platform::BeforeLibraryRuns noteTheCall;
    if (use) {
        platform::DriverNotes& notes = platform::DriverNotes::process();
        if (notes.held(path, folders)) {
            traceMessage(&inv, "CT-API library held: %s (the program ended while it was called at an earlier start)",
                         platform::shownPath(path).c_str());
            reportError(&inv, "CERR_I_CTAPI_DLL_LOAD", "held");
            result.test = LibraryTest::held;
            result.reason = {*use == platform::DriverUse::search ? platform::RefusalKind::libraryEndedSearch
                                                                 : platform::RefusalKind::libraryEndedProgram,
                             -1,
                             {}};
            initFlag = false;
            return false;
        }
        // Nothing is noted when the library is already mapped and only tested (maps and initFlag
        // both false), since none of its code is about to run. initFlag is captured by reference
        // and still holds the caller's request at this point.
        noteTheCall = [&call, &notes, &path, use, &initFlag](const std::string& file, bool maps) {
            if (maps || initFlag)
                call = notes.firstCall(path, file, *use);
        };
    }
    // The one load, judged by the holder's rule before anything of it runs: a library that
    // another user could change, or that does not export the CT-API functions, is not loaded,
    // whether the search found it or the holder named it. Once loaded it stays loaded
    // (platform/DynLib.h).
    platform::LibraryLoad load;
    const bool opened = library.openChecked(path, platform::ctApiInterface(), load, folders, noteTheCall);
    // Without a resolved file the outcome keeps the path that was asked for, so a message can
    // still name something.
    if (!load.file.empty())
        result.file = load.file;
    if (!opened) {
        // Translates the loader's failure one to one, except that `none` counts as not found, so a
        // load that did not open never ends as usable.
        switch (load.failure) {
        case platform::LibraryFailure::refused: result.test = LibraryTest::notTrusted; break;
        case platform::LibraryFailure::notAbsolute: result.test = LibraryTest::relativePath; break;
        case platform::LibraryFailure::notReadable: result.test = LibraryTest::notReadable; break;
        case platform::LibraryFailure::notLoadable: result.test = LibraryTest::notLoadable; break;
        case platform::LibraryFailure::noInterface: result.test = LibraryTest::noCtApi; break;
        case platform::LibraryFailure::tooManyLinks: result.test = LibraryTest::tooManyLinks; break;
        case platform::LibraryFailure::linkLoop: result.test = LibraryTest::linkLoop; break;
        case platform::LibraryFailure::pathTooLong: result.test = LibraryTest::pathTooLong; break;
        case platform::LibraryFailure::notFound:
        case platform::LibraryFailure::none: result.test = LibraryTest::notFound; break;
        }
        result.reason = load.reason;
        result.folder = load.folder;
        const std::string why = platform::shownPath(platform::reasonWords(load.reason, load.folder));
        if (result.test == LibraryTest::notTrusted || result.test == LibraryTest::relativePath) {
            traceMessage(&inv, "CT-API library refused: %s (%s)", platform::shownPath(path).c_str(), why.c_str());
            reportError(&inv, "CERR_I_CTAPI_DLL_LOAD", "refused: %s", why.c_str());
        } else if (result.test == LibraryTest::noCtApi) {
            // Read from its symbol table: nothing of it was loaded.
            traceMessage(&inv, "%s", why.c_str());
            reportError(&inv, "CERR_I_CTAPI_DLL_LOAD");
            traceMessage(&inv, "failed");
        } else {
            traceMessage(&inv, "dll open () : failed");
            reportError(&inv, "CERR_I_CTAPI_DLL_LOAD");
        }
        initFlag = false;
        return false;
    }

    bool found = true;
    // Fills one function pointer whose type is deduced from `out`. A null `out` means the caller
    // does not want that function, and it is skipped. A missing function clears `found` but does
    // not stop the others, so each missing name gets its own trace line.
    auto resolve = [&](auto* out, const char* name, const char* missing) {
        if (out == nullptr)
            return;
        *out = reinterpret_cast<std::remove_pointer_t<decltype(out)>>(library.getProcAddress(name));
        if (*out == nullptr) {
            traceMessage(&inv, "%s", missing);
            found = false;
        }
    };
    resolve(ctInit, "CT_init", "ctInit == NULL");
    resolve(ctData, "CT_data", "ctData == NULL");
    resolve(ctClose, "CT_close", "ctClose == NULL");
    // Keeps the file found by the load and replaces the rest of the outcome.
    if (!found)
        result = LibraryOutcome{LibraryTest::noCtApi, result.file, {platform::RefusalKind::libraryWithoutCtApi, -1, {}}, {}};

    // initFlag works in both directions: on entry true asks for CT_init, on return true means a
    // terminal is open and needs a CT_close. Each path that returns without an open terminal sets
    // it to false.
    if (found && ctInit != nullptr && initFlag) {
        ctn = port;
        const signed char rc = (*ctInit)(port, port);
        // Called as soon as CT_init is back and before its code is looked at: the note is about a
        // call that never returns, not about one that fails.
        call.returned();
        if (rc == CtApi::OK) {
            traceMessage(&inv, "ctInit () success");
            traceMessage(&inv, "success");
            return true;
        }
        // The library handle stays open on this path; the caller lets go of it through
        // closeCTApiDll, where the false flag prevents a CT_close.
        initFlag = false;
        reportError(&inv, "CERR_E_CTAPI_CTINIT", "%s", CtApi::returnCodeText(rc).c_str());
        traceMessage(&inv, "failed");
        return false;
    }

    // A library test (no CT_init call) that found every function it asked for is a success and
    // reports nothing.
    if (!found)
        reportError(&inv, "CERR_I_CTAPI_DLL_LOAD");
    initFlag = false;
    traceMessage(&inv, found ? "success" : "failed");
    return found;
}

// With initFlag false no terminal is opened, so port 0 and ICC number 0 are mere fillers. All
// three functions are asked for, so one missing makes the library noCtApi. The return value is not
// needed because result.test already says why a test failed.
HwSlotCTApi::LibraryTest HwSlotCTApi::testLibrary(const std::string& libraryPath, LibraryOutcome* outcome,
                                                  std::optional<platform::DriverUse> use)
{
    DynamicLibrary library;
    CT_INIT_FN init = nullptr;
    CT_DATA_FN data = nullptr;
    CT_CLOSE_FN close = nullptr;
    WORD terminal = 0;
    bool initFlag = false;
    LibraryOutcome own;
    LibraryOutcome& result = outcome != nullptr ? *outcome : own;
    initCTApiDll(libraryPath, 0, 0, library, &init, &data, &close, terminal, initFlag, &result, nullptr, use);
    return result.test;
}

void HwSlotCTApi::closeCTApiDll(DynamicLibrary& library, CT_CLOSE_FN ctClose, WORD ctn, bool wasInitialised)
{
    CwlThInvocation inv("HwSlotCTApi::closeCTApiDll");
    // CT_close runs while the handle is still held, since ctClose points into the library. Its
    // return code is only traced: the handle is let go whatever it says.
    if (ctClose != nullptr && wasInitialised) {
        const signed char rc = ctClose(ctn);
        traceMessage(&inv, "%s", CtApi::returnCodeText(rc).c_str());
    }
    // Lets go of the handle; the library itself stays loaded.
    if (library.isOpen())
        library.close();
}

// Can be called again to reopen the reader. The two resets and the name must succeed; a failure in
// any of them closes the terminal again and leaves the slot uninitialised.
bool HwSlotCTApi::initReader()
{
    CwlThInvocation inv("HwSlotCTApi::initReader");
    if (initialised) {
        // Closes openCtn, not ctn, because setCtApiParam may have changed ctn since. A terminal
        // opened on port 1 is closed as 1 even when the next port is 2.
        closeCTApiDll(library, ctClose, openCtn, true);
        ctInit = nullptr;
        ctData = nullptr;
        ctClose = nullptr;
        initialised = false;
        // The card's connection ended with the terminal.
        dropConnection();
    }

    // Asks for CT_init. Afterwards it tells the cleanup below whether a terminal was opened: it
    // stays true when CT_init succeeded but a later command failed, and CT_close is then called.
    bool initFlag = true;
    LibraryOutcome outcome;
    if (!initCTApiDll(libraryPath, port, iccNumber, library, &ctInit, &ctData, &ctClose, ctn, initFlag, &outcome,
                      libraryFolders.get(), searchedLibrary ? platform::DriverUse::search : platform::DriverUse::reader)) {
        traceMessage(&inv, "initCTApiDll : failed");
        // Loaded, though the terminal did not open: no longer shown as not loaded.
        if (library.isOpen())
            platform::noteLibraryLoaded(storedName(), outcome.file);
        // A stored reader whose library was not loaded (or is no CT-API library): the holder is
        // told which and why, under the name the reader is stored with. A terminal that does not
        // answer is no such case, and a held driver was told when the notes were read.
        if (outcome.test != LibraryTest::usable && outcome.test != LibraryTest::held && !searchedLibrary)
            platform::noteLibraryRefusal(storedName(), outcome.file, outcome.reason, outcome.folder);
    } else {
        platform::noteLibraryLoaded(storedName(), outcome.file);
        openCtn = ctn;
        std::string name;
        if (!sendResetReader()) {
            traceMessage(&inv, "sendResetReader : failed");
        } else if (!sendResetCT()) {
            traceMessage(&inv, "sendResetCT : failed");
        } else if (!sendGetReaderName(name)) {
            traceMessage(&inv, "sendGetReaderInfo : failed");
        } else {
            displayName = ByteBuffer(reinterpret_cast<const BYTE*>(name.data()), static_cast<int>(name.size()));
            // Neither this result nor the next is checked: a terminal that does not describe its
            // units still works, with both flags false.
            sendGetReaderUnits(hasKeyPad, hasDisplay);
            sendSetInterface();
            // Set last, so sendBytesToReader and cardConnect refuse work until the set-up is
            // complete. The commands above use sendBytesToCT directly, which does not look at this
            // flag.
            initialised = true;
        }
    }

    if (!initialised) {
        // CT_close only follows a CT_init that succeeded.
        closeCTApiDll(library, ctClose, openCtn, initFlag);
        // With ctData null, a later sendBytesToCT stops with an error and does not call through a
        // handle that was let go. cardDisconnect depends on this, as it sends without checking
        // `initialised`.
        ctInit = nullptr;
        ctData = nullptr;
        ctClose = nullptr;
    }
    return initialised;
}

std::string HwSlotCTApi::storedName() const
{
    return storedLibraryName.empty() ? libraryPath : storedLibraryName;
}

bool HwSlotCTApi::setCtApiParam(const HWSlotParam& newParam)
{
    libraryPath = newParam.path.getAnsiString();
    // The old name belonged to the old path. storedName falls back to the new path until
    // setStoredLibraryName is called again, so that call has to follow this one.
    storedLibraryName.clear();
    ctn = newParam.port;
    port = newParam.port;
    return true;
}

// --- The exchange ---

bool HwSlotCTApi::sendBytesToCT(BYTE destination, const ByteBuffer& command, ByteBuffer& response,
                                bool acceptOtherSource, bool quiet, CwlInvocation* scope)
{
    std::optional<CwlThInvocation> own;
    // A quiet call must pass its own scope, because failures are still reported under it.
    // Otherwise the scope passed in is replaced by this exchange's own.
    if (!quiet) {
        own.emplace("HwSlotCTApi::sendBytesToCT");
        scope = &*own;
    }
    const bool toTerminal = destination == CtApi::ADDR_CT;

    if (ctData == nullptr) {
        if (!quiet)
            traceMessage(scope, "v_ctData == NULL");
        reportError(scope, "CERR_I_CTAPI_DLL_LOAD");
        return false;
    }
    // The cast below would cut a length of 0x10000 to 0. ERR_INVALID has no reaction in
    // errorReaktion, so the card stays connected.
    if (command.size() > 0xFFFF) {
        // More than CT_data's 16-bit length can carry.
        currentError.returnCode = CtApi::ERR_INVALID;
        reportError(scope, "CERR_E_CTAPI_CTDATA", "%s", CtApi::returnCodeText(CtApi::ERR_INVALID).c_str());
        return false;
    }

    // The library gets the addresses and the length by pointer and writes its own back: `sad` then
    // says who answered, and `lenr` changes from the room in the buffer to the length of the
    // answer.
    BYTE dad = destination;
    BYTE sad = CtApi::ADDR_HOST;
    unsigned short lenr = CtApi::receiveBufferSize;
    // Commands carry PINs and answers may carry secrets read from the card: both transmit
    // buffers wipe when released.
    SecretByteVec sent(command);
    SecretByteVec received;
    received.resize(CtApi::receiveBufferSize, 0);

    if (!quiet && toTerminal)
        traceMessage(scope, "send FROM : %s   TO : %s : ", CtApi::addressName(sad), CtApi::addressName(dad));
    noteCommandSent();
    const signed char rc = ctData(ctn, &dad, &sad, static_cast<unsigned short>(sent.size()), sent.data(), &lenr,
                                  received.data());
    const std::string rcText = CtApi::returnCodeText(rc);
    if (!quiet && toTerminal) {
        traceMessage(scope, "receive FROM : %s   TO : %s : ", CtApi::addressName(sad), CtApi::addressName(dad));
        traceMessage(scope, "%s", rcText.c_str());
    }

    // A length that fills the buffer or exceeds it counts as no answer. The reads at length - 2
    // and length - 1 below therefore stay inside `received`, and such an answer reaches the caller
    // as an empty response.
    const int length = lenr >= CtApi::receiveBufferSize ? 0 : lenr;
    if (rc != CtApi::OK) {
        if (!quiet && !toTerminal)
            traceMessage(scope, "%s", rcText.c_str());
        // A later success in the same operation does not clear this code; it stays until afterStep
        // takes it.
        currentError.returnCode = rc;
    }
    if (!quiet && length >= 2)
        traceMessage(scope, "%s", CtApi::statusText(received[length - 2], received[length - 1]));

    // The sender has to be the one addressed unless the caller allows another. `response` is
    // written only here, status word included, so a failed exchange leaves the caller's earlier
    // content in place.
    if (rc == CtApi::OK && (sad == destination || acceptOtherSource)) {
        response.clear();
        response.insert(0, received.data(), length);
        return true;
    }
    // errorReaktion looks at the status word only when the return code is OK. So 64 A2 from the
    // terminal in the card's place leads to a reaction, while an answer under 2 bytes leaves the
    // word as it was, 90 00 by default.
    if (length >= 2) {
        currentError.sw1 = received[length - 2];
        currentError.sw2 = received[length - 1];
    }
    if (rc == CtApi::OK && !toTerminal) {
        // The terminal answered for the card: its status word tells what happened to the card,
        // which the return code (OK) does not.
        const ExchangeFailure failure = length >= 2 ? CtApi::terminalAnswerFailure(currentError.sw1, currentError.sw2)
                                                    : ExchangeFailure::noAnswer;
        reportError(scope, "CERR_E_CTAPI_CTDATA", "%s", exchangeFailureKey(failure));
        return false;
    }
    reportError(scope, "CERR_E_CTAPI_CTDATA", "%s", rcText.c_str());
    return false;
}

// --- CT-BCS commands ---

bool HwSlotCTApi::sendReset(const char* operation, const char* codeName, const ByteBuffer& resetCommand)
{
    CwlThInvocation inv(operation);
    ByteBuffer answer;
    if (!sendBytesToCT(CtApi::ADDR_CT, resetCommand, answer, false))
        return false;
    if (!CtApiAnswer::resetAccepted(answer)) {
        // Both bytes exist: resetAccepted refuses only a bare two-byte status word.
        reportError(&inv, codeName, "failed with %X %X", answer[0], answer[1]);
        return false;
    }
    return true;
}

bool HwSlotCTApi::sendResetReader()
{
    return sendReset("HwSlotCTApi::sendResetReader", "CERR_E_CTAPI_RESET_READER", command(resetReaderCommand));
}

bool HwSlotCTApi::sendResetCT()
{
    return sendReset("HwSlotCTApi::sendResetCT", "CERR_E_CTAPI_RESET_CT", command(resetCtCommand));
}

bool HwSlotCTApi::sendSetInterface()
{
    CwlThInvocation inv("HwSlotCTApi::sendSetInterface");
    ByteBuffer answer;
    if (!sendBytesToCT(CtApi::ADDR_CT, command(setInterfaceCommand), answer, false))
        return false;
    // An exchange that went through is enough; the status word in the answer is not evaluated.
    protocolKind = 1;
    return true;
}

bool HwSlotCTApi::sendGetStatusIcc(BYTE& status, bool traced)
{
    CwlThInvocation inv("HwSlotCTApi::sendGetStatusIcc");
    // Zero is the result for a failure as well as for an empty slot, so the return value is what
    // tells them apart.
    status = 0;
    ByteBuffer answer;
    if (!sendBytesToCT(CtApi::ADDR_CT, command(getStatusIccCommand), answer, false, !traced, &inv))
        return false;
    // The minimum of 3 is one status byte for the slot plus the status word.
    if (!CtApiAnswer::evaluate(&inv, "CERR_E_CTAPI_GET_STATUS_ICC", 3, CtApiAnswer::KIND_STATUS, answer))
        return false;
    return CtApiAnswer::iccStatus(&inv, answer, iccNumber, status);
}

bool HwSlotCTApi::sendResetCardAtr(ByteBuffer& cardAtr)
{
    CwlThInvocation inv("HwSlotCTApi::sendResetCardAtr");
    cardAtr.clear();
    // Slot 0 is addressed as 01, because 00 in this place would reset the terminal.
    const BYTE resetIcc[] = {0x20, 0x11, static_cast<BYTE>(iccNumber + 1), 0x01, 0x00};
    ByteBuffer answer;
    if (!sendBytesToCT(CtApi::ADDR_CT, command(resetIcc), answer, false))
        return false;
    if (!CtApiAnswer::evaluate(&inv, "CERR_E_CTAPI_RESET_ATR", 3, CtApiAnswer::KIND_RESET, answer))
        return false;
    // Cuts off the status word: 3B 00 90 00 gives the ATR 3B 00. The minimum of 3 above leaves at
    // least one ATR byte, and on failure the ATR stays empty as cleared at the start.
    cardAtr = ByteBuffer(answer.data(), answer.size() - 2);
    return true;
}

bool HwSlotCTApi::sendGetReaderName(std::string& name)
{
    CwlThInvocation inv("HwSlotCTApi::sendGetReaderInfo");
    name.clear();
    ByteBuffer answer;
    if (!sendBytesToCT(CtApi::ADDR_CT, command(getReaderNameCommand), answer, false))
        return false;
    if (!CtApiAnswer::evaluate(&inv, "CERR_E_CTAPI_GET_READER_INFO", 3, CtApiAnswer::KIND_STRICT, answer))
        return false;
    name = CtApiAnswer::terminalName(&inv, answer);
    return true;
}

bool HwSlotCTApi::sendGetReaderUnits(bool& keypad, bool& display)
{
    CwlThInvocation inv("HwSlotCTApi::sendGetReaderInfo");
    keypad = false;
    display = false;
    ByteBuffer answer;
    if (!sendBytesToCT(CtApi::ADDR_CT, command(getReaderUnitsCommand), answer, false))
        return false;
    // Strict here: an answer ending in 91 00 is refused, and both flags stay false.
    if (!CtApiAnswer::evaluate(&inv, "CERR_E_CTAPI_GET_READER_INFO", 3, CtApiAnswer::KIND_STRICT, answer))
        return false;
    return CtApiAnswer::functionalUnits(&inv, answer, keypad, display);
}

// --- Errors ---

void HwSlotCTApi::afterStep()
{
    // Copied first because the reaction sends commands of its own, whose failures land in
    // currentError and are discarded by the reset at the end. After an operation without errors
    // this puts OK and 90 00 in place of the previous error.
    reportedError = currentError;
    errorReaktion(currentError);
    currentError = CtError{};
}

void HwSlotCTApi::errorReaktion(const CtError& error)
{
    enum class Reaction { none, resetReader, noCard, resetCard };
    // Joins the two bytes, so 64 and A1 become 0x64A1. The default 90 00 matches no case below.
    const int sw = error.sw1 << 8 | error.sw2;
    Reaction reaction = Reaction::none;
    switch (error.returnCode) {
    case CtApi::ERR_TRANS:
    case CtApi::ERR_HTSI:
        reaction = Reaction::resetReader;
        break;
    case CtApi::ERR_HOST:
    case CtApi::ERR_CT:
    case CtApi::ERR_MEMORY:
        reaction = Reaction::noCard;
        break;
    case CtApi::OK:
        if (sw == 0x6F00)
            reaction = Reaction::resetReader;
        else if (sw == 0x64A1)
            reaction = Reaction::noCard;
        else if (sw == 0x64A2)
            reaction = Reaction::resetCard;
        break;
    default:
        break;
    }
    if (reaction == Reaction::none)
        return;

    CwlThInvocation inv("HwSlotCTApi::errorReaktion");
    traceMessage(&inv, "-----------NEED ERROR REACTION BEGIN --------------");
    switch (reaction) {
    case Reaction::resetReader:
        traceMessage(&inv, "ERROR -> : reset reader / reconnect reader");
        sendResetCT();
        sendSetInterface();
        break;
    case Reaction::noCard:
        traceMessage(&inv, "ERROR -> : set no card");
        break;
    case Reaction::resetCard:
        traceMessage(&inv, "ERROR -> : reset card / reconnect card");
        break;
    case Reaction::none:
        break;
    }
    // Shared by all three reactions. No card reset is sent here: with `connected` false, the next
    // cardConnect asks for a new ATR instead of keeping the old session.
    dropConnection();
    log(LG_HWS_CARD_PRESENCE, true);
    traceMessage(&inv, "-----------NEED ERROR REACTION END   --------------");
}

void HwSlotCTApi::dropConnection()
{
    // Counts a loss once, however often the drop is repeated.
    if (connected)
        ++cardChangeCounter;
    connected = false;
}

bool HwSlotCTApi::getCtApiError(signed char& returnCode, BYTE& sw1, BYTE& sw2)
{
    returnCode = reportedError.returnCode;
    sw1 = reportedError.sw1;
    sw2 = reportedError.sw2;
    // False does not mean the status word is plain: when the terminal answered for the card, the
    // return code is OK while sw1 and sw2 hold the failure.
    return returnCode != CtApi::OK;
}

void HwSlotCTApi::clearError()
{
    reportedError = CtError{};
}

// --- The card ---

bool HwSlotCTApi::cardConnect()
{
    platform::CriticalSectionLock guard(lock);
    CwlThInvocation inv("HwSlotCTApi::cardConnect");
    if (!initialised) {
        traceMessage(&inv, "v_initSuccess == false");
        connected = false;
        log(LG_HWS_CARD_CONNECTION, true);
        return false;
    }

    const bool wasConnected = connected;
    bool outcome = false;
    BYTE status = 0;
    if (sendGetStatusIcc(status, true) && status != 0) {
        // A card already connected is not reset, so its session survives repeated calls.
        if ((status & ICC_PRESENT_OR_ACTIVE) != 0 && connected) {
            outcome = true;
        } else if (!sendResetCardAtr(atr)) {
            // No ATR, no card to talk to; the card type of an earlier card is gone too.
            recogniseBasicCardType(atr);
        } else if (sendGetStatusIcc(status, true) && (status & ICC_PRESENT_OR_ACTIVE) != 0) {
            traceMessage(&inv, "basic card type : %s", recogniseBasicCardType(atr).c_str());
            outcome = true;
            ++cardChangeCounter;
        } else {
            reportError(&inv, "CERR_E_CTAPI_CONNECT_NO_CARD");
        }
    }
    // Together with the count above, each call adds at most one: a new connection there, a lost
    // one here. With a connected card and status 0, only this line counts.
    if (wasConnected && !outcome)
        ++cardChangeCounter;
    connected = outcome;
    log(LG_HWS_CARD_CONNECTION, !connected);
    // The reaction may drop the connection, so the result is read from `connected` afterwards and
    // not from `outcome`. If the card was already lost above, dropConnection does not count it a
    // second time.
    afterStep();
    return connected;
}

void HwSlotCTApi::cardDisconnect()
{
    platform::CriticalSectionLock guard(lock);
    CwlThInvocation inv("HwSlotCTApi::cardDisconnect");
    // The result is ignored: the slot counts as disconnected even when the terminal does not
    // answer.
    sendResetCT();
    dropConnection();
}

bool HwSlotCTApi::reconnect()
{
    // Clears `connected`, so cardConnect cannot keep the old session and has to fetch a fresh ATR.
    cardDisconnect();
    return cardConnect();
}

bool HwSlotCTApi::closeReader()
{
    CwlThInvocation inv("HwSlotCTApi::closeReader");
    // The terminal stays open and `initialised` stays true; CT_close follows only from the
    // destructor or the next initReader.
    cardDisconnect();
    sendResetCT();
    sendSetInterface();
    return false;
}

bool HwSlotCTApi::sendBytesToCard(const ByteBuffer& apdu, ByteBuffer& response)
{
    platform::CriticalSectionLock guard(lock);
    CwlThInvocation inv("HwSlotCTApi::sendBytesToCard");
    // Returns before afterStep, so getCtApiError still gives the error of an earlier operation.
    if (!isConnected())
        return false;
    // Address 1 belongs to the terminal, which is why the card slots skip it: slot 0 is 0, slot 1
    // is 2, slot 2 is 3.
    const BYTE destination = iccNumber == 0 ? CtApi::ADDR_CARD : static_cast<BYTE>(iccNumber + 1);
    const bool ok = sendBytesToCT(destination, apdu, response, false);
    afterStep();
    return ok;
}

bool HwSlotCTApi::sendBytesToReader(const ByteBuffer& readerCommand, ByteBuffer& response, bool acceptOtherSource)
{
    platform::CriticalSectionLock guard(lock);
    CwlThInvocation inv("HwSlotCTApi::sendBytesToReader");
    if (!initialised)
        return false;
    const bool ok = sendBytesToCT(CtApi::ADDR_CT, readerCommand, response, acceptOtherSource);
    afterStep();
    return ok;
}

bool HwSlotCTApi::getSlotType(int& kind)
{
    kind = protocolKind;
    return true;
}

bool HwSlotCTApi::isCardPresent(ByteBuffer& cardAtr)
{
    platform::CriticalSectionLock guard(lock);
    // Without a connection the caller's buffer is left as it was. The ATR is copied before the
    // probe, so it can be filled even when the answer turns out false.
    if (isConnected())
        cardAtr = atr;
    return isCardPresent();
}

bool HwSlotCTApi::isCardPresent()
{
    platform::CriticalSectionLock guard(lock);
    CwlThInvocation inv("HwSlotCTApi::isCardPresent");
    bool present = false;
    if (!initialised) {
        traceMessage(&inv, "v_initSuccess == false");
    } else {
        BYTE status = 0;
        if (sendGetStatusIcc(status, false)) {
            present = (status & 0x01) != 0;
            // Status 0x01 answers true and still drops the connection: a card is there but not
            // activated, and cardConnect has to run again. When the status request itself fails,
            // only the reaction in afterStep decides about the connection.
            if (status != ICC_ACTIVATED) {
                dropConnection();
                log(LG_HWS_CARD_CONNECTION, true);
                reportError(&inv, "CERR_E_CTAPI_CONNECT_NO_CARD");
            }
        }
    }
    log(LG_HWS_CARD_PRESENCE, !present);
    afterStep();
    return present;
}

// Does nothing for this slot kind, and the two queries below answer false for any value.
void HwSlotCTApi::reservedHook(DWORD) {}

bool HwSlotCTApi::reservedQuery1(DWORD)
{
    return false;
}

bool HwSlotCTApi::reservedQuery2(DWORD)
{
    return false;
}
