/*
 * Encodes X.509 extension values and wraps them as ready extension entries. The extension-level
 * functions build a DER value and hand it to extension(), which puts it behind its OID inside an
 * OCTET STRING. The qcStatement family and germanAltNameEntry() return inner pieces, which a
 * caller collects and passes to qcStatements() or subjectAltName(). The functions share no state.
 */
#include "sim/certs/ExtensionBuilder.h"

#include "sim/certs/NameBuilder.h"

namespace simcerts::ext {

Bytes extension(std::string_view oid, const Bytes& value, bool critical)
{
    // FALSE is the default of critical, and DER leaves default values out, so a non-critical entry
    // has two elements and a critical one three.
    if (critical)
        return der::sequence({der::oid(oid), der::boolean(true), der::octetString(value)});
    return der::sequence({der::oid(oid), der::octetString(value)});
}

Bytes extensionWithCriticality(std::string_view oid, const Bytes& value, bool critical)
{
    return der::sequence({der::oid(oid), der::boolean(critical), der::octetString(value)});
}

Bytes keyUsage(const std::vector<int>& bits, bool critical)
{
    return extension(kKeyUsage, der::namedBits(bits), critical);
}

Bytes basicConstraints(bool ca, std::optional<int> pathLength, bool critical)
{
    std::vector<Bytes> fields;
    if (ca)
        fields.push_back(der::boolean(true));
    // The test is for presence, so a path length of 0 is written. With ca false and no length the
    // value is an empty SEQUENCE, which a reader takes as cA FALSE.
    if (pathLength)
        fields.push_back(der::integer(*pathLength));
    return extension(kBasicConstraints, der::sequence(fields), critical);
}

Bytes subjectKeyIdentifier(const Bytes& keyId) { return extension(kSubjectKeyIdentifier, der::octetString(keyId)); }

Bytes authorityKeyIdentifier(const Bytes& keyId)
{
    // 0x80 is the implicit context tag [0] of keyIdentifier, so the key id octets follow it
    // directly, without the OCTET STRING header that subjectKeyIdentifier() adds.
    return extension(kAuthorityKeyIdentifier, der::sequence({der::tlv(0x80, keyId)}));
}

Bytes certificatePolicies(const std::vector<std::string>& policyOids, bool critical)
{
    std::vector<Bytes> policies;
    for (const std::string& oid : policyOids)
        policies.push_back(der::sequence({der::oid(oid)}));
    return extension(kCertificatePolicies, der::sequence(policies), critical);
}

Bytes qcStatements(const std::vector<Bytes>& statements, bool critical)
{
    return extension(kQcStatements, der::sequence(statements), critical);
}

Bytes qcStatement(std::string_view oid, const std::optional<Bytes>& info)
{
    // The info goes in unchanged, so it has to be a complete DER element already.
    if (info)
        return der::sequence({der::oid(oid), *info});
    return der::sequence({der::oid(oid)});
}

Bytes qcLimitValue(std::string_view currency, long amount, long exponent)
{
    return qcStatement(kQcLimitValue,
                       der::sequence({der::printableString(currency), der::integer(amount), der::integer(exponent)}));
}

Bytes qcLimitValue(int currencyNumber, long amount, long exponent)
{
    return qcStatement(kQcLimitValue,
                       der::sequence({der::integer(currencyNumber), der::integer(amount), der::integer(exponent)}));
}

Bytes qcRetentionPeriod(int years) { return qcStatement(kQcRetentionPeriod, der::integer(years)); }

Bytes dateOfCertGen(std::string_view generalizedTime)
{
    return extension(kDateOfCertGen, der::generalizedTime(generalizedTime));
}

Bytes validityModel(std::string_view modelOid)
{
    return extension(kValidityModel, der::sequence({der::oid(modelOid)}));
}

Bytes subjectAltName(const std::vector<Bytes>& generalNames, bool critical)
{
    return extension(kSubjectAltName, gn::names(generalNames), critical);
}

Bytes issuerAltName(const std::vector<Bytes>& generalNames, bool critical)
{
    return extension(kIssuerAltName, gn::names(generalNames), critical);
}

Bytes germanAltNameEntry(std::string_view attributeType, std::string_view text)
{
    const Bytes name = NameBuilder().add(attributeType, StringType::T61, text).der();
    return gn::otherName(kGermanAltNameOtherName, name);
}

Bytes germanAltName(const std::vector<std::pair<std::string, std::string>>& attributes)
{
    std::vector<Bytes> names;
    for (const auto& [type, text] : attributes)
        names.push_back(germanAltNameEntry(type, text));
    return subjectAltName(names);
}

} // namespace simcerts::ext
