/*
 * Decodes a declaration of majority, a CHOICE of three alternatives, and turns it into display
 * lines. init checks the frame and passes the value to setExtnValue, which picks the alternative
 * by the identifier octet and raises the matching has flag only after its content has been read.
 * getText goes by these flags, so the strings mean something only where their flag is set.
 */
#include "x509/extensions/DeclarationOfMajority.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"

bool DeclarationOfMajority::init(const ASN1Object& entry)
{
    if (!extInit(entry, "DeclarationOfMajority", "1 3 36 8 3 5"))
        return false;
    return setExtnValue(extnValue);
}

bool DeclarationOfMajority::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("DeclarationOfMajority::setExtnValue");
    // Resetting first keeps an object that is decoded again from showing two alternatives at once,
    // and an exception below then leaves it not available.
    hasNotYoungerThan = hasFullAgeAtCountry = hasDateOfBirth = false;
    available = false;
    // CHOICE { notYoungerThan [0] IMPLICIT INTEGER, fullAgeAtCountry [1] IMPLICIT SEQUENCE {
    // fullAge BOOLEAN DEFAULT TRUE, country PrintableString }, dateOfBirth [2] IMPLICIT
    // GeneralizedTime }: each alternative only in its own class, form and tag (a universal
    // INTEGER is no date of birth).
    const BYTE NOT_YOUNGER_THAN = asn1tag::context(0);
    // The SEQUENCE behind [1] makes its octet constructed (A1), while the other two are primitive
    // (80 and 82).
    const BYTE FULL_AGE_AT_COUNTRY = asn1tag::contextConstructed(1);
    const BYTE DATE_OF_BIRTH = asn1tag::context(2);
    ASN1Object node;
    if (!parseValue(ctx, value, node, {NOT_YOUNGER_THAN, FULL_AGE_AT_COUNTRY, DATE_OF_BIRTH},
                    "DeclarationOfMajority:\r\n%s"))
        throw BaseException("Content Octets sind nicht ASN1");
    const auto require = [](bool condition) {
        if (!condition)
            throw BaseException("");
    };
    if (hasIdentifier(node, NOT_YOUNGER_THAN)) {
        // The implicit tag has replaced the INTEGER's own, so the decoder is chosen by type name:
        // 80 01 12 is read as the number 18.
        require(decodeContentAs(INTEGER_DESCR, node, notYoungerThan));
        hasNotYoungerThan = true;
    } else if (hasIdentifier(node, FULL_AGE_AT_COUNTRY)) {
        Fields fields(node);
        const ASN1Object* flag = fields.optional(asn1tag::BOOLEAN);
        // An absent flag keeps the default TRUE, while one that is present but no DER BOOLEAN
        // throws before fullAge is written.
        bool flagValue = true;
        require(flag == nullptr || booleanValue(*flag, flagValue));
        fullAge = flagValue;
        require(decodedText(fields.required(asn1tag::PRINTABLE_STRING), country));
        fields.finish();
        hasFullAgeAtCountry = true;
    } else {
        // parseValue let only three identifiers through, so [2] is the one left here.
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
