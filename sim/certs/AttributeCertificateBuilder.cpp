/*
 * Encodes attribute certificates from a spec whose holder, issuer, attributes and extensions are
 * already DER. The ac helpers prepare those parts, attributeCertificateBody joins them in order,
 * and buildAttributeCertificate signs the result.
 */
#include "sim/certs/AttributeCertificateBuilder.h"

#include "sim/certs/NameBuilder.h"

namespace simcerts {

Bytes attributeCertificateBody(const AttributeCertificateSpec& spec, const Bytes& signatureAlgorithm)
{
    std::vector<Bytes> fields;
    if (spec.version)
        fields.push_back(der::integer(*spec.version));
    fields.push_back(spec.holder);
    fields.push_back(spec.issuer);
    fields.push_back(signatureAlgorithm);
    fields.push_back(der::integerRaw(spec.serial));
    fields.push_back(der::sequence({spec.notBefore.der(), spec.notAfter.der()}));
    fields.push_back(der::sequence(spec.attributes));
    if (spec.issuerUniqueId)
        fields.push_back(der::bitString(*spec.issuerUniqueId));
    if (!spec.extensions.empty())
        fields.push_back(der::sequence(spec.extensions));
    // Counts the elements actually written: without a version, 1 keeps the holder alone. A value
    // at or above the number of elements changes nothing.
    if (spec.keepElements != 0 && spec.keepElements < fields.size())
        fields.resize(spec.keepElements);
    return der::sequence(fields);
}

Bytes buildAttributeCertificate(const AttributeCertificateSpec& spec, const TestKey& issuerKey,
                                const SignOptions& options)
{
    // The same key and options go to the algorithm identifier inside the body and to the
    // signature, so the two agree. The signature covers these exact bytes, so the body must not
    // change afterwards.
    const Bytes body = attributeCertificateBody(spec, signatureAlgorithm(issuerKey, options));
    return signedStructure(body, sign(issuerKey, body, options));
}

namespace ac {

Bytes holderIssuerSerial(const Bytes& issuerName, const Bytes& serial)
{
    return der::explicitTag(0, der::sequence({gn::names({gn::directoryName(issuerName)}), der::integerRaw(serial)}));
}

Bytes holderNames(const std::vector<Bytes>& generalNames) { return der::explicitTag(1, gn::names(generalNames)); }

Bytes issuerNames(const Bytes& name) { return gn::names({gn::directoryName(name)}); }

Bytes attribute(std::string_view typeOid, const std::vector<Bytes>& values)
{
    return der::sequence({der::oid(typeOid), der::set(values)});
}

} // namespace ac

} // namespace simcerts
