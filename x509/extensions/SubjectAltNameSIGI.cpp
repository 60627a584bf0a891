#include "x509/extensions/SubjectAltNameSIGI.h"

#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

#include <exception>

bool SubjectAltNameSIGI::init(const ASN1Object& entry, const std::string& oid)
{
    if (!extInit(entry, "SubjectAltNameSIGI", oid))
        return false;
    return setExtnValue(extnValue);
}

bool SubjectAltNameSIGI::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("SubjectAltNameSIGI::setExtnValue");
    ASN1Object node;
    // The names a certificate's issuers constrain: read in DER and whole, or not at all.
    // GeneralNames: the universal SEQUENCE, constructed.
    if (!parseDerValue(ctx, value, node, {asn1tag::SEQUENCE}, "SubjectAltNameSIGI:\r\n%s"))
        return false;
    try {
        names.init(node);
    } catch (const std::exception&) {
        throw BaseException("Fehler bei GeneralNames");
    }
    available = true;
    return true;
}
