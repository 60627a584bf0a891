// Writer of DER identifier octets, length octets and the contents of strings, integers and
// octet strings. Every operation appends to the output buffer. Class, constructed bit and tag
// are passed as byte values that are ORed: class 0x00/0x40/0x80/0xC0, constructed 0x20, tag
// 0x00..0x1E (there is no high-tag-number form).
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

#include <string>

class DerEncoder {
public:
    // One octet: cls | constructed | tag.
    void writeIdentifier(BYTE cls, BYTE constructed, BYTE tag, ByteBuffer& out) const;
    // The octet 0x80.
    void writeIndefiniteLength(ByteBuffer& out) const;
    // The length octets: the short form for lengths up to 127, else 0x80|n and n octets, most
    // significant first, without leading zero octets. With alwaysLong the long form is used
    // for short lengths too (5 gives 81 05).
    void encodeLengthLongForm(unsigned int length, bool alwaysLong, ByteBuffer& out) const;
    // The text's bytes as they are; without contentOnly preceded by the identifier (tag) and
    // the length octets.
    void encodeString(BYTE tag, BYTE cls, BYTE constructed, const std::string& text,
                      ByteBuffer& out, bool contentOnly) const;
    // encodeString with the tag 0x13.
    void encodePrintableString(BYTE cls, BYTE constructed, const std::string& text,
                               ByteBuffer& out, bool contentOnly) const;
    // The value taken as an unsigned 32-bit number in the fewest octets that hold it (at least
    // one), most significant first; no sign octet is added (128 gives 80, -1 gives FF FF FF FF).
    void encodeInteger(BYTE cls, BYTE constructed, int value, ByteBuffer& out,
                       bool contentOnly) const;
    // The bytes; without contentOnly preceded by the identifier (tag 0x04) and the length.
    void encodeOctetString(BYTE cls, BYTE constructed, const ByteBuffer& bytes, ByteBuffer& out,
                           bool contentOnly) const;
};
