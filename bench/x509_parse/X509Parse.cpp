// Parse time of real-world certificates (the corpus of sim/corpus: the cryptography vectors,
// PKITS among them, and the system's CA store): the project's X509Certificate::parse, which
// decodes the extensions as well, against OpenSSL's d2i_X509 followed by reading the serial
// number, both names, the validity, the key and every extension (X509_get_ext_d2i), so that
// both sides read what a certificate view needs. Tracing is off, as in the program.
//
// OpenSSL 3's d2i_X509 also turns the public key into a key object through its provider
// decoders, work the project's parse does not do (it reads the key's fields; the key object
// is made when a signature is checked). So there are two baselines: OpenSSL's whole read as
// above, and the same less d2i_PUBKEY of the certificate's own SubjectPublicKeyInfo, which is
// about what building the key object costs: OpenSSL's syntactic work without it.
//
// The corpus is loaded into memory first. Each certificate that both read is timed alone, the
// readers taking turns (project, OpenSSL, d2i_PUBKEY), 31 runs each; its time is the median of
// its runs. One line per part of the corpus gives the median over its certificates of the
// project's time, of OpenSSL's time, of OpenSSL's time less the key object, and of the two
// per-certificate ratios with their worst certificate (targets: project / OpenSSL less the
// key object 1.0 or less, no certificate above 2.0).
//
//     scripts/bench x509_parse            the table
//     scripts/bench x509_parse --each     also one line per certificate
//     scripts/bench x509_parse --profile  only the project's parse, 50 rounds over the corpus,
//                                         for a profiler (perf record -g ...)
//     scripts/bench x509_parse --profile TEXT   the same for the certificates whose origin
//                                         contains TEXT, as many rounds as take the same parses
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "sim/corpus/CertificateCorpus.h"
#include "x509/cert/X509Certificate.h"

#include "support/BenchSupport.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int RUNS = 31;

struct Certificate {
    std::string part;
    std::string origin;
    std::string der;
    ByteBuffer buffer;
    std::string publicKey;  // the SubjectPublicKeyInfo element, as d2i_PUBKEY reads it
};

struct Timing {
    const Certificate* certificate;
    double projectUs;
    double openSslUs;
    double keyObjectUs;

    // OpenSSL's read less the key object (never below a tenth of the whole read).
    double syntaxUs() const { return std::max(openSslUs - keyObjectUs, openSslUs / 10); }
    double ratio() const { return projectUs / openSslUs; }
    double syntaxRatio() const { return projectUs / syntaxUs(); }
    // The key object measured at nine tenths of the whole read or more: the baseline is then
    // the floor, and the ratio tells more about the two timings' noise than about the parse.
    bool floored() const { return openSslUs - keyObjectUs < openSslUs / 10; }
};

bool projectParse(const ByteBuffer& der)
{
    X509Certificate cert;
    return cert.parse(der, false);
}

void readName(const X509_NAME* name)
{
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        volatile const char* label = OBJ_nid2ln(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)));
        (void)label;
        unsigned char* text = nullptr;
        if (ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(entry)) >= 0)
            OPENSSL_free(text);
    }
}

void readExtension(X509* x, int index)
{
    X509_EXTENSION* extension = X509_get_ext(x, index);
    const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(extension));
    const X509V3_EXT_METHOD* method = X509V3_EXT_get_nid(nid);
    if (method == nullptr)
        return;  // no decoder in OpenSSL either
    int position = index - 1;
    int critical = 0;
    void* value = X509_get_ext_d2i(x, nid, &critical, &position);
    if (value == nullptr)
        return;
    if (method->it)
        ASN1_item_free(static_cast<ASN1_VALUE*>(value), ASN1_ITEM_ptr(method->it));
    else if (method->ext_free)
        method->ext_free(value);
}

bool openSslParse(const std::string& der)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (x == nullptr)
        return false;
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
    char* decimal = BN_bn2dec(serial);
    OPENSSL_free(decimal);
    BN_free(serial);
    readName(X509_get_issuer_name(x));
    readName(X509_get_subject_name(x));
    std::tm notBefore{};
    std::tm notAfter{};
    ASN1_TIME_to_tm(X509_get0_notBefore(x), &notBefore);
    ASN1_TIME_to_tm(X509_get0_notAfter(x), &notAfter);
    const bool key = X509_get0_pubkey(x) != nullptr;
    for (int i = 0; i < X509_get_ext_count(x); ++i)
        readExtension(x, i);
    X509_free(x);
    return key;
}

// The certificate's SubjectPublicKeyInfo as DER; empty when OpenSSL does not read it.
std::string publicKeyOf(const std::string& der)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (x == nullptr)
        return std::string();
    unsigned char* out = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &out);
    std::string key = length > 0 ? std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length))
                                 : std::string();
    OPENSSL_free(out);
    X509_free(x);
    return key;
}

void keyObject(const std::string& publicKey)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(publicKey.data());
    EVP_PKEY_free(d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKey.size())));
}

template <class Fn>
double microseconds(Fn fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Timing time(const Certificate& certificate)
{
    std::vector<double> project;
    std::vector<double> openSsl;
    std::vector<double> key;
    for (int run = 0; run < RUNS; ++run) {
        project.push_back(microseconds([&] { projectParse(certificate.buffer); }));
        openSsl.push_back(microseconds([&] { openSslParse(certificate.der); }));
        key.push_back(microseconds([&] { keyObject(certificate.publicKey); }));
    }
    return {&certificate, median(project), median(openSsl), median(key)};
}

void printRow(const std::string& part, const std::vector<Timing>& timings)
{
    std::vector<double> project;
    std::vector<double> openSsl;
    std::vector<double> syntax;
    std::vector<double> ratio;
    std::vector<double> syntaxRatio;
    for (const Timing& t : timings) {
        project.push_back(t.projectUs);
        openSsl.push_back(t.openSslUs);
        syntax.push_back(t.syntaxUs());
        ratio.push_back(t.ratio());
        syntaxRatio.push_back(t.syntaxRatio());
    }
    std::printf("  %-22s %6zu %10.1f %10.1f %10.1f %7.2f %7.2f %7.2f %7.2f\n", part.c_str(), timings.size(),
                median(project), median(openSsl), median(syntax), median(ratio),
                *std::max_element(ratio.begin(), ratio.end()), median(syntaxRatio),
                *std::max_element(syntaxRatio.begin(), syntaxRatio.end()));
}

// The certificate of the highest ratio of each kind.
void printWorst(const std::vector<Timing>& timings)
{
    const auto worst = [&](double (Timing::*ratio)() const) {
        return *std::max_element(timings.begin(), timings.end(),
                                 [&](const Timing& a, const Timing& b) { return (a.*ratio)() < (b.*ratio)(); });
    };
    const Timing whole = worst(&Timing::ratio);
    const Timing syntax = worst(&Timing::syntaxRatio);
    std::printf("  worst against d2i_X509:                %5.2f  %s\n", whole.ratio(), whole.certificate->origin.c_str());
    std::printf("  worst against d2i_X509 less d2i_PUBKEY: %5.2f  %s\n", syntax.syntaxRatio(),
                syntax.certificate->origin.c_str());
    std::printf("    (project %.1f us, OpenSSL %.1f us, d2i_PUBKEY %.1f us%s)\n", syntax.projectUs, syntax.openSslUs,
                syntax.keyObjectUs, syntax.floored() ? ", baseline at its floor" : "");
    const auto floored = std::count_if(timings.begin(), timings.end(), [](const Timing& t) { return t.floored(); });
    std::printf("  certificates whose d2i_PUBKEY took 90%% or more of d2i_X509 (baseline held at a tenth of\n"
                "  OpenSSL's read): %td of %zu\n",
                floored, timings.size());
    // Where the key object is nearly all of OpenSSL's read, the baseline is the difference of two
    // almost equal timings, and its ratio mostly their noise: the worst of the others beside it.
    const Timing* measurable = nullptr;
    for (const Timing& t : timings)
        if (!t.floored() && (measurable == nullptr || t.syntaxRatio() > measurable->syntaxRatio()))
            measurable = &t;
    if (measurable != nullptr)
        std::printf("  worst less d2i_PUBKEY, baseline above its floor: %5.2f  %s\n", measurable->syntaxRatio(),
                    measurable->certificate->origin.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const bool each = argc > 1 && std::strcmp(argv[1], "--each") == 0;
    const bool profile = argc > 1 && std::strcmp(argv[1], "--profile") == 0;
    // The program parses inside its callers' trace scopes; without one, every parse would set
    // up and drop the thread's trace record.
    CTX_SCOPE("bench_x509_parse");
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);

    std::vector<Certificate> certificates;
    int refused = 0;
    for (corpus::Source source : {corpus::Source::Vectors, corpus::Source::System}) {
        const corpus::Load& load = corpus::load(source);
        if (!load.error.empty()) {
            std::fprintf(stderr, "%s\n", load.error.c_str());
            return 1;
        }
        for (const corpus::Sample& sample : load.samples) {
            std::string part = corpus::nameOf(source);
            if (sample.origin.find("/PKITS_data/") != std::string::npos)
                part = "PKITS";
            Certificate certificate{part, sample.origin, sample.der,
                                    ByteBuffer(reinterpret_cast<const BYTE*>(sample.der.data()), static_cast<int>(sample.der.size())),
                                    publicKeyOf(sample.der)};
            if (projectParse(certificate.buffer) && openSslParse(certificate.der) && !certificate.publicKey.empty())
                certificates.push_back(std::move(certificate));
            else
                ++refused;
        }
    }

    if (profile) {
        std::vector<const Certificate*> chosen;
        for (const Certificate& certificate : certificates)
            if (argc < 3 || certificate.origin.find(argv[2]) != std::string::npos)
                chosen.push_back(&certificate);
        if (chosen.empty()) {
            std::fprintf(stderr, "no certificate whose origin contains '%s'\n", argv[2]);
            return 1;
        }
        const std::size_t rounds = 50 * certificates.size() / chosen.size();
        for (std::size_t round = 0; round < rounds; ++round)
            for (const Certificate* certificate : chosen)
                projectParse(certificate->buffer);
        std::printf("%zu certificates parsed %zu times\n", chosen.size(), rounds);
        return 0;
    }

    std::printf("X.509 parse, real-world certificates: X509Certificate::parse (extensions decoded, tracing off)\n"
                "against OpenSSL %s d2i_X509 + serial, names, validity, key and every extension\n"
                "(X509_get_ext_d2i). Second baseline: the same less d2i_PUBKEY of the certificate's\n"
                "SubjectPublicKeyInfo (OpenSSL's read without building the key object). Median of %d runs\n"
                "per certificate; %zu certificates that both read (%d that one of them refuses left out).\n\n",
                OpenSSL_version(OPENSSL_VERSION_STRING), RUNS, certificates.size(), refused);

    std::map<std::string, std::vector<Timing>> byPart;
    std::vector<Timing> all;
    for (const Certificate& certificate : certificates) {
        const Timing t = time(certificate);
        if (each)
            std::printf("  %10.1f us %10.1f us %10.1f us %6.2f %6.2f  %s\n", t.projectUs, t.openSslUs, t.syntaxUs(),
                        t.ratio(), t.syntaxRatio(), certificate.origin.c_str());
        byPart[certificate.part].push_back(t);
        all.push_back(t);
    }
    if (each)
        std::printf("\n");
    std::printf("  %-22s %6s %10s %10s %10s %15s %15s\n", "", "", "", "", "OpenSSL us", "/ d2i_X509", "/ less PUBKEY");
    std::printf("  %-22s %6s %10s %10s %10s %7s %7s %7s %7s\n", "corpus part", "certs", "project us", "OpenSSL us",
                "less key", "median", "worst", "median", "worst");
    for (const auto& [part, timings] : byPart)
        printRow(part, timings);
    printRow("all", all);
    std::printf("\n");
    printWorst(all);
    std::printf("\n  ratios per certificate, median and worst over the part: project / d2i_X509 (OpenSSL's whole\n"
                "  read), and project / (d2i_X509 - d2i_PUBKEY) (OpenSSL's read less the key object); target\n"
                "  for the second 1.0 or less, no certificate above 2.0\n");
    return 0;
}
