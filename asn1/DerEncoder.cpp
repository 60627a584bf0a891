/*
 * Appends DER pieces to the caller's buffer and leaves what it already holds in front. The value
 * writers emit identifier, length octets and content in that order, or the content alone with
 * contentOnly. Integers and lengths share one helper that drops leading zero octets.
 */
#include "asn1/DerEncoder.h"

#include "foundation/core/ContextCpp.h"

namespace {

// The octets of an unsigned 32-bit number, most significant first, without leading zero
// octets; at least one octet.
int unsignedOctets(unsigned int value, BYTE (&octets)[4])
{
    BYTE reversed[4];
    int n = 0;
    // The body runs before the test so that 0 still yields one octet. 300 is collected as 2C 01
    // and turned round below to 01 2C.
    do {
        reversed[n++] = static_cast<BYTE>(value & 0xFF);
        value >>= 8;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        octets[i] = reversed[n - 1 - i];
    return n;
}

} // namespace

void DerEncoder::writeIdentifier(BYTE cls, BYTE constructed, BYTE tag, ByteBuffer& out) const
{
    out.append(static_cast<BYTE>(cls | constructed | tag));
}

void DerEncoder::writeIndefiniteLength(ByteBuffer& out) const
{
    out.append(0x80);
}

void DerEncoder::encodeLengthLongForm(unsigned int length, bool alwaysLong, ByteBuffer& out) const
{
    CTX_SCOPE("encodeLengthLongForm");
    BYTE octets[4];
    const int n = unsignedOctets(length, octets);
    // Marks where this length begins, so that the trace shows its octets without the earlier
    // content of the buffer.
    const int start = out.size();
    // The test on 127 is needed because 128 to 255 also fit one octet: 127 gives 7F, 200 gives 81
    // C8, 300 gives 82 01 2C.
    if (alwaysLong || n > 1 || length > 127)
        out.append(static_cast<BYTE>(0x80 | n));
    out.insert(out.size(), octets, n);
    if (ctxIsTraced(ctx)) {
        ByteBuffer written(out.data() + start, out.size() - start);
        ctxPrintf(ctx, "Length code %u = %s", length, bytes2hexString(written).c_str());
    }
}

void DerEncoder::encodeString(BYTE tag, BYTE cls, BYTE constructed, const std::string& text,
                              ByteBuffer& out, bool contentOnly) const
{
    CTX_SCOPE("encodeString");
    ctxPrintf(ctx, "valuesize=%i value=%s", static_cast<int>(text.size()), text.c_str());
    if (!contentOnly) {
        writeIdentifier(cls, constructed, tag, out);
        encodeLengthLongForm(static_cast<unsigned int>(text.size()), false, out);
    }
    // The count comes from size(), so zero bytes inside the text are written too.
    out.insert(out.size(), reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()));
    // Dumps the whole buffer, including octets that were there before this call.
    ctxHexDump(ctx, out.data(), out.size());
}

void DerEncoder::encodePrintableString(BYTE cls, BYTE constructed, const std::string& text,
                                       ByteBuffer& out, bool contentOnly) const
{
    encodeString(0x13, cls, constructed, text, out, contentOnly);
}

void DerEncoder::encodeInteger(BYTE cls, BYTE constructed, int value, ByteBuffer& out,
                               bool contentOnly) const
{
    CTX_SCOPE("encodeInteger");
    BYTE octets[4];
    // The cast keeps the bit pattern, so a negative value fills all four octets.
    const int n = unsignedOctets(static_cast<unsigned int>(value), octets);
    if (!contentOnly) {
        writeIdentifier(cls, constructed, 0x02, out);
        encodeLengthLongForm(static_cast<unsigned int>(n), false, out);
    }
    out.insert(out.size(), octets, n);
}

void DerEncoder::encodeOctetString(BYTE cls, BYTE constructed, const ByteBuffer& bytes,
                                   ByteBuffer& out, bool contentOnly) const
{
    CTX_SCOPE("encodeOctetString");
    if (!contentOnly) {
        writeIdentifier(cls, constructed, 0x04, out);
        encodeLengthLongForm(static_cast<unsigned int>(bytes.size()), false, out);
    }
    out.insert(out.size(), bytes);
}
