/*
 * Decodes a card file path with its optional byte range and later applies that range to the file's
 * contents. parse fills the three members by tag, with readPathInt decoding the two numbers.
 * isAbsolute and getValidRange work on the members afterwards, and also on a path built straight
 * from bytes, which has no range.
 */
#include "cards/pkcs15/Path.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "foundation/core/ErrorInfo.h"

namespace Pkcs15 {

namespace {

// An integer element of the path. A value outside int is refused with the same text as one
// that cannot be decoded; that refusal is always recorded, since no lower layer gave a reason.
bool readPathInt(TraceContext* ctx, const ASN1Object& element, bool contentAsInteger,
                 RP<Ref2BuiltIn<int>>& out)
{
    std::string text;
    // The [0] tag stands in place of the INTEGER tag, so for length the content bytes are decoded
    // as an integer regardless of the element's own tag.
    const bool decoded = contentAsInteger ? decodeContentAsIntegerText(element, text)
                                          : decodeValueText(element, text);
    if (!decoded) {
        // A reason already recorded by the decoder is kept; the general text is added only when
        // there is none.
        if (ctxNoErrorPending(ctx))
            ctxError(ctx, "Could not decode Integer");
        return false;
    }
    int value = 0;
    if (!decimalToInt(text, value)) {
        ctxError(ctx, "Could not decode Integer");
        return false;
    }
    out = new Ref2BuiltIn<int>(value);
    return true;
}

}  // namespace

bool Path::parse(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "Path::parse");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "%s", asn1OneLine(node).c_str());
    bytes.clear();
    index = nullptr;
    length = nullptr;
    // Elements are told apart by tag, not position, so a repeated one overwrites the earlier, and
    // an empty SEQUENCE parses to an empty path.
    for (int i = 0; i < node.childCount(); ++i) {
        const ASN1Object& element = *node[i];
        if (hasTag(element, CLASS_UNIVERSAL, 4)) {
            bytes = element.contentBytes();
            traceHexDump(ctx, bytes);
        } else if (hasTag(element, CLASS_UNIVERSAL, 2)) {
            if (!readPathInt(ctx, element, false, index))
                return false;
        } else if (hasTag(element, CLASS_CONTEXT, 0)) {
            if (!readPathInt(ctx, element, true, length))
                return false;
        } else {
            ctxError(ctx, "unknown field");
            return false;
        }
    }
    if (length && !index) {
        ctxError(ctx, "length without index");
        return false;
    }
    if (index && !length) {
        ctxError(ctx, "index without length");
        return false;
    }
    return true;
}

bool Path::isAbsolute(TraceContext* caller, bool& absolute) const
{
    CTX_LIGHT_SCOPE(caller, "Path::isAbsolute");
    if (bytes.size() < 2) {
        ctxError(ctx, "Null Path");
        return false;
    }
    // 3F 00 50 15 is absolute, 50 31 is not; the size check above keeps both reads inside the
    // buffer.
    absolute = bytes[0] == 0x3F && bytes[1] == 0x00;
    return true;
}

bool Path::getValidRange(TraceContext* caller, ByteBuffer& fileBytes) const
{
    CTX_LIGHT_SCOPE(caller, "Path::getValidRange");
    if (!index)
        return true;
    // A successful parse never leaves an index alone, but the members are public and can be set
    // directly.
    if (!length) {
        ctxError(ctx, "index without length");
        return false;
    }
    const int from = index->value;
    const int count = length->value;
    const int size = fileBytes.size();
    // In 64 bits: index + length cannot overflow, and negative values never reach a slice.
    if (from < 0 || count < 0 || static_cast<long long>(from) + count > size) {
        ctxError(ctx, "bad range (%d,%d), size=%d", from, count, size);
        return false;
    }
    // With size 100, the range (90,10) ends exactly at 100 and passes, while (90,11) is refused
    // and leaves the buffer with its full contents.
    ByteBuffer range(fileBytes.bufferPtr(from), count);
    fileBytes.swap(range);
    return true;
}

void Path::dump(TraceContext* scope) const
{
    traceHexDump(scope, bytes);
}

}  // namespace Pkcs15
