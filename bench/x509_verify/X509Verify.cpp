// Chain proof time: the status proof of an end-entity certificate whose chain is in the
// certificate store (CertStatusProof::proofCertificate over X509Manager, the path search
// included) against OpenSSL's X509_verify_cert with the same certificates (the root trusted in
// an X509_STORE, the CA certificates untrusted), both in process, warm and cold:
//   warm: over certificates parsed once into one store, as a view proves a certificate again:
//         before each run the stored paths are cleared, so every run searches the path, but
//         what the store keeps per entry (ProofCache) stays;
//   cold: every run parses the chain into a fresh store and proves it, against d2i_X509 of
//         every certificate, a fresh X509_STORE and X509_verify_cert (set-up and clean-up of
//         both sides included), as the first look at a card's certificate does.
//
// Chains: the NIST PKITS chains of sections 4.1 to 4.7 that are valid and that this program
// verifies too (its table of reasons is in the status-proof test), and German qualified-looking
// chains of the test-certificate builder (regulator root, CA, qualified end entity) with RSA
// 2048, RSA 3072 and ECDSA P-256 keys. A chain that one side does not verify is named in the
// summary and left out of its medians.
//
// Each chain is timed alone, the two verifiers taking turns, 31 runs each, warm then cold; a
// chain's time is the median of its runs. Three more columns time bare signature checks: those
// of the chain's links by the program (X509Manager::verifySignatureByParent) and by OpenSSL
// (X509_verify), and the check of the root's own signature, which OpenSSL does not make and the
// program makes once per store entry (so in every cold run, and not in the warm ones). Two
// ratios of the warm proof follow from them:
//   net  = (proof - (program's link checks - OpenSSL's link checks)) / OpenSSL: the proof as
//          if the crypto library checked signatures as fast as OpenSSL;
//   rest = (proof - program's link checks) / (OpenSSL - OpenSSL's link checks): the work
//          beside the signature checks, for information.
//
//     scripts/bench x509_verify
//     scripts/bench x509_verify --profile [N [ID]]   only the program's proofs, N (2000) of the
//                                                    PKITS chain ID (4.1.1), for a profiler
//                                                    (perf record -g ...)
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/NameBuilder.h"
#include "sim/certs/TestKey.h"
#include "sim/corpus/CertificateCorpus.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/CertStatusProof.h"
#include "x509/store/X509Manager.h"

#include "support/BenchSupport.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int RUNS = 31;

using Der = std::string;

struct Chain {
    std::string name;
    std::vector<Der> certs;  // root first, end entity last
    std::string checkTime;   // GeneralizedTime
    std::time_t checkEpoch;
};

ByteBuffer bufferOf(const Der& der)
{
    return ByteBuffer(reinterpret_cast<const BYTE*>(der.data()), static_cast<int>(der.size()));
}

Der pkits(const std::string& name)
{
    const std::string file = corpus::folderOf(corpus::Source::Vectors) + "/PKITS_data/certs/" + name + ".crt";
    std::ifstream in(file, std::ios::binary);
    return Der(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Chain> pkitsChains()
{
    struct Row {
        const char* id;
        std::vector<const char*> certs;  // the CA certificates, then the end entity
    };
    const Row rows[] = {
        {"4.1.1", {"GoodCACert", "ValidCertificatePathTest1EE"}},
        {"4.2.4", {"GoodCACert", "ValidGeneralizedTimenotBeforeDateTest4EE"}},
        {"4.2.8", {"GoodCACert", "ValidGeneralizedTimenotAfterDateTest8EE"}},
        {"4.3.7", {"RFC3280MandatoryAttributeTypesCACert", "ValidRFC3280MandatoryAttributeTypesTest7EE"}},
        {"4.3.8", {"RFC3280OptionalAttributeTypesCACert", "ValidRFC3280OptionalAttributeTypesTest8EE"}},
        {"4.3.9", {"UTF8StringEncodedNamesCACert", "ValidUTF8StringEncodedNamesTest9EE"}},
        {"4.5.1", {"BasicSelfIssuedNewKeyCACert", "BasicSelfIssuedNewKeyOldWithNewCACert", "ValidBasicSelfIssuedOldWithNewTest1EE"}},
        {"4.5.3", {"BasicSelfIssuedOldKeyCACert", "BasicSelfIssuedOldKeyNewWithOldCACert", "ValidBasicSelfIssuedNewWithOldTest3EE"}},
        {"4.5.6", {"BasicSelfIssuedCRLSigningKeyCACert", "ValidBasicSelfIssuedCRLSigningKeyTest6EE"}},
        {"4.6.4", {"basicConstraintsNotCriticalCACert", "ValidbasicConstraintsNotCriticalTest4EE"}},
        {"4.6.7", {"pathLenConstraint0CACert", "ValidpathLenConstraintTest7EE"}},
        {"4.6.13", {"pathLenConstraint6CACert", "pathLenConstraint6subCA4Cert", "pathLenConstraint6subsubCA41Cert",
                    "pathLenConstraint6subsubsubCA41XCert", "ValidpathLenConstraintTest13EE"}},
        {"4.6.15", {"pathLenConstraint0CACert", "pathLenConstraint0SelfIssuedCACert", "ValidSelfIssuedpathLenConstraintTest15EE"}},
        {"4.6.17", {"pathLenConstraint1CACert", "pathLenConstraint1SelfIssuedCACert", "pathLenConstraint1subCACert",
                    "pathLenConstraint1SelfIssuedsubCACert", "ValidSelfIssuedpathLenConstraintTest17EE"}},
        {"4.7.3", {"keyUsageNotCriticalCACert", "ValidkeyUsageNotCriticalTest3EE"}},
    };
    std::vector<Chain> chains;
    for (const Row& row : rows) {
        Chain chain{std::string("PKITS ") + row.id, {pkits("TrustAnchorRootCertificate")}, "20150101120000Z", 1420113600};
        for (const char* name : row.certs)
            chain.certs.push_back(pkits(name));
        chains.push_back(std::move(chain));
    }
    return chains;
}

// Regulator root, accredited CA, qualified end entity with the signature-law policy and the
// QcCompliance statement.
Chain germanChain(const std::string& name, const simcerts::TestKey& root, const simcerts::TestKey& ca,
                  const simcerts::TestKey& ee)
{
    using namespace simcerts;
    const auto nameOf = [](const char* org, const std::string& cn) {
        return NameBuilder().add("C", "DE").add("O", org).add("CN", cn).der();
    };
    const Bytes rootName = nameOf("Bundesnetzagentur", "Palvorin Bench 12R-CA 1:PN");
    const Bytes caName = nameOf("Palvorin Bench Trust Center", "Palvorin Bench Qualified CA 1:PN");
    const Bytes eeName = nameOf("Palvorin Bench Trust Center", "Erika Mustermann");
    const Bytes policy = ext::certificatePolicies({ext::kSigGPolicy});
    const Bytes qc = ext::qcStatements({ext::qcStatement(ext::kQcCompliance)});
    const auto build = [&](const Bytes& issuer, const Bytes& subject, const TestKey& key, const TestKey& signer,
                           std::vector<Bytes> extensions, std::uint8_t serial) {
        CertificateSpec spec;
        spec.serial = {0x4B, serial};
        spec.issuer = issuer;
        spec.subject = subject;
        spec.notBefore = CertTime::utc("100101000000Z");
        spec.notAfter = CertTime::utc("351231235959Z");
        spec.subjectPublicKeyInfo = key.subjectPublicKeyInfo();
        extensions.push_back(ext::subjectKeyIdentifier(key.keyIdentifier()));
        extensions.push_back(ext::authorityKeyIdentifier(signer.keyIdentifier()));
        spec.extensions = std::move(extensions);
        const Bytes der = buildCertificate(spec, signer);
        return Der(der.begin(), der.end());
    };
    const std::vector<Bytes> caExtensions{ext::basicConstraints(true),
                                          ext::keyUsage({ext::keyCertSign, ext::cRLSign}), policy};
    Chain chain{name, {}, "20200101120000Z", 1577880000};
    chain.certs.push_back(build(rootName, rootName, root, root, caExtensions, 1));
    chain.certs.push_back(build(rootName, caName, ca, root, caExtensions, 2));
    chain.certs.push_back(build(caName, eeName, ee, ca, {ext::keyUsage({ext::nonRepudiation}), policy, qc}, 3));
    return chain;
}

template <class Fn>
double microseconds(Fn fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

struct Result {
    const Chain* chain;
    bool projectVerified;
    bool openSslVerified;
    double projectUs;
    double openSslUs;
    double projectSigUs;
    double openSslSigUs;
    double rootSigUs;
    double projectColdUs;
    double openSslColdUs;

    double ratio() const { return projectUs / openSslUs; }
    double coldRatio() const { return projectColdUs / openSslColdUs; }
    double net() const { return (projectUs - (projectSigUs - openSslSigUs)) / openSslUs; }
    double rest() const
    {
        const double openSslRest = openSslUs - openSslSigUs;
        return openSslRest > 0 ? (projectUs - projectSigUs) / openSslRest : 0;
    }
};

bool verified(const CertStatusInfo& status)
{
    return status.signatureStatusHD && status.validityStatusHD && status.hasFullCertPath && status.trusted;
}

Result measure(const Chain& chain, int profileRuns = 0)
{
    Result result{&chain, false, false, 0, 0, 0, 0, 0, 0, 0};

    // The program's side: a fresh store with the root and the CA certificates.
    X509Manager::getInstance()->release();
    X509Manager* manager = X509Manager::getInstance();
    std::vector<X509Certificate> parsed(chain.certs.size());
    std::vector<RP<ManagerCertEntry>> entries(chain.certs.size());
    for (std::size_t i = 0; i < chain.certs.size(); ++i) {
        parsed[i].parse(bufferOf(chain.certs[i]), false);
        if (i + 1 < chain.certs.size())
            manager->addCert(parsed[i], entries[i]);
        else
            manager->getOrAddEntry(entries[i], parsed[i], true, true);
    }
    const auto proof = [&] {
        CertStatusProof statusProof{TimeItem(false, chain.checkTime)};
        CertStatusInfo status;
        ManagerCertEntryList path;
        statusProof.proofCertificate(entries.back(), status, path);
        return verified(status);
    };
    const auto clearPaths = [&] {
        for (const RP<ManagerCertEntry>& entry : entries)
            if (entry)
                entry->setCertPath(ManagerCertEntryList());
    };

    // OpenSSL's side.
    std::vector<X509*> x509(chain.certs.size());
    for (std::size_t i = 0; i < chain.certs.size(); ++i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(chain.certs[i].data());
        x509[i] = d2i_X509(nullptr, &p, static_cast<long>(chain.certs[i].size()));
    }
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, x509.front());
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (std::size_t i = 1; i + 1 < x509.size(); ++i)
        sk_X509_push(untrusted, x509[i]);
    const auto openSsl = [&] {
        X509_STORE_CTX* context = X509_STORE_CTX_new();
        X509_STORE_CTX_init(context, store, x509.back(), untrusted);
        X509_STORE_CTX_set_time(context, 0, chain.checkEpoch);
        const bool ok = X509_verify_cert(context) == 1;
        X509_STORE_CTX_free(context);
        return ok;
    };

    // The links: each certificate under the one before it (the chains here are in path order;
    // the self-issued key-rollover links of 4.5 are signed by the certificate before them too).
    const auto projectSignatures = [&] {
        bool all = true;
        for (std::size_t i = 1; i < parsed.size(); ++i)
            all = manager->verifySignatureByParent(parsed[i], parsed[i - 1]) && all;
        return all;
    };
    const auto rootSignature = [&] { return manager->verifySignatureByParent(parsed.front(), parsed.front()); };
    const auto openSslSignatures = [&] {
        bool all = true;
        for (std::size_t i = 1; i < x509.size(); ++i)
            all = X509_verify(x509[i], X509_get0_pubkey(x509[i - 1])) == 1 && all;
        return all;
    };

    clearPaths();
    result.projectVerified = proof();
    result.openSslVerified = openSsl();
    for (int run = 0; run < profileRuns; ++run) {
        clearPaths();
        proof();
    }
    const int runs = profileRuns > 0 ? 0 : RUNS;
    std::vector<double> project;
    std::vector<double> reference;
    std::vector<double> projectSig;
    std::vector<double> referenceSig;
    std::vector<double> rootSig;
    for (int run = 0; run < runs; ++run) {
        clearPaths();
        project.push_back(microseconds(proof));
        reference.push_back(microseconds(openSsl));
        projectSig.push_back(microseconds(projectSignatures));
        referenceSig.push_back(microseconds(openSslSignatures));
        rootSig.push_back(microseconds(rootSignature));
    }
    result.projectUs = bench::quantile(project, 0.5);
    result.openSslUs = bench::quantile(reference, 0.5);
    result.projectSigUs = bench::quantile(projectSig, 0.5);
    result.openSslSigUs = bench::quantile(referenceSig, 0.5);
    result.rootSigUs = bench::quantile(rootSig, 0.5);

    sk_X509_free(untrusted);
    X509_STORE_free(store);
    for (X509* x : x509)
        X509_free(x);
    entries.clear();
    X509Manager::getInstance()->release();

    // Cold: from the encodings to the answer and back to an empty store, on both sides.
    const auto projectCold = [&] {
        X509Manager* fresh = X509Manager::getInstance();
        std::vector<X509Certificate> certs(chain.certs.size());
        RP<ManagerCertEntry> entry;
        for (std::size_t i = 0; i < chain.certs.size(); ++i) {
            certs[i].parse(bufferOf(chain.certs[i]), false);
            if (i + 1 < chain.certs.size())
                fresh->addCert(certs[i], entry);
            else
                fresh->getOrAddEntry(entry, certs[i], true, true);
        }
        CertStatusProof statusProof{TimeItem(false, chain.checkTime)};
        CertStatusInfo status;
        ManagerCertEntryList path;
        statusProof.proofCertificate(entry, status, path);
        path.clear();
        entry = nullptr;
        fresh->release();
        return verified(status);
    };
    const auto openSslCold = [&] {
        std::vector<X509*> certs(chain.certs.size());
        for (std::size_t i = 0; i < chain.certs.size(); ++i) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(chain.certs[i].data());
            certs[i] = d2i_X509(nullptr, &p, static_cast<long>(chain.certs[i].size()));
        }
        X509_STORE* coldStore = X509_STORE_new();
        X509_STORE_add_cert(coldStore, certs.front());
        STACK_OF(X509)* coldUntrusted = sk_X509_new_null();
        for (std::size_t i = 1; i + 1 < certs.size(); ++i)
            sk_X509_push(coldUntrusted, certs[i]);
        X509_STORE_CTX* context = X509_STORE_CTX_new();
        X509_STORE_CTX_init(context, coldStore, certs.back(), coldUntrusted);
        X509_STORE_CTX_set_time(context, 0, chain.checkEpoch);
        const bool ok = X509_verify_cert(context) == 1;
        X509_STORE_CTX_free(context);
        sk_X509_free(coldUntrusted);
        X509_STORE_free(coldStore);
        for (X509* x : certs)
            X509_free(x);
        return ok;
    };
    std::vector<double> coldProject;
    std::vector<double> coldReference;
    for (int run = 0; run < runs; ++run) {
        coldProject.push_back(microseconds(projectCold));
        coldReference.push_back(microseconds(openSslCold));
    }
    result.projectColdUs = bench::quantile(coldProject, 0.5);
    result.openSslColdUs = bench::quantile(coldReference, 0.5);
    return result;
}

void printResult(const Result& r)
{
    std::printf("  %-26s %4s %4s %9.1f %9.1f %6.2f %9.1f %9.1f %6.2f %9.1f %9.1f %9.1f %6.2f %6.2f\n",
                r.chain->name.c_str(), r.projectVerified ? "yes" : "NO", r.openSslVerified ? "yes" : "NO",
                r.projectUs, r.openSslUs, r.ratio(), r.projectColdUs, r.openSslColdUs, r.coldRatio(),
                r.projectSigUs, r.openSslSigUs, r.rootSigUs, r.net(), r.rest());
}

} // namespace

int main(int argc, char** argv)
{
    CTX_SCOPE("bench_x509_verify");
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);

    std::vector<Chain> chains = pkitsChains();
    if (argc > 1 && std::string(argv[1]) == "--profile") {
        const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
        const std::string name = std::string("PKITS ") + (argc > 3 ? argv[3] : "4.1.1");
        const auto chain = std::find_if(chains.begin(), chains.end(), [&](const Chain& c) { return c.name == name; });
        if (chain == chains.end()) {
            std::fprintf(stderr, "no chain %s\n", name.c_str());
            return 2;
        }
        measure(*chain, count);
        std::printf("%d proofs of %s\n", count, chain->name.c_str());
        return 0;
    }
    using simcerts::TestKey;
    chains.push_back(germanChain("German qualified RSA 2048", TestKey::rsaFromSeed("bench-root-2048", 2048),
                                 TestKey::rsaFromSeed("bench-ca-2048", 2048), TestKey::rsaFromSeed("bench-ee-2048", 2048)));
    chains.push_back(germanChain("German qualified RSA 3072", TestKey::rsaFromSeed("bench-root-3072", 3072),
                                 TestKey::rsaFromSeed("bench-ca-3072", 3072), TestKey::rsaFromSeed("bench-ee-3072", 3072)));
    chains.push_back(germanChain("German qualified P-256", TestKey::ecFromSeed("bench-root-p256", simcerts::Curve::P256),
                                 TestKey::ecFromSeed("bench-ca-p256", simcerts::Curve::P256),
                                 TestKey::ecFromSeed("bench-ee-p256", simcerts::Curve::P256)));

    std::printf("Chain proof: CertStatusProof::proofCertificate (path search included, tracing off) against\n"
                "OpenSSL %s X509_verify_cert. Median of %d runs per chain.\n"
                "warm: certificates parsed once into one store, the stored paths cleared before each run;\n"
                "cold: every run parses the chain into a fresh store (OpenSSL: d2i_X509 + a fresh X509_STORE).\n"
                "sig: bare checks of the links' signatures (program, OpenSSL); root: the program's check of\n"
                "the root's own signature, which OpenSSL does not make and the program makes once per store\n"
                "entry (in every cold run, in no warm one).\n\n",
                OpenSSL_version(OPENSSL_VERSION_STRING), RUNS);
    std::printf("  %-26s %4s %4s %9s %9s %6s %9s %9s %6s %9s %9s %9s %6s %6s\n", "chain", "ok", "ossl", "warm us",
                "ossl us", "ratio", "cold us", "ossl us", "ratio", "sig us", "ossl sig", "root us", "net", "rest");
    std::vector<double> ratios;
    std::vector<double> coldRatios;
    std::vector<double> nets;
    std::vector<double> rests;
    std::string notByProgram;
    std::string notByOpenSsl;
    for (const Chain& chain : chains) {
        const Result r = measure(chain);
        printResult(r);
        if (!r.projectVerified)
            notByProgram += (notByProgram.empty() ? "" : ", ") + chain.name;
        if (!r.openSslVerified)
            notByOpenSsl += (notByOpenSsl.empty() ? "" : ", ") + chain.name;
        if (r.projectVerified && r.openSslVerified) {
            ratios.push_back(r.ratio());
            coldRatios.push_back(r.coldRatio());
            nets.push_back(r.net());
            rests.push_back(r.rest());
        }
    }
    std::printf("\n  %zu of %zu chains verified by both; not verified by the program: %s", ratios.size(), chains.size(),
                notByProgram.empty() ? "none" : notByProgram.c_str());
    if (!notByOpenSsl.empty())
        std::printf("; not verified by OpenSSL: %s", notByOpenSsl.c_str());
    std::printf("\n");
    std::printf("  median over the %zu chains both verify: warm ratio %.2f (%.2f to %.2f), net %.2f (rest %.2f);\n"
                "  cold ratio %.2f (%.2f to %.2f)\n",
                ratios.size(), bench::quantile(ratios, 0.5), bench::quantile(ratios, 0), bench::quantile(ratios, 1),
                bench::quantile(nets, 0.5), bench::quantile(rests, 0.5), bench::quantile(coldRatios, 0.5),
                bench::quantile(coldRatios, 0), bench::quantile(coldRatios, 1));
    std::printf("  ratio = proof / OpenSSL; net = (warm - (sig - ossl sig)) / OpenSSL: the warm proof with\n"
                "  OpenSSL's signature-check speed; targets: warm 1.5 or less, cold 0.6 or less. rest =\n"
                "  (warm - sig) / (OpenSSL - ossl sig): the work beside the signature checks. The chains not\n"
                "  verified by both are left out of the medians.\n");
    return 0;
}
