#include "x509/extensions/AuthorityKeyIdentifier.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/BaseException.h"

#include <exception>

bool AuthorityKeyIdentifier::init(const ASN1Object& entry)
{
    if (!extInit(entry, "AuhtorityKeyIdentifier", "2 5 29 35"))
        return false;
    return setExtnValue(extnValue);
}

bool AuthorityKeyIdentifier::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("AuthorityKeyIdentifier::setExtnValue");
    ASN1Object node;
    if (!parseValue(ctx, value, node, "set authorityKeyIdentifier: %s"))
        throw BaseException("Content Octets sind nicht ASN1");
    hasKeyIdentifier = hasAuthorityCertIssuer = hasAuthorityCertSerialNumber = false;

    const int count = node.childCount();
    for (int i = 0; i < count; ++i) {
        const ASN1Object& element = *node[i];
        const std::string tag = idTagNumberText(element.identifierOctets);
        ctxPrintf(ctx, "Tag(%i/%i)=%s", i + 1, count, tag.c_str());
        if (tag == "00") {
            if (!decodedText(element, keyIdentifier))
                throw BaseException("decode err");
            ctxPrintf(ctx, "KeyID=%s", keyIdentifier.c_str());
            hasKeyIdentifier = true;
        } else if (tag == "01") {
            GeneralNames issuer;
            try {
                issuer.init(element);
            } catch (const std::exception& e) {
                // OtherNameError included: the container drops the extension either way.
                ctxPrintf(ctx, "Exception in certIssuer: %s", e.what());
                throw;
            }
            authorityCertIssuer = issuer;
            hasAuthorityCertIssuer = true;
        } else if (tag == "02") {
            decodeContentAs(INTEGER_DESCR, element, authorityCertSerialNumber);
            std::string hex;
            decodeContentAs(OCTET_STRING_DESCR, element, hex);
            if (!hex.empty() && hex.back() == ' ')
                hex.pop_back();
            authorityCertSerialNumberHex = hex;
            ctxPrintf(ctx, "CertSerialNumber=%s", authorityCertSerialNumber.c_str());
            hasAuthorityCertSerialNumber = true;
        }
        // Any other tag: skipped.
    }
    ctxPrintf(ctx, "authorityKeyIdentifier FINISH*********************************");
    available = true;
    return true;
}
