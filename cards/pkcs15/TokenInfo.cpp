/*
 * Reads a token description by moving one index, `position`, over the children of a SEQUENCE: two
 * fixed elements, then up to two optional texts that each advance it by one, then the flag bits at
 * wherever it stops. TokenInfo::parse does the walk and hands the final index to
 * asn1DecodeUtf8Label, which checks that index itself, so a sequence that ends after the texts
 * fails there.
 */
#include "cards/pkcs15/TokenInfo.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "foundation/core/ErrorInfo.h"

#include <string>

namespace Pkcs15 {

bool asn1DecodeUtf8Label(TraceContext* caller, int tag, bool optional, int position,
                         const ASN1Object& parent, std::initializer_list<bool*> outputs)
{
    CTX_LIGHT_SCOPE(caller, "asn1DecodeUtf8Label");
    if (position < 0 || position >= parent.childCount()) {
        if (!optional)
            ctxError(ctx, "no subobj");
        return false;
    }
    const ASN1Object& element = *parent[position];
    std::string bits;
    if (tag < 0) {
        if (!hasTag(element, CLASS_UNIVERSAL, 3)) {
            if (!optional)
                ctxError(ctx, "no utf8string");
            return false;
        }
        if (!decodeValueText(element, bits))
            return false;
    } else {
        if (!hasTag(element, CLASS_CONTEXT, tag))
            return false;
        ASN1DecoderInterface decoder;
        if (!decoder.derDecode(BIT_STRING_DESCR, element.contentBytes(), bits))
            return false;
    }
    // Checked before the first write, so a failed decode leaves the outputs as they were. Surplus
    // bits are ignored.
    if (bits.size() < outputs.size()) {
        if (!optional)
            ctxError(ctx, "bitstring to short");
        return false;
    }
    // With bits "0110" and the four token flags, loginRequired and prnGeneration become true,
    // readonly and eidCompliant false.
    std::size_t i = 0;
    for (bool* output : outputs)
        *output = bits[i++] == '1';
    return true;
}

bool TokenInfo::parse(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "TokenInfo::parse");
    // Version, serial number and flags are not reset, so after a failed parse they may hold
    // earlier values; check `valid` first.
    manufacturerID.clear();
    label.clear();
    valid = false;
    if (!node.isSequence()) {
        ctxError(ctx, "no SEQUENCE");
        return false;
    }
    if (node.childCount() < 3) {
        ctxError(ctx, "expect min 3 TokenInfo Objects, ObjCount:%i", node.childCount());
        return false;
    }
    if (!asn1Object2T(ctx, *node[0], version) || !node[1]->getOctetString(ctx, serialNumber))
        return false;

    // The count check above guarantees that index 2 exists. With both texts present the flags are
    // at index 4, with none at index 2. A single untagged text is taken as the manufacturer, never
    // as the label.
    int position = 2;
    if (node[position]->isTextString()) {
        if (!node[position]->getAnyString(ctx, manufacturerID))
            return false;
        ++position;
    }
    // The label: [0] Label as PKCS#15 tags it (implicitly, so the content is the UTF-8 text),
    // or a universal text string as some cards write it.
    if (position < node.childCount()) {
        const ASN1Object& element = *node[position];
        if (hasTag(element, CLASS_CONTEXT, 0) && !element.isConstructed()) {
            label.setUtf8(element.contentBytes());
            ++position;
        } else if (element.isTextString()) {
            if (!element.getAnyString(ctx, label))
                return false;
            ++position;
        }
    }
    valid = asn1DecodeUtf8Label(ctx, -1, false, position, node,
                                {&readonly, &loginRequired, &prnGeneration, &eidCompliant});
    return valid;
}

}  // namespace Pkcs15
