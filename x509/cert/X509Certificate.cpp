#include "x509/cert/X509Certificate.h"

#include "asn1/ASN1ObjectFactory.h"
#include "crypto/HashDigest.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/OtherName.h"

#include <algorithm>
#include <exception>
#include <initializer_list>

namespace {

constexpr const char* COMMON_NAME = "2 5 4 3";
constexpr const char* SURNAME = "2 5 4 4";
constexpr const char* ORGANIZATION = "2 5 4 10";
constexpr const char* ORGANIZATIONAL_UNIT = "2 5 4 11";
constexpr const char* PSEUDONYM = "2 5 4 65";
constexpr const char* EMAIL_ADDRESS = "1 2 840 113549 1 9 1";

// The first non-empty label of the attribute types, tried in order.
std::wstring firstLabel(const Name& name, const std::string& requested, std::initializer_list<const char*> fallbacks)
{
    std::wstring label = getLabelLocal(name.attributes, requested);
    for (const char* type : fallbacks) {
        if (!label.empty())
            break;
        label = getLabelLocal(name.attributes, type);
    }
    return label;
}

} // namespace

// --- labels ---------------------------------------------------------------------------------

std::wstring getLabelLocal(const std::vector<AttributTypeAndValue>& attributes, const std::string& type)
{
    for (const AttributTypeAndValue& attribute : attributes) {
        if (attribute.type.oid != type || attribute.values.empty() || attribute.values.front().empty())
            continue;
        return valueDisplayText(attribute.values.front());
    }
    return std::wstring();
}

std::string getLabelLocalA(const std::vector<AttributTypeAndValue>& attributes, const std::string& type)
{
    return wstring2string(getLabelLocal(attributes, type));
}

// --- lifecycle ------------------------------------------------------------------------------

X509Certificate::X509Certificate()
{
    reset();
}

void X509Certificate::reset()
{
    selfSignedState = 0;
    signatureAlgorithm.reset();
    digestOid.clear();
    signatureValue.clear();
    tbs.reset();
    parsed = false;
    qualifiedState = false;
    encoded.clear();
    tbsEncoded.clear();
    // A failed parse must not show values of the certificate read before it.
    signatureText.clear();
    serialNumberNode.clear();
    issuerNode.clear();
    subjectNode.clear();
}

// --- parsing --------------------------------------------------------------------------------

bool X509Certificate::parse(const ByteBuffer& der, bool addToStore)
{
    CTX_SCOPE("X509Certificate::parse");
    if (der.isEmpty())
        return false;
    try {
        reset();
        ASN1Object tree;
        tree.parse(der);
        return init(tree, addToStore);
    } catch (...) {
        // init catches everything itself; this guards the tree's own work.
        ctxPrintf(ctx, "exception while parsing %d octets", der.size());
        parsed = false;
        return false;
    }
}

bool X509Certificate::init(const ASN1Object& certificate, bool addToStore)
{
    CTX_SCOPE("X509Certificate::init");
    if (!certificate.parsed)
        return false;
    try {
        reset();
        CertParser::parse(certificate, *this, addToStore);
        return true;
    } catch (const BaseException& e) {
        ctxPrintf(ctx, "parse failed: %s", e.what());
    } catch (const OtherNameError& e) {
        ctxPrintf(ctx, "parse failed: %s", e.what());
    } catch (const std::exception& e) {
        ctxPrintf(ctx, "parse failed: %s", e.what());
    } catch (...) {
        ctxPrintf(ctx, "parse failed: unknown exception");
    }
    parsed = false;
    return false;
}

// --- texts ----------------------------------------------------------------------------------

std::string X509Certificate::getSerialNumber(bool hexForm, bool withoutBlanks) const
{
    if (!hexForm)
        return tbs.serialNumber;
    std::string hex = tbs.serialNumberHex;
    if (withoutBlanks)
        std::erase(hex, ' ');
    return hex;
}

std::string X509Certificate::getSubjectLabel(std::string attributeType) const
{
    return wstring2string(
        firstLabel(tbs.subject, attributeType, {COMMON_NAME, PSEUDONYM, SURNAME, ORGANIZATIONAL_UNIT, ORGANIZATION}));
}

std::wstring X509Certificate::getIssuerLabel(std::string attributeType) const
{
    CTX_SCOPE("X509Certificate::getIssuerLabel");
    const std::wstring label =
        firstLabel(tbs.issuer, attributeType, {ORGANIZATION, ORGANIZATIONAL_UNIT, COMMON_NAME, SURNAME});
    ctxPrintf(ctx, "label.size()=%d", static_cast<int>(label.size()));
    return label;
}

std::string X509Certificate::getIssuerLabelA(std::string attributeType) const
{
    return wstring2string(getIssuerLabel(std::move(attributeType)));
}

std::string X509Certificate::getEmailAddress() const
{
    const Extensions& extensions = tbs.extensions;
    if (extensions.subjectAltName) {
        // The German reading keeps typed value texts ("T61STRING 00 65 ..."): the address is
        // their display text.
        for (const AttributTypeAndValue& attribute : extensions.subjectAltName->attributes)
            if (attribute.type.oid == EMAIL_ADDRESS && !attribute.values.empty())
                return wstring2string(valueDisplayText(attribute.values.front()));
        return std::string();
    }
    if (extensions.subjectAltNameSIGI) {
        const GeneralNames& names = extensions.subjectAltNameSIGI->names;
        if (names.available)
            for (const GeneralName& name : names.names)
                if (name.hasRfc822Name)
                    return name.rfc822Name;
        return std::string();
    }
    for (const AttributTypeAndValue& attribute : tbs.subject.attributes) {
        if (attribute.type.oid != EMAIL_ADDRESS || attribute.values.empty())
            continue;
        const std::string& text = attribute.values.front();
        const std::size_t blank = text.find(' ');
        return blank == std::string::npos ? text : text.substr(blank + 1);
    }
    return std::string();
}

std::string X509Certificate::getCertSignTime(bool useDateOfCertGen) const
{
    CTX_SCOPE("X509Certificate::getCertSignTime");
    if (useDateOfCertGen && tbs.extensions.dateOfCertGen) {
        const std::string& text = tbs.extensions.dateOfCertGen->dateOfCertGen;
        ctxPrintf(ctx, "dateofcertgen:%s", text.c_str());
        return text;
    }
    return tbs.validity.notBefore;
}

std::string X509Certificate::getDigestOid()
{
    if (digestOid.empty()) {
        std::string text;
        if (getSignatureDigestOID(tbs.signature.algorithm.oid, &text))
            digestOid = text;
    }
    return digestOid;
}

// --- comparison nodes -----------------------------------------------------------------------

bool X509Certificate::getIssuerAndSerial(ASN1Object& out, bool asIssuerSerial) const
{
    CTX_SCOPE("X509Certificate::getIssuerAndSerial");
    ASN1ObjectFactory factory;
    factory.createSequence(&out, nullptr);
    if (asIssuerSerial) {
        ASN1Object* names = factory.createSequence(nullptr, &out);
        ASN1Object* directoryName = factory.createConstuctedExplicipTagged(nullptr, names, 4, 0xA0);
        directoryName->addObject(issuerNode);
    } else {
        out.addObject(issuerNode);
    }
    out.addObject(serialNumberNode);
    return true;
}

bool X509Certificate::isSameCertificate(const X509Certificate& other) const
{
    return encoded.equals(other.encoded);
}
