/* Control exports of the fake PC/SC library (see README.md beside this file).
 *
 * The library is a real shared library exporting pcsc-lite's SCard* functions and protocol
 * control structures. Tests open it themselves (FakePcscLibrary, a dlopen of the same path the
 * code under test loads, so both see one instance), script it through these functions and read
 * its call log afterwards. Card commands go to the simulator's process-wide cards
 * (sim/card/SimCardApi.h), so a test drives the card the library serves through that interface.
 *
 * Only C types here, so that the header goes together with the program's own (its DWORD is not
 * pcsc-lite's). Result codes are pcsc-lite's values, given as unsigned long (0x8010000F …).
 * Every function is safe to call at any time; texts are NUL-terminated.
 */
#ifndef PALVORIN_FAKEPCSC_CONTROL_H
#define PALVORIN_FAKEPCSC_CONTROL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the defaults: no readers, contexts or connections, no scripts, an empty log, the
 * default handle base, the reader list built from the readers, no reported-length overrides. */
void fakepcsc_reset(void);

/* The resource manager stops (pcscd ends): every open context and card connection answers
 * SCARD_E_NO_SERVICE from then on (SCardReleaseContext and SCardDisconnect still drop them), and
 * SCardEstablishContext answers SCARD_E_NO_SERVICE until startService. The old contexts and
 * connections stay dead after the start, as pcsc-lite's do after a pcscd restart. */
void fakepcsc_stopService(void);
void fakepcsc_startService(void);

/* Contexts and card handles are handed out as base + 1, base + 2, … (one counter for both). The
 * default base, 0x7A5C00000000, makes every handle wider than 32 bits. */
void fakepcsc_setHandleBase(long base);

/* Readers, listed by SCardListReaders in the order they were added. simSlot is the simulator slot
 * (0 … 7) whose card the reader holds, -1 for a reader without a card slot (always empty). Names
 * may repeat; SCardConnect takes the first reader of a name. Returns the reader's id (from 1,
 * never reused), 0 for a null name. */
int fakepcsc_addReader(const char* name, int simSlot);
/* The reader leaves the list; its connections then answer SCARD_E_READER_UNAVAILABLE. -1 for an
 * unknown id. */
int fakepcsc_removeReader(int readerId);
/* Pulls the reader's card (palvorin_sim_remove) or puts it back (palvorin_sim_insert). Its
 * connections answer SCARD_W_REMOVED_CARD from then on, also after the card is back, until they
 * reconnect. The library also notices a card that the simulator lost otherwise (removed through
 * the simulator's interface, or by a "remove" fault during a command). */
int fakepcsc_removeCard(int readerId);
int fakepcsc_insertCard(int readerId);
/* The state bit mask SCardStatus gives while connected (0: the default, SCARD_PRESENT |
 * SCARD_POWERED | SCARD_NEGOTIABLE = 0x34). */
int fakepcsc_setStateMask(int readerId, unsigned long mask);

/* SCardListReaders answers exactly these bytes (and their count as length) instead of the list
 * built from the readers; length 0 with a null pointer goes back to the built list. */
void fakepcsc_setReaderListBytes(const unsigned char* bytes, size_t length);

/* Part-10 features: the answer to GET_FEATURE_REQUEST (SCARD_CTL_CODE(3400) = 0x42000D48).
 * setFeatureBytes sets the raw TLV bytes (any bytes, malformed ones too); addFeature appends one
 * feature as tag, 04 and the control code big-endian. Without features the request answers no
 * bytes. */
int fakepcsc_setFeatureBytes(int readerId, const unsigned char* bytes, size_t length);
int fakepcsc_addFeature(int readerId, unsigned char tag, unsigned long controlCode);
/* Queues one answer of the reader to a control code: the next SCardControl with that code gives
 * these bytes and result rv (pcsc-lite's value, 0 for success). Answers are used in the order
 * queued. Without a queued answer: GET_FEATURE_REQUEST gives the features; the code of a start
 * feature (tags 1, 3) gives no bytes; the code of a finish or direct feature (2, 4, 6, 7) gives
 * 90 00; any other code SCARD_E_UNSUPPORTED_FEATURE. */
int fakepcsc_addControlAnswer(int readerId, unsigned long controlCode, const unsigned char* bytes, size_t length,
                              unsigned long rv);

/* Scripted results. After `skip` further calls of `function` ("SCardConnect",
 * "SCardEndTransaction", …) have run normally, the next `times` calls (times < 0: all) do nothing
 * and answer rv. A new script for the same function replaces the old one. */
void fakepcsc_scriptResult(const char* function, int skip, int times, unsigned long rv);
void fakepcsc_clearResult(const char* function);
/* On success, report this length instead of the real one (the data written never exceeds the
 * real data or the caller's buffer); -1 switches it off. Places: "SCardTransmit" (receive length),
 * "SCardControl" (bytes returned), "SCardStatus:reader" and "SCardStatus:atr". */
void fakepcsc_setReportedLength(const char* place, long length);

/* The call log: one line per SCard* call, "Name(arg=value, ...) -> 0xRV", with what the call
 * wrote in brackets after it (handles, protocols, lengths, the bytes received). */
unsigned long fakepcsc_callCount(const char* function);
/* Copies the log text (NUL-terminated, cut to size - 1) and returns its full length. */
size_t fakepcsc_callLog(char* buffer, size_t size);
/* Empties the log and sets every call count back to 0. */
void fakepcsc_clearLog(void);

/* State queries: open contexts, open card connections, and the protocol (pcsc-lite's value) of a
 * card handle (-1 for an unknown handle). */
int fakepcsc_contextCount(void);
int fakepcsc_connectionCount(void);
long fakepcsc_handleProtocol(long card);

#ifdef __cplusplus
}
#endif

#endif
