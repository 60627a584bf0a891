/*
 * Decodes the certificate policies value into nested records: policies, their qualifiers, and the
 * address or user notice each qualifier carries. setExtnValue and PolicyInformation::init both run
 * their lists through readEach, which builds one fresh record per element and turns any failure
 * into a single message for that level. A fault deep inside therefore empties the list at each
 * level it passes and makes the whole extension fail. The one exception is a bad notice number,
 * which only leaves its reference marked as unavailable. isSigGconform then searches the finished
 * records.
 */
#include "x509/extensions/CertificatePolicies.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

#include <exception>

namespace {

// Identifiers are compared as plain text with the `oid` member, so these constants must keep its
// form: decimal arcs separated by single blanks.
constexpr const char* SIGG_POLICY = "1 3 36 8 1 1";
constexpr const char* CPS_QUALIFIER = "1 3 6 1 5 5 7 2 1";
constexpr const char* USER_NOTICE_QUALIFIER = "1 3 6 1 5 5 7 2 2";

constexpr BYTE VISIBLE_STRING_TAG = 0x1A;

// Turns a failed format check into a BaseException. Checks on the element count must come before
// the elements they protect are used.
void require(bool condition, const char* message)
{
    if (!condition)
        throw BaseException(message);
}

void traceStructure(TraceContext* ctx, const ASN1Object& node)
{
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Struktur:\r\n%s", shortDump(node).c_str());
}

// DisplayText ::= CHOICE { IA5String, VisibleString, BMPString, UTF8String }.
bool isDisplayText(const ASN1Object& node)
{
    return asn1tag::isOneOf(node, {asn1tag::IA5_STRING, VISIBLE_STRING_TAG, asn1tag::BMP_STRING, asn1tag::UTF8_STRING});
}

// The characters of a notice text. The wide-text rule reads every kind it does not name as
// hex 16-bit units, which would pair up the bytes of a VisibleString; that one is read like
// an IA5String.
std::wstring displayText(const ASN1Object& node)
{
    if (hasIdentifier(node, VISIBLE_STRING_TAG)) {
        std::string text;
        decodeContentAs(IA5STRING_DESCR, node, text);
        return hexOrAnsi2wstring(text, false);
    }
    return extensionWideText(node, false);
}

// One record per element of `list`, appended in order. Any error empties `records` and
// becomes the error `message`.
template <class Record>
void readEach(const ASN1Object& list, std::vector<Record>& records, const char* message)
{
    // The message of the inner error is dropped here. A wrong qualifier type, for example, leaves
    // PolicyQualifierInfo::init with its own text, becomes "ERROR pqi" in the policy, and reaches
    // the caller of setExtnValue as "Fehler bei PolicyInformation".
    try {
        for (int i = 0; i < list.childCount(); ++i) {
            Record record;
            record.init(*list[i]);
            records.push_back(record);
        }
    } catch (const std::exception&) {
        records.clear();
        throw BaseException(message);
    }
}

} // namespace

bool NoticeReference::init(const ASN1Object& node)
{
    CTX_SCOPE("NoticeReference::init");
    available = false;
    require(isUniversal(node, SEQUENCE_OF_DESCR), "Seq erwartet für NoticeReference");
    require(node.childCount() <= 2, "Zu viele Elemente in Seq");
    const ASN1Object& organisation = *node[0];
    // INTEGER is not among the DisplayText types, so the two branches cannot both match. The
    // DisplayText characters are narrowed because `organization` is a narrow string.
    if (isUniversal(organisation, INTEGER_DESCR))
        decodedText(organisation, organization);
    else if (isDisplayText(organisation))
        organization = wstring2string(displayText(organisation));
    else
        throw BaseException("Int erwartet für NoticeReference.org");
    const ASN1Object& numbers = *node[1];
    require(isUniversal(numbers, SEQUENCE_OF_DESCR), "Seq erwartet für NoticeReference.noteNums");
    // The throw from `require` serves as the way out of the loop: the handler drops the numbers
    // read so far, and the method still returns true. `organization` stays filled, so `available`
    // is what tells a complete reference from a partial one.
    try {
        for (int i = 0; i < numbers.childCount(); ++i) {
            const ASN1Object& number = *numbers[i];
            require(isUniversal(number, INTEGER_DESCR), "Int erwartet für NoticeReference.noteNums_i");
            std::string text;
            decodedText(number, text);
            noticeNumbers.push_back(text);
        }
        available = true;
    } catch (const BaseException&) {
        noticeNumbers.clear();
    }
    traceStructure(ctx, node);
    return true;
}

bool UserNotice::init(const ASN1Object& node)
{
    CTX_SCOPE("UserNotice::init");
    require(isUniversal(node, SEQUENCE_OF_DESCR), "Seq erwartet für UserNotice");
    require(node.childCount() <= 2, "Zu viele Elemente in Seq");
    // With two elements the positions are fixed, reference first and text second, and errors of
    // the reference pass out. With none, both fields keep their defaults and the notice is still
    // accepted.
    if (node.childCount() == 2) {
        noticeRef.init(*node[0]);
        require(isDisplayText(*node[1]), "DisplayText erwartet für UserNotice");
        explicitText = displayText(*node[1]);
    } else if (node.childCount() == 1) {
        // Both ways give the same fields for an element that is no SEQUENCE, as
        // NoticeReference::init refuses it before storing anything. With tracing on, that call is
        // made all the same.
        if (!isUniversal(*node[0], SEQUENCE_OF_DESCR) && !ctxIsTraced(ctx)) {
            // the explicit text alone (the notice reference would refuse it at once)
            noticeRef.available = false;
            require(isDisplayText(*node[0]), "DisplayText erwartet für UserNotice");
            explicitText = displayText(*node[0]);
        } else {
            // Any failure of the reference leads to a second try as text. A malformed SEQUENCE
            // fails that too, so it is reported as "DisplayText erwartet für UserNotice" and not
            // with the reference's own message.
            try {
                noticeRef.init(*node[0]);
            } catch (const std::exception&) {
                require(isDisplayText(*node[0]), "DisplayText erwartet für UserNotice");
                explicitText = displayText(*node[0]);
            }
        }
    }
    traceStructure(ctx, node);
    return true;
}

bool PolicyQualifierInfo::init(const ASN1Object& node)
{
    CTX_SCOPE("PolicyQualifierInfo::init");
    require(isUniversal(node, SEQUENCE_OF_DESCR), "Seq erwartet für PolicyQualifierInfo");
    // The lower bound makes node[0] valid for the next check. The upper bound leaves room for the
    // identifier and one value.
    require(node.childCount() >= 1 && node.childCount() <= 2, "Fehlerhafte Element Anzahl");
    require(isUniversal(*node[0], OBJECT_IDENTIFIER_DESCR), "OID erwartet für PolicyQualifierInfo");
    CertParser::parseObjectIdentifier(*node[0], policyQualifierId);
    if (node.childCount() > 1) {
        const ASN1Object& qualifier = *node[1];
        // The identifier decides which type the value must have, so it has to be parsed before
        // this point. Only one of `cPSuri` and `userNotice` is filled; the other stays at its
        // default.
        if (policyQualifierId.oid == CPS_QUALIFIER) {
            require(isUniversal(qualifier, IA5STRING_DESCR), "IA5String für cPSuri erwartet");
            decodedText(qualifier, cPSuri);
        } else if (policyQualifierId.oid == USER_NOTICE_QUALIFIER) {
            userNotice.init(qualifier);
        } else {
            throw BaseException("Wrong PolicyQualifierInfo object-identifier " + policyQualifierId.oid);
        }
    }
    traceStructure(ctx, node);
    return true;
}

bool PolicyInformation::init(const ASN1Object& node)
{
    CTX_SCOPE("PolicyInformation::init");
    // SEQUENCE { policyIdentifier OBJECT IDENTIFIER, policyQualifiers SEQUENCE OF OPTIONAL }
    require(isUniversal(node, SEQUENCE_OF_DESCR), "Seq erwartet für PolicyInformation");
    Fields fields(node);
    CertParser::parseObjectIdentifier(fields.required(asn1tag::OBJECT_IDENTIFIER), policyIdentifier);
    if (const ASN1Object* qualifiers = fields.optional(asn1tag::SEQUENCE))
        readEach(*qualifiers, policyQualifiers, "ERROR pqi");
    fields.finish();
    traceStructure(ctx, node);
    return true;
}

bool CertificatePolicies::init(const ASN1Object& entry)
{
    if (!extInit(entry, "CertificatePolicies", "2 5 29 32"))
        return false;
    return setExtnValue(extnValue);
}

bool CertificatePolicies::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("CertificatePolicies::setExtnValue");
    ASN1Object node;
    // A value that is no ASN.1 or no SEQUENCE is no list of policies: it cannot be read, and is
    // never taken as a certificate without policies.
    if (!parseValue(ctx, value, node, {asn1tag::SEQUENCE}, "Struktur:\r\n%s"))
        throw BaseException("CertificatePolicies: keine Sequence");
    readEach(node, policies, "Fehler bei PolicyInformation");
    // Reached only when every policy was read, since readEach throws otherwise.
    available = true;
    return true;
}

bool CertificatePolicies::isSigGconform() const
{
    CTX_SCOPE("CertificatePolicies::isSigGconform");
    for (const PolicyInformation& policy : policies) {
        if (policy.policyIdentifier.oid == SIGG_POLICY)
            return true;
        // A qualifier can match here only if it came without a value, because
        // PolicyQualifierInfo::init refuses a value under any identifier other than the two it
        // knows. With no policies the answer is false.
        for (const PolicyQualifierInfo& qualifier : policy.policyQualifiers)
            if (qualifier.policyQualifierId.oid == SIGG_POLICY)
                return true;
    }
    return false;
}
