// Parse time against input size for the readers of outside data that build child lists: the
// ASN.1 parser (certificates, card files), the TLV tree (card answers) and the settings loader.
// Each runs on a flat list of 1 k to 256 k elements and on one hostile input just under 64 KiB
// (the most elements the size allows). Then three places where a list grows with outside
// input: the reader configuration file "cardreader.ini" with 1 000 to 10 000 CT-API lines on
// one port, the certificate store with 1 000 to 10 000 certificates added, and a
// subjectAltName of 256 to 4 096 names. The per-element time should stay about flat from row
// to row ("x previous" about 1); a value near 2 means the work grows with the square of the
// size again. Then the name constraints of a CA with k dNSName subtrees over a certificate of k
// dNSNames, each name in the last subtree only (k from 256 to 4 096, the time per name ×
// subtree pair): the comparisons grow with k², and from k = 1 024 on the certificate is
// refused without comparing (more than 2^20 pairs), so the time per pair falls. Then long
// directory names at that bound through a whole status proof, against OpenSSL's
// X509_verify_cert with the same certificates: a CA of 1 024 directoryName subtrees and an
// end entity of 1 018 directoryNames and 6 subject attributes (2^20 pairs, the most both
// allow), every name of six RDNs of some 60 characters, in the last subtree only and sharing
// all but the last RDN of every other one, so that each pair compares the five long RDNs; the
// time from the encodings to the verdict on both sides, parse and store included (the
// target: 1.5 times OpenSSL's or less). Last, the
// text of INTEGERs of 1 KiB to 256 KiB: decimal up to 4 KiB (its time per byte grows, about
// 1.4 per doubling), hexadecimal beyond, in linear time.
//
// Times are the thread's CPU time (the wall time beside them): on a busy machine the wall
// time shows steps that are only other work.
//
//     scripts/bench parse_scaling            every part
//     scripts/bench parse_scaling store      one part: asn1, tlv, settings, readers, store,
//                                            names, constraints or integer
#include "asn1/ASN1AVList.h"
#include "asn1/ASN1Object.h"
#include "asn1/PobAccess.h"
#include "asn1/TlvTree.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ProductName.h"
#include "foundation/text/TextConversions.h"
#include "app/ReaderConfigFile.h"
#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/NameBuilder.h"
#include "sim/certs/TestKey.h"
#include "x509/cert/X509Certificate.h"
#include "x509/extensions/Extensions.h"
#include "catalogs/ManageLanguage.h"
#include "x509/store/CertStatusProof.h"
#include "x509/store/IssuerRules.h"
#include "x509/store/X509Manager.h"

#include "support/BenchSupport.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

constexpr long firstSize = 1024;
constexpr long lastSize = 256 * 1024;

// A DER header: the identifier and the definite length (short or long form).
ByteBuffer header(BYTE identifier, std::size_t length)
{
    ByteBuffer out;
    out.append(identifier);
    if (length < 0x80) {
        out.append(static_cast<BYTE>(length));
    } else {
        BYTE bytes[4];
        int n = 0;
        for (std::size_t rest = length; rest > 0; rest >>= 8)
            bytes[n++] = static_cast<BYTE>(rest & 0xFF);
        out.append(static_cast<BYTE>(0x80 | n));
        while (n > 0)
            out.append(bytes[--n]);
    }
    return out;
}

// The bytes of a vector (built there: appending to a ByteBuffer byte by byte grows it by a
// fixed reserve each time, which would make the input itself cost time quadratic in size).
ByteBuffer toBuffer(const std::vector<BYTE>& bytes)
{
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

// A header and n copies of the element.
ByteBuffer withCopies(const ByteBuffer& head, const ByteBuffer& element, long n)
{
    std::vector<BYTE> out(head.data(), head.data() + head.size());
    out.reserve(out.size() + static_cast<std::size_t>(element.size()) * static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
        out.insert(out.end(), element.data(), element.data() + element.size());
    return toBuffer(out);
}

// identifier { n copies of the element }
ByteBuffer repeated(BYTE identifier, const ByteBuffer& element, long n)
{
    return withCopies(header(identifier, static_cast<std::size_t>(element.size()) * static_cast<std::size_t>(n)),
                      element, n);
}

const ByteBuffer nullElement(reinterpret_cast<const BYTE*>("\x05\x00"), 2);
// SEQUENCE { PrintableString "a", INTEGER 0, OCTET STRING (INTEGER 1) }: one settings entry.
const ByteBuffer settingsPair(reinterpret_cast<const BYTE*>("\x30\x0B\x13\x01\x61\x02\x01\x00\x04\x03\x02\x01\x01"),
                              13);

// The hostile value of the report: SEQUENCE of 32 700 NULL, 65 405 bytes.
ByteBuffer hostileSequence()
{
    return withCopies(ByteBuffer(reinterpret_cast<const BYTE*>("\x30\x83\x00\xFF\x78"), 5), nullElement, 32700);
}

int repeatsFor(long n)
{
    return n <= 32 * 1024 ? 5 : 2;
}

void asn1Parser()
{
    bench::runScaling("ASN.1 parser (ASN1Object::parse), flat SEQUENCE of NULL", firstSize, lastSize, [](long n) {
        const ByteBuffer der = repeated(0x30, nullElement, n);
        return bench::bestTimes(repeatsFor(n), [&] {
            ASN1Object node;
            if (!node.parse(der) || node.childCount() != n)
                std::printf("  (parse failed at %ld elements)\n", n);
        });
    });
    const ByteBuffer hostile = hostileSequence();
    bench::printSingle("hostile 65 405 bytes, 32 700 elements", bench::bestTimes(5, [&] {
                           ASN1Object node;
                           node.parse(hostile);
                       }));
}

void tlvTree()
{
    bench::runScaling("TLV tree (TlvTree::parse), flat SEQUENCE of NULL", firstSize, lastSize, [](long n) {
        const ByteBuffer der = repeated(0x30, nullElement, n);
        return bench::bestTimes(repeatsFor(n), [&] {
            TlvTree tree;
            tree.parse(der);
            if (tree.children.size() != 1 || tree.children[0].children.size() != static_cast<std::size_t>(n))
                std::printf("  (parse failed at %ld elements)\n", n);
        });
    });
    const ByteBuffer hostile = hostileSequence();
    bench::printSingle("hostile 65 405 bytes, 32 700 elements", bench::bestTimes(5, [&] {
                           TlvTree tree;
                           tree.parse(hostile);
                       }));
}

void settingsLoader()
{
    bench::runScaling("settings loader (ASN1AVList::load), flat SET of entries", firstSize, lastSize, [](long n) {
        const ByteBuffer der = repeated(0x31, settingsPair, n);
        return bench::bestTimes(repeatsFor(n), [&] {
            CTX_SCOPE("bench");
            RP<AVList> list;
            if (!ASN1AVList::load(list, ctx, der) || static_cast<long>(list->pairs.size()) != n)
                std::printf("  (load failed at %ld elements)\n", n);
        });
    });

    // The whole settings load (file read, size cap, parse, list) of a hostile file just under
    // the 64 KiB cap: a SET of 32 765 NULL, which the loader then refuses.
    char pattern[] = "/tmp/palvorin-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::printf("  (no scratch directory for the settings file)\n");
        return;
    }
    const std::string dir = pattern;
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    ProductName::getInstance()->setName("Palvorin");
    std::filesystem::create_directories(dir + "/Palvorin");
    const ByteBuffer file =
        withCopies(ByteBuffer(reinterpret_cast<const BYTE*>("\x31\x83\x00\xFF\xFA"), 5), nullElement, 32765);
    std::ofstream(dir + "/Palvorin/Palvorin.pob", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), file.size());
    bench::printSingle("hostile settings file of 65 535 bytes, 32 765 elements (PobAccess::load)",
                       bench::bestTimes(5, [] {
                           PobAccess settings(false);
                           settings.load();
                       }));
    std::filesystem::remove_all(dir);
}

// The value text of an INTEGER (serial numbers, dumps, the settings' numbers): certificates and
// card files may carry integers of any length.
void bigIntegerText()
{
    bench::runScaling("INTEGER as text (bigIntegerBytesToDecimal), bytes", firstSize, lastSize, [](long n) {
        std::vector<BYTE> bytes(static_cast<std::size_t>(n));
        for (long i = 0; i < n; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<BYTE>(i * 131 + 7);
        // One text for every run: the rows time the conversion, not the allocator's fresh pages
        // for a text of hundreds of kilobytes.
        std::string text;
        return bench::bestTimes(repeatsFor(n), [&] { bigIntegerBytesToDecimal(bytes.data(), static_cast<int>(n), text); });
    });
}

// "cardreader.ini" of n CT-API lines, each another library on port 1: the reading keeps
// every one, after testing it against all kept before.
void readerConfigFile()
{
    bench::runScaling("reader configuration (ReaderConfigFile::parse), CT-API lines on one port",
                      std::vector<long>{1000, 2000, 5000, 10000}, [](long n) {
                          std::string text = "\"VERSION\" 1\r\n\"PCSC\" 1\r\n";
                          for (long i = 0; i < n; ++i)
                              text += "\"CT_API\" \"/usr/lib/ctapi/libct-reader-" + std::to_string(i) + ".so\" 1 1\r\n";
                          return bench::bestTimes(3, [&] {
                              ObjList<HWSlotParam> readers;
                              ProxyRecord proxy;
                              ReaderConfigFile::parse(text.data(), text.size(), readers, proxy);
                              if (readers.count() != n + 1)
                                  std::printf("  (read %d entries of %ld)\n", readers.count(), n + 1);
                          });
                      });
}

// A certificate of the bench CA for Erika Mustermann with these extensions and serial number.
// Nothing here checks its signature; it is left as zero octets.
X509Certificate benchCertificate(const std::vector<simcerts::Bytes>& extensions, long serial)
{
    static const simcerts::Bytes key = simcerts::TestKey::rsaFromSeed("parse-scaling", 1024).subjectPublicKeyInfo();
    simcerts::CertificateSpec spec;
    spec.issuer = simcerts::NameBuilder().add("C", "DE").add("O", "Bench Trust").add("CN", "Bench CA 1").der();
    spec.subject = simcerts::NameBuilder().add("C", "DE").add("CN", "Erika Mustermann").der();
    spec.subjectPublicKeyInfo = key;
    spec.extensions = extensions;
    spec.serial = {0x10, static_cast<std::uint8_t>(serial >> 16), static_cast<std::uint8_t>(serial >> 8),
                   static_cast<std::uint8_t>(serial)};
    const simcerts::Bytes algorithm = simcerts::der::sequence({simcerts::der::oid("1.2.840.113549.1.1.11"), simcerts::der::null()});
    const simcerts::Bytes der = simcerts::signedStructure(simcerts::certificateBody(spec, algorithm),
                                                          simcerts::Signature{algorithm, simcerts::Bytes(128, 0)});
    X509Certificate cert;
    if (!cert.parse(toBuffer(der), false))
        std::printf("  (certificate %ld not parsed)\n", serial);
    return cert;
}

// n end-entity certificates (signing key usage) of one issuer, told apart by their serial
// numbers.
std::vector<X509Certificate> endEntities(long n)
{
    std::vector<X509Certificate> out;
    out.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
        out.push_back(benchCertificate({simcerts::ext::keyUsage({0, 1})}, i));
    return out;
}

// Every certificate through the store's adding (X509Manager::addCert, as built-in and card
// certificates enter it) into a fresh store.
void certificateStore()
{
    bench::runScaling("certificate store (X509Manager::addCert), certificates added",
                      std::vector<long>{1000, 2000, 5000, 10000}, [](long n) {
                          const std::vector<X509Certificate> certs = endEntities(n);
                          for (const X509Certificate& cert : certs)
                              cert.isSelfSigned();  // settled once, as the parser leaves it
                          return bench::bestTimes(3, [&] {
                              X509Manager* manager = X509Manager::getInstance();
                              for (const X509Certificate& cert : certs) {
                                  RP<ManagerCertEntry> entry;
                                  manager->addCert(cert, entry);
                              }
                              manager->release();
                          });
                      });
}

// An extension list holding one subjectAltName of n dNSNames, parsed and read
// (ASN1Object::parse and Extensions::parse, as the certificate parser runs them).
void subjectAltName()
{
    bench::runScaling("subjectAltName (Extensions::parse), dNSNames", 256, 4096, [](long n) {
        std::vector<simcerts::Bytes> names;
        for (long i = 0; i < n; ++i)
            names.push_back(simcerts::gn::dnsName("host-" + std::to_string(i) + ".service.example.org"));
        const ByteBuffer der = toBuffer(simcerts::der::sequence({simcerts::ext::subjectAltName(names)}));
        return bench::bestTimes(5, [&] {
            CTX_SCOPE("bench");
            ASN1Object list;
            Extensions extensions;
            if (!list.parse(der) || !extensions.parse(ctx, list) || !extensions.subjectAltNameSIGI ||
                static_cast<long>(extensions.subjectAltNameSIGI->names.names.size()) != n)
                std::printf("  (subjectAltName not read at %ld names)\n", n);
        });
    });
}

// The long directory names of the status-proof row: C=DE and four RDNs of some 60 characters
// that every name shares, then its own.
simcerts::NameBuilder longNamePrefix()
{
    return simcerts::NameBuilder()
        .add("C", "DE")
        .add("O", "Palvorin Bench Organisation of Long Distinguished Names e.V.")
        .add("OU", "Department of Name Constraints over Directory Names, Unit A")
        .add("L", "Musterstadt an der Langen Namensstrasse im Bezirk Nord-West")
        .add("ST", "Land der Langen Namen, Regierungsbezirk der Pruefungen Ost");
}

std::string longUnit(long i)
{
    return "Subtree " + std::to_string(i) + " of the Palvorin Bench, a Division with a Long Name";
}

void longDirectoryNames()
{
    using namespace simcerts;
    // With the six attributes of the subject, 1 024 names.
    constexpr long SUBTREES = 1024;
    constexpr long ALT_NAMES = 1018;
    const TestKey rootKey = TestKey::rsaFromSeed("parse-scaling-root", 2048);
    const TestKey caKey = TestKey::rsaFromSeed("parse-scaling-ca", 2048);
    const TestKey eeKey = TestKey::rsaFromSeed("parse-scaling-ee", 2048);
    const Bytes rootName = NameBuilder().add("C", "DE").add("CN", "Palvorin Bench Root").der();
    const Bytes caName = NameBuilder().add("C", "DE").add("CN", "Palvorin Bench Constrained CA").der();
    std::vector<Bytes> subtrees;
    for (long i = 0; i < SUBTREES; ++i)
        subtrees.push_back(der::sequence({gn::directoryName(longNamePrefix().add("OU", longUnit(i)).der())}));
    std::vector<Bytes> altNames;
    const std::string last = longUnit(SUBTREES - 1);
    for (long i = 0; i < ALT_NAMES; ++i)
        altNames.push_back(gn::directoryName(
            longNamePrefix().add("OU", last).add("CN", "Host " + std::to_string(i) + " of the Last Subtree, a Long Name").der()));
    const auto build = [](const Bytes& issuer, const Bytes& subject, const TestKey& key, const TestKey& signer,
                          std::vector<Bytes> extensions, std::uint8_t serial) {
        CertificateSpec spec;
        spec.serial = {0x5C, serial};
        spec.issuer = issuer;
        spec.subject = subject;
        spec.notBefore = CertTime::utc("100101000000Z");
        spec.notAfter = CertTime::utc("351231235959Z");
        spec.subjectPublicKeyInfo = key.subjectPublicKeyInfo();
        spec.extensions = std::move(extensions);
        return buildCertificate(spec, signer);
    };
    const std::vector<Bytes> chain{
        build(rootName, rootName, rootKey, rootKey, {ext::basicConstraints(true), ext::keyUsage({ext::keyCertSign})}, 1),
        build(rootName, caName, caKey, rootKey,
              {ext::basicConstraints(true), ext::keyUsage({ext::keyCertSign}),
               ext::extension("2.5.29.30", der::sequence({der::implicitTag(0, der::sequence(subtrees))}), true)},
              2),
        build(caName, longNamePrefix().add("OU", last).der(), eeKey, caKey,
              {ext::keyUsage({ext::digitalSignature}), ext::subjectAltName(altNames)}, 3)};
    const std::string checkTime = "20200101120000Z";
    constexpr std::time_t checkEpoch = 1577880000;

    // From the encodings to the verdict: parsed into a fresh store and proved (path search and
    // proof); OpenSSL: d2i_X509, a fresh X509_STORE, X509_verify_cert.
    bool programVerified = false;
    const bench::Times program = bench::bestTimes(5, [&] {
        X509Manager* manager = X509Manager::getInstance();
        std::vector<X509Certificate> certs(chain.size());
        RP<ManagerCertEntry> entry;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            certs[i].parse(toBuffer(chain[i]), false);
            if (i + 1 < chain.size())
                manager->addCert(certs[i], entry);
            else
                manager->getOrAddEntry(entry, certs[i], true, true);
        }
        CertStatusProof proof{TimeItem(false, checkTime)};
        CertStatusInfo status;
        ManagerCertEntryList path;
        proof.proofCertificate(entry, status, path);
        programVerified = status.signatureStatusHD && status.validityStatusHD && status.hasFullCertPath && status.trusted;
        path.clear();
        entry = nullptr;
        manager->release();
    });
    bool openSslVerified = false;
    const bench::Times openSsl = bench::bestTimes(5, [&] {
        std::vector<X509*> certs(chain.size());
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const unsigned char* p = chain[i].data();
            certs[i] = d2i_X509(nullptr, &p, static_cast<long>(chain[i].size()));
        }
        X509_STORE* store = X509_STORE_new();
        X509_STORE_add_cert(store, certs.front());
        STACK_OF(X509)* untrusted = sk_X509_new_null();
        for (std::size_t i = 1; i + 1 < certs.size(); ++i)
            sk_X509_push(untrusted, certs[i]);
        X509_STORE_CTX* context = X509_STORE_CTX_new();
        X509_STORE_CTX_init(context, store, certs.back(), untrusted);
        X509_STORE_CTX_set_time(context, 0, checkEpoch);
        openSslVerified = X509_verify_cert(context) == 1;
        X509_STORE_CTX_free(context);
        sk_X509_free(untrusted);
        X509_STORE_free(store);
        for (X509* x : certs)
            X509_free(x);
    });
    std::printf("long directory names at the bound, whole status proof (CertStatusProof) against OpenSSL's\n"
                "X509_verify_cert: 1 024 subtrees x 1 024 names of six RDNs, %zu + %zu octets, best of 5\n",
                chain[1].size(), chain[2].size());
    bench::printSingle(std::string("status proof, parse and store included (") + (programVerified ? "verified" : "NOT verified") +
                           ")",
                       program);
    bench::printSingle(std::string("OpenSSL, d2i_X509 and X509_STORE included (") +
                           (openSslVerified ? "verified" : "NOT verified") + ")",
                       openSsl);
    std::printf("  ratio: %.2f thread CPU (%.2f wall); target 1.5 or less\n", program.cpu / openSsl.cpu,
                program.wall / openSsl.wall);
}

// The CA's permitted dNSName subtrees sub-0.example.org ... sub-(k-1).example.org and a
// certificate below it with k dNSNames host-i.sub-(k-1).example.org: every name is compared with
// every subtree before the last one takes it.
void nameConstraints()
{
    bench::runScaling("name constraints (IssuerRules::nameRefusal), k dNSNames against k subtrees, per pair",
                      std::vector<long>{256L * 256, 512L * 512, 1024L * 1024, 2048L * 2048, 4096L * 4096}, [](long pairs) {
                          long k = 1;
                          while (k * k < pairs)
                              ++k;
                          std::vector<simcerts::Bytes> subtrees;
                          std::vector<simcerts::Bytes> names;
                          const std::string last = "sub-" + std::to_string(k - 1) + ".example.org";
                          for (long i = 0; i < k; ++i) {
                              subtrees.push_back(simcerts::der::sequence(
                                  {simcerts::gn::dnsName("sub-" + std::to_string(i) + ".example.org")}));
                              names.push_back(simcerts::gn::dnsName("host-" + std::to_string(i) + "." + last));
                          }
                          const simcerts::Bytes constraints = simcerts::der::sequence(
                              {simcerts::der::implicitTag(0, simcerts::der::sequence(subtrees))});
                          const X509Certificate ca = benchCertificate(
                              {simcerts::ext::basicConstraints(true), simcerts::ext::extension("2.5.29.30", constraints, true)}, 1);
                          const X509Certificate leaf = benchCertificate({simcerts::ext::subjectAltName(names)}, 2);
                          return bench::bestTimes(3, [&] {
                              CTX_SCOPE("bench");
                              IssuerRules::nameRefusal(ctx, ca, leaf);
                          });
                      });
    std::printf("\n");
    longDirectoryNames();
}

} // namespace

int main(int argc, char** argv)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    // One part alone when named: asn1, tlv, settings, readers, store, names, constraints, integer.
    const struct {
        const char* name;
        void (*run)();
    } parts[] = {{"asn1", asn1Parser},          {"tlv", tlvTree},         {"settings", settingsLoader},
                 {"readers", readerConfigFile}, {"store", certificateStore}, {"names", subjectAltName},
                 {"constraints", nameConstraints}, {"integer", bigIntegerText}};
    bool first = true;
    for (const auto& part : parts) {
        if (argc > 1 && std::string(argv[1]) != part.name)
            continue;
        if (!first)
            std::printf("\n");
        first = false;
        part.run();
    }
    if (first) {
        std::fprintf(stderr, "no part named %s\n", argv[1]);
        return 2;
    }
    return 0;
}
