// PIN-pad templates: the command a card hands to the reader side, which completes it with the
// PIN typed on the reader's key pad. They hold no PIN, only fillers.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

// A VERIFY template.
class SecureVerifyPinInfo {
public:
    SecureVerifyPinInfo() = default;

    void assign(int pinPosition, int format, const ByteBuffer& apdu);
    void assign(int pinPosition, int format, const BYTE* data, int length);

    // 1-based position in the APDU of the first PIN byte (6: right after the five header bytes).
    int pinPosition = 6;
    // The PIN format (CardPinFormat).
    int format = 0;
    ByteBuffer apdu;
};

// A CHANGE REFERENCE DATA template.
class SecureChangePinInfo {
public:
    SecureChangePinInfo() = default;

    void assign(int oldPinPosition, int newPinPosition, int format, const ByteBuffer& apdu);
    void assign(int oldPinPosition, int newPinPosition, int format, const BYTE* data, int length);

    int oldPinPosition = 6;
    // 0 when the template has no PIN data.
    int newPinPosition = 0;
    int format = 0;
    ByteBuffer apdu;
};
