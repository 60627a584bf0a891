/*
 * Parses one input twice, from its bytes and from a ready-made tree, and demands the same verdict
 * from both ways. Only an accepted certificate goes on to the deeper checks: its stored encoding,
 * a copy, the readers and the name constraints. The first broken rule ends the run with its text,
 * and a refused input counts as success.
 */
#include "support/CertificateExercise.h"

#include "asn1/ASN1Object.h"
#include "foundation/core/UniString.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/IssuerRules.h"

#include <algorithm>
#include <exception>

namespace {

// An empty needle is found in any non-empty haystack, which is why the caller tests the encoding
// for emptiness separately.
bool contains(const ByteBuffer& haystack, const ByteBuffer& needle)
{
    if (needle.size() > haystack.size())
        return false;
    const BYTE* end = haystack.data() + haystack.size();
    return std::search(haystack.data(), end, needle.data(), needle.data() + needle.size()) != end;
}

std::string checkParsed(X509Certificate& cert, const ByteBuffer& input)
{
    if (!cert.parsed)
        return "parse gave true without `parsed`";
    if (cert.encoded.isEmpty() || cert.tbsEncoded.isEmpty() || !contains(input, cert.encoded))
        return "encoding of a parsed certificate is empty or not taken from the input";
    // Parses the stored encoding and not the input, since the encoding may be just a part of the
    // input.
    X509Certificate again;
    if (!again.parse(cert.encoded, false) || !again.isSameCertificate(cert))
        return "the encoding of a parsed certificate does not parse to the same certificate";
    const X509Certificate copy(cert);
    if (!copy.parsed || !copy.isSameCertificate(cert))
        return "copy of a parsed certificate differs";

    cert.getSubjectLabel("2 5 4 3");
    cert.getIssuerLabelA("2 5 4 10");
    cert.getEmailAddress();
    cert.getCertSignTime(true);
    cert.getDigestOid();
    cert.getSerialNumber(true, true);
    ASN1Object node;
    cert.getIssuerAndSerial(node, false);
    cert.getIssuerAndSerial(node, true);

    UniString whole;
    UniString body;
    cert.getFingerprints(whole, body);
    if (whole.length() != 59 || body.length() != 59)
        return "a fingerprint text is not 59 characters long";
    X509Certificate::isRegTPFingerprint(whole, body);
    cert.isQualified();
    cert.isGerman();
    cert.isRegTPOrganisation();
    cert.isTCCertificate();
    cert.isDatevCertWithWrongPadding();
    // The certificate's names against its own name constraints, as a CA's over the certificate
    // below it (names of any shape, the constraints' bases, the bound).
    try {
        // The certificate stands in for both issuer and subject. The verdict is ignored; the inner
        // try only gives an exception here its own text.
        IssuerRules::nameRefusal(nullptr, cert, cert);
    } catch (...) {
        return "the name constraints check threw";
    }
    return std::string();
}

std::string run(const ByteBuffer& input)
{
    X509Certificate cert;
    const bool ok = cert.parse(input, false);
    if (ok != cert.parsed)
        return "result and `parsed` differ";

    ASN1Object tree;
    tree.parse(input);
    X509Certificate fromTree;
    // The tree's parse result is not looked at, so for broken input init gets whatever tree came
    // out and must refuse it as well.
    if (fromTree.init(tree, false) != ok)
        return "init on the parsed tree and parse of the bytes differ";

    return ok ? checkParsed(cert, input) : std::string();
}

} // namespace

std::string exerciseCertificateParser(const ByteBuffer& input)
{
    try {
        return run(input);
    } catch (const std::exception& e) {
        return std::string("exception escaped: ") + e.what();
    } catch (...) {
        return "exception escaped";
    }
}
