/*
 * Drives one attribute certificate through parse, readers, copying and a second parse, and returns
 * a text for the first broken rule. The same reference check runs on the parsed object, on a copy
 * and on an assigned object. The pair of fingerprints serves as the identity of the content: it is
 * taken after the first parse and compared with those of the copies and of the second parse. Input
 * that the parser refuses goes the same way, since an unparsed object has rules of its own.
 */
#include "support/AttributeCertificateExercise.h"

#include "x509/cert/X509AttributeCertificate.h"

#include <exception>

namespace {

// Joins both texts with a slash, so an object without fingerprints gives exactly "/" and a parsed
// one 59 + 1 + 59 = 119 characters.
std::string fingerprints(const X509AttributeCertificate& acert)
{
    UniString whole, body;
    acert.getFingerprints(whole, body);
    return whole.getAnsiString() + "/" + body.getAnsiString();
}

// Empty when the references of the object keep their rule; `prints` gets its fingerprints.
std::string checkReferences(const X509AttributeCertificate& acert, const char* which, std::string& prints)
{
    const std::string name(which);
    const ASN1Object& tree = acert.getASN1Object();
    prints = fingerprints(acert);
    if (!acert.parsed) {
        if (acert.getInfoASN1() != nullptr || acert.getSignatureASN1() != nullptr)
            return name + ": references set without a parse";
        if (prints != "/")
            return name + ": fingerprints without a parse";
        return "";
    }
    // The child count is tested first, so the tree is indexed only when it has three children.
    // Comparing pointers, not contents, exposes a copy whose references still lead into another
    // object's tree.
    if (tree.childCount() != 3 || acert.getInfoASN1() != tree[0] || acert.getSignatureASN1() != tree[2])
        return name + ": references outside the own tree";
    if (acert.getInfo().getVersion() < 1)
        return name + ": parsed without a version";
    // A universal BIT STRING reads as bits (a context-tagged [3] passes as one, read as hex).
    const ByteBuffer& tag = acert.getSignatureASN1()->identifierOctets;
    // An empty signature text passes, as find_first_not_of then finds nothing.
    if (tag.size() == 1 && tag[0] == 0x03 && acert.getSignature().find_first_not_of("01") != std::string::npos)
        return name + ": signature text of other characters than bits";
    if (prints.size() != 59 + 1 + 59)
        return name + ": fingerprint not of 59 characters";
    return "";
}

std::string exercise(const ByteBuffer& der)
{
    X509AttributeCertificate acert;
    const bool ok = acert.parse(ByteVec(der));
    if (ok != acert.parsed)
        return "parse result and parsed flag differ";
    std::string prints;
    std::string failure = checkReferences(acert, "parsed object", prints);
    if (!failure.empty())
        return failure;

    // Everything the views and the status proof read.
    const AttributeCertificateInfo& info = acert.getInfo();
    // These calls run after a refused parse too. Most results are dropped: the readers only have
    // to return without an exception.
    for (const RP<Attribute>* attribute : info.getAttributes()) {
        if (attribute->isNull())
            return "null attribute in the list";
        UniString text;
        (*attribute)->getDisplayText(text);
        (*attribute)->getTypeName(text);
    }
    Extensions extensions;
    info.getExtensions(extensions);
    std::string signTime;
    acert.getCertSignTime(signTime, true);
    const bool qualified = acert.isQualified();
    if (!acert.isGerman())
        return "isGerman false";
    bool issuerAndSerial = false;
    acert.getHolderASN1(issuerAndSerial);

    // Copies: alike, on their own trees, and still sound once the source is gone.
    auto* source = new X509AttributeCertificate(acert);
    const X509AttributeCertificate copy(*source);
    X509AttributeCertificate assigned;
    assigned = *source;
    // Deleted before the checks, so that whatever a copy still shared with its source is used
    // after the source is gone.
    delete source;
    for (const X509AttributeCertificate* other : {&copy, static_cast<const X509AttributeCertificate*>(&assigned)}) {
        std::string otherPrints;
        failure = checkReferences(*other, "copy", otherPrints);
        if (!failure.empty())
            return failure;
        if (other->parsed != acert.parsed || otherPrints != prints || other->isQualified() != qualified ||
            other->getInfo().getAttributes().count() != info.getAttributes().count())
            return "copy differs from its source";
        // Asked only after a successful parse, because without one both pointers are null and
        // therefore equal.
        if (acert.parsed && other->getInfoASN1() == acert.getInfoASN1())
            return "copy refers to the source's tree";
    }

    // A second parse of the same bytes into the same object reads the same body.
    const int attributes = info.getAttributes().count();
    // The info reference is from before this parse and is read again after it. A parser that
    // appended to the old list would turn one attribute into two and fail here.
    if (acert.parse(ByteVec(der)) != ok || info.getAttributes().count() != attributes || fingerprints(acert) != prints)
        return "second parse reads another body";
    return "";
}

} // namespace

// Turns exceptions into a failure text, so the caller gets a result for each kind of input.
std::string exerciseAttributeCertificate(const ByteBuffer& der)
{
    try {
        return exercise(der);
    } catch (const std::exception& e) {
        return std::string("exception out of the attribute certificate: ") + e.what();
    } catch (...) {
        return "unknown exception out of the attribute certificate";
    }
}
