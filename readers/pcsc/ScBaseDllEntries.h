// The calls into the loaded PC/SC library's entry points, for ScBaseDll. Each entry is called
// through a pointer of exactly the library's own function type, taken from pcsc-lite's header
// (ScBaseDllEntries.cpp, the one file that includes it outside a namespace): a pointer type
// built from the namespaced declarations that ScBaseDll.cpp uses for its types and constants
// would name other structure types (SCARD_IO_REQUEST), so calling through it would call a
// function through a pointer of another type.
//
// This header holds none of the library's types: its LONG and handles are `long`, its DWORD
// `unsigned long` (pcsc-lite's types on Linux, checked where its header is included), and an
// entry is the untyped function pointer the loader hands out. Every call needs a loaded entry.
#pragma once

namespace ScBaseDllEntries {

using Entry = void (*)();

long establishContext(Entry entry, unsigned long scope, const void* reserved1, const void* reserved2, long* context);
long releaseContext(Entry entry, long context);
long connect(Entry entry, long context, const char* reader, unsigned long shareMode, unsigned long protocols,
             long* card, unsigned long* activeProtocol);
long disconnect(Entry entry, long card, unsigned long disposition);
long reconnect(Entry entry, long card, unsigned long shareMode, unsigned long protocols, unsigned long initialization,
               unsigned long* activeProtocol);
long beginTransaction(Entry entry, long card);
// sendPci is one of the library's protocol control records (g_rgSCardT0Pci …); no receive record.
long transmit(Entry entry, long card, const void* sendPci, const unsigned char* send, unsigned long sendLength,
              unsigned char* receive, unsigned long* receiveLength);
long endTransaction(Entry entry, long card, unsigned long disposition);
long listReaders(Entry entry, long context, const char* groups, char* readers, unsigned long* length);
long status(Entry entry, long card, char* readerName, unsigned long* readerNameLength, unsigned long* state,
            unsigned long* protocol, unsigned char* atr, unsigned long* atrLength);
long control(Entry entry, long card, unsigned long controlCode, const void* input, unsigned long inputLength,
             void* output, unsigned long outputLength, unsigned long* bytesReturned);

} // namespace ScBaseDllEntries
