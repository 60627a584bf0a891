// CardModPin: one PIN of a signature module (the signature or card PIN, the transport PIN),
// and CardModResetPin, the PUK that unblocks it. Both are plain values, copied field by field.
//
// A CardModPin turns typed PINs into the command data of VERIFY, CHANGE REFERENCE DATA and
// RESET RETRY COUNTER by its format. The PIN data is built in a wiping buffer; the APDU the
// caller passes in receives it, so callers build PIN-carrying APDUs in a SecretByteVec. PIN
// values are never traced, only lengths.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"

// PIN formats (the values of CardModPin::format).
enum CardPinFormat : int {
    // The PIN characters, padded with paddingByte up to the padded length when needsPadding.
    asciiPINFormat = 0,
    // An 8-byte block in the layout of ISO 9564 format 2: 0x20 ORed with the PIN length, the
    // digits packed two per byte (high nibble first), the rest FF.
    isoBlockPINFormat = 1,
    // The digits packed two per byte in a block preset to FF, without control byte.
    bcdPINFormat = 2,
    // Typed PINs as asciiPINFormat; PIN-pad change templates are refused.
    ascii1PINFormat = 3,
};

class CardModPin {
public:
    // The most digits a packed block holds after its control byte (format 1) or in its seven
    // bytes (format 2).
    static constexpr int maxPackedDigits = 14;

    CardModPin() = default;

    // reference FF, paddingByte 0, no padding, lengths 5 to 12, needsPaddingUpTo -1, format 0,
    // empty name.
    void reset();

    // needsPaddingUpTo when minLength < needsPaddingUpTo <= maxLength, else maxLength.
    int paddedLength() const;

    // Inserts the PIN data for VERIFY (by format) into apdu at bufPos. False, with a trace and
    // the APDU unchanged, for a bufPos outside 0..apdu.size(), a PIN length outside
    // minLength..maxLength, or more than maxPackedDigits digits in formats 1 and 2.
    bool insertVerifyPin(const SecretUniString& pin, int bufPos, ByteBuffer& apdu) const;
    // The same for CHANGE REFERENCE DATA with an old and a new PIN (the old one's length is
    // tested only when checkOld is set; the callers test the new one's).
    bool insertChangePin(const SecretUniString& oldPin, const SecretUniString& newPin, bool checkOld, int bufPos,
                         ByteBuffer& apdu) const;

    // P2 of VERIFY, CHANGE REFERENCE DATA and RESET RETRY COUNTER; FF: no PIN of this kind.
    BYTE reference = 0xFF;
    // Appended to ASCII PINs when needsPadding.
    BYTE paddingByte = 0;
    bool needsPadding = false;
    int minLength = 5;
    int maxLength = 12;
    int needsPaddingUpTo = -1;
    int format = asciiPINFormat;
    // Display name (cardIdPinNames).
    UniString name;

private:
    void appendPadded(const SecretUniString& pin, SecretByteVec& block) const;
};

class CardModResetPin : public CardModPin {
public:
    CardModResetPin() = default;

    // The PIN fields as CardModPin::reset, resetMode and resetOption 0.
    void reset();

    // How RESET RETRY COUNTER is sent without a new PIN: 0 verifies the PUK first, then sends
    // the command without data; 1 sends the PUK as command data (P1 01).
    int resetMode = 0;
    // An option flag of the family (getResetOption).
    int resetOption = 0;
};
