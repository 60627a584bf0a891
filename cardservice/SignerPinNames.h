// The display names of a signer's PINs by card profile, which the card service gives each signer
// while it builds the card session; the PIN page and the initialisation dialogs show them.
#pragma once

struct CardSignerKeyInfo;

// Sets pinName, pukName and transportPinName of the signer from its card profile code
// (cardId): the Orga profiles name the PIN by its number (pinNumber without bit 0x80), the
// T-KARVO profiles by module. A profile without names leaves the three unchanged.
void setSignerPinNames(CardSignerKeyInfo& signer);
