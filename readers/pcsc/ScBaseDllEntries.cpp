/*
 * Calls the PC/SC functions of a library loaded at run time through one thin function for each.
 * The helper typed turns the untyped entry back into a pointer of the declared function's type;
 * the arguments are then passed on and the library's result comes back unchanged. The declared
 * functions appear only inside decltype, which takes their type without referring to the symbol,
 * so these calls need no link against the library. Nothing here keeps state, takes a lock or
 * checks the entry: the caller must pass the entry of the matching function.
 */
#include "readers/pcsc/ScBaseDllEntries.h"

// pcsc-lite's declarations at global scope, as the library itself and every other user of the
// header see them; nothing of the program's is included here (its DWORD is another type).
#include <PCSC/winscard.h>

#include <type_traits>

namespace {

// Arguments passed by value would convert silently if the types differed, so the build stops here
// rather than cut or widen a length.
static_assert(std::is_same_v<LONG, long> && std::is_same_v<DWORD, unsigned long>,
              "ScBaseDllEntries.h passes pcsc-lite's LONG and DWORD as long and unsigned long");
static_assert(std::is_same_v<SCARDCONTEXT, long> && std::is_same_v<SCARDHANDLE, long>,
              "ScBaseDllEntries.h passes pcsc-lite's handles as long");

// The entry as a pointer of the type of the library function `Declared`.
template <class Declared>
Declared* typed(ScBaseDllEntries::Entry entry)
{
    // A function pointer may be converted to another function pointer type, but a call is defined
    // only through the function's real type. The entry of a different function would compile just
    // as well.
    return reinterpret_cast<Declared*>(entry);
}

} // namespace

namespace ScBaseDllEntries {

long establishContext(Entry entry, unsigned long scope, const void* reserved1, const void* reserved2, long* context)
{
    return typed<decltype(SCardEstablishContext)>(entry)(scope, reserved1, reserved2, context);
}

long releaseContext(Entry entry, long context)
{
    return typed<decltype(SCardReleaseContext)>(entry)(context);
}

long connect(Entry entry, long context, const char* reader, unsigned long shareMode, unsigned long protocols,
             long* card, unsigned long* activeProtocol)
{
    return typed<decltype(SCardConnect)>(entry)(context, reader, shareMode, protocols, card, activeProtocol);
}

long disconnect(Entry entry, long card, unsigned long disposition)
{
    return typed<decltype(SCardDisconnect)>(entry)(card, disposition);
}

long reconnect(Entry entry, long card, unsigned long shareMode, unsigned long protocols, unsigned long initialization,
               unsigned long* activeProtocol)
{
    return typed<decltype(SCardReconnect)>(entry)(card, shareMode, protocols, initialization, activeProtocol);
}

long beginTransaction(Entry entry, long card)
{
    return typed<decltype(SCardBeginTransaction)>(entry)(card);
}

long transmit(Entry entry, long card, const void* sendPci, const unsigned char* send, unsigned long sendLength,
              unsigned char* receive, unsigned long* receiveLength)
{
    // The null stands for the receive control record, so the caller gets no protocol header for
    // the answer. receiveLength goes in as the room in receive and comes back as the length of the
    // answer.
    return typed<decltype(SCardTransmit)>(entry)(card, static_cast<const SCARD_IO_REQUEST*>(sendPci), send,
                                                 sendLength, nullptr, receive, receiveLength);
}

long endTransaction(Entry entry, long card, unsigned long disposition)
{
    return typed<decltype(SCardEndTransaction)>(entry)(card, disposition);
}

long listReaders(Entry entry, long context, const char* groups, char* readers, unsigned long* length)
{
    return typed<decltype(SCardListReaders)>(entry)(context, groups, readers, length);
}

long status(Entry entry, long card, char* readerName, unsigned long* readerNameLength, unsigned long* state,
            unsigned long* protocol, unsigned char* atr, unsigned long* atrLength)
{
    return typed<decltype(SCardStatus)>(entry)(card, readerName, readerNameLength, state, protocol, atr, atrLength);
}

long control(Entry entry, long card, unsigned long controlCode, const void* input, unsigned long inputLength,
             void* output, unsigned long outputLength, unsigned long* bytesReturned)
{
    return typed<decltype(SCardControl)>(entry)(card, controlCode, input, inputLength, output, outputLength,
                                                bytesReturned);
}

} // namespace ScBaseDllEntries
