/*
 * Turns typed PINs into the data field of a card command and inserts it at a given place in the
 * caller's APDU. The format chooses between characters with optional padding, digits packed two
 * per byte, and length-prefixed characters for a change. Position and length tests come first and
 * the block is built apart from the APDU, so a refused PIN leaves the APDU as it was.
 */
#include "cards/model/CardModPin.h"

#include "foundation/threads/CwlThInvocation.h"

namespace {

// One byte per PIN character: the unit itself up to U+00FF, '.' above (as SecretUniString's
// narrow form).
BYTE pinByte(wchar_t unit)
{
    // The cast to unsigned makes a negative unit, possible where wchar_t is signed, a large value
    // that also becomes '.'.
    return static_cast<unsigned>(unit) <= 0xFF ? static_cast<BYTE>(unit) : static_cast<BYTE>('.');
}

void appendChars(const SecretUniString& pin, SecretByteVec& block)
{
    const wchar_t* units = pin.w_str();
    for (int i = 0; i < pin.length(); ++i)
        block.append(pinByte(units[i]));
}

// Packs the digits two per byte from byte `start` on, high nibble first; a digit's nibble is
// the low four bits of its character, and an odd last digit leaves the low nibble F. The
// block is preset to FF and long enough.
void packDigits(const SecretUniString& pin, int start, SecretByteVec& block)
{
    const wchar_t* units = pin.w_str();
    for (int i = 0; i < pin.length(); ++i) {
        const BYTE nibble = static_cast<BYTE>(units[i] & 0x0F);
        // Two digits share a byte: "12345" from start 1 gives 12 34 5F in bytes 1 to 3. The even
        // step writes the whole byte with low nibble F, and the odd step replaces that nibble.
        BYTE& b = block[start + i / 2];
        b = (i % 2 == 0) ? static_cast<BYTE>((nibble << 4) | 0x0F) : static_cast<BYTE>((b & 0xF0) | nibble);
    }
}

bool bufPosValid(CwlInvocation* scope, int bufPos, const ByteBuffer& apdu)
{
    if (bufPos >= 0 && bufPos <= apdu.size())
        return true;
    traceMessage(scope, "bufPos %i%i invalid", bufPos, apdu.size());
    return false;
}

} // namespace

void CardModPin::reset()
{
    reference = 0xFF;
    paddingByte = 0;
    needsPadding = false;
    minLength = 5;
    maxLength = 12;
    needsPaddingUpTo = -1;
    format = asciiPINFormat;
    name.clear();
}

int CardModPin::paddedLength() const
{
    // With lengths 5 to 12, a needsPaddingUpTo of 8 gives 8, while -1, 5 or 13 gives 12.
    if (minLength < needsPaddingUpTo && needsPaddingUpTo <= maxLength)
        return needsPaddingUpTo;
    return maxLength;
}

void CardModPin::appendPadded(const SecretUniString& pin, SecretByteVec& block) const
{
    // Padding is counted from where this PIN begins, so the second PIN of a change gets its own
    // full field. A PIN longer than the padded length is not cut.
    const int start = block.size();
    appendChars(pin, block);
    if (!needsPadding)
        return;
    const int padded = paddedLength();
    while (block.size() - start < padded)
        block.append(paddingByte);
}

bool CardModPin::insertVerifyPin(const SecretUniString& pin, int bufPos, ByteBuffer& apdu) const
{
    CwlThInvocation inv("CardModPin::insertVerifyPin");
    if (!bufPosValid(&inv, bufPos, apdu))
        return false;
    const int length = pin.length();
    // A packed block holds at most 14 digits; a longer PIN would not fit (and would spoil the
    // length nibble of format 1), whatever maxLength allows.
    const bool packed = format == isoBlockPINFormat || format == bcdPINFormat;
    if (length < minLength || length > maxLength || (packed && length > maxPackedDigits)) {
        traceMessage(&inv, "Pin length (= %i) not valid.", length);
        return false;
    }
    SecretByteVec block;
    if (format == isoBlockPINFormat) {
        // For "123456" the finished block is 26 12 34 56 FF FF FF FF.
        block.resize(8, 0xFF);
        block[0] = 0x20;
        packDigits(pin, 1, block);
        block[0] = static_cast<BYTE>(block[0] | length);
    } else if (format == bcdPINFormat) {
        block.resize(7, 0xFF);
        packDigits(pin, 0, block);
    } else {
        appendPadded(pin, block);
    }
    apdu.insert(bufPos, block);
    return true;
}

bool CardModPin::insertChangePin(const SecretUniString& oldPin, const SecretUniString& newPin, bool checkOld,
                                 int bufPos, ByteBuffer& apdu) const
{
    CwlThInvocation inv("CardModPin::insertChangePin");
    if (!bufPosValid(&inv, bufPos, apdu))
        return false;
    const int oldLength = oldPin.length();
    const int newLength = newPin.length();
    // Without checkOld an empty old PIN passes, as a first initialisation needs.
    if (checkOld && (oldLength < minLength || oldLength > maxLength)) {
        traceMessage(&inv, "Incorrect Old Pin length.");
        return false;
    }
    SecretByteVec block;
    if (format == isoBlockPINFormat) {
        if (oldLength > maxPackedDigits || newLength > maxPackedDigits) {
            traceMessage(&inv, "Incorrect Pin length.");
            return false;
        }
        // Two complete 8-byte blocks, the old PIN at byte 0 and the new one at byte 8, each with
        // its own control byte.
        block.resize(16, 0xFF);
        block[0] = 0x20;
        block[8] = 0x20;
        packDigits(oldPin, 1, block);
        block[0] = static_cast<BYTE>(block[0] | oldLength);
        packDigits(newPin, 9, block);
        block[8] = static_cast<BYTE>(block[8] | newLength);
    } else if (format == bcdPINFormat) {
        // Each PIN has four bytes here, hence eight digits: a longer old PIN would run into the
        // new one's half, a longer new PIN past the end of the block.
        if (oldLength > 8 || newLength > 8) {
            traceMessage(&inv, "Incorrect Pin length.");
            return false;
        }
        block.resize(8, 0xFF);
        packDigits(oldPin, 0, block);
        packDigits(newPin, 4, block);
    } else if (format == ascii1PINFormat) {
        // Length bytes separate the PINs here, so padding is not applied: old "1234" begins the
        // block with 01 04 31 32 33 34.
        block.append(0x01);
        block.append(static_cast<BYTE>(oldLength));
        appendChars(oldPin, block);
        block.append(static_cast<BYTE>(newLength));
        appendChars(newPin, block);
    } else {
        appendPadded(oldPin, block);
        appendPadded(newPin, block);
    }
    apdu.insert(bufPos, block);
    return true;
}

void CardModResetPin::reset()
{
    // Neither reset is virtual; called through a CardModPin reference, the base version leaves the
    // two fields below unchanged.
    CardModPin::reset();
    resetMode = 0;
    resetOption = 0;
}
