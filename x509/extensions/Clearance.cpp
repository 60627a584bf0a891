/*
 * Reads clearance attributes in both the explicit and the implicit tagging and renders them as
 * display lines. ClearanceSyntax::parse takes the policy identifier, then an optional class list,
 * then an optional set of categories, each read by SecurityCategory::parse. readIdentifier serves
 * both levels and hides the tagging difference. getText works on the stored records alone.
 */
#include "x509/extensions/Clearance.h"

#include "asn1/ASN1DecoderInterface.h"
#include "catalogs/ManageLanguage.h"
#include "x509/cert/CertParser.h"

namespace {

// An OBJECT IDENTIFIER element, or one implicitly tagged [0] (0x80), read with its catalog name.
bool readIdentifier(const ASN1Object& node, ObjectIdentifier& out)
{
    if (isUniversal(node, OBJECT_IDENTIFIER_DESCR)) {
        CertParser::parseObjectIdentifier(node, out);
        return true;
    }
    if (firstIdentifierOctetIs(node, 0x80)) {
        // The content octets are the same under either tag, so a copy gets the universal
        // identifier octet 0x06 in place of 0x80 and takes the normal path. The caller's node
        // stays unchanged.
        ASN1Object retagged(node);
        retagged.identifierOctets.clear();
        retagged.identifierOctets.append(0x06);
        CertParser::parseObjectIdentifier(retagged, out);
        return true;
    }
    return false;
}

// The class-list bits and the catalog keys that name them, bit 0 first.
const int classListKeys[] = {
    CE_CERT_CLASSLIST_UNMARKED, CE_CERT_CLASSLIST_UNCLASSIFIED, CE_CERT_CLASSLIST_RESTRICTED,
    CE_CERT_CLASSLIST_CONFIDENTIAL, CE_CERT_CLASSLIST_SECRET, CE_CERT_CLASSLIST_TOPSECRET,
};

} // namespace

bool SecurityCategory::parse(const ASN1Object& node)
{
    CTX_SCOPE("SecurityCategory::parse");
    if (!isUniversal(node, SEQUENCE_OF_DESCR) || !readIdentifier(*node[0], type))
        return false;
    // The value is kept as an undecoded element, whatever its type, and getText shows it as a
    // dump.
    value = *node[1];
    return true;
}

void ClearanceSyntax::readClassList(const ASN1Object& bits, const char* typeName)
{
    std::string text;
    // Content that does not decode leaves `classList` at its default.
    if (!decodeContentAs(typeName, bits, text))
        return;
    // Trailing zero bits may be missing from the encoding, so the text is filled up to the six
    // known classes: "0001" becomes "000100", confidential alone. Longer texts are kept whole.
    while (text.size() < 6)
        text += '0';
    classList = text;
}

bool ClearanceSyntax::parse(const ASN1Object& node)
{
    CTX_SCOPE("ClearanceSyntax::parse");
    if (!isUniversal(node, SEQUENCE_OF_DESCR) || !readIdentifier(*node[0], policyId))
        return false;
    // The class list and the category set are optional: a clearance may end after the policy
    // or after its class list.
    if (node.childCount() < 2)
        return true;
    // `q` is the index where the categories are expected: 1 when the second element is no class
    // list, 2 when it is one. A policy and a class list give two elements and `q` 2, so parsing
    // ends with success before node[q] is touched.
    int q = 1;
    const ASN1Object& second = *node[1];
    // 0xA1 wraps a complete BIT STRING, so the child is read; 0x81 replaces the BIT STRING tag, so
    // the element itself holds the bits.
    if (firstIdentifierOctetIs(second, 0xA1)) {
        if (second.childCount() > 0 && isUniversal(*second[0], BIT_STRING_DESCR))
            readClassList(*second[0], BIT_STRING_DESCR);
        q = 2;
    } else if (firstIdentifierOctetIs(second, 0x81)) {
        readClassList(second, BIT_STRING_DESCR);
        q = 2;
    }
    if (q >= node.childCount())
        return true;
    // The SET OF SecurityCategory, implicitly tagged [2] or not, and nothing after it.
    const ASN1Object& categories = *node[q];
    if ((!isUniversal(categories, SET_OF_DESCR) && !hasIdentifier(categories, 0xA2)) || q + 1 != node.childCount())
        return false;
    for (int i = 0; i < categories.childCount(); ++i) {
        SecurityCategory category;
        if (!category.parse(*categories[i])) {
            ctxPrintf(ctx, "SecurityCategory %d fehlerhaft", i + 1);
            return false;
        }
        securityCategories.addCopy(category);
    }
    return true;
}

bool Clearance::expandAttribute(TraceContext* caller)
{
    return readAttributeValues(caller, node, clearances, "Clearance %d fehlerhaft",
                               [](ClearanceSyntax& clearance, const ASN1Object& value, int) {
                                   return clearance.parse(value);
                               });
}

void Clearance::getText(std::vector<std::wstring>& lines) const
{
    int k = 0;
    for (const ClearanceSyntax* clearance : clearances) {
        lines.push_back(std::to_wstring(++k) + L".:");
        lines.push_back(getCertMsg(CE_CERT_POLICY_IDENTIFIER));
        lines.push_back(clearance->policyId.name);
        lines.push_back(getCertMsg(CE_CERT_CLASSLIST));
        // The loop index is both the bit number and the index into `classListKeys`, so the bound
        // must match that table. A clearance without a class list shows the name for bit 1, from
        // the default "010000".
        for (int b = 0; b < 6; ++b)
            if (clearance->bit(b))
                lines.push_back(getCertMsg(classListKeys[b]));
        // Category numbers start again at 1 for each clearance.
        int m = 0;
        for (const SecurityCategory* category : clearance->securityCategories) {
            lines.push_back(std::to_wstring(++m) + L". " + getCertMsg(CE_CERT_SECURITYCATEGORIE));
            lines.push_back(getCertMsg(CE_CERT_TYPE));
            lines.push_back(category->type.name);
            lines.push_back(getCertMsg(CE_CERT_VALUE));
            lines.push_back(fullDumpText(category->value));
        }
    }
}
