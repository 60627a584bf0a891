// PINs in ISO 9564 format-2 blocks, as the Micardo 3 and SECCOS cards take them: 8 bytes, the
// control byte 2L, the L digits packed two per byte, F fill. The image stores the PIN's digit
// characters; an empty stored value is a PIN not yet set, which CHANGE REFERENCE DATA sets from
// an empty old block (20 FF … FF).
#pragma once

#include "sim/card/Apdu.h"
#include "sim/card/Bytes.h"

namespace sim {

class CardSession;

namespace formattwo {

constexpr std::size_t blockLength = 8;

// The digit characters of a block (none for 20 FF … FF); false, digits empty, for anything else.
bool blockDigits(const Bytes& block, Bytes& digits);
// VERIFY with a block (VERIFY without data is the caller's): 6A 80 for a malformed block, else
// the core's VERIFY of the digits.
Response verify(CardSession& session, const Apdu& command);
// CHANGE REFERENCE DATA P1 00 with the old and the new block: the old one must match (counting
// the try), the new one must keep the PIN's lengths.
Response changeReferenceData(CardSession& session, const Apdu& command);

}  // namespace formattwo
}  // namespace sim
