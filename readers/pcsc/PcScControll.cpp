/*
 * Drives smart card readers through ScBaseDll: it opens the PC/SC context, lists readers, connects
 * cards, exchanges bytes with a card or its reader and reads the reader's features. The usual
 * order is context, connect, exchange, disconnect; getReaderList and cardConnect create a missing
 * context themselves, while the status and exchange calls return false without one. The context,
 * the last error and the lost-service flag are shared state of the object, whereas card handles
 * belong to the caller and come in by reference so that they can be cleared. A successful call
 * does not reset an earlier last error; clearLastError does.
 */
#include "readers/pcsc/PcScControll.h"

#include "asn1/TlvTree.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/pcsc/PcScCodeTexts.h"
#include "readers/pcsc/PcScCodes.h"
#include "readers/pcsc/ScBaseDll.h"

#include <algorithm>
#include <array>
#include <memory>

#include <string.h>

namespace {

// The cast gives the handle the type that the %lu and %#lx conversions in the messages expect.
unsigned long handleValue(const PcScHandle& handle)
{
    return static_cast<unsigned long>(handle.get());
}

// A hex dump of the bytes as one message line of the scope, when anybody listens.
void traceHexDump(CwlInvocation* scope, const BYTE* bytes, int count)
{
    // Leaves before the dump is built, so an inactive scope costs no formatting. The scope must
    // not be null here, unlike in the traceScard functions.
    if (!scope->isActive())
        return;
    UniString dump;
    dump.setHexDump(bytes, count, true);
    traceMessage(scope, "%s", dump.c_str());
}

} // namespace

// Neither loads the library nor opens a context; createHContext does both when first needed. The
// last error starts as success, so getLastError returns false until a call fails.
PcScControll::PcScControll(const std::string& libraryName)
    : lastError(PcSc::S_SUCCESS), library(new ScBaseDll(libraryName))
{
}

PcScControll::~PcScControll()
{
    // The context is released through the library object, so this has to come before the delete.
    deleteHContext();
    delete library;
}

// Makes a new context and replaces the present one. A library that could not be loaded is tried
// again at the next call, because the load is attempted whenever isLoaded says no.
bool PcScControll::createHContext()
{
    CwlThInvocation inv("PcScControll::createHContext");
    traceMessage(&inv, "createHContext ()\n");
    if (!library->isLoaded())
        library->loadDll();
    if (!library->isLoaded()) {
        // There is no PC/SC code for a failed load, so lastError keeps its value and the trace
        // alone names the cause.
        traceFormat(&inv, "CERR_I_PCSC_DLL_LOAD");
        return false;
    }
    traceMessage(&inv, "loaded dll");
    // The old context goes first: establishContext writes into the same member, and its handle
    // would be lost without a release.
    if (context.isSet())
        deleteHContext();
    const DWORD rc = library->establishContext(nullptr, nullptr, context);
    if (rc != PcSc::S_SUCCESS) {
        lastError = rc;
        // Other methods judge by isSet whether there is a context, so nothing from the failed call
        // may stay in the member.
        context.clear();
        // Remembers that the service was away. releaseLostContext then reads a later "no readers"
        // answer differently, until getReaderList gets names again.
        if (rc == PcSc::E_NO_SERVICE || rc == PcSc::E_SERVICE_STOPPED)
            serviceLost = true;
        reportScardError(&inv, "CERR_E_PCSC_CREATE_HCONTEXT", rc);
        return false;
    }
    traceMessage(&inv, "SUCCESS : v_hContext = %lu\n", handleValue(context));
    return true;
}

// With no context set this does nothing and returns true, so it can be called repeatedly, as by
// the destructor after releaseLostContext.
bool PcScControll::deleteHContext()
{
    CwlThInvocation inv("PcScControll::deleteHContext");
    traceMessage(&inv, "deleteHContext ()\n");
    DWORD rc = PcSc::S_SUCCESS;
    if (!context.isSet())
        traceMessage(&inv, "SUCCESS : card not connected\n");
    else
        rc = library->releaseContext(context);
    // Cleared whatever the release returned: a handle that failed is not tried again, and the next
    // getReaderList or cardConnect builds a new context.
    context.clear();
    if (rc != PcSc::S_SUCCESS) {
        lastError = rc;
        traceMessage(&inv, "ERROR fSCardReleaseContext\n");
        traceScardError(&inv, rc);
        traceMessage(&inv, "Erfolg : card freigegeben\n");
        return false;
    }
    return true;
}

// Asks twice: a call without a buffer gives the size, a second one fills the buffer. The list is
// emptied at the start and names are added only after both calls succeeded, so it is empty
// whenever false is returned.
bool PcScControll::getReaderList(std::vector<UniString>& readers)
{
    CwlThInvocation inv("PcScControll::getReaderList");
    readers.clear();
    traceMessage(&inv, "v_hContext=%#lx, getReaderList ()\n", handleValue(context));
    // The result is not looked at here, because the test of the context that follows covers a
    // failed creation.
    if (!context.isSet())
        createHContext();
    if (!context.isSet()) {
        reportError(&inv, "CERR_I_PCSC_CREATE_HCONTEXT");
        return false;
    }

    traceMessage(&inv, "list readers");
    DWORD length = 0;
    DWORD rc = library->listReaders(context, nullptr, nullptr, length);
    traceMessage(&inv, "ret=%d, dwReaders=%d", static_cast<int>(rc), static_cast<int>(length));
    // pcsc-lite says "no readers" with a code where Windows answers length 0: the same case.
    const bool noReaders = rc == PcSc::E_NO_READERS_AVAILABLE || (rc == PcSc::S_SUCCESS && length == 0);
    if (rc != PcSc::S_SUCCESS || length == 0) {
        lastError = rc;
        traceMessage(&inv, "ERROR get_reader_list\n");
        if (noReaders) {
            reportError(&inv, "CERR_I_NO_READER_SYSTEM");
        } else {
            traceMessage(&inv, "SCardListReaders");
            reportScardError(&inv, "CERR_E_PCSC_LIST_READERS", rc);
        }
        // Comes after the reports and drops the context if the code shows it to be dead, so that
        // the next call starts with a new one.
        releaseLostContext(&inv, rc);
        return false;
    }

    // The second call overwrites length with the size it reports, so the allocated size is kept to
    // cap it: with 40 allocated and 80 reported, 40 bytes are read.
    const DWORD allocated = length;
    std::unique_ptr<char[]> buffer(new char[allocated]);
    rc = library->listReaders(context, nullptr, buffer.get(), length);
    if (rc != PcSc::S_SUCCESS) {
        traceMessage(&inv, "SCardListReaders");
        reportScardError(&inv, "CERR_E_PCSC_LIST_READERS", rc);
        releaseLostContext(&inv, rc);
        return false;
    }
    // Only the bytes the library says it wrote, and never more than the buffer holds.
    const DWORD filled = std::min(length, allocated);
    traceHexDump(&inv, reinterpret_cast<const BYTE*>(buffer.get()), static_cast<int>(filled));

    // Names end at a zero byte; a zero byte right after a terminating one ends the list. A last
    // name cut off by the returned length counts as well.
    std::string name;
    // Starting with false means that a zero byte at the very front does not end the list. The
    // bytes "A", 0, "B", 0, 0 add A at the first zero and B at the second, and stop at the third.
    bool afterTerminator = false;
    for (DWORD i = 0; i < filled; ++i) {
        const char c = buffer[i];
        if (c != '\0') {
            name += c;
            afterTerminator = false;
            continue;
        }
        if (afterTerminator)
            break;
        if (!name.empty())
            readers.emplace_back(name);
        name.clear();
        afterTerminator = true;
    }
    // After a terminator the name is empty, so this adds just a name without its closing zero
    // byte: "A", 0, "B" still gives two readers.
    if (!name.empty())
        readers.emplace_back(name);
    if (!readers.empty())
        traceMessage(&inv, "last reader=%s", readers.back().c_str());

    // Reached when the buffer held nothing but zero bytes; the caller gets the same false as for a
    // system without readers.
    if (readers.empty()) {
        traceFormat(&inv, "CERR_I_NO_READER_SYSTEM");
        return false;
    }
    // Names came back, so the service works through this context and "no readers" is again an
    // ordinary answer.
    serviceLost = false;
    return true;
}

// Judges from the code of a reader listing whether the context can still be used, and releases it
// if not.
void PcScControll::releaseLostContext(CwlInvocation* scope, DWORD code)
{
    const bool lost = code == PcSc::E_NO_SERVICE || code == PcSc::E_SERVICE_STOPPED || code == PcSc::E_INVALID_HANDLE;
    // "No readers" alone keeps the context, but not while serviceLost is set. After
    // SCARD_E_NO_SERVICE the next listing makes a new context; if that one answers "no readers" it
    // is released too, and so on until a listing returns names and resets the flag.
    if (!lost && !(serviceLost && code == PcSc::E_NO_READERS_AVAILABLE))
        return;
    serviceLost = true;
    if (!context.isSet())
        return;
    traceMessage(scope, "service lost: context released, a new one at the next call");
    deleteHContext();
}

// Connects exclusively and returns the protocol the library settled on. An empty name or a missing
// context returns before the card handle is touched, with the protocol set to T=0.
bool PcScControll::cardConnect(PcScHandle& card, const UniString& readerName, DWORD& protocol)
{
    CwlThInvocation inv("PcScControll::cardConnect");
    traceMessage(&inv, "cardConnect ()\n");
    protocol = PcSc::PROTOCOL_T0;
    if (readerName.isEmpty())
        return false;
    if (!context.isSet())
        createHContext();
    if (!context.isSet())
        return false;
    // An exclusive connection still open to the same reader would block the new one, and its
    // handle would be overwritten without a disconnect.
    if (card.isSet())
        cardDisconnect(card);

    // One protocol per attempt, never T=0 and T=1 together: T=0, then T=1, then raw.
    static constexpr DWORD attempts[] = {PcSc::PROTOCOL_T0, PcSc::PROTOCOL_T1, PcSc::PROTOCOL_RAW};
    const std::string name = readerName.getAnsiString();
    DWORD active = 0;
    DWORD rc = library->connect(context, name.c_str(), PcSc::SHARE_EXCLUSIVE, attempts[0], card, active);
    traceMessage(&inv, "dw_active_protocol=%d", static_cast<int>(active));
    // Only a protocol mismatch or "not supported" leads to the next protocol; success or another
    // error ends the loop. If T=0 gives a mismatch and T=1 connects, raw is not tried.
    for (std::size_t next = 1;
         next < std::size(attempts) && (rc == PcSc::E_PROTO_MISMATCH || rc == PcSc::ERROR_NOT_SUPPORTED); ++next) {
        traceScardError(&inv, rc);
        rc = library->connect(context, name.c_str(), PcSc::SHARE_EXCLUSIVE, attempts[next], card, active);
        traceScardError(&inv, rc);
    }
    // Taken from the library and not from the attempt list, also after a failure. After a success
    // this is the value to hand to sendBytesToCard.
    protocol = active;

    // A removed card and, below, a sharing violation are reported but leave lastError unchanged,
    // so getLastError does not show them.
    if (rc == PcSc::W_REMOVED_CARD) {
        traceMessage(&inv, "valid ERROR");
        reportScardError(&inv, "CERR_E_PCSC_CONNECT_NO_CARD", rc);
        return false;
    }
    if (rc == PcSc::E_SHARING_VIOLATION) {
        traceMessage(&inv, "valid ERROR");
        reportScardError(&inv, "CERR_E_PCSC_CONNECT_SHARING", rc);
        return false;
    }
    if (rc != PcSc::S_SUCCESS) {
        lastError = rc;
        // Makes sure that isSet is false after this failure, so later calls refuse the handle and
        // do not pass it to the library.
        card.clear();
        traceMessage(&inv, "ERROR : cardConnect\n");
        reportScardError(&inv, "CERR_E_PCSC_CONNECT", rc);
        return false;
    }
    traceMessage(&inv, "SUCCESS : card connected, hCard = %lu\n", handleValue(card));
    traceScardProtocol(&inv, protocol);
    return true;
}

// An unset handle returns false without a library call and without a change of lastError.
bool PcScControll::cardDisconnect(PcScHandle& card)
{
    CwlThInvocation inv("PcScControll::cardDisconnect");
    traceMessage(&inv, "cardDisconnect ()\n");
    if (!card.isSet()) {
        traceMessage(&inv, "SUCCESS : hCard already not set\n");
        return false;
    }
    const DWORD rc = library->disconnect(card);
    // Cleared before the result is examined. Even after a failed disconnect the handle is not used
    // again, and the caller has to connect anew.
    card.clear();
    if (rc != PcSc::S_SUCCESS) {
        lastError = rc;
        traceMessage(&inv, "ERROR : cardDisconnect\n");
        traceScardError(&inv, rc);
        return false;
    }
    traceMessage(&inv, "SUCCESS : cardDisconnect\n");
    return true;
}

// The outputs are reset only after the handles were checked, so that early false leaves the
// caller's values as they were, while a failed query returns with an empty name and ATR.
bool PcScControll::getStatus(PcScHandle& card, UniString& readerName, DWORD& state, DWORD& protocol, ByteBuffer& atr)
{
    CwlThInvocation inv("PcScControll::getStatus");
    traceMessage(&inv, "get_status ()\n");
    if (!library->isLoaded() || !context.isSet() || !card.isSet())
        return false;
    readerName.clear();
    state = 0;
    protocol = 0;
    atr.clear();

    std::array<char, statusBufferSize> nameBuffer{};
    std::array<BYTE, statusBufferSize> atrBuffer{};
    // Both lengths go in as the capacity of their buffers and come back as the size of the data.
    DWORD nameLength = statusBufferSize;
    DWORD atrLength = statusBufferSize;
    const DWORD rc = library->status(card, nameBuffer.data(), nameLength, state, protocol, atrBuffer.data(), atrLength);
    if (rc == PcSc::W_REMOVED_CARD) {
        traceMessage(&inv, "RETURN SCARD_W_REMOVED_CARD");
        reportScardError(&inv, "CERR_E_PCSC_CONNECT_NO_CARD", PcSc::W_REMOVED_CARD);
        return false;
    }
    if (rc != PcSc::S_SUCCESS) {
        lastError = rc;
        traceMessage(&inv, "valid ERROR");
        reportScardError(&inv, "CERR_E_PCSC_CONNECT_NO_CARD", rc);
        return false;
    }
    // A length outside 1 to 999 leaves the field empty. The name is a zero-terminated text.
    if (nameLength >= 1 && nameLength < statusBufferSize) {
        // The reported length may include the closing zero byte, so the name is cut at the first
        // zero: "ABC" with length 4 gives three characters. Without a zero the length is the
        // limit.
        const char* begin = nameBuffer.data();
        readerName = std::string(begin, std::find(begin, begin + nameLength, '\0'));
    }
    // The ATR is binary and may contain zero bytes, so only the length bounds it.
    if (atrLength >= 1 && atrLength < statusBufferSize)
        atr = ByteBuffer(atrBuffer.data(), static_cast<int>(atrLength));
    traceHexDump(&inv, atr.data(), atr.size());
    traceMessage(&inv, "SUCCESS : SCardStatus\n");
    traceScardProtocol(&inv, protocol);
    traceScardState(&inv, state);
    return true;
}

// Runs one exchange as a transaction: begin, transmit, end. The response is replaced only when the
// transmit succeeds; a false result leaves it as it was. Commands and answers are not dumped to
// the trace here, unlike in sendBytesToReader.
bool PcScControll::sendBytesToCard(PcScHandle& card, DWORD protocol, const ByteBuffer& command, ByteBuffer& response)
{
    CwlThInvocation inv("PcScControll::sendBytesToCard");
    // Reset before the checks, so that an early return does not show the flag of the previous
    // exchange.
    transmitted = false;
    if (!context.isSet() || !card.isSet()) {
        if (!context.isSet())
            traceMessage(&inv, "ERROR (v_hContext == 0)\n");
        if (!card.isSet())
            traceMessage(&inv, "ERROR (hCard == 0)\n");
        traceFormat(&inv, "v_hContext=%#lx, uhCard=%#lx", handleValue(context), handleValue(card));
        return false;
    }

    // A failed exchange is reported under the key of what it met (the card removed, reset, or
    // no answer), with the code's text as message. A code that does not tell (the service
    // answers a card pulled during the exchange with SCARD_E_NOT_TRANSACTED, for one) is
    // followed by a status query on the connection: when that finds the card gone, its code
    // is the exchange's last error.
    const auto reportFailure = [&](DWORD code) {
        // A code that already names a removal, a reset or a reader error is reported as it is,
        // without a query.
        if (scardExchangeFailure(code) == ExchangeFailure::noAnswer) {
            std::array<char, statusBufferSize> nameBuffer{};
            std::array<BYTE, statusBufferSize> atrBuffer{};
            DWORD nameLength = statusBufferSize;
            DWORD atrLength = statusBufferSize;
            DWORD state = 0;
            DWORD protocol = 0;
            const DWORD statusCode =
                library->status(card, nameBuffer.data(), nameLength, state, protocol, atrBuffer.data(), atrLength);
            // The status code replaces the first one only if it says more than "no answer". A
            // transmit failing with 0x80100016 and a status of 0x80100069 is reported as a removed
            // card; if the status times out too, 0x80100016 stays.
            if (statusCode != PcSc::S_SUCCESS && scardExchangeFailure(statusCode) != ExchangeFailure::noAnswer) {
                traceScardError(&inv, statusCode);
                code = statusCode;
            } else if (statusCode == PcSc::S_SUCCESS && state == PcSc::STATE_ABSENT) {
                // The query itself can succeed and still show an empty reader, so the code for a
                // removed card is put in by hand.
                code = PcSc::W_REMOVED_CARD;
            }
            // The caller has stored its own code already; this replaces it with the one the query
            // led to.
            lastError = code;
        }
        // Classified anew because the code may have changed since the first test, and key and text
        // must fit each other.
        reportScardError(&inv, exchangeFailureKey(scardExchangeFailure(code)), code);
    };
    // The transaction keeps other users of the card from getting between command and answer. If it
    // cannot begin, nothing is sent and there is nothing to end.
    DWORD rc = library->beginTransaction(card);
    if (rc != PcSc::S_SUCCESS) {
        traceFormat(&inv, "ERROR SCardBeginTransaction \n, ret=%d", static_cast<int>(rc));
        lastError = rc;
        traceScardError(&inv, rc);
        reportFailure(rc);
        return false;
    }

    // Anything but T=0 and raw is sent as T=1, the undefined protocol 0 included.
    const DWORD used = protocol == PcSc::PROTOCOL_T0 ? PcSc::PROTOCOL_T0
                       : protocol == PcSc::PROTOCOL_RAW ? PcSc::PROTOCOL_RAW
                                                        : PcSc::PROTOCOL_T1;
    std::array<BYTE, receiveBufferSize> answer{};
    DWORD answerLength = receiveBufferSize;
    bool result = true;
    // Set before the call, because a failing transmit may still have reached the card and been
    // carried out. True therefore means "perhaps received", and false means that transmit was not
    // called.
    transmitted = true;
    rc = library->transmit(card, used, command.data(), static_cast<DWORD>(command.size()), answer.data(),
                           answerLength);
    if (rc == PcSc::S_SUCCESS) {
        // Never more than the buffer holds, whatever the library says it wrote. Straight into
        // the caller's buffer: an answer may hold a secret (a transport PIN read from the card),
        // so no plain temporary copy is made, and the receive buffer is wiped below.
        response.clear();
        response.insert(0, answer.data(), static_cast<int>(std::min<DWORD>(answerLength, receiveBufferSize)));
    } else {
        lastError = rc;
        traceFormat(&inv, "ERROR SCardTransmit %u, dw_active_protocol=%d  ", rc, static_cast<int>(used));
        traceScardError(&inv, rc);
        reportFailure(rc);
        result = false;
    }
    // A plain memset of an array that is not read again may be optimised away; explicit_bzero is
    // not. The cap keeps the wipe inside the array if a larger length was reported.
    explicit_bzero(answer.data(), std::min<DWORD>(answerLength, receiveBufferSize));

    // Reached after a failed transmit as well, so the transaction is not left open. The status
    // query of reportFailure has run by then, still inside the transaction.
    rc = library->endTransaction(card);
    if (rc != PcSc::S_SUCCESS) {
        // The card's answer stands: a failure after it (the card pulled or reset just after it
        // answered, the service gone) goes to the trace, and the next exchange meets it. Only a
        // failed exchange keeps its code as the last error.
        traceFormat(&inv, "ERROR SCardEndTransaction, ret=%d", static_cast<int>(rc));
        traceScardError(&inv, rc);
    }
    return result;
}

// Sends a control code to the reader and not to the card, without a transaction and without
// touching the transmitted flag. Once the handles are checked the output is overwritten, even if
// the call fails.
bool PcScControll::sendBytesToReader(PcScHandle& card, DWORD controlCode, const ByteBuffer& input, ByteBuffer& output)
{
    CwlThInvocation inv("PcScControll::sendBytesToReader");
    if (!context.isSet()) {
        traceFormat(&inv, "ERROR (v_hContext == 0)\n");
        return false;
    }
    if (!card.isSet()) {
        traceFormat(&inv, "ERROR (hCard == 0)\n");
        return false;
    }
    // The library writes straight into this buffer, so it needs its full size before the call and
    // is cut to the returned length afterwards.
    output.resize(controlBufferSize, 0);
    if (!input.isEmpty())
        traceHexDump(&inv, input.data(), input.size());
    DWORD returned = controlBufferSize;
    const DWORD rc = library->control(card, controlCode, input.isEmpty() ? nullptr : input.data(),
                                      static_cast<DWORD>(input.size()), output.data(), controlBufferSize, returned);
    // Only ever shrinks the buffer; a returned length above its size changes nothing. It runs
    // before the error check, so the output is trimmed on failure too.
    if (returned < static_cast<DWORD>(output.size()))
        output.resize(static_cast<int>(returned));
    if (rc != PcSc::S_SUCCESS) {
        lastError = rc;
        UniString text;
        getScardErrorText(rc, text);
        traceFormat(&inv, "ERROR SCardControl %u/%s  ", rc, text.c_str());
        return false;
    }
    traceHexDump(&inv, output.data(), output.size());
    return true;
}

// Asks the reader which features it offers and under which control codes. True means that the
// reply had entries; the list may still be empty if none of them passed the checks below.
bool PcScControll::featureRequest(PcScHandle& card, ObjList<PcScReaderFeature>& features)
{
    CwlThInvocation inv("PcScControll::featureRequest");
    features.clear();
    ByteBuffer output;
    if (!sendBytesToReader(card, PcSc::CTL_GET_FEATURE_REQUEST, ByteBuffer(), output))
        return false;

    TlvTree tree;
    tree.setData(output);
    tree.parseSequence();
    if (tree.children.empty()) {
        traceFormat(&inv, "invalid response");
        return false;
    }
    // Each feature is one tag byte, one length byte and a four-byte big-endian control code.
    const ByteBuffer& source = tree.source();
    for (const TlvNode& node : tree.children) {
        // Six bytes in all is one for the tag, one for the length and four for the value. An entry
        // of another shape is skipped and the ones after it are still read.
        if (node.totalLength != 6 || node.valueLength != 4 || !node.singleByteTag)
            continue;
        if (node.tag < PcScReaderFeature::firstTag || node.tag > PcScReaderFeature::lastTag)
            continue;
        // Checks the entry against the size of the data before its value bytes are indexed, since
        // the lengths come from the reader's reply.
        if (!node.isWithin(static_cast<std::uint64_t>(source.size())))
            continue;
        DWORD code = 0;
        // Shifts the code together from the highest byte down: 42 00 0D 48 grows through 0x42,
        // 0x4200 and 0x42000D to 0x42000D48.
        for (std::uint32_t i = 0; i < 4; ++i)
            code = (code << 8) | source[static_cast<int>(node.valuePos + i)];
        features.add(new PcScReaderFeature(node.tag, code));
    }

    // Serves the trace alone and leaves the features unchanged. Each tag in the range gets a line,
    // with code 00000000 where the reader did not offer it; if a tag occurs twice, the first entry
    // is shown.
    if (inv.isActive()) {
        for (BYTE tag = PcScReaderFeature::firstTag; tag <= PcScReaderFeature::lastTag; ++tag) {
            DWORD code = 0;
            for (int i = 0; i < features.count(); ++i)
                if (features.at(i)->tag == tag) {
                    code = features.at(i)->controlCode;
                    break;
                }
            traceMessage(&inv, "%.8X %s", code, PcScReaderFeature::tagName(tag));
        }
    }
    return true;
}

// Fills the code in both cases and does not reset it, so repeated calls give the same answer.
bool PcScControll::getLastError(DWORD& code)
{
    code = lastError;
    return lastError != PcSc::S_SUCCESS;
}

// Call this before an operation whose error is to be read afterwards; otherwise an older code may
// still be there after a success.
void PcScControll::clearLastError()
{
    lastError = PcSc::S_SUCCESS;
}
