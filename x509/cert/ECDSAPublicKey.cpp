/*
 * Turns the SubjectPublicKeyInfo node of a certificate into a curve number, a DER copy and a key
 * size. The shape is checked from the outside in, then the curve's OID text is looked up in a
 * fixed table whose index is the curve number. Members are written after the last check that can
 * return false, and the size comes from a key wrapper fed with the copied DER.
 */
#include "x509/cert/ECDSAPublicKey.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/ASN1Object.h"
#include "crypto/TavricKey.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "x509/cert/CertParser.h"

#include <iterator>

namespace {

struct NamedCurve {
    const char* name;
    const char* oid;
};

// Indexed by curve number.
constexpr NamedCurve namedCurves[] = {
    {"c2pnb163v1", "1 2 840 10045 3 0 1"},  {"c2pnb163v2", "1 2 840 10045 3 0 2"},
    {"c2pnb163v3", "1 2 840 10045 3 0 3"},  {"c2pnb176w1", "1 2 840 10045 3 0 4"},
    {"c2tnb191v1", "1 2 840 10045 3 0 5"},  {"c2tnb191v2", "1 2 840 10045 3 0 6"},
    {"c2tnb191v3", "1 2 840 10045 3 0 7"},  {"c2onb191v4", "1 2 840 10045 3 0 8"},
    {"c2onb191v5", "1 2 840 10045 3 0 9"},  {"c2pnb208w1", "1 2 840 10045 3 0 10"},
    {"c2tnb239v1", "1 2 840 10045 3 0 11"}, {"c2tnb239v2", "1 2 840 10045 3 0 12"},
    {"c2tnb239v3", "1 2 840 10045 3 0 13"}, {"c2onb239v4", "1 2 840 10045 3 0 14"},
    {"c2onb239v5", "1 2 840 10045 3 0 15"}, {"c2pnb272w1", "1 2 840 10045 3 0 16"},
    {"c2pnb304w1", "1 2 840 10045 3 0 17"}, {"c2tnb359v1", "1 2 840 10045 3 0 18"},
    {"c2pnb368w1", "1 2 840 10045 3 0 19"}, {"c2tnb431r1", "1 2 840 10045 3 0 20"},
    {"prime192v1", "1 2 840 10045 3 1 1"},  {"prime192v2", "1 2 840 10045 3 1 2"},
    {"prime192v3", "1 2 840 10045 3 1 3"},  {"prime239v1", "1 2 840 10045 3 1 4"},
    {"prime239v2", "1 2 840 10045 3 1 5"},  {"prime239v3", "1 2 840 10045 3 1 6"},
    {"prime256v1", "1 2 840 10045 3 1 7"},
};
// Curve numbers are row positions: the 20 rows under 3 0 take 0 to 19 and the 7 under 3 1 take 20
// to 26. This catches a missing or extra row, but not two swapped ones, which would silently
// renumber curves.
static_assert(std::size(namedCurves) == ECDSAPublicKey::CURVE_COUNT);

} // namespace

int ECDSAPublicKey::findCurve(const std::string& oidText)
{
    // Exact text comparison, so the arcs must be separated by single blanks as in the table;
    // "1.2.840.10045.3.1.7" finds nothing.
    for (int i = 0; i < CURVE_COUNT; ++i)
        if (oidText == namedCurves[i].oid)
            return i;
    return -1;
}

UniString ECDSAPublicKey::getCurveName() const
{
    // The member is public and starts at -1, so it is range-checked before it indexes the table.
    if (curve < 0 || curve >= CURVE_COUNT)
        return UniString();
    return UniString(namedCurves[curve].name);
}

bool ECDSAPublicKey::initializeBy(const ASN1Object& node)
{
    CTX_SCOPE("ECDSAPublicKey::initializeBy");
    if (!isUniversal(node, SEQUENCE_OF_DESCR)) {
        reportFormlessError(ctx, "Public key is not a sequence (%s).", node.getTypeName().c_str());
        return false;
    }
    if (node.childCount() != 2) {
        reportFormlessError(ctx, "Public key wrong child object count (%d).", node.childCount());
        return false;
    }
    const ASN1Object& algorithm = *node[0];
    const ASN1Object& key = *node[1];
    // Same message text as for the outer sequence; the count printed here is that of the inner
    // one.
    if (algorithm.childCount() != 2) {
        reportFormlessError(ctx, "Public key wrong child object count (%d).", algorithm.childCount());
        return false;
    }
    if (!isUniversal(key, BIT_STRING_DESCR)) {
        reportFormlessError(ctx, "Wrong key asn1 type (%d).", idTypeOf(key.identifierOctets));
        return false;
    }
    const ASN1Object& parameters = *algorithm[1];
    ASN1DecoderInterface decoder;
    std::string parameterText;
    // Decoded before the type test because both error messages below quote the text.
    decoder.derDecode(parameters, parameterText);
    if (!isUniversal(parameters, OBJECT_IDENTIFIER_DESCR)) {
        reportFormlessError(ctx, "Unknown eliptic curve parameter type (%s).", parameterText.c_str());
        return false;
    }
    // Kept in a local so that a failed lookup does not put -1 into the member.
    const int number = findCurve(parameterText);
    if (number < 0) {
        reportFormlessError(ctx, "Unknown eliptic curve name (%s).", parameterText.c_str());
        return false;
    }

    curve = number;
    publicKeyInfo.clear();
    node.getData(publicKeyInfo);
    TavricKey wrapper;
    wrapper.setPublicASN1EcpKey(publicKeyInfo);
    // Stays 0 if the wrapper writes no size. The size is counted in whole octets, so 32 gives 256
    // bits.
    int octets = 0;
    wrapper.getKeySize(octets);
    keySize = 8 * octets;
    ctxPrintf(ctx, "curve=%d (%s) keySize=%d", curve, namedCurves[curve].name, keySize);
    return true;
}
