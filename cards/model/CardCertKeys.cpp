#include "cards/model/CardCertKeys.h"

#include "asn1/TlvTree.h"
#include "crypto/TavricKey.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

// OBJECT IDENTIFIER rsaEncryption (1.2.840.113549.1.1.1), any OID under 1.2.840.113549, and
// id-ecPublicKey (1.2.840.10045.2.1).
const char* const rsaEncryptionOid = "%T06 %V2A864886F70D010101";
const char* const rsadsiOid = "%T06 %V2A864886";
const char* const ecPublicKeyOid = "%T06 %V2A8648CE3D0201";
const char* const bitStringTag = "%T03";
const char* const integerTag = "%T02";

// The node two levels above node, or null.
TlvNode* grandParent(TlvTree& tree, const TlvNode& node)
{
    TlvNode* parent = nullptr;
    if (!tree.findParent(node, parent))
        return nullptr;
    TlvNode* grand = nullptr;
    return tree.findParent(*parent, grand) ? grand : nullptr;
}

// The first pattern match, replaced by the second when there is one.
bool findLastOfTwo(TlvTree& tree, const char* pattern, TlvNode*& out)
{
    int index = 0;
    if (!tree.findNext(index, out, pattern))
        return false;
    TlvNode* second = nullptr;
    if (tree.findNext(index, second, pattern))
        out = second;
    return true;
}

} // namespace

bool getRsaKeyFromCert(const ByteBuffer& cert, TavricKey& key)
{
    CwlThInvocation inv("getRsaKeyFromCert");
    TlvTree tree;
    tree.parse(cert);
    int index = 0;
    TlvNode* oid = nullptr;
    if (!tree.findNext(index, oid, rsaEncryptionOid))
        return false;
    TlvNode* second = nullptr;
    if (tree.findNext(index, second, rsaEncryptionOid))
        oid = second;
    else if (!tree.find(oid, rsadsiOid))
        return false;

    TlvNode* holder = grandParent(tree, *oid);
    TlvNode* bitString = nullptr;
    ByteBuffer bits;
    if (holder == nullptr || !tree.findFrom(holder, bitString, bitStringTag) || !tree.getValueBytes(*bitString, bits) ||
        bits.size() < 2)
        return false;

    // The RSAPublicKey after the bit string's count byte: its first INTEGER is the modulus, and
    // the next one after the modulus (not one that its bytes happen to encode) the exponent.
    TlvTree keyTree;
    keyTree.parse(bits.tail(1));
    int integers = 0;
    TlvNode* modulusNode = nullptr;
    if (!keyTree.findNext(integers, modulusNode, integerTag))
        return false;
    TlvNode* exponentNode = nullptr;
    do {
        if (!keyTree.findNext(integers, exponentNode, integerTag))
            return false;
    } while (exponentNode->headerPos < modulusNode->endPos());

    ByteBuffer modulus;
    ByteBuffer exponent;
    if (!keyTree.getValueBytes(*modulusNode, modulus) || !keyTree.getValueBytes(*exponentNode, exponent) ||
        modulus.isEmpty())
        return false;
    // A DER INTEGER has a sign byte 00 only when the top bit of the magnitude is set: a modulus
    // whose length in bits is not a multiple of 8 begins with a byte of the magnitude.
    if (modulus[0] == 0x00)
        modulus.erase(0, 1);
    return key.setKeyPair(TAVRIC_RSA_RAW, modulus, exponent);
}

bool getEcpFromCert(const ByteBuffer& cert, TavricKey& key)
{
    CwlThInvocation inv("getEcpFromCert");
    TlvTree tree;
    tree.parse(cert);
    TlvNode* oid = nullptr;
    if (!findLastOfTwo(tree, ecPublicKeyOid, oid)) {
        traceMessage(&inv, "unable to find OID id-ecPublicKey");
        return false;
    }
    TlvNode* parent = nullptr;
    if (!tree.findParent(*oid, parent)) {
        traceMessage(&inv, "unable to obtain parent1");
        return false;
    }
    TlvNode* keyInfo = nullptr;
    if (!tree.findParent(*parent, keyInfo)) {
        traceMessage(&inv, "unable to obtain parent2");
        return false;
    }
    ByteBuffer der;
    if (!tree.getTlvBytes(*keyInfo, der))
        return false;
    if (inv.isActive()) {
        TlvTree keyTree;
        keyTree.parse(der);
        keyTree.dump(&inv);
    }
    return key.setPublicASN1EcpKey(der);
}
