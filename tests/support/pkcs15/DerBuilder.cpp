/*
 * Builds DER values by converting ByteBuffers to the byte type of the simcerts writer, letting it
 * encode, and converting the result back. Constructed values take elements that are already
 * encoded and join them, so nested calls build a structure from the inside out. Tagged forms
 * combine the number with the class bits and go through tlv.
 */
#include "support/pkcs15/DerBuilder.h"

#include "sim/certs/Der.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace Der {

namespace {

namespace der = simcerts::der;

simcerts::Bytes toBytes(const ByteBuffer& buffer)
{
    return simcerts::Bytes(buffer.data(), buffer.data() + buffer.size());
}

ByteBuffer toBuffer(const simcerts::Bytes& bytes)
{
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<simcerts::Bytes> toBytes(const std::vector<ByteBuffer>& buffers)
{
    std::vector<simcerts::Bytes> out;
    for (const ByteBuffer& buffer : buffers)
        out.push_back(toBytes(buffer));
    return out;
}

}  // namespace

ByteBuffer tlv(int identifier, const ByteBuffer& content)
{
    return toBuffer(der::tlv(static_cast<std::uint8_t>(identifier), toBytes(content)));
}

ByteBuffer cat(const std::vector<ByteBuffer>& parts)
{
    return toBuffer(der::concat(toBytes(parts)));
}

// Encodes the whole INTEGER and drops its header: 128 is 02 02 00 80, which leaves 00 80. A long
// long needs at most eight content octets, so the length fits in one octet.
ByteBuffer intContent(long long value)
{
    // A short INTEGER: identifier and one length octet in front of the content.
    return integer(value).tail(2);
}

ByteBuffer integer(long long value)
{
    return toBuffer(der::integer(value));
}

ByteBuffer enumerated(long long value)
{
    return tlv(0x0A, intContent(value));
}

ByteBuffer octets(const std::string& hex)
{
    return toBuffer(der::octetString(toBytes(fromHex(hex))));
}

ByteBuffer utf8(const std::string& text)
{
    return toBuffer(der::utf8String(text));
}

ByteBuffer ia5(const std::string& text)
{
    return toBuffer(der::ia5String(text));
}

ByteBuffer bits(const std::string& bitText)
{
    // Rounds up to whole octets and fills each from its top bit: "0010000001" packs into 20 40.
    simcerts::Bytes packed((bitText.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bitText.size(); ++i)
        if (bitText[i] == '1')
            packed[i / 8] = static_cast<std::uint8_t>(packed[i / 8] | (0x80 >> (i % 8)));
    // Counts the unused low bits of the last octet: 10 characters leave 6. The outer modulo turns
    // the 8 of a full octet, or of an empty text, into 0.
    return toBuffer(der::bitString(packed, static_cast<unsigned>((8 - bitText.size() % 8) % 8)));
}

ByteBuffer generalizedTime(const std::string& text)
{
    return toBuffer(der::generalizedTime(text));
}

ByteBuffer seq(const std::vector<ByteBuffer>& elements)
{
    return toBuffer(der::sequence(toBytes(elements)));
}

// The identifier is context class with the constructed bit, so number 1 gives A1; ctxPrim leaves
// that bit out and gives 81.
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

// A failed parse is recorded without ending the test, so the caller still gets the object back.
ASN1Object node(const ByteBuffer& der)
{
    ASN1Object parsed;
    EXPECT_TRUE(parsed.parse(der)) << toHex(der);
    return parsed;
}

}  // namespace Der
