/*
 * Decodes the value into two parallel lists. holdsTaggedIntegers picks between the directly tagged
 * form, which gives one entry, and the list of inner SEQUENCEs, which gives one entry each.
 * Failures while reading the elements empty both lists and leave as a BaseException without text.
 */
#include "x509/extensions/PolicyConstraints.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

#include <exception>

namespace {

// The RFC 5280 form: the SEQUENCE holds requireExplicitPolicy [0] and inhibitPolicyMapping [1]
// directly, as primitive implicitly tagged INTEGERs.
bool holdsTaggedIntegers(const ASN1Object& node)
{
    // An empty SEQUENCE counts as the untagged form, whose loop then runs zero times: the value is
    // accepted and adds no entry.
    if (node.childCount() == 0)
        return false;
    for (int i = 0; i < node.childCount(); ++i)
        if (!isContextPrimitive(*node[i], 0) && !isContextPrimitive(*node[i], 1))
            return false;
    return true;
}

} // namespace

bool PolicyConstraints::init(const ASN1Object& entry)
{
    if (!extInit(entry, "PolicyConstraints", "2 5 29 36"))
        return false;
    // setExtnValue only appends on success, so entries of an earlier entry must go first.
    requireExplicitPolicy.clear();
    inhibitPolicyMapping.clear();
    return setExtnValue(extnValue);
}

bool PolicyConstraints::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("PolicyConstraints::setExtnValue");
    ASN1Object node;
    if (!parseValue(ctx, value, node, {asn1tag::SEQUENCE}, "PolicyConstraints:\r\n%s"))
        throw BaseException("");
    try {
        if (holdsTaggedIntegers(node)) {
            // One element: each tag at most once, [0] before [1].
            std::string required;
            std::string inhibit;
            // The lowest tag still allowed. [0] [1] moves it 0, 1, 2 and passes; [1] [0] fails
            // because 0 is below 2, and a second [0] because 0 is below 1.
            int next = 0;
            for (int i = 0; i < node.childCount(); ++i) {
                const ASN1Object& element = *node[i];
                const int tag = isContextPrimitive(element, 0) ? 0 : 1;
                if (tag < next || !decodeContentAs(INTEGER_DESCR, element, tag == 0 ? required : inhibit))
                    throw BaseException("");
                next = tag + 1;
            }
            // Both lists grow together, so a missing tag leaves an empty text in its place: a lone
            // [1] of 5 gives "" and "5".
            requireExplicitPolicy.push_back(required);
            inhibitPolicyMapping.push_back(inhibit);
        } else {
            for (int i = 0; i < node.childCount(); ++i) {
                const ASN1Object& element = *node[i];
                std::string required;
                std::string inhibit;
                if (!isUniversal(element, SEQUENCE_OF_DESCR) || element.childCount() > 2)
                    throw BaseException("");
                // Universal INTEGERs, by their places.
                const auto number = [&element](int at, std::string& out) {
                    if (!isUniversal(*element[at], INTEGER_DESCR) || !decodedText(*element[at], out))
                        throw BaseException("");
                };
                // An inner SEQUENCE without elements is accepted and gives two empty texts; a
                // single element is always the first field.
                if (element.childCount() >= 1)
                    number(0, required);
                if (element.childCount() == 2)
                    number(1, inhibit);
                requireExplicitPolicy.push_back(required);
                inhibitPolicyMapping.push_back(inhibit);
            }
        }
    } catch (const std::exception&) {
        requireExplicitPolicy.clear();
        inhibitPolicyMapping.clear();
        throw BaseException("");
    }
    available = true;
    return true;
}
