/*
 * Decodes a procuration in field order and renders it as text lines. setExtnValue takes the two
 * optional texts and hands the required third field to SigningFor, which tries general names first
 * and a certificate reference second. The flag isThirdPerson records which of the two was read,
 * and getText relies on it to choose what to show.
 */
#include "x509/extensions/Procuration.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"

#include <exception>

void IssuerSerial::set(const GeneralNames& issuerNames, const std::string& serial)
{
    issuer = issuerNames;
    serialNumber = serial;
}

void SigningFor::init(const ASN1Object& node)
{
    CTX_SCOPE("SigningFor::init");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "SigningFor=\n%s", shortDump(node).c_str());
    isThirdPerson = false;
    // The form is found by trial: an exception from the general-names reader means only that the
    // node is not of that form, so it is swallowed and the second form is tried.
    try {
        thirdPerson.init(node);
        isThirdPerson = true;
        // certRef is not touched on this path, so a reader must look at isThirdPerson before using
        // it.
        return;
    } catch (const std::exception&) {
        // The failed trial may have stored some names before it threw; they must not remain beside
        // a certificate reference.
        thirdPerson.names.clear();
        thirdPerson.available = false;
    }
    if (node.childCount() < 1 || node.childCount() > 2) {
        ctxPrintf(ctx, "throw BaseException()");
        throw BaseException("");
    }
    // The issuer's GeneralNames (a SEQUENCE) and the serial number (an INTEGER).
    const ASN1Object& names = *node[0];
    if (!isUniversal(names, SEQUENCE_OF_DESCR))
        throw BaseException("");
    GeneralNames issuer;
    issuer.init(names);
    const ASN1Object& number = *node[1];
    if (!isUniversal(number, INTEGER_DESCR))
        throw BaseException("");
    std::string serial;
    decodedText(number, serial);
    // Stored only once both elements have passed their type checks, so a failure above leaves
    // certRef as it was.
    certRef.set(issuer, serial);
}

bool Procuration::init(const ASN1Object& entry)
{
    if (!extInit(entry, "Procuration", "1 3 36 8 3 2"))
        return false;
    return setExtnValue(extnValue);
}

bool Procuration::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("Procuration::setExtnValue");
    if (ctxIsTraced(ctx)) {
        const ByteBuffer& content = value.contentBytes();
        ctxPrintf(ctx, "Bytes %d", content.size());
        ctxHexDump(ctx, content.data(), content.size());
    }
    ASN1Object node;
    if (!parseValue(ctx, value, node, {asn1tag::SEQUENCE}, "Struktur=\n%s"))
        throw BaseException("Content Octets sind nicht ASN1");
    // SEQUENCE { country [1] EXPLICIT PrintableString OPTIONAL, typeOfSubstitution [2] EXPLICIT
    // DirectoryString OPTIONAL, signingFor [3] EXPLICIT SigningFor }: each field by its own tag,
    // its one element of its own type.
    const auto text = [ctx](const ASN1Object& field, asn1tag::Identifiers types, std::string& out) {
        const ASN1Object& inner = *field[0];  // IndexException for a field without content
        // Exactly one element is allowed inside the explicit tag: a field holding two strings is
        // refused even when the first is valid.
        if (field.childCount() != 1 || !asn1tag::isOneOf(inner, types) || !decodedText(inner, out)) {
            ctxPrintf(ctx, "throw BaseException(decode err)");
            throw BaseException("decode err");
        }
        ctxPrintf(ctx, "tmp.size()=%d  /  tmp=%s", static_cast<int>(out.size()), out.c_str());
        // The element is returned so that the caller can convert it again in another way.
        return &inner;
    };
    Fields fields(node);
    if (const ASN1Object* field = fields.optional(asn1tag::contextConstructed(1)))
        text(*field, {asn1tag::PRINTABLE_STRING}, country);
    if (const ASN1Object* field = fields.optional(asn1tag::contextConstructed(2))) {
        std::string decoded;
        // For this field the decoded text serves only as the check that the string can be read;
        // the stored value comes from the wide-text conversion of the same element.
        const ASN1Object* inner = text(*field, asn1tag::DIRECTORY_STRING, decoded);
        typeOfSubstitution = wstring2string(extensionWideText(*inner, false));
    }
    // Unlike the two fields before it, this one must be present.
    signingFor.init(fields.required(asn1tag::contextConstructed(3)));
    fields.finish();
    available = true;
    return true;
}

void Procuration::getText(bool& ok, std::vector<std::wstring>& lines) const
{
    // Emptied before the check, so the caller gets no stale lines when beginText refuses.
    lines.clear();
    if (!beginText(ok))
        return;
    if (!country.empty())
        lines.push_back(labelledLine(CE_IFC_PROCURATION_COUNTRY, country));
    if (!typeOfSubstitution.empty())
        lines.push_back(labelledLine(CE_IFC_PROCURATION_TOS, typeOfSubstitution));
    lines.push_back(getCertMsg(CE_IFC_PROCURATION_SIGNINGFOR));
    // Only the branch that was decoded is shown; the other record holds nothing that belongs to
    // this value.
    if (signingFor.isThirdPerson) {
        lines.push_back(getCertMsg(CE_IFC_PROCURATION_THIRDPERSON));
        signingFor.thirdPerson.getText(lines);
    } else {
        lines.push_back(getCertMsg(CE_IFC_PROCURATION_CERTREF));
        lines.push_back(getCertMsg(CE_IFC_PROCURATION_ISSUER));
        signingFor.certRef.issuer.getText(lines);
        lines.push_back(labelledLine(CE_IFC_PROCURATION_SERNO, signingFor.certRef.serialNumber));
    }
}
