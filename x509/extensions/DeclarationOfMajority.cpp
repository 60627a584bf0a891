#include "x509/extensions/DeclarationOfMajority.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"

bool DeclarationOfMajority::init(const ASN1Object& entry)
{
    if (!extInit(entry, "DeclarationOfMajority", "1 3 36 8 3 5"))
        return false;
    return setExtnValue(extnValue);
}

bool DeclarationOfMajority::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("DeclarationOfMajority::setExtnValue");
    hasNotYoungerThan = hasFullAgeAtCountry = hasDateOfBirth = false;
    available = false;
    ASN1Object node;
    if (!parseValue(ctx, value, node, "DeclarationOfMajority:\r\n%s"))
        throw BaseException("Content Octets sind nicht ASN1");
    const auto require = [](bool condition) {
        if (!condition)
            throw BaseException("");
    };
    const std::string tag = idTagNumberText(node.identifierOctets);
    if (tag == "00") {
        require(decodeContentAs(INTEGER_DESCR, node, notYoungerThan));
        hasNotYoungerThan = true;
    } else if (tag == "01") {
        require(node.childCount() <= 2);
        if (node.childCount() == 2) {
            std::string flag;
            require(decodedText(*node[0], flag));
            fullAge = flag != FALSE_DESCR;
            require(decodedText(*node[1], country));
        } else {
            fullAge = true;
            require(decodedText(*node[0], country));
        }
        hasFullAgeAtCountry = true;
    } else if (tag == "02") {
        require(decodeContentAs(UTCTIME_DESCR, node, dateOfBirth));
        hasDateOfBirth = true;
    }
    available = true;
    return true;
}

void DeclarationOfMajority::getText(bool& ok, std::vector<std::wstring>& lines) const
{
    if (!beginText(ok))
        return;
    if (hasNotYoungerThan)
        lines.push_back(labelledLine(CE_IFC_DECLARATIONOFMAJORITY_NYT, notYoungerThan));
    if (hasFullAgeAtCountry) {
        lines.push_back(
            labelledLine(CE_IFC_DECLARATIONOFMAJORITY_FAAC_FA, getCertMsg(fullAge ? CE_IFC_LIAB_SET : CE_IFC_UNSET)));
        lines.push_back(labelledLine(CE_IFC_DECLARATIONOFMAJORITY_FAAC_C, country));
    }
    if (hasDateOfBirth)
        lines.push_back(labelledLine(CE_IFC_DECLARATIONOFMAJORITY_DOB, dateOfBirth));
}
