/*
 * Assembles signed X.509 structures from the inside out. certificateBody joins encoded fields in
 * TBSCertificate order, sign works on exactly those octets, and signedStructure frames body,
 * algorithm and signature value. Names, key info and extensions are nested as they come, so the
 * caller must supply complete encodings.
 */
#include "sim/certs/CertificateBuilder.h"

namespace simcerts {

Bytes CertTime::der() const { return generalized ? der::generalizedTime(text) : der::utcTime(text); }

Bytes certificateBody(const CertificateSpec& spec, const Bytes& signatureAlgorithm)
{
    std::vector<Bytes> fields;
    // Version 1 is the DEFAULT, which DER leaves out; version 3 gives A0 03 02 01 02.
    if (spec.version != 1)
        fields.push_back(der::explicitTag(0, der::integer(spec.version - 1)));
    fields.push_back(der::integerRaw(spec.serial));
    fields.push_back(signatureAlgorithm);
    fields.push_back(spec.issuer);
    fields.push_back(der::sequence({spec.notBefore.der(), spec.notAfter.der()}));
    fields.push_back(spec.subject);
    fields.push_back(spec.subjectPublicKeyInfo);
    if (spec.issuerUniqueId)
        fields.push_back(der::implicitTag(1, der::bitString(*spec.issuerUniqueId)));
    if (spec.subjectUniqueId)
        fields.push_back(der::implicitTag(2, der::bitString(*spec.subjectUniqueId)));
    if (!spec.extensions.empty())
        fields.push_back(der::explicitTag(3, der::sequence(spec.extensions)));
    fields.insert(fields.end(), spec.extraElements.begin(), spec.extraElements.end());
    // Counts written elements, so with a version field 1 keeps only that field. A count beyond the
    // end changes nothing.
    if (spec.keepElements != 0 && spec.keepElements < fields.size())
        fields.resize(spec.keepElements);
    return der::sequence(fields);
}

Bytes signedStructure(const Bytes& body, const Signature& signature)
{
    return der::sequence({body, signature.algorithm, der::bitString(signature.value)});
}

Bytes buildCertificate(const CertificateSpec& spec, const TestKey& issuerKey, const SignOptions& options)
{
    // The algorithm must be in the body before signing, because the signature covers it.
    const Bytes body = certificateBody(spec, signatureAlgorithm(issuerKey, options));
    return signedStructure(body, sign(issuerKey, body, options));
}

} // namespace simcerts
