#include "x509/cert/CertParser.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/ASN1Object.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "x509/cert/AlgorithmIdentifier.h"
#include "x509/cert/CertVersion.h"
#include "x509/cert/ECDSAPublicKey.h"
#include "x509/cert/Name.h"
#include "x509/cert/RSAPublicKey.h"
#include "x509/cert/SubjectPublicKeyInfo.h"
#include "x509/cert/TBSCertificate.h"
#include "x509/cert/Validity.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/X509Manager.h"

#include <atomic>
#include <climits>
#include <ostream>
#include <sstream>
#include <utility>

void CertParser::parseObjectIdentifier(const ASN1Object& node, ObjectIdentifier& out)
{
    CTX_SCOPE("CertParser::parseObjectIdentifier");
    // ObjectIdentifier::parse takes the type name alone: a context-specific [6] is none, nor is
    // a constructed 26.
    if (!isUniversal(node, OBJECT_IDENTIFIER_DESCR)) {
        ctxError(ctx, "no OBJECT_IDENTIFIER_DESCR");
        throw CertParseError();
    }
    if (!out.parse(ctx, node, OidNameMap))
        throw CertParseError();
}

bool CertParser::parseAlgorithmIdentifier(const ASN1Object& node, AlgorithmIdentifier& out)
{
    CTX_SCOPE("CertParser::parseAlgorithmIdentifier");
    if (!out.init(ctx, node))
        throw CertParseError();
    return true;
}

void CertParser::parseName(const ASN1Object& node, Name& out)
{
    // A Name is a list: a primitive encoding would read as a name of no RDNs.
    if (!isConstructedSequence(node))
        throw CertParseError();
    out.parse(node);
}

bool isConstructedSequence(const ASN1Object& node)
{
    return node.identifierOctets.size() == 1 && node.identifierOctets[0] == 0x30;
}

bool isUniversal(const ASN1Object& node, const char* typeName)
{
    const ASN1Octets& id = node.identifierOctets;
    if (id.size() != 1 || idTagClass(id) != 0 || !node.isOfType(typeName))
        return false;
    switch (idTypeOf(id)) {
    case ASN1_TYPE_BOOLEAN:
    case ASN1_TYPE_INTEGER:
    case ASN1_TYPE_ENUMERATED:
    case ASN1_TYPE_NULL:
    case ASN1_TYPE_OBJECT_IDENTIFIER:
        return !idIsConstructed(id);
    case ASN1_TYPE_SEQUENCE:
    case ASN1_TYPE_SET:
        return idIsConstructed(id);
    default:
        return true;
    }
}

bool hasIdentifier(const ASN1Object& node, unsigned char identifier)
{
    return node.identifierOctets.size() == 1 && node.identifierOctets[0] == identifier;
}

void asn1ValueText(const ASN1Object& node, bool withType, std::string& out)
{
    node.getValueText(out, withType);
}

bool isReadableSerialNumber(const ASN1Object& node)
{
    std::u32string characters;
    return node.identifierOctets.size() == 1 && node.identifierOctets[0] == 0x02 &&
           readAttributeValue(node, characters) == ValueForm::Encoding;
}

std::string serialNumberText(const ASN1Object& node)
{
    std::u32string characters;
    if (!isReadableSerialNumber(node))
        return wstring2string(getCertMsg(CE_CERT_VALUE_UNREADABLE));
    readAttributeValue(node, characters);
    return std::string(characters.begin(), characters.end());
}

void printObjectIdentifier(std::ostream& os, const ObjectIdentifier& oid)
{
    os << "Code: " << oid.oid << " / Descr:" << wstring2string(oid.name);
}

// --- the certificate reader -----------------------------------------------------------------

namespace {


// HOOK (certificate store): the registration of certificates parsed with addToStore, the
// registration form of X509Manager::addCert unless a test installed another one.
std::atomic<CertParser::StoreRegistration> storeRegistration{&X509Manager::registerParsedCertificate};

void require(bool condition)
{
    if (!condition)
        throw CertParseError();
}

// Child `index` of a node; CertParseError when the node has no such child.
const ASN1Object& childAt(const ASN1Object& node, int index)
{
    require(index >= 0 && index < node.childCount());
    return *node[index];
}

// The element into `target`: a tree of its own, without a parent. Moved out of its tree when
// that tree is the caller's scratch (`take`, the tree then not const), else a deep copy.
void copyElement(const ASN1Object& element, ASN1Object& target, bool take)
{
    if (take)
        target = std::move(const_cast<ASN1Object&>(element));
    else
        target = element;
    target.parent = nullptr;
}

struct KeyForm {
    const char* oid;
    bool rsa;
    int variant;
};

// Key algorithms that certificates may name.
constexpr KeyForm KEY_FORMS[] = {
    {"1 2 840 113549 1 1 1", true, RSAPublicKey::RSA_ENCRYPTION},
    {"1 3 14 3 2 11", true, RSAPublicKey::OIW},
    {"2 5 8 1 1", true, RSAPublicKey::X509_WITH_SIZE},
    {"1 2 840 10045 2 1", false, 0},
};

} // namespace

// The leading decimal digits of a text as a number, saturated at INT_MAX; 0 without digits.
int leadingNumber(const std::string& text)
{
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

// True when the node and every element below it were read completely. The ASN.1 reader keeps
// an element whose length runs past the end of the input as an element without content and
// still calls its parent complete; such a tree is no certificate.
bool completelyParsed(const ASN1Object& node)
{
    if (!node.parsed)
        return false;
    for (int i = 0; i < node.childCount(); ++i)
        if (!completelyParsed(*node[i]))
            return false;
    return true;
}

namespace {

// True when no element of the node's tree has the indefinite length form: the tree's octets
// are then exactly the input octets it was read from.
bool definiteThroughout(const ASN1Object& node)
{
    if (node.decodedLength < 0)
        return false;
    for (const ASN1Object* child : node.children)
        if (!child || !definiteThroughout(*child))
            return false;
    return true;
}

// The octets of an element read from `input` (the tree read at offset 0) into `out`, taken
// from the input where the element's tree has definite lengths only; otherwise written from
// the tree. False when the tree cannot be written.
bool elementOctets(const ASN1Object& node, const ByteBuffer* input, ByteBuffer& out, bool knownDefinite = false)
{
    out.setSize(0);
    if (input && node.parsed && (knownDefinite || definiteThroughout(node))) {
        const long long end = node.contentEnd;
        const long long start =
            end + 1 - node.decodedLength - node.lengthOctets.size() - node.identifierOctets.size();
        if (start >= 0 && end < input->size() && start <= end + 1) {
            out.insert(0, input->data() + start, static_cast<int>(end + 1 - start));
            return true;
        }
    }
    return node.getData(out);
}

} // namespace

CertParser::StoreRegistration CertParser::setStoreRegistration(StoreRegistration hook)
{
    return storeRegistration.exchange(hook);
}

void CertParser::parse(const ASN1Object& certificate, X509Certificate& cert, bool addToStore)
{
    parseCertificate(certificate, nullptr, cert, addToStore, false);
}

void CertParser::parse(ASN1Object& tree, const ByteBuffer& input, X509Certificate& cert, bool addToStore)
{
    parseCertificate(tree, &input, cert, addToStore, true);
}

void CertParser::parseCertificate(const ASN1Object& certificate, const ByteBuffer* input, X509Certificate& cert,
                                  bool addToStore, bool takeElements)
{
    CTX_SCOPE("CertParser::parse");
    require(isUniversal(certificate, SEQUENCE_OF_DESCR));
    const int count = certificate.childCount();
    if (count == 3) {
        if (!completelyParsed(certificate)) {
            ctxPrintf(ctx, "an element runs past the end of the input");
            throw CertParseError();
        }
        const ASN1Object& body = *certificate[0];
        const ASN1Object& value = *certificate[2];
        require(isUniversal(value, BIT_STRING_DESCR));
        parseTBSCertificate(body, cert.tbs, cert);
        parseAlgorithmIdentifier(*certificate[1], cert.signatureAlgorithm);
        ctxPrintf(ctx, "parse signature...");
        ASN1DecoderInterface decoder;
        const ASN1Bytes signature = value.contentView();
        decoder.derDecodeById(value.identifierOctets, signature, cert.signatureText);
        cert.signatureValue.clear();
        cert.signatureValue.insert(0, signature.data(), signature.size());

        ctxPrintf(ctx, "copy serial number, issuer, subject...");
        const int off = isVersion3(cert.tbs.versionNumbers) ? 1 : 0;
        const ASN1Object& serial = childAt(body, off);
        const ASN1Object& issuer = childAt(body, off + 2);
        const ASN1Object& subject = childAt(body, off + 4);
        // A certificate of definite lengths throughout has a body of definite lengths.
        const bool definite = input && definiteThroughout(certificate);
        require(elementOctets(body, input, cert.tbsEncoded, definite));
        require(elementOctets(certificate, input, cert.encoded, definite));
        copyElement(serial, cert.serialNumberNode, takeElements);
        copyElement(issuer, cert.issuerNode, takeElements);
        copyElement(subject, cert.subjectNode, takeElements);
        // Only now, with every field in place, does the certificate count as parsed.
        cert.parsed = true;
        ctxPrintf(ctx, "parsed (%d octets)", cert.encoded.size());
    } else if (count == 2) {
        require(isUniversal(*certificate[0], OBJECT_IDENTIFIER_DESCR));
        ctxPrintf(ctx, "wrapped certificate");
        parseCertificate(*certificate[1], input, cert, addToStore, takeElements);
    } else {
        ctxPrintf(ctx, "certificate with %d elements", count);
        throw CertParseError();
    }
    if (addToStore) {
        // HOOK (certificate store): registration after a complete parse.
        if (StoreRegistration hook = storeRegistration.load())
            hook(cert);
    }
}

void CertParser::parseTBSCertificate(const ASN1Object& body, TBSCertificate& tbs, X509Certificate& /*cert*/)
{
    CTX_SCOPE("CertParser::parseTBSCertificate");
    const int count = body.childCount();
    parseVersion(childAt(body, 0), tbs.versionNumbers);
    const bool isV3 = isVersion3(tbs.versionNumbers);
    const bool isV1 = isVersion1(tbs.versionNumbers);
    const int off = isV3 ? 1 : 0;
    ctxPrintf(ctx, "Version1=%i Version3=%i OffIndex=%i VersionNumbers=%i", isV1 ? 1 : 0, isV3 ? 1 : 0, off,
              static_cast<int>(tbs.versionNumbers.size()));
    if (isV3 && count != 7 && count != 8) {
        ctxPrintf(ctx, "X509v3 Zertifikate muessen 8 TBS Felder haben");
        throw CertParseError();
    }
    if (isV1 && count != 6) {
        ctxPrintf(ctx, "X509v1 Zertifikate muessen 6 TBS Felder haben");
        throw CertParseError();
    }

    ctxPrintf(ctx, "parse serno...");
    const ASN1Object& serial = childAt(body, off);
    std::string decimal;
    std::string hex;
    parseSerialNumber(serial, decimal);
    parseSerialNumberHex(serial, hex);
    tbs.setSerialNumber(std::move(decimal), std::move(hex));

    ctxPrintf(ctx, "parse digestalg...");
    parseAlgorithmIdentifier(childAt(body, off + 1), tbs.signature);
    ctxPrintf(ctx, "parse issuer...");
    parseName(childAt(body, off + 2), tbs.issuer);
    ctxPrintf(ctx, "parse validity...");
    parseValidity(childAt(body, off + 3), tbs.validity);
    ctxPrintf(ctx, "parse subject...");
    parseName(childAt(body, off + 4), tbs.subject);
    ctxPrintf(ctx, "parse keyinfo...");
    parseSubjectPublicKeyInfo(childAt(body, off + 5), tbs.subjectPublicKeyInfo);
    if (isV3 && count > off + 6)
        parseExtensions(childAt(body, off + 6), tbs);
    ctxPrintf(ctx, "parse cert ready");
}

void CertParser::parseVersion(const ASN1Object& first, std::vector<int>& versionNumbers)
{
    CTX_SCOPE("CertParser::parseVersion");
    versionNumbers.clear();
    // The explicit [0] of the body (A0): the same number in another class is no version.
    if (first.identifierOctets.size() == 1 && first.identifierOctets[0] == 0xA0) {
        ASN1DecoderInterface decoder;
        for (int i = 0; i < first.childCount(); ++i) {
            const ASN1Object& number = *first[i];
            if (!isUniversal(number, INTEGER_DESCR))
                continue;
            std::string text;
            decoder.derDecodeById(number.identifierOctets, number.contentView(), text);
            versionNumbers.push_back(leadingNumber(text));
        }
        return;
    }
    require(isUniversal(first, INTEGER_DESCR));
    versionNumbers.push_back(0);
}

void CertParser::parseSerialNumber(const ASN1Object& node, std::string& decimal)
{
    require(isUniversal(node, INTEGER_DESCR));
    decimal = serialNumberText(node);
}

void CertParser::parseSerialNumberHex(const ASN1Object& node, std::string& hex)
{
    require(isUniversal(node, INTEGER_DESCR));
    ASN1DecoderInterface decoder;
    hex.clear();
    decoder.derDecode(OCTET_STRING_DESCR, node.contentView(), hex);
    if (!hex.empty() && hex.back() == ' ')
        hex.pop_back();
}

void CertParser::parseValidity(const ASN1Object& node, Validity& out)
{
    CTX_SCOPE("CertParser::parseValidity");
    require(out.parse(ctx, node));
}

void CertParser::parseSubjectPublicKeyInfo(const ASN1Object& node, SubjectPublicKeyInfo& out)
{
    CTX_SCOPE("CertParser::parseSubjectPublicKeyInfo");
    require(isUniversal(node, SEQUENCE_OF_DESCR) && node.childCount() == 2);
    AlgorithmIdentifier algorithm;
    parseAlgorithmIdentifier(*node[0], algorithm);
    const KeyForm* form = nullptr;
    for (const KeyForm& candidate : KEY_FORMS)
        if (algorithm.algorithm.oid == candidate.oid)
            form = &candidate;
    if (!form) {
        ctxPrintf(ctx, "unknown key algorithm %s", algorithm.algorithm.oid.c_str());
        throw CertParseError();
    }

    if (!form->rsa) {
        ECDSAPublicKey key;
        require(key.initializeBy(node));
        out.setEC(algorithm, key);
        return;
    }

    const ASN1Object& bits = *node[1];
    require(isUniversal(bits, BIT_STRING_DESCR));
    // The key octets follow the unused-bits octet.
    const ASN1Bytes content = bits.contentView();
    if (ctxIsTraced(ctx) && content.size() > 0) {
        ctxPrintf(ctx, "Parsing public key (data bytes=%d):", content.size() - 1);
        ctxHexDump(ctx, content.data() + 1, content.size() - 1);
    }
    ASN1Object tree;
    require(content.size() > 1 && tree.parse(ASN1Bytes(content.data() + 1, content.size() - 1)));
    ctxPrintf(ctx, "Parsing rsaPublicKey...");
    RSAPublicKey key;
    parseRSAPublicKey(tree, algorithm, form->variant, key);
    ctxPrintf(ctx, "Setting subjectPublicKey...");
    out.setRSA(algorithm, key);
}

void CertParser::parseRSAPublicKey(const ASN1Object& key, const AlgorithmIdentifier& algorithm, int variant,
                                   RSAPublicKey& out)
{
    CTX_SCOPE("CertParser::parseRSAPublicKey");
    require(isUniversal(key, SEQUENCE_OF_DESCR) && key.childCount() == 2);
    const ASN1Object& modulusNode = *key[0];
    const ASN1Object& exponentNode = *key[1];
    if (!isUniversal(modulusNode, INTEGER_DESCR) || !isUniversal(exponentNode, INTEGER_DESCR)) {
        ctxError(ctx, "RSAPublicKey has wrong asn1 syntax.");
        throw CertParseError();
    }
    const ByteBuffer& modulus = modulusNode.contentBytes();
    const ByteBuffer& exponent = exponentNode.contentBytes();
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "Modulus  bytes: %d", modulus.size());
        ctxPrintf(ctx, "Exponent bytes: %d", exponent.size());
    }
    if (variant == RSAPublicKey::X509_WITH_SIZE) {
        const std::string first = algorithm.parameters.empty() ? std::string() : algorithm.parameters.front();
        ctxPrintf(ctx, "Variante RSA Parameters: %s", first.c_str());
        if (first.size() > 8) {
            // "INTEGER 1024": the value after the type name.
            const std::string keySize = first.substr(8);
            ctxPrintf(ctx, "KeySize by Parameter=%s", keySize.c_str());
            out.init(modulus, exponent, keySize);
        } else {
            // The size text is the number of modulus octets after the leading zero octets,
            // which is what the key computes itself for a variant without a size parameter.
            ctxPrintf(ctx, "KeySize by Modulus");
            out.init(modulus, exponent, RSAPublicKey::X509_WITH_SIZE);
        }
    } else {
        ctxPrintf(ctx, "Variante non-RSA Parameters: %d", variant);
        out.init(modulus, exponent, variant);
    }
    ctxPrintf(ctx, "Parsing subjectPublicKeyInfo finished");
}

void CertParser::parseExtensions(const ASN1Object& field, TBSCertificate& tbs)
{
    CTX_SCOPE("CertParser::parseExtensions");
    ctxPrintf(ctx, "*************************************** START (sn:%s)", tbs.serialNumber.c_str());
    if (ctxIsTraced(ctx)) {
        std::ostringstream dump;
        field.traverseShort(dump, {});
        ctxPrintf(ctx, "Extensions:\r\n%s", dump.str().c_str());
    }
    // The explicit [3] of the body, in the one identifier octet DER gives it.
    require(field.identifierOctets.size() == 1 && field.identifierOctets[0] == 0xA3 && field.childCount() == 1);
    const ASN1Object& list = *field[0];
    // A primitive SEQUENCE would read as a list without extensions.
    require(list.isConstructed() && isUniversal(list, SEQUENCE_OF_DESCR));
    require(tbs.extensions.parse(ctx, list));
    ctxPrintf(ctx, "*************************************** END");
}
