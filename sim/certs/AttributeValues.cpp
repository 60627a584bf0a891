/*
 * Composes DER values for attribute certificates out of nested calls to the der and gn helpers.
 * Each function stands alone and keeps no state; its result can go into the value list of
 * ac::attribute.
 */
#include "sim/certs/AttributeValues.h"

#include "sim/certs/NameBuilder.h"

namespace simcerts::attr {

Bytes procuration(std::string_view country, std::string_view typeOfSubstitution, const Bytes& thirdPersonName)
{
    return der::sequence({der::explicitTag(1, der::printableString(country)),
                          der::explicitTag(2, der::utf8String(typeOfSubstitution)),
                          der::explicitTag(3, gn::directoryName(thirdPersonName))});
}

Bytes admission(std::string_view professionItem, std::string_view registrationNumber)
{
    const Bytes namingAuthority =
        der::sequence({der::oid("1.3.36.8.3.11.1"), der::ia5String("http://www.example.org/kammer")});
    const Bytes professionInfo = der::sequence({der::sequence({der::utf8String(professionItem)}),
                                                der::printableString(registrationNumber)});
    // The profession list has its own SEQUENCE even with a single entry. In the return below, the
    // inner SEQUENCE is likewise the list of admissions and the outer one the whole value.
    const Bytes admissions =
        der::sequence({der::explicitTag(1, namingAuthority), der::sequence({professionInfo})});
    return der::sequence({der::sequence({admissions})});
}

Bytes additionalInformation(std::string_view text) { return der::utf8String(text); }

Bytes restriction(std::string_view text) { return der::utf8String(text); }

Bytes declarationOfMajority(int notYoungerThan)
{
    // The implicit tag replaces the INTEGER tag instead of wrapping it, unlike the explicit tags
    // elsewhere here.
    return der::implicitTag(0, der::integer(notYoungerThan));
}

Bytes serviceAuthInfo(std::string_view serviceUri, std::string_view identMail, const Bytes& authInfo)
{
    return der::sequence({gn::uri(serviceUri), gn::rfc822Name(identMail), der::octetString(authInfo)});
}

Bytes ietfAttrSyntax(std::string_view authorityUri, std::string_view text, std::string_view oid, const Bytes& octets)
{
    // A0 stands in place of the SEQUENCE tag of the general names, so the URI follows it directly.
    return der::sequence({der::tlv(0xA0, gn::uri(authorityUri)),
                          der::sequence({der::utf8String(text), der::oid(oid), der::octetString(octets)})});
}

Bytes role(std::string_view authorityUri, std::string_view roleNameUri)
{
    // The role name is a GeneralName, a CHOICE, which ASN.1 can tag only explicitly; the authority
    // is a list and takes A0 directly.
    return der::sequence({der::tlv(0xA0, gn::uri(authorityUri)), der::explicitTag(1, gn::uri(roleNameUri))});
}

Bytes clearance(std::string_view policyOid, int classListBit, std::string_view categoryOid,
                std::string_view categoryValue)
{
    return der::sequence({der::oid(policyOid), der::explicitTag(1, der::namedBits({classListBit})),
                          der::explicitTag(2, der::sequence({der::oid(categoryOid), der::utf8String(categoryValue)}))});
}

} // namespace simcerts::attr
