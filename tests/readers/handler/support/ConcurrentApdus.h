// Two threads sending APDUs through one slot handler to one of the simulator's cards: each
// thread sends its own command, whose answer no other command gets, and every thread must get
// its own answers, every command in the card's log its own answer.
#pragma once

class HWSlotHandler;

// Checks with GoogleTest assertions; the slot must be connected to the card of `simSlot`.
void expectApdusNeverInterleave(HWSlotHandler& handler, int slotId, int simSlot, int rounds = 40);
