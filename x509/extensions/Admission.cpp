#include "x509/extensions/Admission.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"

namespace {

void require(bool condition)
{
    if (!condition)
        throw BaseException("");
}

std::string tagNumberText(const ASN1Object& node)
{
    return idTagNumberText(node.identifierOctets);
}

// A directory string as converted text; a value that does not decode throws.
std::string convertedText(const ASN1Object& node)
{
    std::string decoded;
    require(decodedText(node, decoded));
    return wstring2string(extensionWideText(node, true));
}

} // namespace

void NamingAuthority::init(const ASN1Object& node)
{
    require(isUniversal(node, SEQUENCE_OF_DESCR));
    for (int i = 0; i < node.childCount(); ++i) {
        const ASN1Object& element = *node[i];
        if (isUniversal(element, OBJECT_IDENTIFIER_DESCR)) {
            CertParser::parseObjectIdentifier(element, namingAuthorityId);
            hasId = true;
        } else if (isUniversal(element, IA5STRING_DESCR)) {
            require(decodedText(element, namingAuthorityUrl));
            hasUrl = true;
        } else {
            namingAuthorityText = convertedText(element);
            hasText = true;
        }
    }
    available = true;
}

void NamingAuthority::getText(std::vector<std::wstring>& lines) const
{
    lines.push_back(getCertMsg(CE_IFC_ADMISSION_NAUTH));
    if (hasId)
        lines.push_back(labelledLine(CE_IFC_ADMISSION_ID, namingAuthorityId.name + L" (" +
                                                              string2wstring(namingAuthorityId.oid) + L")"));
    if (hasUrl)
        lines.push_back(labelledLine(CE_IFC_ADMISSION_URL, namingAuthorityUrl));
    if (hasText)
        lines.push_back(labelledLine(CE_IFC_ADMISSION_TEXT, namingAuthorityText));
}

bool ProfessionInfo::init(const ASN1Object& node)
{
    CTX_SCOPE("ProfessionInfo::init");
    require(isUniversal(node, SEQUENCE_OF_DESCR));
    for (int i = 0; i < node.childCount(); ++i) {
        const ASN1Object& element = *node[i];
        if (tagNumberText(element) == "00") {
            namingAuthority.init(*element[0]);
        } else if (isUniversal(element, SEQUENCE_OF_DESCR)) {
            for (int k = 0; k < element.childCount(); ++k)
                professionItems.push_back(convertedText(*element[k]));
        } else if (isUniversal(element, PRINTABLE_STRING_DESCR)) {
            require(decodedText(element, registrationNumber));
        } else if (isUniversal(element, OCTET_STRING_DESCR)) {
            require(decodedText(element, addProfessionInfo));
        }
    }
    return true;
}

void Admissions::init(const ASN1Object& node)
{
    require(isUniversal(node, SEQUENCE_OF_DESCR));
    const int last = node.childCount() - 1;
    const ASN1Object& professions = *node[last];  // IndexException for an empty entry
    for (int i = 0; i < last; ++i) {
        const ASN1Object& element = *node[i];
        const std::string tag = tagNumberText(element);
        if (tag == "00")
            admissionAuthority.init(element);  // each element inside [0] is one general name
        else if (tag == "01")
            namingAuthority.init(*element[0]);
    }
    require(isUniversal(professions, SEQUENCE_OF_DESCR));
    for (int i = 0; i < professions.childCount(); ++i) {
        ProfessionInfo info;
        info.init(*professions[i]);
        professionInfos.push_back(info);
    }
}

bool Admission::init(const ASN1Object& entry)
{
    setAlternativeOid("1 3 36 8 3 3");
    if (!extInit(entry, "Admission", "1 3 36 8 3 11"))
        return false;
    return setExtnValue(extnValue);
}

bool Admission::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("Admission::setExtnValue");
    ASN1Object node;
    node.parse(value.contentView());
    require(isUniversal(node, SEQUENCE_OF_DESCR));
    const int count = node.childCount();
    require(count == 1 || count == 2);
    if (count == 2)
        admissionAuthority.init(*node[0]);
    const ASN1Object& list = *node[count - 1];
    require(isUniversal(list, SEQUENCE_OF_DESCR));
    for (int i = 0; i < list.childCount(); ++i) {
        Admissions admissions;
        admissions.init(*list[i]);
        contentsOfAdmissions.push_back(admissions);
    }
    available = true;
    return true;
}

void Admission::getText(bool& ok, std::vector<std::wstring>& lines) const
{
    if (!beginText(ok))
        return;
    lines.push_back(getCertMsg(CE_IFC_ADMISSION_AAUTH));
    admissionAuthority.getText(lines);
    int a = 0;
    for (const Admissions& entry : contentsOfAdmissions) {
        lines.push_back(std::to_wstring(a++) + L". " + getCertMsg(CE_IFC_ADMISSION_ADMISSIONS));
        if (entry.admissionAuthority.available) {
            lines.push_back(getCertMsg(CE_IFC_ADMISSION_AAUTH));
            entry.admissionAuthority.getText(lines);
        }
        if (entry.namingAuthority.available)
            entry.namingAuthority.getText(lines);
        for (const ProfessionInfo& info : entry.professionInfos) {
            if (info.namingAuthority.available)
                info.namingAuthority.getText(lines);
            for (const std::string& item : info.professionItems)
                lines.push_back(labelledLine(CE_IFC_ADMISSION_ITEM, item));
            if (!info.registrationNumber.empty())
                lines.push_back(labelledLine(CE_IFC_ADMISSION_REGNO, info.registrationNumber));
            if (!info.addProfessionInfo.empty())
                lines.push_back(labelledLine(CE_IFC_ADMISSION_ADDPROINF, info.addProfessionInfo));
        }
    }
}
