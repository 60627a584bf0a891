/*
 * Turns one attribute certificate into display text, held in the model that certificates use too,
 * plus two parallel vectors for the names and lines of its attributes. init keeps a copy of the
 * certificate, and the private setters read that copy and fill one part each. The signature takes
 * an extra step: its bit text passes through bitTextToHex before the display lines are made.
 */
#include "views/AttributeCertificateGUIInterfaceZAN.h"

#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "x509/extensions/Extensions.h"

namespace {

// A bit text of a 1024-bit signature behind its leading octet.
constexpr std::size_t SIGNATURE_1024_WITH_LEADING_OCTET = 1032;

} // namespace

std::string bitTextToHex(const std::string& bits)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    // With 1032 characters the loop starts at 8 and sees 128 groups, which give 128 * 3 - 1 = 383
    // characters of text.
    const std::size_t start = bits.size() == SIGNATURE_1024_WITH_LEADING_OCTET ? 8 : 0;
    std::string hex;
    for (std::size_t group = start; group + 8 <= bits.size(); group += 8) {
        // Each half of a group gives one digit, its first character being the highest bit:
        // "10100101" splits into 1010 = 10 and 0101 = 5, so "A5" is added.
        for (std::size_t half = group; half < group + 8; half += 4) {
            int digit = 0;
            for (std::size_t bit = half; bit < half + 4; ++bit)
                digit = digit * 2 + (bits[bit] == '1' ? 1 : 0);
            hex += DIGITS[digit];
        }
        hex += ' ';
    }
    // Each group left a blank behind it, so the last one is removed. Fewer than 8 characters give
    // no group at all, and pop_back on an empty string is undefined.
    if (!hex.empty())
        hex.pop_back();
    return hex;
}

bool AttributeCertificateGUIInterfaceZAN::init(const X509AttributeCertificate& acert)
{
    attributeLines.clear();
    attributeNames.clear();
    // The setters take no argument and read this member, so the copy must be made before the first
    // of them runs.
    attributeCertificate = acert;
    // setVersion and setSerialNumber append to their lists, so lines left in base would stay in
    // front of the new ones.
    base.clear();
    setSignature();
    setSignatureAlgorithm();
    setVersion();
    setSerialNumber();
    setTbsSignatureAlgorithm();
    setIssuer();
    setValidity();
    setHolder();
    Extensions extensions;
    attributeCertificate.getInfo().getExtensions(extensions);
    base.extensions.fill(extensions);
    setAttributes();
    const AttributeCertificateInfo& info = attributeCertificate.getInfo();
    if (info.isHolderIssuerAndSerial())
        base.label = string2wstring(info.getHolderIssuerAndSerial().getSerialNumber());
    else
        base.label = info.getHolderGeneralNames().getLabel();
    return true;
}

void AttributeCertificateGUIInterfaceZAN::setSignature()
{
    base.signatureLines = signatureDisplayLines(bitTextToHex(attributeCertificate.getSignature()));
}

void AttributeCertificateGUIInterfaceZAN::setSignatureAlgorithm()
{
    const AlgorithmIdentifier& algorithm = attributeCertificate.getSignatureAlgorithm();
    base.signatureAlgorithmLines = {algorithmNameLine(algorithm), algorithmParameterLine(algorithm)};
}

void AttributeCertificateGUIInterfaceZAN::setTbsSignatureAlgorithm()
{
    const AlgorithmIdentifier& algorithm = attributeCertificate.getSignatureAlgorithm();
    base.tbsSignatureAlgorithmLines = {algorithmNameLine(algorithm), algorithmParameterLine(algorithm)};
}

void AttributeCertificateGUIInterfaceZAN::setVersion()
{
    base.versionLines.push_back(getCertMsg(CE_IFC_VERSION) + int2wstring(attributeCertificate.getInfo().getVersion()));
}

void AttributeCertificateGUIInterfaceZAN::setSerialNumber()
{
    base.serialNumberLines.push_back(getCertMsg(CE_IFC_DEZ) +
                                     string2wstring(attributeCertificate.getInfo().getSerialNumber()));
}

void AttributeCertificateGUIInterfaceZAN::setIssuer()
{
    attributeCertificate.getInfo().getIssuer().getText(base.issuerLines);
}

void AttributeCertificateGUIInterfaceZAN::setValidity()
{
    const Validity& validity = attributeCertificate.getInfo().getValidity();
    base.validityLines = validityDisplayLines(validity.notBefore, validity.notAfter);
}

void AttributeCertificateGUIInterfaceZAN::setHolder()
{
    const AttributeCertificateInfo& info = attributeCertificate.getInfo();
    if (info.isHolderIssuerAndSerial())
        info.getHolderIssuerAndSerial().getText(base.subjectLines);
    else
        info.getHolderGeneralNames().getText(base.subjectLines);
}

void AttributeCertificateGUIInterfaceZAN::setAttributes()
{
    CTX_SCOPE("AttributeCertificateGUIInterfaceZAN::setAttributes");
    const ObjList<RP<Attribute>>& attributes = attributeCertificate.getInfo().getAttributes();
    ctxPrintf(ctx, "Attribut Anzahl=%d", attributes.count());
    for (const RP<Attribute>* attribute : attributes) {
        // An empty pointer adds to neither vector, so both stay parallel, but their index may
        // differ from the position in the certificate: A, null, B gives A at 0 and B at 1.
        if (attribute->get() == nullptr)
            continue;
        UniString name;
        (*attribute)->getTypeName(name);
        attributeNames.push_back(name.getWString());
        DisplayLines lines;
        (*attribute)->getText(lines);
        attributeLines.push_back(lines);
    }
}
