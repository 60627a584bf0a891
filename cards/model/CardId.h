// Card ids and their display names.
//
// A card id is an unsigned 32-bit value:
//   bit 31      the module was built from data found on the card at run time (created-module
//               card classes); such ids are named by their family alone;
//   bit 28      with bits 24-27 clear: a token served through a PKCS#11 module;
//   bits 24-27  the card operating-system family;
//   bits 0-23   the profile within the family.
#pragma once

#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"

// The unrecognised card.
constexpr DWORD CARD_ID_UNKNOWN_CARD = 0x00000001;
// Tokens served through PKCS#11 modules: two by the generic PKCS#11 card, a ZKA card.
constexpr DWORD CARD_ID_PKCS11_CARD = 0x10001000;
constexpr DWORD CARD_ID_PKCS11_ZKA = 0x10002000;
constexpr DWORD CARD_ID_PKCS11_CARD_2 = 0x10003000;
constexpr DWORD CARD_ID_CREATED_MODULE = 0x80000000;
constexpr DWORD CARD_ID_FAMILY_MASK = 0x0F000000;

// The display name of a card or signature module; always written ("Unknown Type" for an id
// without a name), true when the id is known.
bool cardIdName(DWORD cardId, UniString& name);
// The names of the module's PIN, transport PIN and PUK; all three are emptied first, a name
// the profile lacks stays empty. True when the id has PIN names.
bool cardIdPinNames(UniString& pinName, UniString& transportPinName, UniString& pukName, DWORD cardId);
