// Finds programs for the tests, turns DER into PEM and time text into seconds, and checks
// signatures with Crypto++ independently of openssl. The signature check takes the signed
// structure apart with DerNode, reads the key from the issuer certificate and picks the verifier
// by the key's algorithm, then by the hash name. The functions share no state and can be called in
// any order. The macro must stand before the Crypto++ headers, because it makes the Weak namespace
// with MD5 and MD2 available.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "support/CertTestSupport.h"

#include "sim/certs/CertificateView.h"
#include "sim/certs/DerNode.h"

#include <cryptopp/base64.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/md2.h>
#include <cryptopp/md5.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace certtest {

using simcerts::Bytes;
using simcerts::DerNode;

std::optional<std::string> findInPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    // An unset PATH gets the usual system directories; a PATH that is set but empty is kept, and
    // counts as one empty entry.
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets an empty entry after a final colon be tried: for "/a:" the second round starts
    // at 3, which equals the size.
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // By shell convention an empty PATH entry means the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

template <class H>
bool verifyRsa(const CryptoPP::RSA::PublicKey& key, const Bytes& message, const Bytes& signature)
{
    typename CryptoPP::RSASS<CryptoPP::PKCS1v15, H>::Verifier verifier(key);
    // A signature of another length than the modulus calls for is a plain mismatch, settled before
    // the verifier sees it.
    if (signature.size() != verifier.SignatureLength())
        return false;
    return verifier.VerifyMessage(message.data(), message.size(), signature.data(), signature.size());
}

// DER integers are two's complement, so the content is read as signed: 00 FF gives 255, while FF
// alone would give -1.
CryptoPP::Integer integerOf(const DerNode& node)
{
    const Bytes c = node.content();
    return CryptoPP::Integer(c.data(), c.size(), CryptoPP::Integer::SIGNED);
}

} // namespace

bool cryptoppVerifies(const Bytes& signedDer, const Bytes& issuerCertificate, const std::string& hash)
{
    const DerNode signedNode = DerNode::parse(signedDer);
    // The signature covers the whole encoding of the body, its tag and length included, so bytes()
    // is used here and not content().
    const Bytes message = signedNode[0].bytes();
    const Bytes signature = signedNode[2].bitStringOctets();
    const DerNode spki = simcerts::CertificateView(issuerCertificate).subjectPublicKeyInfo();
    const std::string keyAlgorithm = spki[0][0].oidText();

    // The OID of an elliptic curve public key. Any other algorithm is treated as RSA below.
    if (keyAlgorithm == "1.2.840.10045.2.1") {
        CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>::PublicKey key;
        const Bytes spkiDer = spki.bytes();
        CryptoPP::ArraySource source(spkiDer.data(), spkiDer.size(), true);
        key.BERDecode(source);
        CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>::Verifier verifier(key);
        // DER SEQUENCE { r, s } to the fixed-width form the verifier takes.
        const DerNode rs = DerNode::parse(signature);
        // For P-256 the signature length is 64, so r and s get 32 octets each. Encode pads on the
        // left with zeros, and the leading 00 that DER may put before r or s falls away.
        const std::size_t half = verifier.SignatureLength() / 2;
        Bytes p1363(2 * half);
        integerOf(rs[0]).Encode(p1363.data(), half);
        integerOf(rs[1]).Encode(p1363.data() + half, half);
        // With an EC key any other hash name gives false; only the RSA path throws for an unknown
        // one.
        return hash == "sha256"
            && verifier.VerifyMessage(message.data(), message.size(), p1363.data(), p1363.size());
    }

    // Any RSA key form: the RSAPublicKey inside the BIT STRING.
    const DerNode rsaKey = DerNode::parse(spki[1].bitStringOctets());
    CryptoPP::RSA::PublicKey key;
    // RSAPublicKey is modulus, then public exponent, the order Initialize expects.
    key.Initialize(integerOf(rsaKey[0]), integerOf(rsaKey[1]));
    if (hash == "sha1")
        return verifyRsa<CryptoPP::SHA1>(key, message, signature);
    if (hash == "sha256")
        return verifyRsa<CryptoPP::SHA256>(key, message, signature);
    if (hash == "sha384")
        return verifyRsa<CryptoPP::SHA384>(key, message, signature);
    if (hash == "sha512")
        return verifyRsa<CryptoPP::SHA512>(key, message, signature);
    if (hash == "ripemd160")
        return verifyRsa<CryptoPP::RIPEMD160>(key, message, signature);
    if (hash == "md5")
        return verifyRsa<CryptoPP::Weak::MD5>(key, message, signature);
    if (hash == "md2")
        return verifyRsa<CryptoPP::Weak::MD2>(key, message, signature);
    throw std::invalid_argument("unknown hash " + hash);
}

std::string toPem(const Bytes& der)
{
    std::string base64;
    // The source owns the attached encoder and sink and pumps everything through at once. The
    // encoder ends its last line with a newline, so the END line starts on a line of its own.
    CryptoPP::ArraySource(der.data(), der.size(), true,
                          new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), true, 64));
    return "-----BEGIN CERTIFICATE-----\n" + base64 + "-----END CERTIFICATE-----\n";
}

long long epochOfGeneralizedTime(const std::string& text)
{
    std::tm tm{};
    // Only the first 14 characters are read; whatever follows them, the Z included, is not looked
    // at.
    if (text.size() < 14 || !strptime(text.substr(0, 14).c_str(), "%Y%m%d%H%M%S", &tm))
        throw std::invalid_argument("bad time text " + text);
    // timegm reads the fields as UTC; mktime would shift the result by the machine's time zone.
    return static_cast<long long>(timegm(&tm));
}

} // namespace certtest
