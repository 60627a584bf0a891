/* The simulator's process-wide cards and their C interface. A test and the test libraries it
 * loads (the fake PC/SC library, the CT-API test library) link the one shared simulator
 * library, so they all drive the same cards: slot n here is slot n for every one of them.
 *
 * Every function returns PALVORIN_SIM_OK (0) or a negative code; palvorin_sim_last_error()
 * gives the text of the calling thread's last failure. Buffers are given with their size in
 * *len; on success *len is the size written; PALVORIN_SIM_BUFFER_TOO_SMALL sets *len to the
 * size needed (for transmit the command has run then: the answer stays in the command log).
 * An answer never exceeds PALVORIN_SIM_MAX_ANSWER bytes. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PALVORIN_SIM_SLOTS 8
#define PALVORIN_SIM_MAX_ANSWER 65538

enum {
    PALVORIN_SIM_OK = 0,
    PALVORIN_SIM_NO_CARD = -1,          /* no card in the slot */
    PALVORIN_SIM_NOT_POWERED = -2,      /* the card is in but not powered */
    PALVORIN_SIM_REMOVED = -3,          /* a fault pulled the card on this command */
    PALVORIN_SIM_BUFFER_TOO_SMALL = -4,
    PALVORIN_SIM_BAD_ARGUMENT = -5,     /* slot out of range, null pointer, bad fault text */
    PALVORIN_SIM_IMAGE_ERROR = -6       /* the image cannot be read or names no personality */
};

/* Puts a card into the slot (present, unpowered); the slot's log and faults stay. */
int palvorin_sim_load_image_file(int slot, const char* path);
int palvorin_sim_load_image_text(int slot, const char* text);
/* The generic test card (sim::genericTestImage) with T=0 (t0 != 0) or T=1. */
int palvorin_sim_load_generic(int slot, int t0);
/* Empties the slot. */
int palvorin_sim_unload(int slot);

int palvorin_sim_insert(int slot);
int palvorin_sim_remove(int slot);
/* 1 when a card is in the slot, 0 when not, negative for a bad slot. */
int palvorin_sim_is_present(int slot);

int palvorin_sim_power_on(int slot, unsigned char* atr, size_t* atr_len);
int palvorin_sim_reset(int slot, unsigned char* atr, size_t* atr_len);
int palvorin_sim_power_off(int slot);
int palvorin_sim_get_atr(int slot, unsigned char* atr, size_t* atr_len);
/* 0 for T=0, 1 for T=1, negative without a card. */
int palvorin_sim_get_protocol(int slot);

int palvorin_sim_transmit(int slot, const unsigned char* command, size_t command_len, unsigned char* answer,
                          size_t* answer_len);

/* A fault in the text form of sim::Fault::parse, e.g. "nth=2 sw=6A82" or "header=00B0 empty". */
int palvorin_sim_add_fault(int slot, const char* spec);
int palvorin_sim_clear_faults(int slot);

int palvorin_sim_clear_log(int slot);
/* Number of log entries (0 for a bad slot). */
size_t palvorin_sim_log_size(int slot);
int palvorin_sim_log_entry(int slot, size_t index, unsigned char* command, size_t* command_len, unsigned char* answer,
                           size_t* answer_len);

const char* palvorin_sim_last_error(void);

#ifdef __cplusplus
}

namespace sim {
class Card;
// The process-wide card of a slot (0 … PALVORIN_SIM_SLOTS-1); null for another number.
Card* processCard(int slot);
}  // namespace sim
#endif
