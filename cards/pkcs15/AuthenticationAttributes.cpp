/*
 * Fills the PIN attribute objects from their ASN.1 nodes. PinAttributes::parse takes the first
 * four elements by position, because they are mandatory, and passes the later ones to a helper
 * that tells them apart by tag, because they may be absent. A false result ends the walk as a
 * failure, while the helper's stop flag ends it as a success.
 */
#include "cards/pkcs15/AuthenticationAttributes.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "foundation/core/ErrorInfo.h"

namespace Pkcs15 {

bool CommonAuthenticationObjectAttributes::parse(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "CommonAuthenticationObjectAttributes::parse");
    return authId.parseFirstOf(ctx, node);
}

namespace {

// One element from position 4 on. False ends the parse with failure; `stop` ends it with
// success.
bool parseOptionalPinElement(TraceContext* ctx, PinAttributes& pin, const ASN1Object& element,
                             bool& stop)
{
    // Universal tag 2 is INTEGER. The value goes through a local, so maxLength is not touched when
    // decoding fails.
    if (hasTag(element, CLASS_UNIVERSAL, 2)) {
        int value = 0;
        if (!asn1Object2T(ctx, element, value))
            return false;
        pin.maxLength = new Ref2BuiltIn<int>(value);
    } else if (hasTag(element, CLASS_CONTEXT, 0)) {
        // Filled first and assigned only on success, so a failed parse leaves the previous
        // pinReference in place.
        RP<Reference> reference = new Reference();
        if (!reference->parse(ctx, element))
            return false;
        pin.pinReference = reference;
    } else if (element.isOctetString()) {
        pin.padChar = element.contentBytes();
    } else if (element.isOfType("UTCTIME")) {
        std::string text;
        if (!decodeValueText(element, text)) {
            if (ctxNoErrorPending(ctx))
                ctxError(ctx, "Could't decode generalized time");
            return false;
        }
        pin.lastPinChange = text;
    } else if (element.isSequence()) {
        RP<Path> path = new Path();
        if (!path->parse(ctx, element))
            return false;
        pin.path = path;
    } else {
        // An unknown element records an error text but still returns true: the fields read so far
        // are kept and the elements after it are not looked at.
        ctxError(ctx, "Found unexpected data");
        stop = true;
    }
    return true;
}

}  // namespace

bool PinAttributes::parse(TraceContext* caller, const ASN1Object& node, const ASN1Object& wrapper)
{
    CTX_LIGHT_SCOPE(caller, "PinAttributes::parse");
    node.traceObject(ctx);
    const ASN1Object* attributes = &node;
    // A BIT STRING here is the PIN flags themselves, which means the inner SEQUENCE was left out.
    // The walk then runs over the wrapper's children, where the flags are element 0 again.
    if (!node.isSequence()) {
        if (!node.isBitString()) {
            ctxError(ctx, "no sequence");
            return false;
        }
        attributes = &wrapper;
    }

    bool rc = true;
    bool stop = false;
    // Fewer than four elements are accepted, and fields not reached keep their defaults, such as
    // minLength 0. With five elements only index 4 goes to the helper.
    for (int i = 0; rc && !stop && i < attributes->childCount(); ++i) {
        const ASN1Object& element = *(*attributes)[i];
        switch (i) {
        case 0:
            ctxPrintf(ctx, "call PinFlags parser");
            rc = pinFlags->parse(ctx, element);
            break;
        case 1:
            ctxPrintf(ctx, "call PinType parser");
            rc = pinType.parse(ctx, element);
            break;
        case 2:
            ctxPrintf(ctx, "minLength");
            rc = asn1Object2T(ctx, element, minLength);
            break;
        case 3:
            ctxPrintf(ctx, "storedLength");
            rc = asn1Object2T(ctx, element, storedLength);
            break;
        default:
            rc = parseOptionalPinElement(ctx, *this, element, stop);
            break;
        }
    }
    ctxPrintf(ctx, "rc=%s", rc ? "true" : "false");
    return rc;
}

}  // namespace Pkcs15
