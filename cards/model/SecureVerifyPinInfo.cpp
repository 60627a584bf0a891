/*
 * Fills the two PIN-pad templates with PIN positions, format and command bytes; the
 * pointer-and-length overloads wrap their bytes in a ByteBuffer and delegate, so each class sets
 * its fields in one overload.
 */
#include "cards/model/SecureVerifyPinInfo.h"

void SecureVerifyPinInfo::assign(int position, int pinFormat, const ByteBuffer& bytes)
{
    pinPosition = position;
    format = pinFormat;
    apdu = bytes;
}

void SecureVerifyPinInfo::assign(int position, int pinFormat, const BYTE* data, int length)
{
    assign(position, pinFormat, ByteBuffer(data, length));
}

void SecureChangePinInfo::assign(int oldPosition, int newPosition, int pinFormat, const ByteBuffer& bytes)
{
    oldPinPosition = oldPosition;
    newPinPosition = newPosition;
    format = pinFormat;
    apdu = bytes;
}

void SecureChangePinInfo::assign(int oldPosition, int newPosition, int pinFormat, const BYTE* data, int length)
{
    assign(oldPosition, newPosition, pinFormat, ByteBuffer(data, length));
}
