/* Control exports of the CT-API test library (see README.md beside this file).
 *
 * The library is a real shared library exporting CT_init, CT_data and CT_close. Tests open it
 * themselves (dlopen of the same path the code under test loads, so both see one instance),
 * describe its terminals per port through these functions, and read its call log afterwards.
 *
 * A terminal is described per port; CT_init(ctn, pn) opens terminal number ctn with the
 * description of port pn, and its state is kept per terminal number. A port of -1 in the
 * setters means every port: those described before and those not described yet.
 *
 * Every function is safe to call at any time and from any thread. Functions returning int give
 * 0 on success and -1 for a bad argument.
 */
#ifndef PALVORIN_CTAPI_TEST_CONTROL_H
#define PALVORIN_CTAPI_TEST_CONTROL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PALVORIN_CTAPI_EVERY_PORT (-1)

/* Back to the defaults: every port as described in README.md, no terminal open, no scripted
 * answers, an empty log. */
void palvorin_ctapi_reset(void);

/* The crashing build (libpalvorinctapicrash.so) ends the process in every CT_init, with a write
 * through a null pointer, until it is mended (mended 1; 0 breaks it again, as a reset does); the
 * file "mended" in the control folder mends it as well. The other builds ignore it. */
void palvorin_ctapi_mend(int mended);

/* While held (hold 1), CT_init waits before it does anything else (the lock of the library's state
 * let go meanwhile) until it is let go (hold 0, or a reset), at most 60 s: a driver whose first
 * call takes its time. palvorin_ctapi_init_waiting gives how many CT_init calls wait now. */
void palvorin_ctapi_hold_init(int hold);
int palvorin_ctapi_init_waiting(void);

/* CT_init on the port answers rc (0: the terminal opens). set_present(port, 0) is
 * set_init_result(port, -8) (ERR_CT, no terminal on that port); set_present(port, 1) is 0. */
int palvorin_ctapi_set_init_result(int port, int rc);
int palvorin_ctapi_set_present(int port, int present);

/* The terminal's name data object (GET STATUS 20 13 00 46 00): 46 L, the 15 identification bytes
 * "DEPAL" "CTSIM" "01.00", the name (at most 112 bytes), 90 00. */
int palvorin_ctapi_set_name(int port, const char* name);
/* The functional units (20 13 00 81 00): 81 L 01, then 50 for a key pad and 40 for a display. */
int palvorin_ctapi_set_units(int port, int keypad, int display);
/* The ICC status (20 13 00 80 00) in the 3-byte form (SS 90 00, tlv 0) or as data object 80
 * (80 01 SS 90 00, tlv 1). */
int palvorin_ctapi_set_status_form(int port, int tlv);
/* A fixed ICC status byte; -1 takes it from the card: 00 no card, 01 present, 05 activated. */
int palvorin_ctapi_set_icc_status(int port, int status);
/* The status word after the ATR in answers to RESET CT / REQUEST ICC for the card slot
 * (90 01 by default, 90 00 for a synchronous card). */
int palvorin_ctapi_set_atr_status(int port, unsigned char sw1, unsigned char sw2);
/* The simulator slot (0 ... 7, see sim/card/SimCardApi.h) behind the terminal's card slot; -1
 * for a terminal that never has a card. */
int palvorin_ctapi_set_card_slot(int port, int slot);
/* The outcome of PIN entry on the key pad (PERFORM VERIFICATION 20 18, MODIFY VERIFICATION DATA
 * 20 19): status word and the address the answer comes from (0 the card, 1 the terminal). */
int palvorin_ctapi_set_pin_entry(int port, unsigned char sw1, unsigned char sw2, int source);
/* The keys pressed on the port's key pad for its next PIN entry, one PIN a line (PERFORM
 * VERIFICATION: the PIN; MODIFY VERIFICATION DATA: the old PIN, then the new one). That entry
 * then completes the card command and sends it to the card, as a pad controlled through the
 * control folder does (a card gone on the way: 64 A1 from the terminal); null or "" forgets
 * them. */
int palvorin_ctapi_key_in(int port, const char* pins);

/* A scripted answer: the next `times` CT_data calls (times < 0: every call) on a terminal of
 * this port to destination dad (-1: any) whose command starts with the header bytes get
 * `answer` with return code rc, coming from address `source` (-1: the destination itself).
 * reported_length, when not 0, is the length CT_data reports (the bytes written stay what fits
 * the caller's buffer). Scripts are matched in the order they were added; an answer that does
 * not fit the caller's buffer without a reported length gives ERR_MEMORY (-11). */
int palvorin_ctapi_script_answer(int port, int dad, const unsigned char* header, size_t header_len,
                                 const unsigned char* answer, size_t answer_len, int rc, int source,
                                 unsigned long reported_length, int times);

/* The port of the open terminal with this number, or -1 when it is not open. */
int palvorin_ctapi_open_port(int ctn);
/* Number of open terminals. */
int palvorin_ctapi_open_count(void);

/* The call log: one entry per CT_init, CT_data and CT_close call, in order. */
enum { PALVORIN_CTAPI_CALL_INIT = 0, PALVORIN_CTAPI_CALL_DATA = 1, PALVORIN_CTAPI_CALL_CLOSE = 2 };
struct palvorin_ctapi_call {
    int function;              /* PALVORIN_CTAPI_CALL_... */
    unsigned short ctn;
    unsigned short pn;         /* CT_init */
    unsigned char dad;         /* CT_data: destination and source as given */
    unsigned char sad;
    unsigned short lenr;       /* CT_data: the buffer size given */
    signed char rc;
    unsigned char answer_dad;  /* CT_data: as returned */
    unsigned char answer_sad;
    unsigned long reported_length;  /* CT_data: the length returned in lenr */
};
size_t palvorin_ctapi_log_size(void);
/* Entry `index`; command and answer (the bytes written to the caller's buffer) are copied when
 * their buffers are given, *len holding the buffer size on entry and the length on return (-1
 * and the length needed when a buffer is too small). */
int palvorin_ctapi_log_entry(size_t index, struct palvorin_ctapi_call* call, unsigned char* command,
                             size_t* command_len, unsigned char* answer, size_t* answer_len);
/* Calls of "CT_init", "CT_data" or "CT_close" since the last reset or clear_log. */
unsigned long palvorin_ctapi_call_count(const char* function);
void palvorin_ctapi_clear_log(void);

#ifdef __cplusplus
}
#endif

#endif
