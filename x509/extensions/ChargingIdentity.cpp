/*
 * Reads the values of a charging identity or group attribute and turns them into display lines.
 * expandAttribute has readAttributeValues call IetfAttrSyntax::parse for each value, and getText
 * later walks the stored records without decoding again. Format errors are mostly reported by a
 * false return and a trace line.
 */
#include "x509/extensions/ChargingIdentity.h"

#include "asn1/ASN1DecoderInterface.h"
#include "catalogs/ManageLanguage.h"
#include "x509/cert/CertParser.h"

#include <string>

bool IetfAttrSyntax::parse(const ASN1Object& value)
{
    CTX_SCOPE("IetfAttrSyntax::parse");
    values.clear();
    policyAuthorityPresent = false;
    policyAuthority.names.clear();
    if (!isUniversal(value, SEQUENCE_OF_DESCR)) {
        ctxPrintf(ctx, "IetfAttrSyntax keine SEQUENCE");
        return false;
    }
    int p = 0;
    const ASN1Object& first = *value[0];
    if (firstIdentifierOctetIs(first, 0xA0)) {
        if (!policyAuthority.tryInit(ctx, first)) {
            ctxPrintf(ctx, "policyAuthority konnte nicht geparst werden.");
            return false;
        }
        policyAuthorityPresent = true;
        p = 1;
    }
    // `p` is the index where the value list must stand, and it must be the last element. With an
    // authority, `p` is 1 and two elements are needed; without one, `p` is 0 and one is needed.
    if (value.childCount() != p + 1)
        return true;
    const ASN1Object& list = *value[p];
    for (int i = 0; i < list.childCount(); ++i) {
        const ASN1Object& element = *list[i];
        std::string text;
        if (isUniversal(element, OBJECT_IDENTIFIER_DESCR) || isUniversal(element, OCTET_STRING_DESCR)) {
            decodedText(element, text);
            values.add(new UniString(text));
        } else if (isUniversal(element, UTF8STRING_DESCR)) {
            // A UTF8String goes through the wide-text reader and not through decodedText, so that
            // its characters arrive as wide text.
            values.add(new UniString(extensionWideText(element, false)));
        } else {
            ctxPrintf(ctx, "Fehlerhafter Type für Value %d", i + 1);
            return false;
        }
    }
    return true;
}

bool ChargingIdentity::expandAttribute(TraceContext* caller)
{
    return readAttributeValues(caller, node, values, "Fehler beim parsen von Attr %d",
                               [](IetfAttrSyntax& record, const ASN1Object& value, int) { return record.parse(value); });
}

void ChargingIdentity::getText(std::vector<std::wstring>& lines) const
{
    int k = 0;
    for (const IetfAttrSyntax* value : values) {
        // `k` is raised before use, so the first value is headed "1.:".
        lines.push_back(std::to_wstring(++k) + L".:");
        if (value->policyAuthorityPresent) {
            lines.push_back(getCertMsg(CE_CERT_POLICYAUTHORITY));
            value->policyAuthority.getText(lines);
        }
        lines.push_back(getCertMsg(CE_CERT_VALUES));
        for (const UniString* text : value->values)
            lines.push_back(text->wstr());
    }
}
