// The PC/SC part-10 structures that ask a reader with a key pad to take a PIN from the holder
// and complete a card command with it: PIN_VERIFY_STRUCTURE (19 bytes, then the VERIFY
// command) and PIN_MODIFY_STRUCTURE (24 bytes, then the CHANGE REFERENCE DATA command).
//
//     ByteBuffer input = PcScPinPadStructure::verify(4, 8, 1, verifyApdu);  // ISO 9564 block
//
// Both are written byte by byte with multi-byte fields little-endian. They carry the command
// template (no PIN) and fixed time-outs of 60 s for the first key and 30 s between keys. The
// format codes are the card layer's PIN formats: 0 ASCII, 1 ISO 9564 format-2 block, 2 BCD,
// 3 ASCII with length bytes (verification only).
#pragma once

#include "foundation/core/ByteBuffer.h"

class PcScPinPadStructure {
public:
    static constexpr int verifyHeaderSize = 19;
    static constexpr int modifyHeaderSize = 24;

    // The lengths count digits; the verification structure holds each at most as 15.
    static ByteBuffer verify(int minLength, int maxLength, int format, const ByteBuffer& apdu);
    // Positions count from 1 over the whole command (6: the first byte after the header);
    // the structure holds their offsets behind the header.
    static ByteBuffer modify(int minLength, int maxLength, int oldPinPosition, int newPinPosition, int format,
                             const ByteBuffer& apdu);
};
