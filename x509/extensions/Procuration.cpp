#include "x509/extensions/Procuration.h"

#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"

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
    try {
        thirdPerson.init(node);
        isThirdPerson = true;
        return;
    } catch (const std::exception&) {
        thirdPerson.names.clear();
        thirdPerson.available = false;
    }
    if (node.childCount() < 1 || node.childCount() > 2) {
        ctxPrintf(ctx, "throw BaseException()");
        throw BaseException("");
    }
    GeneralNames issuer;
    issuer.init(*node[0]);
    std::string serial;
    decodedText(*node[1], serial);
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
    parseValue(ctx, value, node, "Struktur=\n%s");
    const int count = node.childCount();
    for (int i = 0; i < count - 1; ++i) {
        const ASN1Object& inner = *(*node[i])[0];
        std::string text;
        if (!decodedText(inner, text)) {
            ctxPrintf(ctx, "throw BaseException(decode err)");
            throw BaseException("decode err");
        }
        if (text.size() == 2)
            country = text;
        else
            typeOfSubstitution = wstring2string(extensionWideText(inner, false));
        ctxPrintf(ctx, "tmp.size()=%d  /  tmp=%s", static_cast<int>(text.size()), text.c_str());
    }
    signingFor.init(*node[count - 1]);
    available = true;
    return true;
}

void Procuration::getText(bool& ok, std::vector<std::wstring>& lines) const
{
    lines.clear();
    if (!beginText(ok))
        return;
    if (!country.empty())
        lines.push_back(labelledLine(CE_IFC_PROCURATION_COUNTRY, country));
    if (!typeOfSubstitution.empty())
        lines.push_back(labelledLine(CE_IFC_PROCURATION_TOS, typeOfSubstitution));
    lines.push_back(getCertMsg(CE_IFC_PROCURATION_SIGNINGFOR));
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
