// Certificates that nobody here wrote, read by the certificate parser and by OpenSSL side by
// side: every certificate of the cryptography vectors (x509 folder, PKITS included) and of the
// system's CA store. A missing corpus folder fails the test.
//
// Each certificate either parses or is refused, and nothing throws or trips a sanitizer. A
// refusal must have an allowed reason, judged by OpenSSL's reading of the same bytes: a key
// algorithm outside the four the parser reads, an elliptic curve outside its 27 named curves,
// version 2 or unique identifiers, or bytes that OpenSSL refuses as well. Every refusal is
// printed with its file and the step reached. A certificate that both read must agree with
// OpenSSL in serial number, names, validity, key usage, basic constraints, subject key
// identifier and extended key usage. The one reading that differs by design: the century rule
// of the UTCTime years (centuryShift).
#include "asn1/ASN1Object.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/UniString.h"
#include "foundation/text/Time.h"
#include "sim/corpus/CertificateCorpus.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/ECDSAPublicKey.h"
#include "x509/cert/Name.h"
#include "x509/cert/Validity.h"
#include "x509/cert/X509Certificate.h"

#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

std::string bytesOf(const ByteBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(buffer.size()));
}

ByteBuffer bufferOf(const std::string& bytes)
{
    return ByteBuffer(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
}

std::string encodingOf(const ASN1Object& node)
{
    ByteBuffer out;
    node.getData(out);
    return bytesOf(out);
}

// --- OpenSSL's reading ----------------------------------------------------------------------

X509Ptr openSslRead(const std::string& der)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    ERR_clear_error();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
}

std::string openSslError()
{
    char text[256] = "";
    ERR_error_string_n(ERR_peek_last_error(), text, sizeof text);
    ERR_clear_error();
    return text;
}

// "2 5 4 3" for 2.5.4.3, the project's OID text.
std::string oidText(const ASN1_OBJECT* object)
{
    char dotted[256] = "";
    OBJ_obj2txt(dotted, sizeof dotted, object, 1);
    std::string text(dotted);
    std::replace(text.begin(), text.end(), '.', ' ');
    return text;
}

template <class T, class Encoder>
std::string derOf(const T* value, Encoder encode)
{
    unsigned char* out = nullptr;
    const int length = encode(value, &out);
    std::string der = length > 0 ? std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(length)) : "";
    OPENSSL_free(out);
    return der;
}

// Content octets of a DER element with a one-octet tag.
std::string contentOf(const std::string& der)
{
    if (der.size() < 2)
        return "";
    const unsigned char first = static_cast<unsigned char>(der[1]);
    const std::size_t header = first < 0x80 ? 2 : 2 + (first & 0x7F);
    return der.size() < header ? "" : der.substr(header);
}

std::string signedDecimal(const ASN1_INTEGER* integer)
{
    BIGNUM* number = ASN1_INTEGER_to_BN(integer, nullptr);
    char* text = BN_bn2dec(number);
    std::string decimal(text);
    OPENSSL_free(text);
    BN_free(number);
    return decimal;
}

// The project's hex form of octets: two upper-case digits and a blank per octet.
std::string hexPairs(const unsigned char* data, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
        text += ' ';
    }
    return text;
}

// Seconds since 1970 of an OpenSSL time, moved by `years`.
long long openSslInstant(const ASN1_TIME* time, int years, bool& ok)
{
    std::tm broken{};
    ok = ASN1_TIME_to_tm(time, &broken) == 1;
    broken.tm_year += years;
    return ok ? static_cast<long long>(timegm(&broken)) : 0;
}

// --- the parser's reading -------------------------------------------------------------------

long long projectInstant(const std::string& text, bool& ok)
{
    Time time;
    ok = readValidityTime(nullptr, text, time);
    Time epoch;
    epoch.year = 1970;
    epoch.month = 1;
    epoch.day = 1;
    return ok ? static_cast<long long>(time.secDifference(epoch)) : 0;
}

// The step the parser reached, the trace line before its failure and the error chain, from a
// second, traced parse.
std::string refusalReason(const std::string& der)
{
    CTX_SCOPE("CertificateCorpus::refusalReason");
    ctxSetError(ctx, nullptr);
    ScratchDir dir;
    std::vector<std::string> lines;
    {
        TraceCapture trace(dir / "trace.txt");
        X509Certificate cert;
        cert.parse(bufferOf(der), false);
        lines = trace.lines();
    }
    auto ending = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    std::string step = "none";
    std::string last;
    std::string failure;
    for (const std::string& line : lines) {
        if (line.rfind("parse failed", 0) == 0) {
            failure = line;
            break;
        }
        if ((line.rfind("parse ", 0) == 0 && ending(line, "...")) || line.rfind("X509v", 0) == 0)
            step = line;
        if (!line.empty())
            last = line;
    }
    std::string reason = "step reached \"" + step + "\"";
    if (!last.empty() && last != step)
        reason += ", then \"" + last + "\"";
    if (!failure.empty())
        reason += ", \"" + failure + "\"";
    const std::string chain = errorChainText(ctx);
    return chain.empty() ? reason : reason + "; error chain: " + chain.substr(0, chain.find('\n'));
}

// --- refusals -------------------------------------------------------------------------------

// The key algorithms the parser reads (rsaEncryption, the OIW and X.509 RSA forms, EC keys).
const std::set<std::string>& keyAlgorithms()
{
    static const std::set<std::string> oids{"1 2 840 113549 1 1 1", "1 3 14 3 2 11", "2 5 8 1 1", "1 2 840 10045 2 1"};
    return oids;
}

// OID text with OpenSSL's short name: "1 3 101 112 (ED25519)".
std::string namedOid(const ASN1_OBJECT* object)
{
    const int nid = OBJ_obj2nid(object);
    return oidText(object) + (nid == NID_undef ? "" : std::string(" (") + OBJ_nid2sn(nid) + ")");
}

struct Refusal {
    std::string kind;    // the allowed class, "" when none applies
    std::string detail;
};

// The allowed reason for refusing a certificate that OpenSSL reads. The parser reads versions 1
// and 3 only, without unique identifiers, and keys of the four algorithms, elliptic-curve keys
// on the 27 named curves of its table only.
Refusal allowedRefusal(const X509* x)
{
    const long version = X509_get_version(x);
    if (version != X509_VERSION_1 && version != X509_VERSION_3)
        return {"version", "version field " + std::to_string(version)};
    const ASN1_BIT_STRING* issuerUid = nullptr;
    const ASN1_BIT_STRING* subjectUid = nullptr;
    X509_get0_uids(x, &issuerUid, &subjectUid);
    if (issuerUid || subjectUid)
        return {"unique identifier", issuerUid ? "issuerUniqueID" : "subjectUniqueID"};

    ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR* algor = nullptr;
    X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, &algor, X509_get_X509_PUBKEY(x));
    int parameterType = 0;
    const void* parameter = nullptr;
    X509_ALGOR_get0(nullptr, &parameterType, &parameter, algor);
    const std::string keyOid = oidText(algorithm);
    if (keyAlgorithms().count(keyOid) == 0)
        return {"key algorithm", namedOid(algorithm)};
    if (keyOid == "1 2 840 10045 2 1") {
        if (parameterType != V_ASN1_OBJECT)
            return {"elliptic curve", "explicit curve parameters"};
        const auto* curve = static_cast<const ASN1_OBJECT*>(parameter);
        if (ECDSAPublicKey::findCurve(oidText(curve)) < 0)
            return {"elliptic curve", namedOid(curve)};
    }
    return {"", ""};
}

// --- agreement ------------------------------------------------------------------------------

struct Findings {
    std::vector<std::string> differences;
    // How often each kind of reading was compared, for the summary.
    std::map<std::string, int>& compared;
    void differ(const std::string& what) { differences.push_back(what); }
    void count(const std::string& what) { ++compared[what]; }
};

void compareSerial(const X509Certificate& cert, const X509* x, Findings& f)
{
    const std::string der = derOf(X509_get0_serialNumber(x), i2d_ASN1_INTEGER);
    if (encodingOf(cert.serialNumberNode) != der)
        f.differ("serial number element");
    const std::string content = contentOf(der);
    // Signed, as OpenSSL reads it; a content DER does not allow (none, a leading octet too many)
    // cannot be read.
    const bool padded = content.size() > 1 && ((content[0] == '\x00' && (content[1] & 0x80) == 0) ||
                                               (content[0] == '\xFF' && (content[1] & 0x80) != 0));
    const std::string expected = content.empty() || padded ? "(nicht lesbar)" : signedDecimal(X509_get0_serialNumber(x));
    if (cert.tbs.serialNumber != expected)
        f.differ("serial decimal " + cert.tbs.serialNumber + " against " + expected);
    std::string hex = hexPairs(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    if (!hex.empty())
        hex.pop_back();  // the serial's hex text has no trailing blank
    if (cert.tbs.serialNumberHex != hex)
        f.differ("serial hex " + cert.tbs.serialNumberHex + " against " + hex);
}

// String types whose value the parser and OpenSSL both turn into text.
bool comparedStringType(int type)
{
    return type == V_ASN1_PRINTABLESTRING || type == V_ASN1_IA5STRING || type == V_ASN1_UTF8STRING ||
           type == V_ASN1_BMPSTRING;
}

void compareName(const char* which, const Name& name, const ASN1Object& node, const X509_NAME* theirs, Findings& f)
{
    const std::string label(which);
    if (encodingOf(node) != derOf(theirs, i2d_X509_NAME))
        f.differ(label + " encoding");
    const int count = X509_NAME_entry_count(theirs);
    if (static_cast<int>(name.attributes.size()) != count) {
        f.differ(label + " has " + std::to_string(name.attributes.size()) + " attributes against " + std::to_string(count));
        return;
    }
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(theirs, i);
        const AttributTypeAndValue& ours = name.attributes[static_cast<std::size_t>(i)];
        const std::string where = label + " attribute " + std::to_string(i);
        if (ours.type.oid != oidText(X509_NAME_ENTRY_get_object(entry)))
            f.differ(where + " type " + ours.type.oid + " against " + oidText(X509_NAME_ENTRY_get_object(entry)));
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        if (!comparedStringType(ASN1_STRING_type(value)))
            continue;
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length < 0)
            continue;  // OpenSSL does not read it as text
        const std::string expected(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
        OPENSSL_free(utf8);
        const std::string read = ours.values.empty() ? "<no value>" : wstring2string(valueDisplayText(ours.values[0]));
        f.count("name string values");
        if (read != expected)
            f.differ(where + " value \"" + read + "\" against \"" + expected + "\"");
    }
}

// The parser reads the UTCTime years 00-69 as 2000-2069 and 70-99 as 1970-1999, so the years
// 50-69, which RFC 5280 and OpenSSL read as 1950-1969, come out 100 years later.
int centuryShift(const ASN1_TIME* time)
{
    if (ASN1_STRING_type(time) != V_ASN1_UTCTIME || ASN1_STRING_length(time) < 2)
        return 0;
    const unsigned char* text = ASN1_STRING_get0_data(time);
    const int year = (text[0] - '0') * 10 + (text[1] - '0');
    return year >= 50 && year <= 69 ? 100 : 0;
}

void compareTime(const char* which, const std::string& ours, const ASN1_TIME* theirs, Findings& f)
{
    bool theirsOk = false;
    const long long expected = openSslInstant(theirs, centuryShift(theirs), theirsOk);
    if (!theirsOk)
        return;
    f.count(centuryShift(theirs) ? "times with UTCTime years 50-69" : "times");
    bool oursOk = false;
    const long long read = projectInstant(ours, oursOk);
    if (!oursOk || read != expected)
        f.differ(std::string(which) + " " + ours + " is not the instant OpenSSL reads");
}

// Compares an extension that OpenSSL decodes with the parser's object of it (`ours`, which must
// then be there). OpenSSL gives nothing for an extension that is absent, appears twice or does
// not decode; nothing is compared then.
template <class Theirs, class Ours, class Compare>
void compareExtension(const char* what, const X509* x, int nid, void (*release)(Theirs*),
                      const std::unique_ptr<Ours>& ours, Findings& f, Compare compare)
{
    int critical = 0;
    const std::unique_ptr<Theirs, void (*)(Theirs*)> theirs(static_cast<Theirs*>(X509_get_ext_d2i(x, nid, &critical, nullptr)),
                                                           release);
    if (!theirs)
        return;
    f.count(what);
    if (!ours)
        f.differ(std::string(what) + " not read");
    else
        compare(*theirs, *ours);
}

void releaseUsages(EXTENDED_KEY_USAGE* usages)
{
    sk_ASN1_OBJECT_pop_free(usages, ASN1_OBJECT_free);
}

// The extended key usages as flags for the seven purposes the parser names and the list of
// the others, in order.
void compareUsages(const EXTENDED_KEY_USAGE& usages, const ExtKeyUsage& ours, Findings& f)
{
    const std::map<std::string, bool> flags{
        {"1 3 6 1 5 5 7 3 8", ours.timeStamping},    {"1 3 36 8 2 1", ours.directoryService},
        {"1 3 6 1 5 5 7 3 1", ours.serverAuth},      {"1 3 6 1 5 5 7 3 2", ours.clientAuth},
        {"1 3 6 1 5 5 7 3 3", ours.codeSigning},     {"1 3 6 1 5 5 7 3 4", ours.emailProtection},
        {"1 3 6 1 5 5 7 3 9", ours.ocspSigning}};
    std::set<std::string> named;
    std::vector<std::string> others;
    for (int i = 0; i < sk_ASN1_OBJECT_num(&usages); ++i) {
        const std::string oid = oidText(sk_ASN1_OBJECT_value(&usages, i));
        if (flags.count(oid))
            named.insert(oid);
        else
            others.push_back(oid);
    }
    for (const auto& [oid, set] : flags)
        if (set != (named.count(oid) != 0))
            f.differ("extended key usage " + oid);
    std::vector<std::string> ourOthers;
    for (const ObjectIdentifier& oid : ours.otherUsages)
        ourOthers.push_back(oid.oid);
    if (ourOthers != others)
        f.differ("other extended key usages");
}

void compareExtensions(const X509Certificate& cert, const X509* x, Findings& f)
{
    const Extensions& e = cert.tbs.extensions;
    compareExtension("key usages", x, NID_key_usage, ASN1_BIT_STRING_free, e.keyUsage, f,
                     [&](const ASN1_BIT_STRING& bits, const KeyUsage& ours) {
                         const std::array<bool, 9> flags{ours.digitalSignature, ours.nonRepudiation, ours.keyEncipherment,
                                                         ours.dataEncipherment, ours.keyAgreement,   ours.keyCertSign,
                                                         ours.cRLSign,          ours.encipherOnly,   ours.decipherOnly};
                         for (int i = 0; i < 9; ++i)
                             if (flags[static_cast<std::size_t>(i)] != (ASN1_BIT_STRING_get_bit(&bits, i) != 0))
                                 f.differ("key usage bit " + std::to_string(i));
                     });
    compareExtension("basic constraints", x, NID_basic_constraints, BASIC_CONSTRAINTS_free, e.basicConstraints, f,
                     [&](const BASIC_CONSTRAINTS& constraints, const BasicConstraints& ours) {
                         if (ours.cA != (constraints.ca != 0))
                             f.differ("basic constraints cA");
                     });
    compareExtension("subject key identifiers", x, NID_subject_key_identifier, ASN1_OCTET_STRING_free,
                     e.subjectKeyIdentifier, f, [&](const ASN1_OCTET_STRING& identifier, const SubjectKeyIdentifier& ours) {
                         const std::string expected = hexPairs(ASN1_STRING_get0_data(&identifier),
                                                               static_cast<std::size_t>(ASN1_STRING_length(&identifier)));
                         if (ours.keyIdentifier != expected)
                             f.differ("subject key identifier " + ours.keyIdentifier + " against " + expected);
                     });
    compareExtension("extended key usages", x, NID_ext_key_usage, releaseUsages, e.extKeyUsage, f,
                     [&](const EXTENDED_KEY_USAGE& usages, const ExtKeyUsage& ours) { compareUsages(usages, ours, f); });
}

std::vector<std::string> differences(const X509Certificate& cert, const X509* x, std::map<std::string, int>& compared)
{
    Findings f{{}, compared};
    compareSerial(cert, x, f);
    compareName("issuer", cert.tbs.issuer, cert.issuerNode, X509_get_issuer_name(x), f);
    compareName("subject", cert.tbs.subject, cert.subjectNode, X509_get_subject_name(x), f);
    compareTime("notBefore", cert.tbs.validity.notBefore, X509_get0_notBefore(x), f);
    compareTime("notAfter", cert.tbs.validity.notAfter, X509_get0_notAfter(x), f);
    compareExtensions(cert, x, f);
    return f.differences;
}

// --- the test -------------------------------------------------------------------------------

class CertificateCorpus : public ::testing::TestWithParam<corpus::Source> {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

TEST_P(CertificateCorpus, AgreesWithOpenSsl)
{
    const corpus::Load& load = corpus::load(GetParam());
    ASSERT_TRUE(load.error.empty()) << load.error;

    std::map<std::string, int> refusals;
    std::map<std::string, int> compared;
    int parsed = 0;
    int agreed = 0;
    int openSslRefuses = 0;
    for (const corpus::Sample& sample : load.samples) {
        X509Certificate cert;
        bool ok = false;
        EXPECT_NO_THROW(ok = cert.parse(bufferOf(sample.der), false)) << sample.origin;
        EXPECT_EQ(ok, cert.parsed) << sample.origin;
        const X509Ptr theirs = openSslRead(sample.der);
        const std::string openSslText = theirs ? "" : openSslError();

        if (!ok) {
            const Refusal refusal = theirs ? allowedRefusal(theirs.get()) : Refusal{"refused by OpenSSL too", openSslText};
            const std::string kind = refusal.kind.empty() ? "NOT ALLOWED" : refusal.kind;
            std::cout << "[ refused  ] " << sample.origin << ": " << kind << (refusal.detail.empty() ? "" : ", " + refusal.detail)
                      << "; " << refusalReason(sample.der) << "\n";
            EXPECT_FALSE(refusal.kind.empty()) << sample.origin << " is refused, but OpenSSL reads it and no allowed reason applies";
            ++refusals[kind];
            continue;
        }
        ++parsed;
        if (!theirs) {
            std::cout << "[ parsed   ] " << sample.origin << ", which OpenSSL refuses (" << openSslText << ")\n";
            ++openSslRefuses;
            continue;
        }
        const std::vector<std::string> found = differences(cert, theirs.get(), compared);
        for (const std::string& difference : found)
            ADD_FAILURE() << sample.origin << ": " << difference;
        agreed += found.empty() ? 1 : 0;
    }
    std::cout << "[ corpus   ] " << corpus::nameOf(GetParam()) << ": " << load.samples.size() << " encodings, " << parsed
              << " parsed: " << agreed << " in agreement with OpenSSL, " << openSslRefuses << " that OpenSSL refuses\n";
    for (const auto& [kind, count] : refusals)
        std::cout << "[ corpus   ]   refused: " << count << " x " << kind << "\n";
    for (const auto& [what, count] : compared)
        std::cout << "[ corpus   ]   compared: " << count << " " << what << "\n";
}

INSTANTIATE_TEST_SUITE_P(Sources, CertificateCorpus,
                         ::testing::Values(corpus::Source::Vectors, corpus::Source::System),
                         [](const ::testing::TestParamInfo<corpus::Source>& info) {
                             return info.param == corpus::Source::Vectors ? std::string("CryptographyVectors")
                                                                          : std::string("SystemStore");
                         });

} // namespace
