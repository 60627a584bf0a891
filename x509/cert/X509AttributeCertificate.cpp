/*
 * Reads an attribute certificate from a file, from bytes or from a decoded tree, and answers
 * questions about the result. The parse overloads hand on from file to bytes to tree; the tree
 * overload resets the record and lets parseTree fill it. infoNode and signatureNode point into the
 * encoded member, so copying, assigning and parsing must each renew them through pointIntoOwnTree.
 * They are set only while parsed is true.
 */
#include "x509/cert/X509AttributeCertificate.h"

#include "asn1/ASN1DecoderInterface.h"
#include "x509/cert/CertClassification.h"
#include "x509/cert/CertParser.h"

#include <exception>

// The two node pointers are left out of the list on purpose: copied as they are, they would point
// into the other object's tree and dangle once that object is gone.
X509AttributeCertificate::X509AttributeCertificate(const X509AttributeCertificate& other)
    : parsed(other.parsed),
      info(other.info),
      signatureAlgorithm(other.signatureAlgorithm),
      signature(other.signature),
      encoded(other.encoded),
      holderNode(other.holderNode)
{
    pointIntoOwnTree();
}

X509AttributeCertificate& X509AttributeCertificate::operator=(const X509AttributeCertificate& other)
{
    if (this == &other)
        return *this;
    info = other.info;
    signatureAlgorithm = other.signatureAlgorithm;
    signature = other.signature;
    encoded = other.encoded;
    holderNode = other.holderNode;
    parsed = other.parsed;
    // Must come last, because it reads both parsed and encoded, which have just been replaced.
    pointIntoOwnTree();
    return *this;
}

// Clears both pointers first, so that they are null unless a successfully parsed tree with three
// children is held. The count is tested before the children are indexed.
void X509AttributeCertificate::pointIntoOwnTree()
{
    infoNode = nullptr;
    signatureNode = nullptr;
    if (parsed && encoded.parsed && encoded.childCount() == 3) {
        infoNode = encoded[0];
        signatureNode = encoded[2];
    }
}

bool X509AttributeCertificate::parse(const UniString& fileName)
{
    CTX_SCOPE("X509AttributeCertificate::parse");
    const std::string path = fileName.getAnsiString();
    ByteBuffer bytes;
    if (!readFile(bytes, path)) {
        ctxPrintf(ctx, "Lesen (%s) nicht möglich.", path.c_str());
        return false;
    }
    if (!parse(ByteVec(bytes))) {
        ctxPrintf(ctx, "Parsen nicht möglich.");
        return false;
    }
    return true;
}

bool X509AttributeCertificate::parse(ByteVec der)
{
    CTX_SCOPE("X509AttributeCertificate::parse");
    ASN1Object tree;
    // A tree with an element that runs past the end of the bytes is a cut file, not ASN.1.
    if (!tree.parse(der) || !completelyParsed(tree)) {
        ctxPrintf(ctx, "Übergebener ByteVec ist nicht ASN1.");
        return false;
    }
    if (!parse(tree)) {
        ctxPrintf(ctx, "Parsen nicht möglich");
        return false;
    }
    return true;
}

// The tree is taken by value, so a caller may even pass this record's own encoded. After a failure
// encoded keeps the refused tree and info may be partly filled; parsed stays false to tell the two
// cases apart.
bool X509AttributeCertificate::parse(ASN1Object tree)
{
    CTX_SCOPE("X509AttributeCertificate::parse");
    reset();
    encoded = tree;
    // reset does not touch these members. The pointers referred to nodes of the tree just
    // replaced, so they must be null in case parseTree fails.
    infoNode = nullptr;
    signatureNode = nullptr;
    holderNode = ASN1Object();
    bool ok = false;
    try {
        ok = parseTree(ctx);
    } catch (const std::exception& e) {
        // The readers below catch their own; this keeps the promise should one slip through.
        ctxPrintf(ctx, "Exception %s", e.what());
    } catch (...) {
        ctxPrintf(ctx, "Exception");
    }
    if (ok) {
        // Set before pointIntoOwnTree, which leaves the pointers null while parsed is false.
        parsed = true;
        pointIntoOwnTree();
    }
    ctxPrintf(ctx, "return %s", ok ? "true" : "false");
    return ok;
}

// Checks the outer shape before decoding anything: a SEQUENCE of exactly three children, the last
// a BIT STRING. The count check makes the later accesses to children 0, 1 and 2 valid. Decoding
// then goes in order through body, algorithm and signature, and stops at the first failure.
bool X509AttributeCertificate::parseTree(TraceContext* ctx)
{
    ctxPrintf(ctx, "Check Object...");
    if (!isUniversal(encoded, SEQUENCE_OF_DESCR)) {
        ctxPrintf(ctx, "AttributeCertificate Object ist keine SEQUENCE.");
        return false;
    }
    if (encoded.childCount() != 3) {
        ctxPrintf(ctx, "AttributeCertificate Object falsche Anzahl von Childs (%d).", encoded.childCount());
        return false;
    }
    if (!isUniversal(*encoded[2], BIT_STRING_DESCR)) {
        ctxPrintf(ctx, "Signature ist kein BITSTRING.");
        return false;
    }
    ctxPrintf(ctx, "Parse Object...");
    if (!info.parse(ctx, *encoded[0], holderNode)) {
        ctxPrintf(ctx, "AttributeCertificateInfo Object konnte nicht geparst werden.");
        return false;
    }
    if (!signatureAlgorithm.init(ctx, *encoded[1])) {
        ctxPrintf(ctx, "SignatureAlgorithm Object konnte nicht geparst werden.");
        return false;
    }
    encoded[2]->getValueText(signature, false);
    return true;
}

// The reference is to a member, so it lives no longer than this record, and the next parse of a
// tree changes what it shows. The flag tells the caller which form of holder to expect in the
// node.
const ASN1Object& X509AttributeCertificate::getHolderASN1(bool& isIssuerAndSerial) const
{
    isIssuerAndSerial = info.isHolderIssuerAndSerial();
    return holderNode;
}

void X509AttributeCertificate::getFingerprints(UniString& whole, UniString& body) const
{
    // Cleared before the check, so a record without a parsed certificate gives two empty texts
    // rather than the caller's old ones.
    whole.clear();
    body.clear();
    if (!parsed || infoNode == nullptr)
        return;
    ByteBuffer der;
    encoded.getData(der);
    whole = sha1FingerprintText(der);
    // The second fingerprint covers only the first child, the body without algorithm and
    // signature, while the first covers the entire tree.
    ByteBuffer bodyDer;
    infoNode->getData(bodyDer);
    body = sha1FingerprintText(bodyDer);
}

void X509AttributeCertificate::getCertSignTime(std::string& out, bool useDateOfCertGen) const
{
    CTX_SCOPE("X509AttributeCertificate::getCertSignTime");
    out = certSignTime(ctx, info.extensions, info.validity, useDateOfCertGen);
}

bool X509AttributeCertificate::isGerman() const
{
    CTX_SCOPE("X509AttributeCertificate::isGerman");
    ctxPrintf(ctx, "X509AttributeCertificate::isGerman");
    return true;
}

// The verdict depends on the signing time as well as on the extensions, so the time text is
// determined first, with useDateOfCertGen set.
bool X509AttributeCertificate::isQualified() const
{
    CTX_SCOPE("X509AttributeCertificate::isQualified");
    std::string signTime;
    getCertSignTime(signTime, true);
    return isQualifiedBySignatureLaw(ctx, info.extensions, signTime);
}

// Clears the decoded parts only. encoded, holderNode and the two node pointers stay, and the tree
// overload of parse replaces them itself right after this call.
void X509AttributeCertificate::reset()
{
    info.reset();
    signatureAlgorithm.reset();
    signature.clear();
    parsed = false;
}
