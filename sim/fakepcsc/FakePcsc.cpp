// The fake PC/SC library: pcsc-lite's client interface over scripted readers and the simulator's
// process-wide cards, for what pcscd with vpcd cannot show (part-10 features and PIN-pad answers,
// readers that come and go, chosen results of any call, odd lengths). See README.md and
// FakePcscControl.h.
//
// Which names a build of this file exports is decided by its linker version script
// (CMakeLists.txt), so one source gives the full library and the variants without SCardControl
// or without the raw protocol structure.
#include "FakePcscControl.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"

#include <PCSC/winscard.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
// The SCARD_PCI_T0, T1 and RAW macros of winscard.h stand for the addresses of these three
// globals, so they must be exported under exactly these names. pciName compares those addresses
// for the log, while SCardTransmit compares only the dwProtocol value.
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};
}

namespace {

using Bytes = std::vector<unsigned char>;

// Needs more than 32 bits, so a caller that keeps a handle in a 32-bit integer loses the upper
// part and gets SCARD_E_INVALID_HANDLE: 0x7A5C00000001 would shrink to 0x1.
constexpr long defaultHandleBase = 0x7A5C00000000L;
constexpr DWORD getFeatureRequest = 0x42000D48;
// Reported by SCardStatus while a reader's stateMask is 0; with pcsc-lite's values this is 0x04 |
// 0x10 | 0x20 = 0x34.
constexpr DWORD defaultStateMask = SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE;

// One queued answer of SCardControl. The bytes reach the caller only when rv is SCARD_S_SUCCESS;
// with another rv they are dropped.
struct ControlAnswer {
    Bytes bytes;
    LONG rv = SCARD_S_SUCCESS;
};

// Connections refer to a reader by id and not by pointer, because adding a reader can move the
// elements of State::readers.
struct Reader {
    int id = 0;
    std::string name;
    // Slot of the simulator whose card this reader shows, or -1 for a reader that can never hold a
    // card.
    int simSlot = -1;
    bool listed = true;
    // Counts the card removals the library has seen; a connection made before the last one is stale.
    unsigned removals = 0;
    // What the last look at the slot found. A removal is counted only on the step from true to
    // false, so repeated looks at an empty slot count it once.
    bool seenPresent = false;
    // 0 means no override, so a test cannot make SCardStatus report a state of 0.
    DWORD stateMask = 0;
    Bytes features;
    // Answers by control code, used first in, first out and each one once. When a queue is empty
    // the reader falls back to defaultControlAnswer.
    std::map<DWORD, std::deque<ControlAnswer>> answers;
};

struct Connection {
    SCARDCONTEXT context = 0;
    int readerId = 0;
    DWORD shareMode = 0;
    DWORD protocol = 0;
    // The reader's removal count when the connection was made or last reconnected. A difference
    // means the card was pulled since, even if a card is present again.
    unsigned removals = 0;
    // Tested by SCardEndTransaction, which answers SCARD_E_NOT_TRANSACTED without it;
    // SCardReconnect clears it.
    bool inTransaction = false;
    // Made before the service stopped: every call answers SCARD_E_NO_SERVICE.
    bool lost = false;
};

// With skip = 2 and times = 1 the first two calls run normally, the third answers rv and the
// fourth runs normally again. A negative times never runs out.
struct Script {
    int skip = 0;
    int times = 0;
    LONG rv = SCARD_S_SUCCESS;
};

struct State {
    long handleBase = defaultHandleBase;
    // Shared by contexts and card handles, so under one handle base no number is given out twice:
    // the first context is base + 1 and a connection made next is base + 2.
    long nextHandle = 1;
    int nextReaderId = 1;
    std::vector<Reader> readers;  // in list order; removed readers stay with listed = false
    std::vector<SCARDCONTEXT> contexts;
    // Contexts of a service that stopped: they stay dead after it starts again.
    std::vector<SCARDCONTEXT> lostContexts;
    bool serviceStopped = false;
    std::map<SCARDHANDLE, Connection> connections;
    // Tells an override with an empty list, which makes SCardListReaders answer
    // SCARD_E_NO_READERS_AVAILABLE, from no override at all, when the list is built from the
    // readers.
    bool listBytesSet = false;
    Bytes listBytes;
    std::map<std::string, Script> scripts;
    // Keyed by place, not always by function: "SCardTransmit", "SCardControl",
    // "SCardStatus:reader" and "SCardStatus:atr" are the keys looked up.
    std::map<std::string, long> reportedLengths;
    std::string log;
    std::map<std::string, unsigned long> counts;
    // SCardTransmit's answer buffer (used under stateMutex), allocated once: a fresh 64 KiB buffer
    // per command made the fake slower than the card it stands for. Not thread_local: the library
    // is loaded and unloaded with dlopen, and LeakSanitizer (GCC 12) can crash at exit on the
    // dynamic TLS of an unloaded library.
    std::vector<unsigned char> answer;
};

// Taken once at the start of each exported function, directly or through withReader. It is not
// recursive, so the helpers rely on the caller holding it, and code running under it must not call
// another exported function of this library.
std::mutex stateMutex;
using Guard = std::lock_guard<std::mutex>;

State& state()
{
    // Built on first use, and fakepcsc_reset assigns a fresh State over it, so the object's
    // address stays the same while all pointers and iterators into its containers become invalid.
    static State s;
    return s;
}

// Gives upper-case pairs separated by blanks, so the bytes 0x90 0x00 become "90 00"; length 0
// gives an empty string. A cell holds a blank, two digits and the terminator.
std::string hex(const unsigned char* bytes, size_t length)
{
    std::string out;
    char cell[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(cell, sizeof cell, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += cell;
    }
    return out;
}

// The attribute lets the compiler check the arguments against the format, which matters because
// DWORD, LONG and the handles are long types here and need the l modifier.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    // vsnprintf cuts the result to 511 characters and the terminator. Hex dumps of received bytes
    // are therefore joined to the formatted text with + instead of passing through the format.
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// A null pointer is logged as NULL without quotes, which keeps it apart from a reader whose name
// is the text NULL.
std::string quoted(const char* text)
{
    return text == nullptr ? std::string("NULL") : "\"" + std::string(text) + "\"";
}

// One call in the log: its name and arguments, then its result and what it wrote.
class Call {
public:
    Call(const char* function, std::string arguments) : function(function), arguments(std::move(arguments))
    {
        // Counting in the constructor means that calls which fail or are taken by a script count
        // too. It changes the shared state, so a Call must be made after the Guard.
        ++state().counts[function];
    }
    // The scripted result of this call, if a script takes it.
    bool scripted(LONG& rv)
    {
        // Entry points ask this before they check arguments or handles, so a scripted result also
        // comes out for a null pointer or an unknown handle, and the call then has no other effect
        // than its log line and count.
        auto found = state().scripts.find(function);
        if (found == state().scripts.end())
            return false;
        Script& script = found->second;
        if (script.skip > 0) {
            --script.skip;
            return false;
        }
        // A used-up script stays in the map with times at 0 and changes nothing until it is
        // replaced or cleared.
        if (script.times == 0)
            return false;
        if (script.times > 0)
            --script.times;
        rv = script.rv;
        return true;
    }
    // The start of a call on a card connection: false, with the answer in rv, when a script
    // takes the call or the connection is not usable (see checkConnection).
    bool onConnection(SCARDHANDLE card, Connection*& connection, Reader*& reader, LONG& rv);
    LONG result(LONG rv, const std::string& wrote = std::string())
    {
        // Each entry point returns through here exactly once, which is what gives one log line per
        // call. The line is written at the end of the call because it carries the result.
        state().log += format("%s(%s) -> 0x%lX", function, arguments.c_str(), static_cast<unsigned long>(rv));
        if (!wrote.empty())
            state().log += " [" + wrote + "]";
        state().log += "\n";
        return rv;
    }

private:
    const char* function;
    std::string arguments;
};

long reportedLength(const char* place)
{
    // -1 stands for no override, since 0 is a length a test may want reported.
    auto found = state().reportedLengths.find(place);
    return found == state().reportedLengths.end() ? -1 : found->second;
}

Reader* readerById(int id)
{
    // Finds readers that were taken off the list as well. That lets checkConnection tell a reader
    // that has gone from a handle that never existed, and lets the control functions still reach
    // it.
    for (Reader& r : state().readers)
        if (r.id == id)
            return &r;
    return nullptr;
}

Reader* listedReaderByName(const char* name)
{
    // Unlisted readers are passed over, so a reader added again under an old name is found with
    // its new id, while connections to the old one stay unavailable. With two listed readers of
    // the same name the first added wins.
    for (Reader& r : state().readers)
        if (r.listed && r.name == name)
            return &r;
    return nullptr;
}

// Whether the reader holds a card now; a card seen gone counts as one more removal.
bool cardPresent(Reader& reader)
{
    const bool present = reader.simSlot >= 0 && palvorin_sim_is_present(reader.simSlot) == 1;
    // Each call is a look at the slot and may change the counter: with seenPresent true and the
    // card gone, removals goes from 0 to 1, and a second look leaves it at 1. Code that reads
    // removals must call this first, or it compares an outdated count.
    if (!present && reader.seenPresent)
        ++reader.removals;
    reader.seenPresent = present;
    return present;
}

void cardGone(Reader& reader)
{
    // For a removal already known from elsewhere, so the slot is not asked again: a card put back
    // in the meantime would hide it from cardPresent. The flag keeps the same removal from being
    // counted twice.
    if (reader.seenPresent)
        ++reader.removals;
    reader.seenPresent = false;
}

bool knownContext(SCARDCONTEXT context)
{
    const auto& contexts = state().contexts;
    return std::find(contexts.begin(), contexts.end(), context) != contexts.end();
}

// A context of a service that has stopped since it was made (pcsc-lite's client then finds no
// daemon behind its socket).
bool lostContext(SCARDCONTEXT context)
{
    const auto& lost = state().lostContexts;
    return std::find(lost.begin(), lost.end(), context) != lost.end();
}

// The connection of a card handle and its reader, checked as pcsc-lite checks them: an unknown
// handle, a reader gone from the list, a card pulled since the connection was made.
LONG checkConnection(SCARDHANDLE card, Connection*& connection, Reader*& reader)
{
    // The outputs are filled step by step, and both can be relied on only when the result is
    // SCARD_S_SUCCESS. The stopped service is tested before the reader because it outranks
    // whatever happened to the reader.
    auto found = state().connections.find(card);
    if (found == state().connections.end())
        return SCARD_E_INVALID_HANDLE;
    connection = &found->second;
    if (connection->lost)
        return SCARD_E_NO_SERVICE;
    reader = readerById(connection->readerId);
    if (reader == nullptr || !reader->listed)
        return SCARD_E_READER_UNAVAILABLE;
    // A direct connection talks to the reader and needs no card, so neither an empty slot nor a
    // removal makes it stale.
    if (connection->shareMode == SCARD_SHARE_DIRECT)
        return SCARD_S_SUCCESS;
    // cardPresent has to run first, as it may raise removals. Example: connected at removals 0,
    // card pulled and put back, removals now 1: a card is present but 0 differs from 1, so the
    // call answers SCARD_W_REMOVED_CARD until SCardReconnect takes over the new count.
    if (!cardPresent(*reader) || connection->removals != reader->removals)
        return SCARD_W_REMOVED_CARD;
    return SCARD_S_SUCCESS;
}

bool Call::onConnection(SCARDHANDLE card, Connection*& connection, Reader*& reader, LONG& rv)
{
    // When a script takes the call, connection and reader stay as the caller set them, so they
    // must not be used after a false result.
    if (scripted(rv))
        return false;
    rv = checkConnection(card, connection, reader);
    return rv == SCARD_S_SUCCESS;
}

// The protocol a connection gets: the card's own when it is preferred, else raw when that is.
bool chooseProtocol(const Reader& reader, DWORD preferred, DWORD& protocol)
{
    // A slot protocol of 0 means T=0 and everything else counts as T=1. For a T=1 card, a
    // preference of T0 | T1 gives T1, T0 | RAW gives RAW, and T0 alone gives false, which callers
    // turn into SCARD_E_PROTO_MISMATCH.
    const DWORD own = palvorin_sim_get_protocol(reader.simSlot) == 0 ? SCARD_PROTOCOL_T0 : SCARD_PROTOCOL_T1;
    if (preferred & own)
        protocol = own;
    else if (preferred & SCARD_PROTOCOL_RAW)
        protocol = SCARD_PROTOCOL_RAW;
    else
        return false;
    return true;
}

void powerUp(const Reader& reader)
{
    sim::Card* card = sim::processCard(reader.simSlot);
    // A card that is already powered is left alone, so a second shared connection does not power
    // it on again under the first one.
    if (card != nullptr && !card->powered())
        palvorin_sim_power_on(reader.simSlot, nullptr, nullptr);
}

const char* pciName(const SCARD_IO_REQUEST* pci)
{
    // The comparison is by address: a caller's own copy of the T1 structure is logged as "other",
    // and the protocol value logged beside it shows what it held.
    if (pci == nullptr)
        return "NULL";
    if (pci == &g_rgSCardT0Pci)
        return "T0";
    if (pci == &g_rgSCardT1Pci)
        return "T1";
    if (pci == &g_rgSCardRawPci)
        return "RAW";
    return "other";
}

Bytes builtReaderList()
{
    // Builds a multi-string: readers "A" and "B" give the five bytes 41 00 42 00 00. Without a
    // listed reader the result has no bytes at all, not a lone terminator, and SCardListReaders
    // relies on that to report that there are no readers.
    Bytes out;
    for (const Reader& r : state().readers) {
        if (!r.listed)
            continue;
        out.insert(out.end(), r.name.begin(), r.name.end());
        out.push_back(0);
    }
    if (!out.empty())
        out.push_back(0);
    return out;
}

// The default answer of a reader to a control code it has no queued answer for.
LONG defaultControlAnswer(const Reader& reader, DWORD code, Bytes& out)
{
    out.clear();
    if (code == getFeatureRequest) {
        out = reader.features;
        return SCARD_S_SUCCESS;
    }
    // The features as tag, 04, code; other TLVs are passed over.
    for (size_t i = 0; i + 2 <= reader.features.size();) {
        // The loop condition guarantees that the tag and length bytes exist; the value is read
        // only after the next test has shown that all six bytes of the entry are there.
        const unsigned char tag = reader.features[i];
        const size_t length = reader.features[i + 1];
        if (length == 4 && i + 6 <= reader.features.size()) {
            // The code is stored with its highest byte first, as fakepcsc_addFeature writes it:
            // the entry 06 04 12 34 56 78 announces code 0x12345678 under tag 6.
            const DWORD featureCode = (DWORD(reader.features[i + 2]) << 24) | (DWORD(reader.features[i + 3]) << 16) |
                                      (DWORD(reader.features[i + 4]) << 8) | DWORD(reader.features[i + 5]);
            if (featureCode == code) {
                // Tags 2, 4, 6 and 7 answer with the status bytes 90 00, while 1 and 3 succeed
                // with no output. For tag 5, or one above 7, the search goes on and ends in
                // SCARD_E_UNSUPPORTED_FEATURE unless a later entry matches.
                if (tag == 2 || tag == 4 || tag == 6 || tag == 7)
                    out = {0x90, 0x00};
                if (tag >= 1 && tag <= 7 && tag != 5)
                    return SCARD_S_SUCCESS;
            }
        }
        // Steps over tag, length byte and value, so a four-byte value moves on by 6. An entry
        // whose length points past the end takes i beyond the size and ends the loop.
        i += 2 + length;
    }
    return SCARD_E_UNSUPPORTED_FEATURE;
}

void dropConnectionsOf(SCARDCONTEXT context)
{
    // Only the handles are dropped; no disposition is applied, so the cards stay powered as they
    // were. The loop continues from the iterator that erase returns because the erased one is no
    // longer valid.
    auto& connections = state().connections;
    for (auto it = connections.begin(); it != connections.end();)
        it = it->second.context == context ? connections.erase(it) : std::next(it);
}

// A disposition applied to the reader's card.
void dispose(const Reader& reader, DWORD disposition)
{
    if (reader.simSlot < 0)
        return;
    // SCARD_LEAVE_CARD and unknown values do nothing. After a power-off the card stays off until
    // SCardConnect or SCardReconnect runs powerUp.
    if (disposition == SCARD_RESET_CARD)
        palvorin_sim_reset(reader.simSlot, nullptr, nullptr);
    else if (disposition == SCARD_UNPOWER_CARD || disposition == SCARD_EJECT_CARD)
        palvorin_sim_power_off(reader.simSlot);
}

} // namespace

// ---- pcsc-lite's interface ----

extern "C" LONG SCardEstablishContext(DWORD dwScope, LPCVOID pvReserved1, LPCVOID pvReserved2,
                                      LPSCARDCONTEXT phContext)
{
    Guard guard(stateMutex);
    Call call("SCardEstablishContext", format("dwScope=%lu, pvReserved1=%s, pvReserved2=%s", dwScope,
                                              pvReserved1 ? "set" : "NULL", pvReserved2 ? "set" : "NULL"));
    LONG rv;
    if (call.scripted(rv))
        return call.result(rv);
    if (phContext == nullptr)
        return call.result(SCARD_E_INVALID_PARAMETER);
    State& s = state();
    // The stopped flag is tested only for new contexts. Existing handles are recognised by the
    // lost list and the lost mark, which is why they stay dead after a restart.
    if (s.serviceStopped)
        return call.result(SCARD_E_NO_SERVICE);
    *phContext = s.handleBase + s.nextHandle++;
    s.contexts.push_back(*phContext);
    return call.result(SCARD_S_SUCCESS, format("hContext=0x%lX", *phContext));
}

extern "C" LONG SCardReleaseContext(SCARDCONTEXT hContext)
{
    Guard guard(stateMutex);
    Call call("SCardReleaseContext", format("hContext=0x%lX", hContext));
    LONG rv;
    if (call.scripted(rv))
        return call.result(rv);
    if (lostContext(hContext)) {  // gone on the client side all the same
        // The context leaves the lost list, so releasing it a second time answers
        // SCARD_E_INVALID_HANDLE.
        std::erase(state().lostContexts, hContext);
        dropConnectionsOf(hContext);
        return call.result(SCARD_E_NO_SERVICE);
    }
    auto& contexts = state().contexts;
    auto found = std::find(contexts.begin(), contexts.end(), hContext);
    if (found == contexts.end())
        return call.result(SCARD_E_INVALID_HANDLE);
    contexts.erase(found);
    // Releasing a context also closes the card handles made with it; using one of them afterwards
    // gives SCARD_E_INVALID_HANDLE.
    dropConnectionsOf(hContext);
    return call.result(SCARD_S_SUCCESS);
}

extern "C" LONG SCardIsValidContext(SCARDCONTEXT hContext)
{
    Guard guard(stateMutex);
    Call call("SCardIsValidContext", format("hContext=0x%lX", hContext));
    LONG rv;
    if (call.scripted(rv))
        return call.result(rv);
    if (lostContext(hContext))
        return call.result(SCARD_E_NO_SERVICE);
    return call.result(knownContext(hContext) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE);
}

extern "C" LONG SCardConnect(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode, DWORD dwPreferredProtocols,
                             LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol)
{
    Guard guard(stateMutex);
    Call call("SCardConnect", format("hContext=0x%lX, szReader=%s, dwShareMode=%lu, dwPreferredProtocols=0x%lX",
                                     hContext, quoted(szReader).c_str(), dwShareMode, dwPreferredProtocols));
    LONG rv;
    if (call.scripted(rv))
        return call.result(rv);
    if (szReader == nullptr || phCard == nullptr || pdwActiveProtocol == nullptr)
        return call.result(SCARD_E_INVALID_PARAMETER);
    if (lostContext(hContext))
        return call.result(SCARD_E_NO_SERVICE);
    if (!knownContext(hContext))
        return call.result(SCARD_E_INVALID_HANDLE);
    Reader* reader = listedReaderByName(szReader);
    if (reader == nullptr)
        return call.result(SCARD_E_UNKNOWN_READER);

    State& s = state();
    // Exclusive use works in both directions: an exclusive connection blocks every newcomer, and a
    // newcomer asking for exclusive use is refused while another connection to the reader exists.
    // Connections to a removed reader of the same name have another id and do not count.
    for (const auto& [handle, other] : s.connections) {
        if (other.readerId != reader->id)
            continue;
        if (other.shareMode == SCARD_SHARE_EXCLUSIVE || dwShareMode == SCARD_SHARE_EXCLUSIVE)
            return call.result(SCARD_E_SHARING_VIOLATION);
    }
    Connection connection;
    connection.context = hContext;
    connection.readerId = reader->id;
    connection.shareMode = dwShareMode;
    // A direct connection skips the card, the protocol choice and the power-up, so it works on an
    // empty reader and reports protocol 0.
    if (dwShareMode != SCARD_SHARE_DIRECT) {
        if (!cardPresent(*reader))
            return call.result(SCARD_E_NO_SMARTCARD);
        if (!chooseProtocol(*reader, dwPreferredProtocols, connection.protocol))
            return call.result(SCARD_E_PROTO_MISMATCH);
        powerUp(*reader);
    }
    // Read after cardPresent, which may just have counted a removal; an earlier copy would make
    // the new connection stale from its first call.
    connection.removals = reader->removals;
    const SCARDHANDLE handle = s.handleBase + s.nextHandle++;
    s.connections[handle] = connection;
    *phCard = handle;
    *pdwActiveProtocol = connection.protocol;
    return call.result(SCARD_S_SUCCESS, format("hCard=0x%lX, dwActiveProtocol=0x%lX", handle, connection.protocol));
}

extern "C" LONG SCardReconnect(SCARDHANDLE hCard, DWORD dwShareMode, DWORD dwPreferredProtocols,
                               DWORD dwInitialization, LPDWORD pdwActiveProtocol)
{
    Guard guard(stateMutex);
    Call call("SCardReconnect", format("hCard=0x%lX, dwShareMode=%lu, dwPreferredProtocols=0x%lX, dwInitialization=%lu",
                                       hCard, dwShareMode, dwPreferredProtocols, dwInitialization));
    LONG rv;
    if (call.scripted(rv))
        return call.result(rv);
    // Does its own checks instead of using checkConnection, because a connection whose card was
    // pulled and replaced is the very case a reconnect has to accept.
    auto found = state().connections.find(hCard);
    if (found == state().connections.end())
        return call.result(SCARD_E_INVALID_HANDLE);
    Connection& connection = found->second;
    if (connection.lost)
        return call.result(SCARD_E_NO_SERVICE);
    Reader* reader = readerById(connection.readerId);
    if (reader == nullptr || !reader->listed)
        return call.result(SCARD_E_READER_UNAVAILABLE);
    if (!cardPresent(*reader))
        return call.result(SCARD_E_NO_SMARTCARD);
    // The protocol is chosen into a local and before the disposition, so a mismatch leaves both
    // the card and the connection as they were.
    DWORD protocol = 0;
    if (!chooseProtocol(*reader, dwPreferredProtocols, protocol))
        return call.result(SCARD_E_PROTO_MISMATCH);
    // The disposition comes before powerUp: SCARD_UNPOWER_CARD switches the card off and powerUp
    // switches it on again, whereas in the other order the caller would be left with an unpowered
    // card.
    dispose(*reader, dwInitialization);
    powerUp(*reader);
    connection.shareMode = dwShareMode;
    connection.protocol = protocol;
    // Taking over the current count is what ends the SCARD_W_REMOVED_CARD answers for this handle.
    connection.removals = reader->removals;
    connection.inTransaction = false;
    if (pdwActiveProtocol != nullptr)
        *pdwActiveProtocol = protocol;
    return call.result(SCARD_S_SUCCESS, format("dwActiveProtocol=0x%lX", protocol));
}

extern "C" LONG SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition)
{
    Guard guard(stateMutex);
    Call call("SCardDisconnect", format("hCard=0x%lX, dwDisposition=%lu", hCard, dwDisposition));
    LONG rv;
    if (call.scripted(rv))
        return call.result(rv);
    auto found = state().connections.find(hCard);
    if (found == state().connections.end())
        return call.result(SCARD_E_INVALID_HANDLE);
    // The handle is given up although the call reports an error, so a second disconnect answers
    // SCARD_E_INVALID_HANDLE.
    if (found->second.lost) {
        state().connections.erase(found);
        return call.result(SCARD_E_NO_SERVICE);
    }
    // A missing reader or card only skips the disposition; the handle is closed and the call
    // succeeds, so callers can always tidy up after a card was pulled.
    if (Reader* reader = readerById(found->second.readerId); reader != nullptr && reader->listed && cardPresent(*reader))
        dispose(*reader, dwDisposition);
    state().connections.erase(found);
    return call.result(SCARD_S_SUCCESS);
}

extern "C" LONG SCardBeginTransaction(SCARDHANDLE hCard)
{
    Guard guard(stateMutex);
    Call call("SCardBeginTransaction", format("hCard=0x%lX", hCard));
    LONG rv;
    Connection* connection = nullptr;
    Reader* reader = nullptr;
    if (!call.onConnection(hCard, connection, reader, rv))
        return call.result(rv);
    connection->inTransaction = true;
    return call.result(SCARD_S_SUCCESS);
}

extern "C" LONG SCardEndTransaction(SCARDHANDLE hCard, DWORD dwDisposition)
{
    Guard guard(stateMutex);
    Call call("SCardEndTransaction", format("hCard=0x%lX, dwDisposition=%lu", hCard, dwDisposition));
    LONG rv;
    Connection* connection = nullptr;
    Reader* reader = nullptr;
    if (!call.onConnection(hCard, connection, reader, rv))
        return call.result(rv);
    if (!connection->inTransaction)
        return call.result(SCARD_E_NOT_TRANSACTED);
    connection->inTransaction = false;
    dispose(*reader, dwDisposition);
    return call.result(SCARD_S_SUCCESS);
}

extern "C" LONG SCardTransmit(SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci, LPCBYTE pbSendBuffer,
                              DWORD cbSendLength, SCARD_IO_REQUEST* pioRecvPci, LPBYTE pbRecvBuffer,
                              LPDWORD pcbRecvLength)
{
    Guard guard(stateMutex);
    // The arguments are logged before anything is checked, so each pointer is tested here before
    // it is followed.
    Call call("SCardTransmit",
              format("hCard=0x%lX, pioSendPci=%s", hCard, pciName(pioSendPci)) +
                  (pioSendPci != nullptr ? format("(dwProtocol=0x%lX)", pioSendPci->dwProtocol) : std::string()) +
                  ", send=" + (pbSendBuffer != nullptr ? hex(pbSendBuffer, cbSendLength) : std::string("NULL")) +
                  format(", pioRecvPci=%s, cbRecvLength=%s", pioRecvPci ? "set" : "NULL",
                         pcbRecvLength ? std::to_string(*pcbRecvLength).c_str() : "NULL"));
    LONG rv;
    Connection* connection = nullptr;
    Reader* reader = nullptr;
    if (!call.onConnection(hCard, connection, reader, rv))
        return call.result(rv);
    if (pioSendPci == nullptr || pbSendBuffer == nullptr || pcbRecvLength == nullptr)
        return call.result(SCARD_E_INVALID_PARAMETER);
    // The value is compared, not the address, so a caller's own structure works too. A direct
    // connection has protocol 0, so the T0, T1 and RAW structures all mismatch on it.
    if (pioSendPci->dwProtocol != connection->protocol)
        return call.result(SCARD_E_PROTO_MISMATCH);

    std::vector<unsigned char>& answer = state().answer;
    answer.resize(PALVORIN_SIM_MAX_ANSWER);
    // Goes in as the room in the buffer and comes back as the length of the card's answer.
    size_t length = answer.size();
    switch (palvorin_sim_transmit(reader->simSlot, pbSendBuffer, cbSendLength, answer.data(), &length)) {
    case PALVORIN_SIM_OK:
        break;
    case PALVORIN_SIM_NOT_POWERED:
        return call.result(SCARD_W_UNPOWERED_CARD);
    case PALVORIN_SIM_NO_CARD:
    case PALVORIN_SIM_REMOVED:
        // The simulator noticed the removal first. Recording it here makes the other connections
        // to this reader stale too, even if a card is back before their next call.
        cardGone(*reader);
        return call.result(SCARD_W_REMOVED_CARD);
    default:
        return call.result(SCARD_F_COMM_ERROR);
    }
    // The card has already run the command at this point. For an answer of 258 bytes and room for
    // 256 the caller learns the length 258 but gets no data, and sending again runs the command a
    // second time.
    if (length > *pcbRecvLength || (pbRecvBuffer == nullptr && length > 0)) {
        *pcbRecvLength = length;
        return call.result(SCARD_E_INSUFFICIENT_BUFFER, format("cbRecvLength=%zu", length));
    }
    if (length > 0)
        std::memcpy(pbRecvBuffer, answer.data(), length);
    // An override changes only the number reported, which may be larger than the caller's buffer;
    // the copied and logged bytes are the real answer.
    const long reported = reportedLength("SCardTransmit");
    *pcbRecvLength = reported >= 0 ? static_cast<DWORD>(reported) : length;
    return call.result(SCARD_S_SUCCESS,
                       format("cbRecvLength=%lu, recv=", *pcbRecvLength) + hex(answer.data(), length));
}

extern "C" LONG SCardListReaders(SCARDCONTEXT hContext, LPCSTR mszGroups, LPSTR mszReaders, LPDWORD pcchReaders)
{
    Guard guard(stateMutex);
    Call call("SCardListReaders", format("hContext=0x%lX, mszGroups=%s, mszReaders=%s, pcchReaders=%s", hContext,
                                         mszGroups ? "set" : "NULL", mszReaders ? "set" : "NULL",
                                         pcchReaders ? std::to_string(*pcchReaders).c_str() : "NULL"));
    LONG rv;
    if (call.scripted(rv))
        return call.result(rv);
    if (pcchReaders == nullptr)
        return call.result(SCARD_E_INVALID_PARAMETER);
    if (lostContext(hContext))
        return call.result(SCARD_E_NO_SERVICE);
    if (!knownContext(hContext))
        return call.result(SCARD_E_INVALID_HANDLE);
    const Bytes list = state().listBytesSet ? state().listBytes : builtReaderList();
    if (list.empty())
        return call.result(SCARD_E_NO_READERS_AVAILABLE);
    // A null buffer asks for the size only and succeeds. A size too small also returns the needed
    // size, but with SCARD_E_INSUFFICIENT_BUFFER and nothing copied.
    if (mszReaders != nullptr) {
        if (*pcchReaders < list.size()) {
            *pcchReaders = list.size();
            return call.result(SCARD_E_INSUFFICIENT_BUFFER, format("pcchReaders=%zu", list.size()));
        }
        std::memcpy(mszReaders, list.data(), list.size());
    }
    *pcchReaders = list.size();
    return call.result(SCARD_S_SUCCESS, format("pcchReaders=%zu", list.size()));
}

extern "C" LONG SCardStatus(SCARDHANDLE hCard, LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState,
                            LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen)
{
    Guard guard(stateMutex);
    Call call("SCardStatus", format("hCard=0x%lX, pcchReaderLen=%s, pcbAtrLen=%s", hCard,
                                    pcchReaderLen ? std::to_string(*pcchReaderLen).c_str() : "NULL",
                                    pcbAtrLen ? std::to_string(*pcbAtrLen).c_str() : "NULL"));
    LONG rv;
    Connection* connection = nullptr;
    Reader* reader = nullptr;
    if (!call.onConnection(hCard, connection, reader, rv))
        return call.result(rv);

    // The terminator belongs to the name, so it counts in the reported length: "Reader" needs 7
    // bytes.
    const std::string name = reader->name + '\0';
    Bytes atr;
    // A direct connection gets here without a card, and then the ATR stays empty and its length is
    // reported as 0.
    if (reader->simSlot >= 0)
        if (sim::Card* card = sim::processCard(reader->simSlot); card != nullptr && card->present())
            atr = card->atr();
    // A length pointer without a text buffer is a size query and never fails for lack of room. The
    // same holds for the ATR below.
    if (pcchReaderLen != nullptr) {
        if (szReaderName != nullptr && *pcchReaderLen < name.size()) {
            *pcchReaderLen = name.size();
            return call.result(SCARD_E_INSUFFICIENT_BUFFER);
        }
        if (szReaderName != nullptr)
            std::memcpy(szReaderName, name.data(), name.size());
    }
    if (pcbAtrLen != nullptr) {
        if (pbAtr != nullptr && *pcbAtrLen < atr.size()) {
            *pcbAtrLen = atr.size();
            return call.result(SCARD_E_INSUFFICIENT_BUFFER);
        }
        if (pbAtr != nullptr && !atr.empty())
            std::memcpy(pbAtr, atr.data(), atr.size());
    }
    // Overrides are applied after the room checks and the copying, so they affect only the lengths
    // a successful call reports.
    const long nameReport = reportedLength("SCardStatus:reader");
    const long atrReport = reportedLength("SCardStatus:atr");
    if (pcchReaderLen != nullptr)
        *pcchReaderLen = nameReport >= 0 ? static_cast<DWORD>(nameReport) : name.size();
    if (pcbAtrLen != nullptr)
        *pcbAtrLen = atrReport >= 0 ? static_cast<DWORD>(atrReport) : atr.size();
    const DWORD mask = reader->stateMask != 0 ? reader->stateMask : defaultStateMask;
    if (pdwState != nullptr)
        *pdwState = mask;
    if (pdwProtocol != nullptr)
        *pdwProtocol = connection->protocol;
    return call.result(SCARD_S_SUCCESS, format("dwState=0x%lX, dwProtocol=0x%lX, atr=", mask, connection->protocol) +
                                            hex(atr.data(), atr.size()));
}

extern "C" LONG SCardGetStatusChange(SCARDCONTEXT hContext, DWORD dwTimeout, SCARD_READERSTATE* rgReaderStates,
                                     DWORD cReaders)
{
    Guard guard(stateMutex);
    Call call("SCardGetStatusChange", format("hContext=0x%lX, dwTimeout=%lu, cReaders=%lu", hContext, dwTimeout, cReaders));
    LONG rv;
    if (call.scripted(rv))
        return call.result(rv);
    if (lostContext(hContext))
        return call.result(SCARD_E_NO_SERVICE);
    if (!knownContext(hContext))
        return call.result(SCARD_E_INVALID_HANDLE);
    if (rgReaderStates == nullptr && cReaders > 0)
        return call.result(SCARD_E_INVALID_PARAMETER);
    // Becomes true when at least one entry differs from what the caller believed, and every entry
    // is filled in either way.
    bool changed = false;
    for (DWORD i = 0; i < cReaders; ++i) {
        SCARD_READERSTATE& entry = rgReaderStates[i];
        // A null name and a name not on the list both end as SCARD_STATE_UNKNOWN.
        Reader* reader = entry.szReader != nullptr ? listedReaderByName(entry.szReader) : nullptr;
        DWORD event = SCARD_STATE_UNKNOWN;
        entry.cbAtr = 0;
        if (reader != nullptr) {
            if (cardPresent(*reader)) {
                event = SCARD_STATE_PRESENT;
                const Bytes atr = sim::processCard(reader->simSlot)->atr();
                // Cut to the size of the caller's fixed array. cbAtr was set to 0 above, so
                // entries without a card do not keep an old length.
                entry.cbAtr = std::min<size_t>(atr.size(), sizeof entry.rgbAtr);
                std::memcpy(entry.rgbAtr, atr.data(), entry.cbAtr);
                for (const auto& [handle, connection] : state().connections)
                    if (connection.readerId == reader->id)
                        event |= connection.shareMode == SCARD_SHARE_EXCLUSIVE ? SCARD_STATE_EXCLUSIVE : SCARD_STATE_INUSE;
            } else {
                event = SCARD_STATE_EMPTY;
            }
        }
        // The caller usually passes back the last event state, so its CHANGED bit is ignored.
        // Example: dwCurrentState 0 and a card present (0x20) give 0x22 and a change; passing 0x22
        // back compares 0x20 with 0x20 and gives no change.
        if ((entry.dwCurrentState & ~SCARD_STATE_CHANGED) != event) {
            event |= SCARD_STATE_CHANGED;
            changed = true;
        }
        entry.dwEventState = event;
    }
    // Nothing waits here: without a change the call times out at once.
    return call.result(changed ? SCARD_S_SUCCESS : SCARD_E_TIMEOUT);
}

extern "C" LONG SCardControl(SCARDHANDLE hCard, DWORD dwControlCode, LPCVOID pbSendBuffer, DWORD cbSendLength,
                             LPVOID pbRecvBuffer, DWORD cbRecvLength, LPDWORD lpBytesReturned)
{
    Guard guard(stateMutex);
    Call call("SCardControl",
              format("hCard=0x%lX, dwControlCode=0x%lX, send=", hCard, dwControlCode) +
                  (pbSendBuffer != nullptr ? hex(static_cast<const unsigned char*>(pbSendBuffer), cbSendLength)
                                           : std::string("NULL")) +
                  format(", cbSendLength=%lu, cbRecvLength=%lu", cbSendLength, cbRecvLength));
    LONG rv;
    Connection* connection = nullptr;
    Reader* reader = nullptr;
    if (!call.onConnection(hCard, connection, reader, rv))
        return call.result(rv);
    if (lpBytesReturned == nullptr)
        return call.result(SCARD_E_INVALID_PARAMETER);

    Bytes answer;
    auto queued = reader->answers.find(dwControlCode);
    // A queued answer takes precedence over the reader's features, also for the feature request
    // itself, and is used up even if the caller's buffer then proves too small.
    if (queued != reader->answers.end() && !queued->second.empty()) {
        answer = queued->second.front().bytes;
        rv = queued->second.front().rv;
        queued->second.pop_front();
    } else {
        rv = defaultControlAnswer(*reader, dwControlCode, answer);
    }
    // On this and the next error *lpBytesReturned keeps the caller's value.
    if (rv != SCARD_S_SUCCESS)
        return call.result(rv);
    if (answer.size() > cbRecvLength || (pbRecvBuffer == nullptr && !answer.empty()))
        return call.result(SCARD_E_INSUFFICIENT_BUFFER);
    if (!answer.empty())
        std::memcpy(pbRecvBuffer, answer.data(), answer.size());
    const long reported = reportedLength("SCardControl");
    *lpBytesReturned = reported >= 0 ? static_cast<DWORD>(reported) : answer.size();
    return call.result(SCARD_S_SUCCESS,
                       format("dwBytesReturned=%lu, recv=", *lpBytesReturned) + hex(answer.data(), answer.size()));
}

// ---- control exports ----

namespace {

// Runs work on the reader of that id under the lock: its result, or -1 for an unknown id.
template <class Work>
int withReader(int readerId, Work work)
{
    // The lock is held while work runs, and the reader reference is valid only during that time.
    // Ids of removed readers are still found.
    Guard guard(stateMutex);
    Reader* reader = readerById(readerId);
    return reader == nullptr ? -1 : work(*reader);
}

} // namespace

extern "C" void fakepcsc_reset(void)
{
    Guard guard(stateMutex);
    // Numbering starts again as well, so handles and reader ids from before the reset can be given
    // out anew. The simulator's cards are not touched.
    state() = State();
}

extern "C" void fakepcsc_stopService(void)
{
    Guard guard(stateMutex);
    State& s = state();
    s.serviceStopped = true;
    // Contexts move to the lost list rather than vanish, so they answer SCARD_E_NO_SERVICE and not
    // SCARD_E_INVALID_HANDLE until they are released. Stopping twice adds nothing, because the
    // live list is empty by then.
    s.lostContexts.insert(s.lostContexts.end(), s.contexts.begin(), s.contexts.end());
    s.contexts.clear();
    for (auto& [handle, connection] : s.connections)
        connection.lost = true;
}

extern "C" void fakepcsc_startService(void)
{
    Guard guard(stateMutex);
    state().serviceStopped = false;
}

extern "C" void fakepcsc_setHandleBase(long base)
{
    Guard guard(stateMutex);
    // Handles already given out keep their value, and the counter runs on: after two handles, a
    // base of 0x1000 makes the next one 0x1003.
    state().handleBase = base;
}

extern "C" int fakepcsc_addReader(const char* name, int simSlot)
{
    Guard guard(stateMutex);
    if (name == nullptr)
        return 0;
    Reader reader;
    reader.id = state().nextReaderId++;
    reader.name = name;
    // A slot number outside 0 to PALVORIN_SIM_SLOTS - 1 is not an error; it gives a reader that
    // stays empty.
    reader.simSlot = simSlot >= 0 && simSlot < PALVORIN_SIM_SLOTS ? simSlot : -1;
    // Starts from the slot's present state, so pulling a card that was inserted before the reader
    // was added counts as a removal.
    reader.seenPresent = reader.simSlot >= 0 && palvorin_sim_is_present(reader.simSlot) == 1;
    state().readers.push_back(reader);
    return reader.id;
}

extern "C" int fakepcsc_removeReader(int readerId)
{
    return withReader(readerId, [&](Reader& reader) {
        if (!reader.listed)
            return -1;
        // The entry stays in the vector so that open connections can still find it and answer
        // SCARD_E_READER_UNAVAILABLE. It is never listed again; adding the name anew makes a new
        // reader.
        reader.listed = false;
        return 0;
    });
}

extern "C" int fakepcsc_removeCard(int readerId)
{
    return withReader(readerId, [&](Reader& reader) {
        if (reader.simSlot < 0)
            return -1;
        palvorin_sim_remove(reader.simSlot);
        // Noted at once, so a card inserted before the next call of the library cannot hide the
        // removal. On an empty slot nothing is counted and the result is still 0.
        cardGone(reader);
        return 0;
    });
}

extern "C" int fakepcsc_insertCard(int readerId)
{
    return withReader(readerId, [&](Reader& reader) {
        if (reader.simSlot < 0)
            return -1;
        cardPresent(reader);  // a removal the library has not seen yet still counts
        if (palvorin_sim_insert(reader.simSlot) != PALVORIN_SIM_OK)
            return -1;
        // Marks the new card as seen; without this, pulling it before another look would not count
        // as a removal.
        cardPresent(reader);
        return 0;
    });
}

extern "C" int fakepcsc_setStateMask(int readerId, unsigned long mask)
{
    return withReader(readerId, [&](Reader& reader) {
        reader.stateMask = mask;
        return 0;
    });
}

extern "C" void fakepcsc_setReaderListBytes(const unsigned char* bytes, size_t length)
{
    Guard guard(stateMutex);
    State& s = state();
    // A null pointer with length 0 returns to the built list; a null pointer with another length,
    // or a valid pointer with length 0, sets an empty list.
    s.listBytesSet = bytes != nullptr || length > 0;
    s.listBytes = bytes != nullptr ? Bytes(bytes, bytes + length) : Bytes();
}

extern "C" int fakepcsc_setFeatureBytes(int readerId, const unsigned char* bytes, size_t length)
{
    return withReader(readerId, [&](Reader& reader) {
        reader.features = bytes != nullptr ? Bytes(bytes, bytes + length) : Bytes();
        return 0;
    });
}

extern "C" int fakepcsc_addFeature(int readerId, unsigned char tag, unsigned long controlCode)
{
    return withReader(readerId, [&](Reader& reader) {
        // Writes the six-byte form that defaultControlAnswer looks for, highest byte first. Only
        // the low 32 bits of the code are kept.
        const unsigned char tlv[] = {tag,
                                     4,
                                     static_cast<unsigned char>(controlCode >> 24),
                                     static_cast<unsigned char>(controlCode >> 16),
                                     static_cast<unsigned char>(controlCode >> 8),
                                     static_cast<unsigned char>(controlCode)};
        reader.features.insert(reader.features.end(), std::begin(tlv), std::end(tlv));
        return 0;
    });
}

extern "C" int fakepcsc_addControlAnswer(int readerId, unsigned long controlCode, const unsigned char* bytes,
                                         size_t length, unsigned long rv)
{
    return withReader(readerId, [&](Reader& reader) {
        ControlAnswer answer;
        answer.bytes = bytes != nullptr ? Bytes(bytes, bytes + length) : Bytes();
        answer.rv = static_cast<LONG>(rv);
        // Appended behind earlier answers to the same code, so a test can queue a sequence before
        // it starts the code under test.
        reader.answers[controlCode].push_back(answer);
        return 0;
    });
}

extern "C" void fakepcsc_scriptResult(const char* function, int skip, int times, unsigned long rv)
{
    Guard guard(stateMutex);
    if (function == nullptr)
        return;
    Script script;
    // A negative skip counts as 0, while times is kept as given because its sign has a meaning.
    // Names are not checked: one that no entry point uses is stored and never takes effect.
    script.skip = skip < 0 ? 0 : skip;
    script.times = times;
    script.rv = static_cast<LONG>(rv);
    state().scripts[function] = script;
}

extern "C" void fakepcsc_clearResult(const char* function)
{
    Guard guard(stateMutex);
    if (function != nullptr)
        state().scripts.erase(function);
}

extern "C" void fakepcsc_setReportedLength(const char* place, long length)
{
    Guard guard(stateMutex);
    if (place == nullptr)
        return;
    // A negative length removes the override, since 0 is itself a length to report.
    if (length < 0)
        state().reportedLengths.erase(place);
    else
        state().reportedLengths[place] = length;
}

extern "C" unsigned long fakepcsc_callCount(const char* function)
{
    Guard guard(stateMutex);
    if (function == nullptr)
        return 0;
    auto found = state().counts.find(function);
    return found == state().counts.end() ? 0 : found->second;
}

extern "C" size_t fakepcsc_callLog(char* buffer, size_t size)
{
    Guard guard(stateMutex);
    const std::string& log = state().log;
    if (buffer != nullptr && size > 0) {
        // One byte is kept for the terminator: a log of 100 characters and a size of 10 give 9
        // characters and the NUL, and the result is still 100. A null buffer or size 0 only asks
        // for the length.
        const size_t n = std::min(log.size(), size - 1);
        std::memcpy(buffer, log.data(), n);
        buffer[n] = '\0';
    }
    return log.size();
}

extern "C" void fakepcsc_clearLog(void)
{
    Guard guard(stateMutex);
    // Scripts, their remaining skip and times, and the reported lengths stay in force; only
    // fakepcsc_reset drops everything.
    state().log.clear();
    state().counts.clear();
}

extern "C" int fakepcsc_contextCount(void)
{
    Guard guard(stateMutex);
    // Contexts lost by a stopped service are not counted, even while they are unreleased.
    return static_cast<int>(state().contexts.size());
}

extern "C" int fakepcsc_connectionCount(void)
{
    Guard guard(stateMutex);
    // Unlike the context count this includes connections that are lost or stale, until they are
    // disconnected or their context is released.
    return static_cast<int>(state().connections.size());
}

extern "C" long fakepcsc_handleProtocol(long card)
{
    Guard guard(stateMutex);
    auto found = state().connections.find(card);
    // 0 is the protocol of a direct connection, so only -1 means that the handle is unknown.
    return found == state().connections.end() ? -1 : static_cast<long>(found->second.protocol);
}
