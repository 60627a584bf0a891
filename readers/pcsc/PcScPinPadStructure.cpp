#include "readers/pcsc/PcScPinPadStructure.h"

#include <algorithm>
#include <cstdint>

namespace {

// The card layer's PIN format codes.
constexpr int asciiFormat = 0;
constexpr int isoBlockFormat = 1;
constexpr int bcdFormat = 2;
constexpr int ascii1Format = 3;

constexpr BYTE firstKeyTimeout = 0x3C;    // seconds
constexpr BYTE nextKeyTimeout = 0x1E;     // seconds
constexpr BYTE validationKeyPressed = 0x02;
constexpr int maxVerifyLength = 15;

// bmFormatString, bmPINBlockString and bmPINLengthFormat by format: an ASCII or BCD PIN at the
// insertion point, or a BCD PIN one byte behind it whose first byte holds the 4-bit length at
// bit 4 (ISO 9564 format 2).
struct FormatBytes {
    BYTE format;
    BYTE block;
    BYTE length;
};

FormatBytes formatBytes(int format, bool ascii1Allowed)
{
    switch (format) {
    case asciiFormat:
        return {0x02, 0x00, 0x00};
    case isoBlockFormat:
        return {0x89, 0x40, 0x04};
    case bcdFormat:
        return {0x01, 0x00, 0x00};
    case ascii1Format:
        return {static_cast<BYTE>(ascii1Allowed ? 0x02 : 0x00), 0x00, 0x00};
    default:
        return {0x00, 0x00, 0x00};
    }
}

BYTE lowByte(int value)
{
    return static_cast<BYTE>(value & 0xFF);
}

// The command's offset behind the five header bytes for a 1-based position from 6 on.
BYTE insertionOffset(int position)
{
    return lowByte(position >= 6 ? position - 6 : position);
}

void appendFormat(ByteBuffer& out, const FormatBytes& bytes)
{
    out.append(bytes.format);
    out.append(bytes.block);
    out.append(bytes.length);
}

void appendZeros(ByteBuffer& out, int count)
{
    for (int i = 0; i < count; ++i)
        out.append(0x00);
}

void appendLengthAndApdu(ByteBuffer& out, const ByteBuffer& apdu)
{
    const auto length = static_cast<std::uint32_t>(apdu.size());
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<BYTE>((length >> shift) & 0xFF));
    out.insert(out.size(), apdu);
}

} // namespace

ByteBuffer PcScPinPadStructure::verify(int minLength, int maxLength, int format, const ByteBuffer& apdu)
{
    ByteBuffer out;
    out.append(firstKeyTimeout);
    out.append(nextKeyTimeout);
    appendFormat(out, formatBytes(format, true));
    out.append(lowByte(std::min(maxLength, maxVerifyLength)));  // wPINMaxExtraDigit: maximum, then minimum
    out.append(lowByte(std::min(minLength, maxVerifyLength)));
    out.append(validationKeyPressed);
    out.append(0x00);   // bNumberMessage
    appendZeros(out, 2);  // wLangId
    out.append(0x00);   // bMsgIndex
    appendZeros(out, 3);  // bTeoPrologue
    appendLengthAndApdu(out, apdu);
    return out;
}

ByteBuffer PcScPinPadStructure::modify(int minLength, int maxLength, int oldPinPosition, int newPinPosition,
                                       int format, const ByteBuffer& apdu)
{
    ByteBuffer out;
    out.append(firstKeyTimeout);
    out.append(nextKeyTimeout);
    appendFormat(out, formatBytes(format, false));
    out.append(insertionOffset(oldPinPosition));
    out.append(insertionOffset(newPinPosition));
    out.append(lowByte(maxLength));  // wPINMaxExtraDigit: maximum, then minimum
    out.append(lowByte(minLength));
    out.append(0x03);  // bConfirmPIN: current PIN first, new PIN twice
    out.append(validationKeyPressed);
    out.append(0x03);     // bNumberMessage
    appendZeros(out, 2);  // wLangId
    out.append(0x00);     // bMsgIndex1 to 3
    out.append(0x01);
    out.append(0x02);
    appendZeros(out, 3);  // bTeoPrologue
    appendLengthAndApdu(out, apdu);
    return out;
}
