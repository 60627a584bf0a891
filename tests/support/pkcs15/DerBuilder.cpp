#include "support/pkcs15/DerBuilder.h"

#include "asn1/DerEncoder.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace Der {

ByteBuffer tlv(int identifier, const ByteBuffer& content)
{
    ByteBuffer out;
    out.append(static_cast<BYTE>(identifier));
    DerEncoder().encodeLengthLongForm(static_cast<unsigned int>(content.size()), false, out);
    out.insert(out.size(), content);
    return out;
}

ByteBuffer cat(const std::vector<ByteBuffer>& parts)
{
    ByteBuffer out;
    for (const ByteBuffer& part : parts)
        out.insert(out.size(), part);
    return out;
}

ByteBuffer intContent(long long value)
{
    ByteBuffer out;
    // Least significant octet first into the front, until the rest is only sign extension.
    for (;;) {
        const BYTE low = static_cast<BYTE>(value & 0xFF);
        out.prepend(&low, 1);
        const long long rest = value >> 8;
        const bool signBitSet = (low & 0x80) != 0;
        if ((rest == 0 && !signBitSet) || (rest == -1 && signBitSet))
            break;
        value = rest;
    }
    return out;
}

ByteBuffer integer(long long value)
{
    return tlv(0x02, intContent(value));
}

ByteBuffer enumerated(long long value)
{
    return tlv(0x0A, intContent(value));
}

ByteBuffer octets(const std::string& hex)
{
    return tlv(0x04, fromHex(hex));
}

ByteBuffer utf8(const std::string& text)
{
    return tlv(0x0C, fromText(text));
}

ByteBuffer ia5(const std::string& text)
{
    return tlv(0x16, fromText(text));
}

ByteBuffer bits(const std::string& bitText)
{
    const int count = static_cast<int>(bitText.size());
    ByteBuffer content;
    content.append(static_cast<BYTE>((8 - count % 8) % 8));
    for (int i = 0; i < count; i += 8) {
        BYTE octet = 0;
        for (int b = 0; b < 8 && i + b < count; ++b)
            if (bitText[static_cast<std::size_t>(i + b)] == '1')
                octet = static_cast<BYTE>(octet | (0x80 >> b));
        content.append(octet);
    }
    return tlv(0x03, content);
}

ByteBuffer generalizedTime(const std::string& text)
{
    return tlv(0x18, fromText(text));
}

ByteBuffer seq(const std::vector<ByteBuffer>& elements)
{
    return tlv(0x30, cat(elements));
}

ByteBuffer ctx(int number, const std::vector<ByteBuffer>& elements)
{
    return tlv(0xA0 | number, cat(elements));
}

ByteBuffer ctxPrim(int number, const ByteBuffer& content)
{
    return tlv(0x80 | number, content);
}

ByteBuffer app(int number, const std::vector<ByteBuffer>& elements)
{
    return tlv(0x60 | number, cat(elements));
}

ByteBuffer appPrim(int number, const ByteBuffer& content)
{
    return tlv(0x40 | number, content);
}

ASN1Object node(const ByteBuffer& der)
{
    ASN1Object parsed;
    EXPECT_TRUE(parsed.parse(der)) << toHex(der);
    return parsed;
}

}  // namespace Der
