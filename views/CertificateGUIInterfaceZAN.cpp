/*
 * Turns a parsed certificate into finished lines of text. init empties the lists, copies the
 * certificate and then runs one setter per list; the setters read only that copy, and several
 * append to their list, so they rely on the clearing done before. setSubject also yields the label
 * as it goes along, and init falls back to the subject's short label when none came of it. Dates,
 * hex blocks and algorithm lines are formatted by the DisplayLines helpers.
 */
#include "views/CertificateGUIInterfaceZAN.h"

#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "x509/cert/ECDSAPublicKey.h"
#include "x509/cert/Name.h"

namespace {

constexpr const char* COMMON_NAME_OID = "2 5 4 3";

// The heading keys of the nine line lists, in content order.
constexpr int HEADING_KEYS[CertificateGUIInterfaceZAN::CONTENT_COUNT] = {
    CE_CERT_SIGNATURE,
    CE_CERT_SIGNATURE_ALGORITHM,
    CE_CERT_VERSION,
    CE_CERT_SERIAL_NUMBER,
    CE_CERT_TBS_SIGNATURE,
    CE_CERT_ISSUER_INFO,
    CE_CERT_VALIDITY,
    CE_CERT_SUBJECT_INFO,
    CE_CERT_KEY_INFO,
};

} // namespace

// HEADING_KEYS is indexed by the Content value, so 4 gives CE_CERT_TBS_SIGNATURE. Enum and table
// must change together: a missing entry would still compile and leave a 0 at the end of the table.
int CertificateGUIInterfaceZAN::headingKey(int content)
{
    return content >= 0 && content < CONTENT_COUNT ? HEADING_KEYS[content] : -1;
}

const DisplayLines& CertificateGUIInterfaceZAN::lines(int content) const
{
    // Static, because a reference is returned: the empty list has to outlive the call. The other
    // references lead to members, whose content changes with the next init or clear.
    static const DisplayLines none;
    switch (content) {
    case SIGNATURE: return signatureLines;
    case SIGNATURE_ALGORITHM: return signatureAlgorithmLines;
    case VERSION: return versionLines;
    case SERIAL_NUMBER: return serialNumberLines;
    case TBS_SIGNATURE_ALGORITHM: return tbsSignatureAlgorithmLines;
    case ISSUER: return issuerLines;
    case VALIDITY: return validityLines;
    case SUBJECT: return subjectLines;
    case PUBLIC_KEY: return publicKeyLines;
    default: return none;
    }
}

// Leaves the certificate copy and the label alone; init renews both when it is given a parsed
// certificate.
void CertificateGUIInterfaceZAN::clear()
{
    signatureLines.clear();
    signatureAlgorithmLines.clear();
    versionLines.clear();
    serialNumberLines.clear();
    tbsSignatureAlgorithmLines.clear();
    issuerLines.clear();
    validityLines.clear();
    subjectLines.clear();
    publicKeyLines.clear();
    extensions.reset();
}

bool CertificateGUIInterfaceZAN::init(const X509Certificate& cert)
{
    clear();
    if (!cert.parsed)
        return true;
    // Must come before the fill and the setters, since they take everything from this member and
    // not from the argument.
    certificate = cert;
    extensions.fill(certificate.tbs.extensions);
    // Emptied before setSubject runs, because an empty label afterwards is the sign that the
    // subject had no common name with a value.
    label.clear();
    setSignature();
    setSignatureAlgorithm();
    setVersion();
    setSerialNumber();
    setTbsSignatureAlgorithm();
    setIssuer();
    setValidity();
    setSubject();
    setPublicKey();
    // A common name whose display text is empty still leaves its trailing blank in the label, so
    // the fallback is not used for it.
    if (label.empty()) {
        std::string value;
        bool wide = false;
        certificate.tbs.subject.getShortLabel(value, wide);
        // getShortLabel sets wide together with value, and the conversion needs it to know how
        // value is to be read.
        label = hexOrAnsi2wstring(value, wide);
    }
    return true;
}

void CertificateGUIInterfaceZAN::setSignature()
{
    const ByteBuffer& value = certificate.signatureValue;
    // The octets 00 3A 5F are shown as 3A 5F; a first octet other than 0 stays visible. The size
    // is tested first, so an empty value is never read.
    const int skip = value.size() > 0 && value.data()[0] == 0x00 ? 1 : 0;
    UniString hex;
    hex.setHexString(value.data() + skip, value.size() - skip);
    signatureLines = signatureDisplayLines(hex.getAnsiString());
}

void CertificateGUIInterfaceZAN::setSignatureAlgorithm()
{
    signatureAlgorithmLines.push_back(algorithmNameLine(certificate.signatureAlgorithm));
    if (!certificate.signatureAlgorithm.parameters.empty())
        signatureAlgorithmLines.push_back(algorithmParameterLine(certificate.signatureAlgorithm));
}

void CertificateGUIInterfaceZAN::setVersion()
{
    // X.509 counts versions from 0, so a stored 2 is shown as 3. If versionNumbers is empty, there
    // is no line at all.
    for (int version : certificate.tbs.versionNumbers)
        versionLines.push_back(getCertMsg(CE_IFC_VERSION) + int2wstring(version + 1));
}

void CertificateGUIInterfaceZAN::setSerialNumber()
{
    // The first argument of getSerialNumber picks the notation: false for decimal, true for
    // hexadecimal.
    serialNumberLines.push_back(getCertMsg(CE_IFC_DEZ) + string2wstring(certificate.getSerialNumber(false, false)));
    serialNumberLines.push_back(getCertMsg(CE_IFC_HEX) + string2wstring(certificate.getSerialNumber(true, false)));
}

void CertificateGUIInterfaceZAN::setTbsSignatureAlgorithm()
{
    tbsSignatureAlgorithmLines.push_back(algorithmNameLine(certificate.tbs.signature));
    tbsSignatureAlgorithmLines.push_back(algorithmParameterLine(certificate.tbs.signature));
}

void CertificateGUIInterfaceZAN::setIssuer()
{
    certificate.tbs.issuer.getDisplayLines(issuerLines, true);
}

void CertificateGUIInterfaceZAN::setValidity()
{
    const Validity& validity = certificate.tbs.validity;
    validityLines = validityDisplayLines(validity.notBefore, validity.notAfter);
}

void CertificateGUIInterfaceZAN::setSubject()
{
    CTX_SCOPE("CertificateGUIInterfaceZAN::setSubject");
    const Name& subject = certificate.tbs.subject;
    // One more than the longest label, so that even this one is followed by a blank before the
    // colon. With a longest label of 10 characters the width is 11, and a label of 4 is padded
    // with 7 blanks, which lines up the colons.
    const int width = maxOidNameLength(subject) + 1;
    for (const AttributTypeAndValue& attribute : subject.attributes) {
        std::wstring line = displayNameOf(attribute.type);
        const int pad = width - static_cast<int>(line.size());
        // Guards the cast below: a negative pad would turn into a huge unsigned count. A label
        // wider than the column is left uncut.
        if (pad > 0)
            line.append(static_cast<std::size_t>(pad), L' ');
        line += L": ";
        // The text is converted only when tracing is on, which spares the work otherwise.
        if (ctxIsTraced(ctx))
            ctxPrintf(ctx, "Type=%s", wstring2string(line).c_str());
        std::wstring lastValue;
        for (std::size_t i = 0; i < attribute.values.size(); ++i) {
            const std::string& stored = attribute.values[i];
            // Every value is followed by a blank, and all values of an attribute share one line: A
            // and B give "A B ". lastValue then holds just "B ", which is what the label takes.
            lastValue = valueDisplayText(stored) + L' ';
            line += lastValue;
            if (ctxIsTraced(ctx)) {
                ctxHexDump(ctx, stored.data(), static_cast<int>(stored.size()));
                ctxPrintf(ctx, "Value[%i]=%s", static_cast<int>(i), wstring2string(line).c_str());
            }
        }
        subjectLines.push_back(line);
        // Each later common name overwrites the label. One without values is passed over, so it
        // cannot wipe out a label already found.
        if (attribute.type.oid == COMMON_NAME_OID && !attribute.values.empty())
            label = lastValue;
    }
    if (subjectLines.empty())
        subjectLines.push_back(getCertMsg(CE_IFC_NOVALUES));
}

void CertificateGUIInterfaceZAN::setPublicKey()
{
    const SubjectPublicKeyInfo& key = certificate.tbs.subjectPublicKeyInfo;
    if (key.isRSA()) {
        const RSAPublicKey& rsa = key.rsaKey;
        publicKeyLines.push_back(getCertMsg(CE_IFC_PUBKEY));
        publicKeyLines.push_back(L"");
        publicKeyLines.push_back(algorithmNameLine(key.algorithm));
        publicKeyLines.push_back(algorithmParameterLine(key.algorithm));
        publicKeyLines.push_back(getCertMsg(CE_IFC_PUBKEY_EXP) + string2wstring(rsa.exponentText));
        publicKeyLines.push_back(L"");
        publicKeyLines.push_back(getCertMsg(CE_IFC_PUBKEY_MOD));
        const DisplayLines modulus = splitHexLines(rsa.modulusText);
        publicKeyLines.insert(publicKeyLines.end(), modulus.begin(), modulus.end());
        // The size line depends on the key variant as well as the text, so a key of another
        // variant gets none even if keySizeText is filled.
        if (rsa.variant == RSAPublicKey::X509_WITH_SIZE && !rsa.keySizeText.empty())
            publicKeyLines.push_back(getCertMsg(CE_IFC_PUBKEY_SIZ) + string2wstring(rsa.keySizeText));
    } else if (key.isEC()) {
        // A local object that serves only to look up the curve's name; it is given the curve but
        // not the key octets.
        ECDSAPublicKey ec;
        ec.curve = key.ecCurve;
        UniString material;
        material.setHexString(key.ecPublicKeyInfo.data(), key.ecPublicKeyInfo.size());
        publicKeyLines.push_back(getCertMsg(CE_IFC_PUBKEY));
        publicKeyLines.push_back(L"");
        publicKeyLines.push_back(algorithmNameLine(key.algorithm));
        publicKeyLines.push_back(getCertMsg(CE_IFC_PUBKEY_CURVENAME) + ec.getCurveName().getWString());
        // The key octets stay on one line here, unlike the RSA modulus, which is split into lines.
        publicKeyLines.push_back(getCertMsg(CE_IFC_PUBKEY_KEYMATERIAL) + material.getWString());
    }
}
