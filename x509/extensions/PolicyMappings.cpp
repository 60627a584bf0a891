/*
 * Reads each mapping as a pair of object identifiers and splits it over two lists that belong
 * together by index. Failures inside the loop become one exception.
 */
#include "x509/extensions/PolicyMappings.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

#include <exception>

bool PolicyMappings::init(const ASN1Object& entry)
{
    if (!extInit(entry, "PolicyMappings", "2 5 29 33"))
        return false;
    return setExtnValue(extnValue);
}

bool PolicyMappings::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("PolicyMappings::setExtnValue");
    ASN1Object node;
    if (!parseValue(ctx, value, node, {asn1tag::SEQUENCE}, "PolicyMappings:\r\n%s"))
        throw BaseException("");
    try {
        for (int i = 0; i < node.childCount(); ++i) {
            const ASN1Object& mapping = *node[i];
            if (!isUniversal(mapping, SEQUENCE_OF_DESCR) || mapping.childCount() < 1 || mapping.childCount() > 2)
                throw BaseException("");
            ObjectIdentifier issuerPolicy;
            ObjectIdentifier subjectPolicy;
            CertParser::parseObjectIdentifier(*mapping[0], issuerPolicy);
            CertParser::parseObjectIdentifier(*mapping[1], subjectPolicy);  // one element: IndexException
            // Appended only after both identifiers have been parsed, so a bad second one cannot
            // leave the lists with different lengths.
            issuerDomainPolicies.push_back(issuerPolicy);
            subjectDomainPolicies.push_back(subjectPolicy);
        }
    } catch (const std::exception&) {
        // Mappings read before the failing one are dropped too: a failure in the third leaves no
        // entry, not two.
        issuerDomainPolicies.clear();
        subjectDomainPolicies.clear();
        throw BaseException("PolicyMappings err");
    }
    available = true;
    return true;
}
