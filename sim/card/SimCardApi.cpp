/*
 * Drives a fixed set of process-wide simulated cards by slot number through plain C calls. An
 * entry point turns the slot into a card, forwards the call to it and translates the outcome into
 * a status code, keeping the text of a failure in a per-thread string. Bytes going back to the
 * caller pass through one helper with a shared size convention. A slot needs an image before a
 * card can be inserted, and power before it answers commands.
 */
#include "sim/card/SimCardApi.h"

#include "sim/card/Card.h"
#include "sim/card/ImageBuilder.h"
#include "sim/card/ImageText.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace sim {

Card* processCard(int slot)
{
    // Built on the first call and kept until the process ends, so callers within the process get
    // the same card objects for the same slot.
    static std::array<Card, PALVORIN_SIM_SLOTS> cards;
    // The range check comes before the cast: slot -1 would otherwise turn into a huge unsigned
    // index.
    if (slot < 0 || slot >= PALVORIN_SIM_SLOTS)
        return nullptr;
    return &cards[static_cast<std::size_t>(slot)];
}

}  // namespace sim

namespace {

// One string per thread, so a failure on one thread does not overwrite the text another is about
// to read. Successful calls do not clear it; the return code tells whether the text is current.
thread_local std::string lastError;

// Returns the code it was given, so a caller can record the text and leave in one statement.
int fail(int code, std::string text)
{
    lastError = std::move(text);
    return code;
}

// On null the error text is already recorded, so callers just return their code.
sim::Card* cardOf(int slot)
{
    sim::Card* card = sim::processCard(slot);
    if (!card)
        fail(PALVORIN_SIM_BAD_ARGUMENT, "slot " + std::to_string(slot) + " out of range");
    return card;
}

int copyOut(const sim::Bytes& bytes, unsigned char* out, size_t* len)
{
    if (!len)
        return fail(PALVORIN_SIM_BAD_ARGUMENT, "no length");
    // The caller's capacity must be read before the needed size replaces it. With *len = 1 and the
    // two bytes 90 00, *len becomes 2, nothing is written and the result is
    // PALVORIN_SIM_BUFFER_TOO_SMALL.
    const size_t room = *len;
    *len = bytes.size();
    // A null buffer is accepted for empty data only; otherwise it works as a size query, whatever
    // *len said.
    if (bytes.size() > room || (!out && !bytes.empty()))
        return fail(PALVORIN_SIM_BUFFER_TOO_SMALL, "buffer too small");
    std::copy(bytes.begin(), bytes.end(), out);
    return PALVORIN_SIM_OK;
}

int loadImage(int slot, const sim::CardImage& image)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    std::string error;
    if (!card->load(image, error))
        return fail(PALVORIN_SIM_IMAGE_ERROR, error);
    return PALVORIN_SIM_OK;
}

}  // namespace

extern "C" {

int palvorin_sim_load_image_file(int slot, const char* path)
{
    if (!path)
        return fail(PALVORIN_SIM_BAD_ARGUMENT, "no path");
    sim::CardImage image;
    std::string error;
    // The image is read before the slot is checked, so with both wrong the image error is the one
    // reported.
    if (!sim::loadImageFile(path, image, error))
        return fail(PALVORIN_SIM_IMAGE_ERROR, error);
    return loadImage(slot, image);
}

int palvorin_sim_load_image_text(int slot, const char* text)
{
    if (!text)
        return fail(PALVORIN_SIM_BAD_ARGUMENT, "no text");
    sim::CardImage image;
    std::string error;
    if (!sim::parseImageText(text, image, error))
        return fail(PALVORIN_SIM_IMAGE_ERROR, error);
    return loadImage(slot, image);
}

int palvorin_sim_load_generic(int slot, int t0)
{
    return loadImage(slot, sim::genericTestImage(t0 ? sim::Protocol::T0 : sim::Protocol::T1));
}

int palvorin_sim_unload(int slot)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    card->unload();
    return PALVORIN_SIM_OK;
}

int palvorin_sim_insert(int slot)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    if (!card->hasImage())
        return fail(PALVORIN_SIM_NO_CARD, "no image loaded");
    card->insert();
    return PALVORIN_SIM_OK;
}

int palvorin_sim_remove(int slot)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    card->remove();
    return PALVORIN_SIM_OK;
}

int palvorin_sim_is_present(int slot)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    return card->present() ? 1 : 0;
}

static int powerUp(int slot, unsigned char* atr, size_t* atr_len, bool warm)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    sim::Bytes bytes;
    if (!(warm ? card->reset(bytes) : card->powerOn(bytes)))
        return fail(PALVORIN_SIM_NO_CARD, "no card in slot " + std::to_string(slot));
    // The card is already up here: a short ATR buffer yields an error code but does not undo the
    // power-up. A null atr_len skips the ATR.
    return atr_len ? copyOut(bytes, atr, atr_len) : PALVORIN_SIM_OK;
}

int palvorin_sim_power_on(int slot, unsigned char* atr, size_t* atr_len) { return powerUp(slot, atr, atr_len, false); }

int palvorin_sim_reset(int slot, unsigned char* atr, size_t* atr_len) { return powerUp(slot, atr, atr_len, true); }

int palvorin_sim_power_off(int slot)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    card->powerOff();
    return PALVORIN_SIM_OK;
}

int palvorin_sim_get_atr(int slot, unsigned char* atr, size_t* atr_len)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    if (!card->present())
        return fail(PALVORIN_SIM_NO_CARD, "no card in slot " + std::to_string(slot));
    return copyOut(card->atr(), atr, atr_len);
}

int palvorin_sim_get_protocol(int slot)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    // Asks for an image, not for presence, so the protocol can be read while the card is out of
    // the slot.
    if (!card->hasImage())
        return fail(PALVORIN_SIM_NO_CARD, "no card in slot " + std::to_string(slot));
    return card->protocol() == sim::Protocol::T0 ? 0 : 1;
}

int palvorin_sim_transmit(int slot, const unsigned char* command, size_t command_len, unsigned char* answer,
                          size_t* answer_len)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    // Checked before transmitting, so a missing answer_len cannot let a command run first. A null
    // command is accepted with length 0.
    if ((!command && command_len) || !answer_len)
        return fail(PALVORIN_SIM_BAD_ARGUMENT, "no command or no answer length");
    sim::Bytes out;
    switch (card->transmit(sim::Bytes(command, command + command_len), out)) {
    case sim::Card::Result::Ok:
        // The command has run by now; repeating the call with a larger buffer sends it a second
        // time.
        return copyOut(out, answer, answer_len);
    case sim::Card::Result::NoCard:
        return fail(PALVORIN_SIM_NO_CARD, "no card in slot " + std::to_string(slot));
    case sim::Card::Result::NotPowered:
        return fail(PALVORIN_SIM_NOT_POWERED, "card not powered");
    case sim::Card::Result::Removed:
        return fail(PALVORIN_SIM_REMOVED, "card removed during the command");
    }
    return fail(PALVORIN_SIM_BAD_ARGUMENT, "unknown result");
}

int palvorin_sim_add_fault(int slot, const char* spec)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    std::string error;
    if (!spec || !card->addFault(spec, error))
        return fail(PALVORIN_SIM_BAD_ARGUMENT, spec ? error : "no fault text");
    return PALVORIN_SIM_OK;
}

int palvorin_sim_clear_faults(int slot)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    card->clearFaults();
    return PALVORIN_SIM_OK;
}

int palvorin_sim_clear_log(int slot)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    card->clearLog();
    return PALVORIN_SIM_OK;
}

size_t palvorin_sim_log_size(int slot)
{
    sim::Card* card = cardOf(slot);
    // A size_t cannot carry a negative code, so a bad slot looks like an empty log here; only the
    // error text differs.
    return card ? card->log().size() : 0;
}

int palvorin_sim_log_entry(int slot, size_t index, unsigned char* command, size_t* command_len, unsigned char* answer,
                           size_t* answer_len)
{
    sim::Card* card = cardOf(slot);
    if (!card)
        return PALVORIN_SIM_BAD_ARGUMENT;
    // A local copy, so the index check and both copies below work on the same entries.
    const std::vector<sim::LogEntry> log = card->log();
    if (index >= log.size())
        return fail(PALVORIN_SIM_BAD_ARGUMENT, "no log entry " + std::to_string(index));
    int rc = command_len ? copyOut(log[index].command, command, command_len) : PALVORIN_SIM_OK;
    // The answer is copied only once the command part succeeded. If the command buffer is too
    // small, *answer_len stays untouched, so sizing both takes two calls, or a null command_len to
    // skip the first.
    if (rc == PALVORIN_SIM_OK && answer_len)
        rc = copyOut(log[index].answer, answer, answer_len);
    return rc;
}

// Points into this thread's string: copy the text before the next failing call on the thread,
// which replaces it. Empty if nothing has failed yet.
const char* palvorin_sim_last_error(void) { return lastError.c_str(); }

}  // extern "C"
