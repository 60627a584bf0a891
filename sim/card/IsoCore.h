// The ISO/IEC 7816-4 core of the simulated card: file selection, binary and record access,
// PIN commands, and the security-environment and signature commands on the card's RSA keys.
// GET RESPONSE reaches it only when nothing waits (the card's transport layer serves the
// rest). It answers as a card of its own, not as the program's card layer expects.
#pragma once

#include "sim/card/Apdu.h"
#include "sim/card/CardImage.h"

namespace sim {

class CardSession;

namespace iso {

Response process(CardSession& session, const Apdu& command);

// Single commands, for personalities that take over a command but want a part of it done the
// standard way.
Response select(CardSession& session, const Apdu& command);
Response readBinary(CardSession& session, const Apdu& command);
Response updateBinary(CardSession& session, const Apdu& command);
Response readRecord(CardSession& session, const Apdu& command);
Response updateRecord(CardSession& session, const Apdu& command);
Response appendRecord(CardSession& session, const Apdu& command);
Response verify(CardSession& session, const Apdu& command);
Response changeReferenceData(CardSession& session, const Apdu& command);
Response resetRetryCounter(CardSession& session, const Apdu& command);
Response manageSecurityEnvironment(CardSession& session, const Apdu& command);
Response performSecurityOperation(CardSession& session, const Apdu& command);
Response internalAuthenticate(CardSession& session, const Apdu& command);

// Whether a key may be used now: it needs no PIN, or its PIN has been verified.
bool keyUsable(CardSession& session, const KeyObject& key);

// The standard FCI of a file (the default of Personality::fci).
Bytes standardFci(const FileNode& file, std::uint8_t fileSizeTag);
// The size a file reports: content size, or the record bytes of a record file.
std::size_t fileSize(const FileNode& file);
// BER-TLV: tag, length in the shortest form, value.
Bytes tlv(std::uint16_t tag, const Bytes& value);
// The value of a one-byte tag among the simple TLVs of a command's data field (one-byte tags and
// lengths below 80, as MSE SET carries them); false when the tag is missing or a TLV runs past
// the end.
bool simpleTlvValue(const Bytes& data, std::uint8_t tag, Bytes& value);

}  // namespace iso
}  // namespace sim
