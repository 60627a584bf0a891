/*
 * Decodes the admission extension into nested records and renders them as display lines.
 * Admission::init checks the frame and passes the value to setExtnValue, which walks down through
 * Admissions, ProfessionInfo and NamingAuthority, each reading its own SEQUENCE. Optional parts
 * are taken in a fixed order through a Fields reader, and structural faults leave through
 * `require` as exceptions, so a record that fails is not appended to its list. getText walks the
 * same tree afterwards and uses the flags and empty strings left by decoding to decide which lines
 * to write.
 */
#include "x509/extensions/Admission.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"

namespace {

// Since this is a plain function, its argument is evaluated before the test. Callers rely on that
// by placing calls that fill an output, such as decodedText, inside it.
void require(bool condition)
{
    if (!condition)
        throw BaseException("");
}

// A directory string as converted text; a value of another type, or one that does not decode,
// throws.
std::string convertedText(const ASN1Object& node)
{
    require(asn1tag::isOneOf(node, asn1tag::DIRECTORY_STRING));
    std::string decoded;
    // `decoded` is dropped: the call proves that the content decodes. The returned text is built
    // separately by extensionWideText.
    require(decodedText(node, decoded));
    return wstring2string(extensionWideText(node, true));
}

// The one element inside an explicit tag.
const ASN1Object& explicitContent(const ASN1Object& tagged)
{
    // The count is tested first, so an empty tag or one with several elements throws here instead
    // of being read in part. The result refers to the child itself, not to a copy, so it must not
    // outlive `tagged`.
    require(tagged.childCount() == 1);
    return *tagged[0];
}

} // namespace

void NamingAuthority::init(const ASN1Object& node)
{
    // SEQUENCE { namingAuthorityId OBJECT IDENTIFIER OPTIONAL, namingAuthorityUrl IA5String
    // OPTIONAL, namingAuthorityText DirectoryString OPTIONAL }, in this order.
    require(isUniversal(node, SEQUENCE_OF_DESCR));
    // The calls on `fields` must follow the order of the SEQUENCE. An absent part gives null and
    // leaves its flag false; finish then rejects an element that no call has taken.
    Fields fields(node);
    if (const ASN1Object* id = fields.optional(asn1tag::OBJECT_IDENTIFIER)) {
        CertParser::parseObjectIdentifier(*id, namingAuthorityId);
        hasId = true;
    }
    if (const ASN1Object* url = fields.optional(asn1tag::IA5_STRING)) {
        require(decodedText(*url, namingAuthorityUrl));
        hasUrl = true;
    }
    if (const ASN1Object* text = fields.optional(asn1tag::DIRECTORY_STRING)) {
        namingAuthorityText = convertedText(*text);
        hasText = true;
    }
    fields.finish();
    // Reached after finish has accepted the whole SEQUENCE. Admission::getText tests this flag to
    // tell an authority that was read from one that was absent.
    available = true;
}

void NamingAuthority::getText(std::vector<std::wstring>& lines) const
{
    lines.push_back(getCertMsg(CE_IFC_ADMISSION_NAUTH));
    // A name "X" with the OID text "1 2 3" gives the value "X (1 2 3)".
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
    // SEQUENCE { namingAuthority [0] EXPLICIT NamingAuthority OPTIONAL, professionItems SEQUENCE
    // OF DirectoryString, professionOIDs SEQUENCE OF OBJECT IDENTIFIER OPTIONAL,
    // registrationNumber PrintableString OPTIONAL, addProfessionInfo OCTET STRING OPTIONAL }, in
    // this order. The profession identifiers are listed as items, by their OID texts.
    require(isUniversal(node, SEQUENCE_OF_DESCR));
    Fields fields(node);
    // Without a [0] element `namingAuthority` keeps available == false, and getText writes no
    // lines for it.
    if (const ASN1Object* authority = fields.optional(asn1tag::contextConstructed(0)))
        namingAuthority.init(explicitContent(*authority));
    // Items and profession OIDs are both plain SEQUENCEs, so position alone tells them apart: the
    // first is required and holds the items, a second one holds the OIDs. Swapping the two reads
    // would mix them up.
    const ASN1Object& items = fields.required(asn1tag::SEQUENCE);
    for (int k = 0; k < items.childCount(); ++k)
        professionItems.push_back(convertedText(*items[k]));
    if (const ASN1Object* oids = fields.optional(asn1tag::SEQUENCE)) {
        for (int k = 0; k < oids->childCount(); ++k) {
            const ASN1Object& oid = *(*oids)[k];
            std::string text;
            // The type is tested before decoding. `text` is discarded; the stored item comes from
            // extensionWideText, like the directory strings above, so items and OIDs share one
            // list and one display label.
            require(isUniversal(oid, OBJECT_IDENTIFIER_DESCR) && decodedText(oid, text));
            professionItems.push_back(wstring2string(extensionWideText(oid, true)));
        }
    }
    if (const ASN1Object* number = fields.optional(asn1tag::PRINTABLE_STRING))
        require(decodedText(*number, registrationNumber));
    if (const ASN1Object* information = fields.optional(asn1tag::OCTET_STRING))
        require(decodedText(*information, addProfessionInfo));
    fields.finish();
    // Faults leave as exceptions, so the result is true whenever the method returns, and
    // Admissions::init can ignore it.
    return true;
}

void Admissions::init(const ASN1Object& node)
{
    // SEQUENCE { admissionAuthority [0] EXPLICIT GeneralName OPTIONAL, namingAuthority [1]
    // EXPLICIT NamingAuthority OPTIONAL, professionInfos SEQUENCE OF ProfessionInfo }.
    require(isUniversal(node, SEQUENCE_OF_DESCR));
    Fields fields(node);
    if (const ASN1Object* authority = fields.optional(asn1tag::contextConstructed(0))) {
        // Called for its check alone: [0] must hold exactly one element. The result is not used
        // because GeneralNames::init takes the enclosing tagged node and reads the names inside
        // it.
        explicitContent(*authority);
        admissionAuthority.init(*authority);  // the one element inside [0] is the general name
    }
    if (const ASN1Object* naming = fields.optional(asn1tag::contextConstructed(1)))
        namingAuthority.init(explicitContent(*naming));
    const ASN1Object& professions = fields.required(asn1tag::SEQUENCE);
    // Closes the reader before the records are decoded, so a surplus element fails the entry
    // before any ProfessionInfo is read.
    fields.finish();
    for (int i = 0; i < professions.childCount(); ++i) {
        ProfessionInfo info;
        info.init(*professions[i]);
        professionInfos.push_back(info);
    }
}

bool Admission::init(const ASN1Object& entry)
{
    // Must come before extInit, which checks the entry's OID; set later, the second OID would not
    // be accepted.
    setAlternativeOid("1 3 36 8 3 3");
    if (!extInit(entry, "Admission", "1 3 36 8 3 11"))
        return false;
    return setExtnValue(extnValue);
}

bool Admission::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("Admission::setExtnValue");
    ASN1Object node;
    require(parseValue(ctx, value, node, {asn1tag::SEQUENCE}, "Admission:\r\n%s"));
    const int count = node.childCount();
    require(count == 1 || count == 2);
    if (count == 2)
        admissionAuthority.init(*node[0]);
    // The list is the last element in both forms: with one element the index is 0, with two it is
    // 1 and node[0] is the admitting authority.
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
        // Inside an entry the authority is optional, so its heading depends on the flag. The outer
        // heading above is written without such a test.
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
            // These two fields have no presence flag. An element that was present but decoded to
            // an empty text is therefore shown like an absent one.
            if (!info.registrationNumber.empty())
                lines.push_back(labelledLine(CE_IFC_ADMISSION_REGNO, info.registrationNumber));
            if (!info.addProfessionInfo.empty())
                lines.push_back(labelledLine(CE_IFC_ADMISSION_ADDPROINF, info.addProfessionInfo));
        }
    }
}
