// The CT-BCS commands of PIN entry on the keypad of a CT-API reader, built from a card's
// PIN-pad templates (cards/model/SecureVerifyPinInfo.h). They go to the reader itself, which
// completes the card command with the PIN typed on its keypad:
//
//   PERFORM VERIFICATION        20 18 01 00 Lc  52 L ctrl pos  apdu
//   MODIFY VERIFICATION DATA    20 19 01 00 Lc  52 L ctrl old new  apdu
//
// Lc and L are single bytes (the lengths that follow); ctrl is the PIN format's control byte
// (format 2 BCD: 00, format 1: 02, any other: 01); pos, old and new the low bytes of the
// template's PIN positions.
#pragma once

#include "cards/model/SecureVerifyPinInfo.h"
#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

// The control byte of a PIN format.
BYTE ctBcsControlByte(int pinFormat);

// The verification data object of a template ("formatCtapi"). It is built in either case; the
// result is true when the template has a command. False, with out empty, when the command is
// too long for the one-byte lengths.
bool formatCtapi(const SecureVerifyPinInfo& info, ByteBuffer& out);
// The change data object. Format 3 (ASCII with length bytes) is refused (false, out empty).
bool formatCtapi(const SecureChangePinInfo& info, ByteBuffer& out);

// The reader commands around a data object.
ByteBuffer performVerificationCommand(const ByteBuffer& dataObject);
ByteBuffer modifyVerificationDataCommand(const ByteBuffer& dataObject);
