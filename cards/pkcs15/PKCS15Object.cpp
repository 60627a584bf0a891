/*
 * Parses one directory record into its attribute groups, with the same walk for certificates,
 * private keys and PINs; the template arguments supply the parsers for the varying parts. The
 * first two elements are taken by position, later ones by tag number, and the first failure ends
 * the walk and fails the record.
 */
#include "cards/pkcs15/PKCS15Object.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "foundation/core/ErrorInfo.h"

namespace Pkcs15 {

template <class ClassAttributes, class SubClassAttributes, class TypeAttributes>
bool PKCS15Object<ClassAttributes, SubClassAttributes, TypeAttributes>::parse(TraceContext* caller,
                                                                              const ASN1Object& record)
{
    CTX_LIGHT_SCOPE(caller, "PKCS15Object::parse");
    traceTlvDump(ctx, record);
    if (!record.isConstructed()) {
        ctxError(ctx, "Constructed ASN1-object expected");
        return false;
    }
    bool rc = true;
    for (int i = 0; rc && i < record.childCount(); ++i) {
        const ASN1Object& element = *record[i];
        ctxPrintf(ctx, "i=%d, tag=%d", i, tagNumber(element));
        if (i == 0) {
            rc = commonObjectAttributes.parse(ctx, element);
        } else if (i == 1) {
            rc = classAttributes.parse(ctx, element);
        } else if (tagNumber(element) == 1) {
            ctxPrintf(ctx, "parsing TypeAttributes");
            // The count is checked before element[0] is touched, so an empty [1] fails the record.
            rc = element.childCount() > 0 && typeAttributes.parse(ctx, *element[0], element);
        }
    }
    ctxPrintf(ctx, "return %s", rc ? "true" : "false");
    return rc;
}

// The template body is in this file, so a new object kind needs its instantiation here as well as
// the extern declaration in the header, or it does not link.
template class PKCS15Object<CommonCertificateAttributes, NullType, X509CertificateAttributes>;
template class PKCS15Object<CommonKeyAttributes, RP<CommonPrivateKeyAttributes>, PrivateRSAKeyAttributes>;
template class PKCS15Object<CommonAuthenticationObjectAttributes, NullType, PinAttributes>;

}  // namespace Pkcs15
