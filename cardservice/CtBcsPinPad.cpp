/*
 * Builds CT-BCS keypad commands in two stages. The formatCtapi overloads write tag 52, a length
 * placeholder, the control byte and the PIN positions, and finish appends the card command and
 * fills in the length. The result then goes to performVerificationCommand or
 * modifyVerificationDataCommand, which put the five-byte reader header before it.
 */
#include "cardservice/CtBcsPinPad.h"

#include "cards/model/CardModPin.h"

namespace {

// The largest command a data object may carry: its own length byte and the reader command's
// Lc both hold the lengths in one byte.
constexpr int maxDataObjectLength = 0xFF;

// False has two meanings: out is empty when the object exceeds 255 bytes, but stays complete when
// only the card command is empty.
bool finish(ByteBuffer& out, const ByteBuffer& apdu)
{
    out.insert(out.size(), apdu);
    if (out.size() > maxDataObjectLength) {
        out.clear();
        return false;
    }
    // Tag and length byte don't count themselves: 4 head bytes and a 13-byte command make 17, so L
    // is 0F.
    out[1] = static_cast<BYTE>(out.size() - 2);
    return !apdu.isEmpty();
}

ByteBuffer readerCommand(BYTE instruction, const ByteBuffer& dataObject)
{
    ByteBuffer command;
    // Lc counts the whole data object, tag included, so that 17-byte object gives 11.
    const BYTE header[] = {0x20, instruction, 0x01, 0x00, static_cast<BYTE>(dataObject.size())};
    command.insert(0, header, static_cast<int>(sizeof header));
    command.insert(command.size(), dataObject);
    return command;
}

} // namespace

BYTE ctBcsControlByte(int pinFormat)
{
    switch (pinFormat) {
    case bcdPINFormat:
        return 0x00;
    case isoBlockPINFormat:
        return 0x02;
    default:
        return 0x01;
    }
}

bool formatCtapi(const SecureVerifyPinInfo& info, ByteBuffer& out)
{
    out.clear();
    const BYTE head[] = {0x52, 0x00, ctBcsControlByte(info.format), static_cast<BYTE>(info.pinPosition & 0xFF)};
    out.insert(0, head, static_cast<int>(sizeof head));
    return finish(out, info.apdu);
}

bool formatCtapi(const SecureChangePinInfo& info, ByteBuffer& out)
{
    out.clear();
    if (info.format == ascii1PINFormat)
        return false;
    const BYTE head[] = {0x52, 0x00, ctBcsControlByte(info.format), static_cast<BYTE>(info.oldPinPosition & 0xFF),
                         static_cast<BYTE>(info.newPinPosition & 0xFF)};
    out.insert(0, head, static_cast<int>(sizeof head));
    return finish(out, info.apdu);
}

ByteBuffer performVerificationCommand(const ByteBuffer& dataObject)
{
    return readerCommand(0x18, dataObject);
}

ByteBuffer modifyVerificationDataCommand(const ByteBuffer& dataObject)
{
    return readerCommand(0x19, dataObject);
}
