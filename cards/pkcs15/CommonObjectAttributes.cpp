/*
 * Walks an object's common attributes and recognises each child by its ASN.1 type instead of its
 * position, so absent optional elements need no special handling.
 */
#include "cards/pkcs15/CommonObjectAttributes.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"

namespace Pkcs15 {

bool CommonObjectAttributes::parse(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "CommonObjectAttributes::parse");
    node.traceObject(ctx);
    for (int i = 0; i < node.childCount(); ++i) {
        const ASN1Object& element = *node[i];
        // Each branch attaches a new object and detaches it again on failure, so a non-null member
        // holds a completely parsed value once parse returns. A repeated element replaces the
        // earlier one.
        if (element.isTextString()) {
            label = new Label();
            if (!element.getAnyString(ctx, label->text)) {
                label = nullptr;
                return false;
            }
        } else if (tagNumber(element) == 3) {
            flags = new CommonObjectFlags();
            if (!flags->parse(ctx, element)) {
                flags = nullptr;
                return false;
            }
        } else if (element.isOctetString()) {
            authId = new Identifier();
            if (!authId->parse(ctx, element)) {
                authId = nullptr;
                return false;
            }
        }
    }
    return true;
}

}  // namespace Pkcs15
