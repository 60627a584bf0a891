/*
 * Generates test certificates and attribute certificates in memory, with the facts a test needs to
 * judge them, and writes them as DER files with a text manifest. build() describes certificates as
 * Def records; addCertificate() turns each into a spec, signs it with the key of an earlier
 * fixture or a named key, and stores an Entry. Attribute certificates take a similar path through
 * a local helper in build(). Entries go to a list with an index from name to position, so an
 * issuer fixture has to be added before its children. manifest() and write() then walk the list in
 * that order.
 */
#include "sim/certs/FixtureGenerator.h"

#include "sim/certs/AttributeCertificateBuilder.h"
#include "sim/certs/AttributeValues.h"
#include "sim/certs/CertificateView.h"
#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/DerNode.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/FixtureKeys.h"
#include "sim/certs/NameBuilder.h"

#include <cryptopp/integer.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

// The fixtures are written with designated initializers that leave most fields at their
// defaults; g++ 12 warns about every field left out even when it has a default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace simcerts {

namespace {

enum class Role { Root, Ca, EndEntity };

constexpr long kDay = 24 * 60 * 60;

// Reads exactly n decimal digits at pos and throws on a short text or another character; epochOf()
// relies on the throw to reject a text. For "0501" with pos 2 and n 2 the result is 1.
int digitsAt(const std::string& s, std::size_t pos, std::size_t n)
{
    if (pos + n > s.size())
        throw std::invalid_argument("short time text");
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            throw std::invalid_argument("bad time text");
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Seconds since 1970 of a UTCTime or GeneralizedTime text, in the forms the fixtures write
// (seconds optional, fractions, Z or an offset). UTCTime years follow RFC 5280 (50 to 99 are
// 19xx), as openssl reads them. Nothing for a text it cannot read.
std::optional<long long> epochOf(const std::string& text, bool generalized)
{
    // digitsAt() reports bad input by throwing, and this block turns that into an empty result, so
    // a text that cannot be read leaves its fixture without a computed time instead of stopping
    // the build.
    try {
        std::size_t p = 0;
        std::tm tm{};
        if (generalized) {
            tm.tm_year = digitsAt(text, 0, 4) - 1900;
            p = 4;
        } else {
            const int yy = digitsAt(text, 0, 2);
            // tm_year counts from 1900. Year text 49 becomes 2049 and is stored as 149; 50 becomes
            // 1950 and is stored as 50.
            tm.tm_year = (yy >= 50 ? 1900 + yy : 2000 + yy) - 1900;
            p = 2;
        }
        tm.tm_mon = digitsAt(text, p, 2) - 1;
        tm.tm_mday = digitsAt(text, p + 2, 2);
        tm.tm_hour = digitsAt(text, p + 4, 2);
        tm.tm_min = digitsAt(text, p + 6, 2);
        p += 8;
        // In "0501010000Z" position 10 holds the Z, so the seconds stay at the 0 that tm was
        // initialised with.
        if (p + 1 < text.size() && text[p] >= '0' && text[p] <= '9') {
            tm.tm_sec = digitsAt(text, p, 2);
            p += 2;
        }
        // The fraction is skipped, not rounded: "20050101120000.5Z" yields the same second as
        // without ".5", and p ends on the Z.
        if (p < text.size() && text[p] == '.')
            while (++p < text.size() && text[p] >= '0' && text[p] <= '9') {
            }
        long long offset = 0;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
            // An offset of +0100 means that local time is ahead of UTC, so it is subtracted:
            // 12:00:00+0100 gives 60 * 60 = 3600 seconds, negated, and the result is 11:00:00 UTC.
            offset = (digitsAt(text, p + 1, 2) * 60 + digitsAt(text, p + 3, 2)) * 60LL;
            if (text[p] == '+')
                offset = -offset;
        }
        // timegm() reads the fields as UTC; mktime() would make the result depend on the machine's
        // time zone.
        return static_cast<long long>(timegm(&tm)) + offset;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The inverse of epochOf() for whole seconds in UTC, used for verifyTime: 86400 becomes
// "19700102000000Z".
std::string generalizedOf(long long epoch)
{
    const std::time_t t = static_cast<std::time_t>(epoch);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &tm);
    return text;
}

// The content octets of an INTEGER as its signed (two's complement) decimal number.
std::string signedDecimalOf(const Bytes& content)
{
    if (content.empty())
        return "0";
    // SIGNED makes the top bit of the first octet the sign. 00 C3 5A gives 50010, while 9C 4A 11
    // gives 10242577 - 16777216 = -6534639.
    const CryptoPP::Integer v(content.data(), content.size(), CryptoPP::Integer::SIGNED);
    std::ostringstream out;
    out << std::dec << v;
    std::string text = out.str();
    // Crypto++ ends a decimal number with a dot, which does not belong in the manifest.
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

Bytes sha1Of(const Bytes& data) { return digest(Hash::Sha1, data); }

// A Name of (type, text) pairs with the default string types.
Bytes dn(std::initializer_list<std::pair<const char*, const char*>> rdns)
{
    NameBuilder b;
    for (const auto& [type, text] : rdns)
        b.add(type, text);
    return b.der();
}

// Names made here share C and O and differ by CN alone. Two calls with the same text give
// byte-identical Names, which the twin and branch CAs depend on.
Bytes testName(const char* commonName) { return dn({{"C", "DE"}, {"O", "Palvorin Test"}, {"CN", commonName}}); }

const char* faultName(BlockFault fault)
{
    switch (fault) {
    case BlockFault::None: return "none";
    case BlockFault::WrongPaddingByte: return "wrong-padding-byte";
    case BlockFault::BytesAfterDigestInfo: return "bytes-after-digestinfo";
    case BlockFault::BlockType02: return "block-type-02";
    case BlockFault::OtherDigest: return "other-digest";
    case BlockFault::DinSig: return "din-sig";
    }
    return "";
}

// Key forms that openssl reads and verifies with. It refuses explicit curve parameters in a
// certificate, and knows no 1.3.14.3.2.11 keys or unknown curves.
bool keyFormReadable(const std::string& form)
{
    // Forms used in build() but not listed here are oiw, ecExplicit and ecUnknownCurve. An empty
    // form, left by a body without a key, is not readable either.
    return form == "rsaEncryption" || form == "ecNamedCurve" || form == "x509Size" || form == "x509Null";
}

} // namespace

// The description of one certificate, from which addCertificate() fills in what is left at its
// default. build() writes these records with designated initializers, and C++ requires those in
// declaration order, so moving a field here can break the calls that name it.
struct FixtureGenerator::Def {
    std::string name;
    Role role = Role::EndEntity;
    std::string issuer;                 // fixture that signs; empty: self-signed unless issuerKey
    std::string issuerKey;              // key label that signs when no fixture does
    std::optional<Bytes> issuerName;    // issuer Name written instead of the signer's subject
    std::string manifestIssuer;         // issuer named in the manifest when no fixture signs
    Bytes subject;
    // Fixtures that do not name a key share the end-entity key, so several certificates hold the
    // same public key and subject key identifier.
    std::string key = "ee";
    // Replaces the standard encoding of the key. The key label stays as it is, and keyForm has to
    // be set along with this, as nothing derives it from the octets.
    std::optional<Bytes> spki;
    std::string keyForm;                // manifest text of the key form (empty: standard)
    int version = 3;
    std::optional<Bytes> serial;
    std::optional<CertTime> notBefore, notAfter;
    std::optional<Bytes> issuerUid, subjectUid;
    // An empty list differs from no list: shape-v2 and shape-unique-id pass an empty one to get a
    // body without extensions, while no list means the defaults.
    std::optional<std::vector<Bytes>> extensions; // replaces the defaults of the role
    std::vector<Bytes> moreExtensions;            // follow the defaults
    std::vector<Bytes> extraElements;
    // The number of leading body elements to keep, as in shape-v3-six-elements; 0 stands for an
    // uncut body.
    std::size_t keepElements = 0;
    SignOptions sign;
    bool broken = false;                // deliberately refused shape or chain: never standard
    std::string verifyTime, pinnedTime, note;
};

// Building in the constructor means that lookups and output see the complete set. If a fixture
// cannot be made, the exception leaves the constructor and there is no half-filled object.
FixtureGenerator::FixtureGenerator() { build(); }

FixtureGenerator::~FixtureGenerator() = default;

const FixtureGenerator::Entry& FixtureGenerator::entry(const std::string& name) const
{
    // The index stores positions, not addresses, so its values stay right while the list grows. An
    // unknown name throws, which during build() also catches an issuer that has not been added
    // yet.
    const auto it = index.find(name);
    if (it == index.end())
        throw std::out_of_range("no fixture " + name);
    return list[it->second];
}

FixtureGenerator::Entry& FixtureGenerator::addCertificate(const Def& def)
{
    // Two fixtures of one name would write to the same .der file, and the index could reach just
    // one of them.
    if (index.count(def.name))
        throw std::logic_error("fixture defined twice: " + def.name);
    // This points into the list. It stays usable for the rest of the method because nothing is
    // added until the last step.
    const Entry* issuerEntry = def.issuer.empty() ? nullptr : &entry(def.issuer);
    // The signing key comes from the issuer fixture if there is one, then from issuerKey, and
    // otherwise from the certificate itself, which makes it self-signed.
    const std::string signerLabel = issuerEntry ? issuerEntry->key : (def.issuerKey.empty() ? def.key : def.issuerKey);
    const TestKey signer = fixtureKey(signerLabel);
    const TestKey subjectKey = fixtureKey(def.key);

    CertificateSpec spec;
    spec.version = def.version;
    if (def.serial) {
        spec.serial = *def.serial;
    } else {
        // The counter is written as two octets, high one first: 258 gives 01 02. A fixture
        // inserted in the middle of build() therefore shifts the serials, and with them the signed
        // octets and fingerprints, of later fixtures that take theirs from the counter.
        spec.serial = {static_cast<std::uint8_t>(nextSerial >> 8), static_cast<std::uint8_t>(nextSerial & 0xFF)};
        ++nextSerial;
    }
    spec.subject = def.subject;
    // An explicit issuer Name wins over the signer's subject, so the name in the certificate can
    // differ from that of the signer. The last choice, the own subject, serves self-signed
    // certificates.
    spec.issuer = def.issuerName ? *def.issuerName : (issuerEntry ? issuerEntry->subject : def.subject);
    // The periods nest: 2003 to 2030 for an end entity lies within 2001 to 2045 for a CA, and that
    // within 2000 to 2049 for a root. With defaults throughout, a time valid for the end entity is
    // valid for its whole chain.
    switch (def.role) {
    case Role::Root:
        spec.notBefore = CertTime::utc("000101000000Z");
        spec.notAfter = CertTime::utc("491231235959Z");
        break;
    case Role::Ca:
        spec.notBefore = CertTime::utc("010101000000Z");
        spec.notAfter = CertTime::utc("451231235959Z");
        break;
    case Role::EndEntity:
        spec.notBefore = CertTime::utc("030101000000Z");
        spec.notAfter = CertTime::utc("301231235959Z");
        break;
    }
    if (def.notBefore)
        spec.notBefore = *def.notBefore;
    if (def.notAfter)
        spec.notAfter = *def.notAfter;
    spec.subjectPublicKeyInfo = def.spki ? *def.spki : subjectKey.subjectPublicKeyInfo();
    spec.issuerUniqueId = def.issuerUid;
    spec.subjectUniqueId = def.subjectUid;
    // A given list replaces the defaults even when it is empty. Versions 1 and 2 get no extensions
    // unless asked, as X.509 has them from version 3 on.
    if (def.extensions) {
        spec.extensions = *def.extensions;
    } else if (def.version == 3) {
        if (def.role == Role::EndEntity) {
            spec.extensions.push_back(ext::keyUsage({ext::digitalSignature, ext::nonRepudiation}));
        } else {
            spec.extensions.push_back(ext::basicConstraints(true));
            spec.extensions.push_back(ext::keyUsage({ext::keyCertSign, ext::cRLSign}));
        }
        spec.extensions.push_back(ext::subjectKeyIdentifier(subjectKey.keyIdentifier()));
        // The signer's key id lets a verifier tell issuers of the same name apart, as for the twin
        // CAs. In a self-signed certificate it equals the subject's own.
        spec.extensions.push_back(ext::authorityKeyIdentifier(signer.keyIdentifier()));
    }
    spec.extensions.insert(spec.extensions.end(), def.moreExtensions.begin(), def.moreExtensions.end());
    spec.extraElements = def.extraElements;
    spec.keepElements = def.keepElements;

    Entry e;
    e.name = def.name;
    e.kind = "certificate";
    e.der = buildCertificate(spec, signer, def.sign);
    // Fingerprints are taken from signedDer. It starts equal to der, and shape-wrapped later
    // replaces der alone.
    e.signedDer = e.der;
    // Element 0 of the outer SEQUENCE is the signed body, kept with its own tag and length because
    // the signature covers those too. parse() throws if the builder's output is not one complete
    // element.
    e.body = DerNode::parse(e.der)[0].bytes();
    e.subject = def.subject;
    // The manifest names the fixture that signed. A self-signed certificate names itself; one
    // signed by a bare key label gives manifestIssuer, which stays empty for ee-orphan.
    e.issuer = issuerEntry ? issuerEntry->name : (def.issuerKey.empty() ? def.name : def.manifestIssuer);
    e.issuerKey = signerLabel;
    e.key = def.key;
    // This judges the signature value alone. A good one may still come from an issuer without CA
    // rights, as with the two ee-issuer children.
    e.signature = def.sign.fault == BlockFault::None && !def.sign.tamper ? "good" : "bad";
    e.hash = hashName(def.sign.hash);
    e.fault = def.sign.tamper ? "tampered" : faultName(def.sign.fault);
    e.serial = spec.serial;
    e.notBefore = spec.notBefore.text;
    e.notAfter = spec.notAfter.text;
    e.keyType = subjectKey.isRsa() ? "rsa" : "ec";
    e.keyBits = subjectKey.bits();
    e.keyForm = def.keyForm.empty() ? (subjectKey.isRsa() ? "rsaEncryption" : "ecNamedCurve") : def.keyForm;
    const CertificateView view(e.der);
    // The key follows version, serial, algorithm, issuer, validity and subject, so it is element
    // seven with a version field and six without. A body of six elements has lost its key in
    // version 3 and is complete in version 1.
    if (view.body().size() <= (view.hasVersionField() ? 6u : 5u)) {
        // A body cut before its key.
        e.key.clear();
        // No key can be read from such a certificate, so the manifest must not promise one. The
        // cleared form also makes keyFormReadable() false.
        e.keyType = "none";
        e.keyBits = 0;
        e.keyForm.clear();
    }
    e.pinnedTime = def.pinnedTime;
    e.note = def.note;

    // A verifier takes the signing key from the issuer's certificate, so the form written there
    // counts as much as the form of the subject's own key.
    const std::string signerForm = issuerEntry ? issuerEntry->keyForm : (signer.isRsa() ? "rsaEncryption" : "ecNamedCurve");
    // For an RSA signer SHA-1 and three SHA-2 hashes count; MD2, MD5 and RIPEMD-160 do not. An EC
    // signer passes this test whatever the hash.
    const bool goodHash = signer.isEc() || def.sign.hash == Hash::Sha1 || def.sign.hash == Hash::Sha256
        || def.sign.hash == Hash::Sha384 || def.sign.hash == Hash::Sha512;
    const auto nb = epochOf(spec.notBefore.text, spec.notBefore.generalized);
    const auto na = epochOf(spec.notAfter.text, spec.notAfter.generalized);
    // The plain forms end in Z and are 13 characters long as UTCTime and 15 as GeneralizedTime.
    // "0501010000Z" has 11 and "20050101120000.5Z" has 17, so both make their fixture
    // non-standard, although epochOf() reads them.
    const bool derTimes = spec.notBefore.text.size() == (spec.notBefore.generalized ? 15u : 13u)
        && spec.notAfter.text.size() == (spec.notAfter.generalized ? 15u : 13u) && spec.notBefore.text.back() == 'Z'
        && spec.notAfter.text.back() == 'Z';
    // One failed condition is enough for a no. sig-md5 has a good signature but fails on the hash;
    // key-rsa-oiw fails on its key form.
    e.standard = !def.broken && e.signature == "good" && goodHash && derTimes && keyFormReadable(e.keyForm)
        && keyFormReadable(signerForm) && (def.version == 1 || def.version == 3);

    if (!def.verifyTime.empty()) {
        e.verifyTime = def.verifyTime;
    } else if (nb && na) {
        // The usable window is the overlap of the certificate's period with that of its direct
        // issuer. For ee it starts at the later of 2003-01-01 and 2001-01-01, so verifyTime
        // becomes 20030102000000Z. Issuers further up are not looked at.
        long long from = *nb;
        long long to = *na;
        // cross-a names cross-b before that exists, and a self-signed certificate is not in the
        // index yet; both then use their own period alone.
        const Entry* issuerForTime = issuerEntry ? issuerEntry : (index.count(e.issuer) ? &entry(e.issuer) : nullptr);
        if (issuerForTime) {
            // The choice of type rests on the length of the stored text: 15 characters are read as
            // GeneralizedTime, another length as UTCTime.
            const auto inb = epochOf(issuerForTime->notBefore, issuerForTime->notBefore.size() == 15);
            const auto ina = epochOf(issuerForTime->notAfter, issuerForTime->notAfter.size() == 15);
            if (inb && ina) {
                from = std::max(from, *inb);
                to = std::min(to, *ina);
            }
        }
        // A window of a day or less gives no verifyTime. That includes an inverted one:
        // validity-utc-55 ends in 1955 by the rule in epochOf(), before it begins.
        if (from + kDay < to)
            e.verifyTime = generalizedOf(from + kDay);
    }

    // The size before the push is the position the entry is about to take, and the name has to be
    // read before e is moved from.
    index[e.name] = list.size();
    list.push_back(std::move(e));
    return list.back();
}

// The order of the calls matters: issuer fixtures come before what they sign. Moving or inserting
// a definition also changes the counter serials after it and the position-based serials of the
// attribute certificates.
void FixtureGenerator::build()
{
    using ext::digitalSignature;
    using ext::keyCertSign;

    // --- The main chain: root → CA → end entity (RSA 2048, C=DE) -------------------------
    addCertificate({.name = "root", .role = Role::Root, .subject = testName("Palvorin Test Root CA"), .key = "root",
                    .note = "self-signed root of the main chain"});
    addCertificate({.name = "ca", .role = Role::Ca, .issuer = "root", .subject = testName("Palvorin Test CA"),
                    .key = "ca", .note = "intermediate CA of the main chain"});
    addCertificate({.name = "ee",
                    .issuer = "ca",
                    .subject = dn({{"C", "DE"}, {"O", "Palvorin Test"}, {"SN", "Mustermann"}, {"GN", "Erika"},
                                   {"CN", "Erika Mustermann"}}),
                    .note = "end entity of the main chain"});
    // Byte-identical copies, to use as read from a card.
    for (const char* name : {"root", "ca", "ee"}) {
        // A copy of the whole entry keeps DER, fingerprints and times equal; name, copyOf and note
        // are all that change. Nothing is signed again, so the octets match whatever the signature
        // scheme.
        Entry copy = entry(name);
        copy.name = std::string(name) + "-card";
        copy.copyOf = name;
        copy.note = std::string("byte-identical copy of ") + name + ", as read from a card";
        index[copy.name] = list.size();
        list.push_back(std::move(copy));
    }

    // --- Chain faults ---------------------------------------------------------------------
    addCertificate({.name = "ee-tampered", .issuer = "ca", .subject = testName("Tampered Signature"),
                    .sign = {.tamper = true}, .note = "signature value with its last bit flipped"});
    addCertificate({.name = "ee-orphan",
                    .issuerKey = "orphan-ca",
                    .issuerName = testName("Palvorin Absent CA"),
                    .subject = testName("Orphan End Entity"),
                    .note = "its issuer is in no fixture"});
    addCertificate({.name = "twin-ca-1", .role = Role::Ca, .issuer = "root", .subject = testName("Palvorin Twin CA"),
                    .key = "twin-1", .note = "first of two CAs with byte-identical subjects"});
    // A lookup by subject finds both twins for twin-ee. The keys differ, so the authority key
    // identifier or a trial of the signature has to pick this one.
    addCertificate({.name = "twin-ca-2", .role = Role::Ca, .issuer = "root", .subject = testName("Palvorin Twin CA"),
                    .key = "twin-2", .note = "second of two CAs with byte-identical subjects, another key"});
    addCertificate({.name = "twin-ee", .issuer = "twin-ca-2", .subject = testName("Twin Child"),
                    .note = "signed by twin-ca-2"});

    // A CA expired at the pinned check time, valid when its end entity was made and at the end
    // entity's DateOfCertGen.
    addCertificate({.name = "chain-root", .role = Role::Root, .subject = testName("Palvorin Chain Root"),
                    .key = "chain-root"});
    // The period ends on 2006-12-31, a year before the pinned time of 2008-01-01, while chain-ee
    // runs from 2005-06-01 to 2010-05-31. A shell-model check at the pinned time fails on this CA;
    // a chain-model check, which looks at the CA at the time the end entity was made, does not.
    addCertificate({.name = "chain-ca",
                    .role = Role::Ca,
                    .issuer = "chain-root",
                    .subject = testName("Palvorin Chain CA"),
                    .key = "chain-ca",
                    .notBefore = CertTime::utc("010101000000Z"),
                    .notAfter = CertTime::utc("061231235959Z"),
                    .pinnedTime = "20080101000000Z",
                    .note = "expired at the pinned time, valid at chain-ee's notBefore and DateOfCertGen"});
    // DateOfCertGen lies some days before notBefore, and both fall within the CA's period.
    // verifyTime is set by hand to noon on the first day; the computed value would be
    // 20050602000000Z.
    addCertificate({.name = "chain-ee",
                    .issuer = "chain-ca",
                    .subject = testName("Chain Model End Entity"),
                    .notBefore = CertTime::utc("050601000000Z"),
                    .notAfter = CertTime::utc("100531235959Z"),
                    .moreExtensions = {ext::dateOfCertGen("20050520120000Z")},
                    .verifyTime = "20050601120000Z",
                    .pinnedTime = "20080101000000Z",
                    .note = "valid at the pinned time; its CA is not"});

    // Cross-certificates: A issued by B and B issued by A.
    addCertificate({.name = "cross-a",
                    .role = Role::Ca,
                    .issuerKey = "cross-b",
                    .issuerName = testName("Palvorin Cross B"),
                    .manifestIssuer = "cross-b",
                    .subject = testName("Palvorin Cross A"),
                    .key = "cross-a",
                    .note = "A issued by B"});
    // The first of the pair cannot name the second as its issuer, since entry() would throw. Both
    // therefore give the key label, the Name and the manifest name separately, and the three have
    // to agree with the partner's definition.
    addCertificate({.name = "cross-b",
                    .role = Role::Ca,
                    .issuerKey = "cross-a",
                    .issuerName = testName("Palvorin Cross A"),
                    .manifestIssuer = "cross-a",
                    .subject = testName("Palvorin Cross B"),
                    .key = "cross-b",
                    .note = "B issued by A"});

    // End entities that issue a child.
    addCertificate({.name = "ee-issuer-ku",
                    .issuer = "root",
                    .subject = testName("End Entity Issuer KeyUsage"),
                    .key = "ee-issuer-ku",
                    .extensions = std::vector<Bytes>{ext::keyUsage({digitalSignature}),
                                                     ext::subjectKeyIdentifier(fixtureKey("ee-issuer-ku").keyIdentifier()),
                                                     ext::authorityKeyIdentifier(fixtureKey("root").keyIdentifier())},
                    .note = "end entity (KeyUsage digitalSignature only) that issues a child"});
    addCertificate({.name = "ee-issuer-ku-child", .issuer = "ee-issuer-ku", .subject = testName("Child Of KeyUsage Issuer"),
                    .broken = true, .note = "signature good; its issuer has no CA rights"});
    // KeyUsage does allow certificate signing here, so cA FALSE is the one thing that denies CA
    // rights. The list replaces the defaults, so both key identifiers have to be given again.
    addCertificate({.name = "ee-issuer-bc",
                    .issuer = "root",
                    .subject = testName("End Entity Issuer BasicConstraints"),
                    .key = "ee-issuer-bc",
                    .extensions = std::vector<Bytes>{ext::basicConstraints(false),
                                                     ext::keyUsage({digitalSignature, keyCertSign}),
                                                     ext::subjectKeyIdentifier(fixtureKey("ee-issuer-bc").keyIdentifier()),
                                                     ext::authorityKeyIdentifier(fixtureKey("root").keyIdentifier())},
                    .note = "end entity (BasicConstraints cA FALSE) that issues a child"});
    addCertificate({.name = "ee-issuer-bc-child", .issuer = "ee-issuer-bc", .subject = testName("Child Of cA FALSE Issuer"),
                    .broken = true, .note = "signature good; its issuer has no CA rights"});

    // Two issuer branches of equal depth: one CA name and key under two roots.
    addCertificate({.name = "branch-root-1", .role = Role::Root, .subject = testName("Palvorin Branch Root 1"),
                    .key = "branch-root-1"});
    addCertificate({.name = "branch-root-2", .role = Role::Root, .subject = testName("Palvorin Branch Root 2"),
                    .key = "branch-root-2"});
    addCertificate({.name = "branch-ca-1", .role = Role::Ca, .issuer = "branch-root-1",
                    .subject = testName("Palvorin Branch CA"), .key = "branch-ca", .note = "branch CA under root 1"});
    // Name and key match branch-ca-1, so the signature and authority key identifier of branch-ee
    // fit both CAs. The manifest has room for one issuer and names branch-ca-1.
    addCertificate({.name = "branch-ca-2", .role = Role::Ca, .issuer = "branch-root-2",
                    .subject = testName("Palvorin Branch CA"), .key = "branch-ca",
                    .note = "the same CA name and key under root 2"});
    addCertificate({.name = "branch-ee", .issuer = "branch-ca-1", .subject = testName("Branch End Entity"),
                    .note = "verifies under branch-ca-1 and branch-ca-2"});

    // Names equal by value but not by DER: PrintableString against UTF8String, and a case
    // difference; with and without TC TrustCenter in the issuer.
    const auto valueNames = [](const char* org, const char* cn, StringType type) {
        return NameBuilder().add("C", StringType::Printable, "DE").add("O", type, org).add("CN", type, cn).der();
    };
    struct ValueSet {
        const char* prefix;
        const char* key;
        const char* org;
        const char* cn;
        const char* orgCase;
        const char* cnCase;
    };
    for (const ValueSet& v : {ValueSet{"names-tc", "names-tc", "TC TrustCenter AG", "TC TrustCenter Palvorin Root",
                                       "tc trustcenter ag", "TC TRUSTCENTER PALVORIN ROOT"},
                              ValueSet{"names-plain", "names-plain", "Palvorin Test", "Palvorin Values Root",
                                       "palvorin test", "PALVORIN VALUES ROOT"}}) {
        const std::string root = std::string(v.prefix) + "-root";
        // No issuer is given, so the certificate signs itself although issuer and subject differ
        // as octets. A byte comparison of the two Names would miss that it is self-signed.
        addCertificate({.name = root,
                        .role = Role::Root,
                        .issuerName = valueNames(v.org, v.cn, StringType::Printable),
                        .subject = valueNames(v.org, v.cn, StringType::Utf8),
                        .key = v.key,
                        .note = "self-signed; issuer PrintableString, subject UTF8String, same values"});
        // issuer picks the signing key and issuerName the octets, so the chain holds by signature
        // and by value but not by a byte comparison.
        addCertificate({.name = std::string(v.prefix) + "-child",
                        .issuer = root,
                        .issuerName = valueNames(v.org, v.cn, StringType::Printable),
                        .subject = testName("Values Child"),
                        .note = "issuer PrintableString against its root's UTF8String subject"});
        addCertificate({.name = std::string(v.prefix) + "-case-child",
                        .issuer = root,
                        .issuerName = valueNames(v.orgCase, v.cnCase, StringType::Utf8),
                        .subject = testName("Case Child"),
                        .note = "issuer differs from its root's subject in letter case only"});
    }

    // An EC-keyed CA with an ECDSA-signed child.
    addCertificate({.name = "ec-root", .role = Role::Root, .subject = testName("Palvorin EC Root"), .key = "ec-root",
                    .note = "P-256 root, ECDSA-signed"});
    addCertificate({.name = "ec-child", .issuer = "ec-root", .subject = testName("EC Child"), .key = "ec-child",
                    .note = "P-256 end entity signed with ECDSA P-256"});

    // An issuer of each RSA size, each with a child.
    for (const char* size : {"rsa512", "rsa1024", "rsa1976", "rsa2047", "rsa2048-e3", "rsa4096"}) {
        const std::string root = std::string(size) + "-root";
        addCertificate({.name = root, .role = Role::Root, .subject = testName((std::string("Palvorin ") + size + " Root").c_str()),
                        .key = size});
        // The child keeps the default end-entity key, so within this group the signer's key is
        // what varies.
        addCertificate({.name = std::string(size) + "-child", .issuer = root,
                        .subject = testName((std::string(size) + " Child").c_str())});
    }

    // --- Key forms --------------------------------------------------------------------------
    const TestKey rsaX509 = fixtureKey("rsa-x509");
    // The CA role gives this certificate the extensions it needs to issue the child below. A
    // verifier of that child has to read the key from here in its 2.5.8.1.1 form.
    addCertificate({.name = "key-rsa-x509-size",
                    .role = Role::Ca,
                    .issuer = "ca",
                    .subject = testName("Key 2.5.8.1.1 With Size"),
                    .key = "rsa-x509",
                    .spki = rsaX509.subjectPublicKeyInfo(RsaKeyForm::X509Size),
                    .keyForm = "x509Size",
                    .note = "RSA key under 2.5.8.1.1 with an INTEGER size parameter 1024; a CA"});
    addCertificate({.name = "key-rsa-x509-size-child", .issuer = "key-rsa-x509-size",
                    .subject = testName("Child Of 2.5.8.1.1 Key"), .note = "signed with the 2.5.8.1.1 key"});
    addCertificate({.name = "key-rsa-x509-null", .issuer = "ca", .subject = testName("Key 2.5.8.1.1 With NULL"),
                    .key = "rsa-x509", .spki = rsaX509.subjectPublicKeyInfo(RsaKeyForm::X509Null), .keyForm = "x509Null"});
    addCertificate({.name = "key-rsa-oiw", .issuer = "ca", .subject = testName("Key 1.3.14.3.2.11"), .key = "rsa-x509",
                    .spki = rsaX509.subjectPublicKeyInfo(RsaKeyForm::Oiw), .keyForm = "oiw"});
    addCertificate({.name = "key-ec-p256", .issuer = "ca", .subject = testName("Key prime256v1"), .key = "ec-child"});
    addCertificate({.name = "key-ec-c2", .issuer = "ca", .subject = testName("Key c2tnb191v1"), .key = "ec-c2",
                    .note = "characteristic-2 curve c2tnb191v1"});
    addCertificate({.name = "key-ec-p384", .issuer = "ca", .subject = testName("Key secp384r1"), .key = "ec-p384"});
    addCertificate({.name = "key-ec-brainpool", .issuer = "ca", .subject = testName("Key brainpoolP256r1"),
                    .key = "ec-brainpool"});
    // The key is that of key-ec-p256; spki alone changes how its parameters are written. keyForm
    // has to be given to match, since the standard flag depends on it.
    addCertificate({.name = "key-ec-explicit", .issuer = "ca", .subject = testName("Key Explicit Parameters"),
                    .key = "ec-child", .spki = fixtureKey("ec-child").subjectPublicKeyInfo(EcKeyForm::Explicit),
                    .keyForm = "ecExplicit", .note = "P-256 key with explicit curve parameters"});
    addCertificate({.name = "key-ec-unknown", .issuer = "ca", .subject = testName("Key Unknown Curve"),
                    .key = "ec-child", .spki = fixtureKey("ec-child").subjectPublicKeyInfo(EcKeyForm::UnknownCurve),
                    .keyForm = "ecUnknownCurve", .note = "curve OID 1.3.6.1.4.1.99999.7.1"});

    // --- Signature blocks -----------------------------------------------------------------------
    const std::pair<const char*, Hash> hashes[] = {
        {"sig-sha1", Hash::Sha1},     {"sig-sha256", Hash::Sha256},       {"sig-sha384", Hash::Sha384},
        {"sig-sha512", Hash::Sha512}, {"sig-ripemd160", Hash::Ripemd160}, {"sig-md5", Hash::Md5},
        {"sig-md2", Hash::Md2},
    };
    for (const auto& [name, hash] : hashes)
        addCertificate({.name = name, .issuer = "ca", .subject = testName((std::string("Signed ") + hashName(hash)).c_str()),
                        .sign = {.hash = hash}, .note = "correct PKCS#1 v1.5 block"});
    const std::pair<const char*, BlockFault> faults[] = {
        {"bad-padding-byte", BlockFault::WrongPaddingByte},
        {"bad-bytes-after-digestinfo", BlockFault::BytesAfterDigestInfo},
        {"bad-block-type-02", BlockFault::BlockType02},
        {"bad-digest-mismatch", BlockFault::OtherDigest},
        {"bad-din-sig", BlockFault::DinSig},
    };
    // With a fault set, signature becomes bad, and faultName() supplies both the subject text and
    // the manifest's fault line.
    for (const auto& [name, fault] : faults)
        addCertificate({.name = name, .issuer = "ca", .subject = testName((std::string("Bad Block ") + faultName(fault)).c_str()),
                        .sign = {.fault = fault}, .note = "deliberately wrong signature block"});

    // --- Shapes ----------------------------------------------------------------------------------
    addCertificate({.name = "shape-v1", .issuer = "ca", .subject = testName("Version 1"), .version = 1,
                    .note = "version 1: no version field, six body elements"});
    addCertificate({.name = "shape-v2", .issuer = "ca", .subject = testName("Version 2"), .version = 2,
                    .extensions = std::vector<Bytes>{}, .broken = true, .note = "version 2 (refused)"});
    // Version, serial, algorithm, issuer, validity, subject and key make seven elements. With the
    // extensions left empty the unique identifier comes eighth, where a reader may expect the
    // extensions.
    addCertificate({.name = "shape-unique-id", .issuer = "ca", .subject = testName("Unique Identifier"),
                    .issuerUid = Bytes{0x12, 0x34}, .extensions = std::vector<Bytes>{}, .broken = true,
                    .note = "version 3 whose eighth element is an issuerUniqueID [1]"});
    addCertificate({.name = "shape-nine-elements", .issuer = "ca", .subject = testName("Nine Elements"),
                    .issuerUid = Bytes{0x12, 0x34}, .broken = true,
                    .note = "version 3 with issuerUniqueID and extensions: nine body elements"});
    addCertificate({.name = "shape-v3-six-elements", .issuer = "ca", .subject = testName("Six Elements"),
                    .keepElements = 6, .broken = true, .note = "version 3 body cut after the subject"});
    // The list has to be explicit because version 1 gets no defaults. Without a version field the
    // regular body has six elements, and the extensions make seven.
    addCertificate({.name = "shape-v1-seven-elements", .issuer = "ca", .subject = testName("Version 1 Seven"),
                    .version = 1, .extensions = std::vector<Bytes>{ext::keyUsage({digitalSignature})}, .broken = true,
                    .note = "version 1 body with an extensions field: seven elements"});
    {
        // signedDer and body stay those of ee while der gets the wrapper, so sha1 and bodySha1 in
        // the manifest describe the inner certificate and not the file.
        Entry wrapped = entry("ee");
        wrapped.name = "shape-wrapped";
        wrapped.der = der::sequence({der::oid("2.5.4.36"), entry("ee").der});
        wrapped.copyOf.clear();
        wrapped.standard = false;
        wrapped.signature = "none";
        wrapped.fault.clear();
        wrapped.note = "SEQUENCE { OID 2.5.4.36, certificate ee }; fingerprints are those of ee";
        index[wrapped.name] = list.size();
        list.push_back(std::move(wrapped));
    }

    // --- Serial numbers ---------------------------------------------------------------------------
    const std::pair<const char*, Bytes> serials[] = {
        {"serial-00c35a", {0x00, 0xC3, 0x5A}},
        {"serial-20-octets", der::fromHex("5A 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13")},
        {"serial-high-bit", {0x9C, 0x4A, 0x11}},
        {"serial-one-octet", {0x07}},
    };
    // The octets are taken as given, so 9C 4A 11 stays without a leading 00 and reads as a
    // negative number. The 00 in 00 C3 5A is what keeps that one positive. These fixtures do not
    // advance the serial counter.
    for (const auto& [name, serial] : serials)
        addCertificate({.name = name, .issuer = "ca", .subject = testName(name), .serial = serial,
                        .note = "serialNumber content octets " + der::toSpacedHex(serial)});

    // --- Names ----------------------------------------------------------------------------------
    addCertificate({.name = "names-string-types",
                    .issuer = "ca",
                    .subject = NameBuilder()
                                   .add("C", StringType::Printable, "DE")
                                   .add("O", StringType::Utf8, "Müller & Söhne €")
                                   .add("OU", StringType::T61, "Prüfstelle Größe Ärger")
                                   .add("L", StringType::Bmp, "Köln")
                                   .add("serialNumber", StringType::Numeric, "0123456789")
                                   .add("emailAddress", StringType::Ia5, "erika@example.org")
                                   .addMulti({attributeTypeAndValue("SN", StringType::Printable, "Mustermann"),
                                              attributeTypeAndValue("GN", StringType::Printable, "Erika")})
                                   .add("CN", StringType::Printable, "String Types")
                                   .der(),
                    .note = "Printable, UTF8 (2 and 3 octets), T61 (ä ö ü ß), BMP, Numeric, IA5; "
                            "a multi-valued RDN"});
    addCertificate({.name = "names-visible-string",
                    .issuer = "ca",
                    .subject = NameBuilder()
                                   .add("C", StringType::Printable, "DE")
                                   .add("ST", StringType::Visible, "Nordrhein-Westfalen")
                                   .add("CN", StringType::Visible, "Visible")
                                   .der(),
                    .broken = true,
                    .note = "VisibleString values (no DirectoryString choice; openssl does not read it)"});
    // With an empty subject the holder is identified by the alternative name alone, and RFC 5280
    // wants that extension critical in this case.
    addCertificate({.name = "names-empty-subject",
                    .issuer = "ca",
                    .subject = der::sequence({}),
                    .moreExtensions = {ext::subjectAltName({gn::rfc822Name("empty.subject@example.org")}, true)},
                    .note = "empty subject Name, critical SubjectAltName"});
    // Each pair becomes an otherName of its own around a complete Name, so the address and the CN
    // are two separate entries in the list.
    addCertificate({.name = "san-german",
                    .issuer = "ca",
                    .subject = testName("German AltName"),
                    .moreExtensions = {ext::germanAltName({{"emailAddress", "erika.mustermann@example.org"},
                                                           {"CN", "Erika Müller"}})},
                    .note = "SubjectAltName of otherNames 0.2.262.1.10.3.0 with T61String attributes"});
    // The two addresses differ, so a test can tell whether a reader took the alternative name or
    // the subject's emailAddress.
    addCertificate({.name = "san-rfc822",
                    .issuer = "ca",
                    .subject = dn({{"C", "DE"}, {"O", "Palvorin Test"}, {"CN", "RFC 822 AltName"},
                                   {"emailAddress", "subject@example.org"}}),
                    .moreExtensions = {ext::subjectAltName({gn::rfc822Name("erika@example.org"), gn::dnsName("example.org")})},
                    .note = "SubjectAltName rfc822Name and dNSName; subject emailAddress too"});

    // --- Validity texts -------------------------------------------------------------------------
    addCertificate({.name = "validity-generalized", .issuer = "ca", .subject = testName("GeneralizedTime"),
                    .notBefore = CertTime::generalizedTime("20050101000000Z"),
                    .notAfter = CertTime::generalizedTime("20301231235959Z")});
    // Both texts are 11 characters long, so standard becomes no, but epochOf() reads them and
    // verifyTime is 20050102000000Z.
    addCertificate({.name = "validity-no-seconds", .issuer = "ca", .subject = testName("UTCTime Without Seconds"),
                    .notBefore = CertTime::utc("0501010000Z"), .notAfter = CertTime::utc("3012312359Z")});
    addCertificate({.name = "validity-offset", .issuer = "ca", .subject = testName("UTCTime With Offset"),
                    .notBefore = CertTime::utc("050101120000+0100"), .notAfter = CertTime::utc("301231235959+0100")});
    addCertificate({.name = "validity-fraction", .issuer = "ca", .subject = testName("GeneralizedTime With Fraction"),
                    .notBefore = CertTime::generalizedTime("20050101120000.5Z"),
                    .notAfter = CertTime::generalizedTime("20301231235959.123Z")});
    // 99 is read as 1999 and 49 as 2049. The period begins before that of ca, so verifyTime
    // follows the CA: 20010102000000Z.
    addCertificate({.name = "validity-century", .issuer = "ca", .subject = testName("UTCTime Century"),
                    .notBefore = CertTime::utc("990101000000Z"), .notAfter = CertTime::utc("491231235959Z"),
                    .note = "UTCTime years 99 and 49"});
    addCertificate({.name = "validity-utc-55", .issuer = "ca", .subject = testName("UTCTime 55"),
                    .notBefore = CertTime::utc("050101000000Z"), .notAfter = CertTime::utc("551231235959Z"),
                    .broken = true, .note = "notAfter UTCTime year 55: 1955 by RFC 5280, 2055 by the 90s rule"});

    // --- Qualified certificates and the regulator --------------------------------------------
    const auto regulatorName = [](StringType type, const char* org, const char* cn) {
        return NameBuilder().add("C", StringType::Printable, "DE").add("O", type, org).add("CN", StringType::Printable, cn).der();
    };
    const Bytes qcCompliant = ext::qcStatements({ext::qcStatement(ext::kQcCompliance)});
    const Bytes sigGPolicy = ext::certificatePolicies({ext::kSigGPolicy});
    addCertificate({.name = "regtp-root-t61",
                    .role = Role::Root,
                    .subject = regulatorName(StringType::T61, "Regulierungsbehörde für Telekommunikation und Post",
                                             "Palvorin Test 1R-CA 1:PN"),
                    .key = "regtp-1",
                    .moreExtensions = {sigGPolicy},
                    .note = "regulator root, O as T61String, policy 1.3.36.8.1.1"});
    addCertificate({.name = "regtp-root-utf8",
                    .role = Role::Root,
                    .subject = regulatorName(StringType::Utf8, "Regulierungsbehörde für Telekommunikation und Post",
                                             "Palvorin Test 2R-CA 1:PN"),
                    .key = "regtp-2",
                    .moreExtensions = {qcCompliant},
                    .note = "regulator root, O as UTF8String, QCStatement QcCompliance"});
    // One word is written with oe for ö while für keeps its umlaut, so this O differs from that of
    // the two roots before it even after decoding.
    addCertificate({.name = "regtp-root-oe",
                    .role = Role::Root,
                    .subject = regulatorName(StringType::Utf8, "Regulierungsbehoerde für Telekommunikation und Post",
                                             "Palvorin Test 3R-CA 1:PN"),
                    .key = "regtp-3",
                    .moreExtensions = {sigGPolicy},
                    .note = "regulator root, O with oe, policy 1.3.36.8.1.1"});
    addCertificate({.name = "regtp-root-short",
                    .role = Role::Root,
                    .subject = regulatorName(StringType::Printable, "RegTP", "Palvorin Test 4R-CA 1:PN"),
                    .key = "regtp-4",
                    .moreExtensions = {qcCompliant},
                    .note = "regulator root, O RegTP, QCStatement QcCompliance"});
    addCertificate({.name = "regtp-ee", .issuer = "regtp-root-t61", .subject = testName("Qualified Under Regulator"),
                    .moreExtensions = {sigGPolicy, qcCompliant}});

    // A QCStatements extension is present but lacks QcCompliance, so a reader has to look at the
    // statements and not just for the extension.
    const Bytes qcNoCompliance = ext::qcStatements({ext::qcStatement(ext::kQcSscd)});
    addCertificate({.name = "qc-compliance", .issuer = "ca", .subject = testName("QC Compliance"),
                    .moreExtensions = {ext::qcStatements({ext::qcStatement(ext::kQcCompliance), ext::qcStatement(ext::kQcSscd)})}});
    addCertificate({.name = "qc-no-compliance", .issuer = "ca", .subject = testName("QC Without Compliance"),
                    .moreExtensions = {qcNoCompliance}});
    addCertificate({.name = "qc-limit-eur", .issuer = "ca", .subject = testName("QC Limit EUR"),
                    .moreExtensions = {ext::qcStatements({ext::qcStatement(ext::kQcCompliance),
                                                          ext::qcLimitValue("EUR", 5000, 0)})},
                    .note = "QcLimitValue EUR 5000 * 10^0"});
    addCertificate({.name = "qc-limit-978", .issuer = "ca", .subject = testName("QC Limit 978"),
                    .moreExtensions = {ext::qcStatements({ext::qcStatement(ext::kQcCompliance),
                                                          ext::qcLimitValue(978, 25, 3)})},
                    .note = "QcLimitValue currency 978, 25 * 10^3"});
    addCertificate({.name = "qc-retention", .issuer = "ca", .subject = testName("QC Retention"),
                    .moreExtensions = {ext::qcStatements({ext::qcStatement(ext::kQcCompliance),
                                                          ext::qcRetentionPeriod(30)})},
                    .note = "QcRetentionPeriod 30 years"});
    // Three start times one second apart around the end of 2003: the limit itself, the second
    // after it and the second before it.
    const std::pair<const char*, const char*> cutoffs[] = {
        {"qc-cutoff-at", "031231235959Z"},
        {"qc-cutoff-after", "040101000000Z"},
        {"qc-cutoff-before", "031231235958Z"},
    };
    for (const auto& [name, notBefore] : cutoffs)
        addCertificate({.name = name, .issuer = "ca", .subject = testName(name),
                        .notBefore = CertTime::utc(notBefore), .notAfter = CertTime::utc("081231235959Z"),
                        .moreExtensions = {qcNoCompliance}, .note = "QCStatement without QcCompliance"});
    // The two dates lie on opposite sides of the limit here and, the other way round, in the next
    // fixture, so the result shows which of them a reader goes by.
    addCertificate({.name = "qc-certgen-before-cutoff", .issuer = "ca", .subject = testName("CertGen Before Cutoff"),
                    .notBefore = CertTime::utc("040201000000Z"), .notAfter = CertTime::utc("081231235959Z"),
                    .moreExtensions = {qcNoCompliance, ext::dateOfCertGen("20031215120000Z")},
                    .note = "notBefore after the cut-off, DateOfCertGen before it"});
    addCertificate({.name = "qc-certgen-after-cutoff", .issuer = "ca", .subject = testName("CertGen After Cutoff"),
                    .notBefore = CertTime::utc("031101000000Z"), .notAfter = CertTime::utc("081231235959Z"),
                    .moreExtensions = {qcNoCompliance, ext::dateOfCertGen("20040115120000Z")},
                    .note = "notBefore before the cut-off, DateOfCertGen after it"});

    const std::pair<const char*, const char*> models[] = {
        {"chain", ext::kValidityModelChain},
        {"shell", ext::kValidityModelShell},
        {"unknown", "1.3.6.1.4.1.8301.3.5.9"},
    };
    for (const auto& [model, oid] : models) {
        addCertificate({.name = std::string("vm-") + model + "-ee", .issuer = "ca",
                        .subject = testName((std::string("Validity Model ") + model).c_str()),
                        .moreExtensions = {ext::validityModel(oid)}});
        // The three roots share one key and differ in subject and model.
        addCertificate({.name = std::string("vm-") + model + "-root", .role = Role::Root,
                        .subject = testName((std::string("Palvorin Validity Model ") + model + " Root").c_str()),
                        .key = "vm-root", .moreExtensions = {ext::validityModel(oid)}});
    }

    for (const auto& [name, country] : {std::pair<const char*, const char*>{"es-qualified", "ES"},
                                        std::pair<const char*, const char*>{"es-lowercase-country", "es"}})
        addCertificate({.name = name,
                        .issuer = "ca",
                        .subject = dn({{"C", country}, {"O", "Palvorin Prueba"}, {"CN", "Certificado ES"},
                                       {"description", "QUALIFIED Certificate: Palvorin test"}})});

    // --- Wrong-padding identification: a one-octet serial and a 126-octet issuer name ------------
    Bytes datevName;
    // A Name below 128 octets has one-octet lengths throughout, so each added X lengthens it by
    // exactly one octet and the loop cannot step over 126. The 126 octets are a two-octet header
    // and 124 of content.
    for (std::string cn = "Palvorin DATEV Test CA";; cn += 'X') {
        datevName = dn({{"C", "DE"}, {"O", "DATEV eG"}, {"OU", "Palvorin Test"}, {"CN", cn.c_str()}});
        if (datevName.size() >= 126)
            break;
    }
    // This catches a starting text that is already too long, for instance after an edit to O or
    // OU.
    if (datevName.size() != 126)
        throw std::logic_error("DATEV test name is not 126 octets");
    addCertificate({.name = "datev-ca", .role = Role::Root, .subject = datevName, .key = "datev",
                    .note = "subject Name of 126 octets"});
    addCertificate({.name = "datev-wrong-padding", .issuer = "datev-ca", .subject = testName("DATEV Wrong Padding"),
                    .serial = Bytes{0x2A}, .note = "serial element 02 01 2A, issuer Name of 126 octets"});

    // --- Attribute certificates (issued by ca, holder ee) -----------------------------------------
    const Entry holder = entry("ee");
    // A copy and not a reference, like holder, because the helper below adds to the list these
    // entries come from.
    const Entry acIssuer = entry("ca");
    const TestKey acKey = fixtureKey("ca");
    using Change = std::function<void(AttributeCertificateSpec&)>;
    using Outer = std::function<Bytes(const Bytes& body, const Signature& signature)>;
    // One attribute certificate: the common spec, changed as given, signed, and wrapped in the
    // usual three elements unless an outer form is given.
    const auto addAc = [&](const std::string& name, const std::string& note, const Change& change = {},
                           const Outer& outer = {}, const std::string& signatureKind = "good") {
        // The spec is complete before it is encoded and signed: defaults first, then the change. A
        // change is therefore covered by the signature, while an outer form alters just the
        // wrapping around the signed body.
        AttributeCertificateSpec spec;
        spec.holder = ac::holderIssuerSerial(acIssuer.subject, holder.serial);
        spec.issuer = ac::issuerNames(acIssuer.subject);
        // The list's size is taken before the entry is added, so successive attribute certificates
        // get successive second octets.
        spec.serial = {0x0A, static_cast<std::uint8_t>(list.size() & 0xFF)};
        spec.attributes = {ac::attribute(attr::kRestriction, {attr::restriction("Nur für Testzwecke")})};
        // An empty std::function tests false, so callers that pass {} or nothing get the common
        // spec.
        if (change)
            change(spec);
        const Bytes body = attributeCertificateBody(spec, signatureAlgorithm(acKey));
        const Signature signature = sign(acKey, body);
        Entry e;
        e.name = name;
        e.kind = "attribute-certificate";
        e.der = outer ? outer(body, signature) : signedStructure(body, signature);
        e.signedDer = e.der;
        e.body = body;
        e.issuer = acIssuer.name;
        e.issuerKey = acIssuer.key;
        e.holder = holder.name;
        // This is the caller's word, not a computed result. ac-bad-outer-two passes none because
        // its outer form leaves the signature value out.
        e.signature = signatureKind;
        // sign() is called without options above, and this text has to agree with the hash it uses
        // then.
        e.hash = hashName(Hash::Sha256);
        e.fault = "none";
        e.serial = spec.serial;
        e.notBefore = spec.notBefore.text;
        e.notAfter = spec.notAfter.text;
        e.keyType = "none";
        e.note = note;
        index[e.name] = list.size();
        list.push_back(std::move(e));
    };
    addAc("ac-issuer-serial", "holder [0] IssuerSerial naming ee; version 2; one restriction");
    addAc("ac-holder-names", "holder [1] GeneralNames with ee's subject",
          [&](AttributeCertificateSpec& s) { s.holder = ac::holderNames({gn::directoryName(holder.subject)}); });
    addAc("ac-no-version", "no version element", [](AttributeCertificateSpec& s) { s.version.reset(); });
    addAc("ac-all-attributes", "one attribute of each of the eleven types, then one unknown type",
          [&](AttributeCertificateSpec& s) {
              // This assigns the list and so drops the common restriction; the one below is part
              // of the eleven. The unknown type comes last, so a reader has gone through the known
              // ones before meeting it.
              s.attributes = {
                  ac::attribute(attr::kProcuration,
                                {attr::procuration("DE", "Bevollmächtigter", testName("Max Mustermann"))}),
                  ac::attribute(attr::kAdmission, {attr::admission("Steuerberater", "12345")}),
                  ac::attribute(attr::kAdditionalInformation, {attr::additionalInformation("Zusatzinformation Test")}),
                  ac::attribute(attr::kRestriction, {attr::restriction("Nur für Testzwecke")}),
                  ac::attribute(attr::kDeclarationOfMajority, {attr::declarationOfMajority(18)}),
                  ac::attribute(attr::kServiceAuthInfo, {attr::serviceAuthInfo("http://service.example.org",
                                                                               "erika@example.org", {0x01, 0x02})}),
                  ac::attribute(attr::kAccessIdentity, {attr::serviceAuthInfo("http://access.example.org",
                                                                              "erika@example.org", {0x03, 0x04})}),
                  ac::attribute(attr::kChargingIdentity,
                                {attr::ietfAttrSyntax("http://charging.example.org", "Konto 1", "1.3.6.1.4.1.99999.1",
                                                      {0x05})}),
                  ac::attribute(attr::kGroup, {attr::ietfAttrSyntax("http://group.example.org", "Gruppe A",
                                                                    "1.3.6.1.4.1.99999.2", {0x06})}),
                  ac::attribute(attr::kRole, {attr::role("http://role.example.org", "urn:palvorin:role:tester")}),
                  ac::attribute(attr::kClearance,
                                {attr::clearance("1.3.6.1.4.1.99999.3", 2, "1.3.6.1.4.1.99999.4", "Kategorie")}),
                  ac::attribute("1.3.6.1.4.1.99999.9", {der::utf8String("unknown attribute type")}),
              };
          });
    addAc("ac-issuer-unique-id", "with an issuerUniqueID",
          [](AttributeCertificateSpec& s) { s.issuerUniqueId = Bytes{0x5A, 0xA5}; });
    addAc("ac-extensions", "DateOfCertGen, QCStatement (QcCompliance) and ValidityModel chain",
          [&](AttributeCertificateSpec& s) {
              s.extensions = {ext::dateOfCertGen("20050101120000Z"), qcCompliant,
                              ext::validityModel(ext::kValidityModelChain)};
          });
    addAc("ac-bad-holder-sequence", "holder as a SEQUENCE (the RFC 3281 form)", [&](AttributeCertificateSpec& s) {
        // The common form has the [0] tag as the holder element itself. Here the tag sits inside a
        // SEQUENCE, so a reader that expects a context tag first finds 30 instead.
        s.holder = der::sequence(
            {der::explicitTag(0, der::sequence({ac::issuerNames(acIssuer.subject), der::integerRaw(holder.serial)}))});
    });
    addAc("ac-bad-outer-two", "outer SEQUENCE of two elements (no signature)", {},
          [](const Bytes& body, const Signature& s) { return der::sequence({body, s.algorithm}); }, "none");
    addAc("ac-bad-outer-four", "outer SEQUENCE of four elements (a NULL after the signature)", {},
          [](const Bytes& body, const Signature& s) {
              // The first three elements are the regular ones, so the signature is still good; a
              // reader has to count to notice the fourth.
              return der::sequence({body, s.algorithm, der::bitString(s.value), der::null()});
          });
    // The cut is set in the spec, before signing, so the signature is good for the shortened body.
    addAc("ac-bad-truncated", "body cut after its signature field",
          [](AttributeCertificateSpec& s) { s.keepElements = 4; });
    // Encodes as A0 00: the tag chooses the form, but there is nothing inside to read.
    addAc("ac-bad-holder-empty", "holder [0] without an inner element",
          [](AttributeCertificateSpec& s) { s.holder = der::tlv(0xA0, {}); });
    addAc("ac-bad-attribute-no-values", "an attribute of its type alone, without values",
          [](AttributeCertificateSpec& s) { s.attributes = {der::sequence({der::oid(attr::kRestriction)})}; });
    // This value is 30 00, so not even the type can be read, whereas the fixture before it has a
    // type and lacks the set of values.
    addAc("ac-bad-attribute-empty", "an attribute that is an empty SEQUENCE",
          [](AttributeCertificateSpec& s) { s.attributes = {der::sequence({})}; });
}

std::string FixtureGenerator::manifest() const
{
    std::ostringstream out;
    out << "# Test-certificate fixtures, written by palvorin_certgen. One block per fixture: \"[name]\"\n"
           "# and \"key = value\" lines (sim/certs/README.md lists the keys).\n";
    for (const Entry& e : list) {
        const auto line = [&out](const char* key, const std::string& value) {
            // An empty value means that the key does not apply, and its line is left out:
            // ee-orphan has no issuer line, and a fixture without a usable period has no
            // verifyTime.
            if (!value.empty())
                out << key << " = " << value << "\n";
        };
        out << "\n[" << e.name << "]\n";
        line("file", e.name + ".der");
        line("kind", e.kind);
        line("copyOf", e.copyOf);
        line("issuer", e.issuer);
        line("issuerKey", e.issuerKey);
        line("holder", e.holder);
        line("key", e.key);
        line("keyType", e.keyType);
        // A size of 0 would become the non-empty text "0" and pass the test in line(), so it is
        // held back here.
        if (e.keyBits)
            line("keyBits", std::to_string(e.keyBits));
        line("keyForm", e.keyForm);
        line("standard", e.standard ? "yes" : "no");
        line("signature", e.signature);
        line("hash", e.hash);
        line("fault", e.fault);
        // Hashes the certificate proper, not the file: for shape-wrapped the two differ.
        line("sha1", der::toSpacedHex(sha1Of(e.signedDer)));
        line("bodySha1", der::toSpacedHex(sha1Of(e.body)));
        // The decimal number loses leading zeros and the hex text keeps them: 50010 against 00 C3
        // 5A.
        line("serial", signedDecimalOf(e.serial));
        line("serialHex", der::toSpacedHex(e.serial));
        line("notBefore", e.notBefore);
        line("notAfter", e.notAfter);
        line("verifyTime", e.verifyTime);
        line("pinnedTime", e.pinnedTime);
        line("note", e.note);
    }
    return out.str();
}

void FixtureGenerator::write(const std::string& directory) const
{
    namespace fs = std::filesystem;
    fs::create_directories(directory);
    // Fixtures of an earlier run may have names that are no longer in the list, so old .der files
    // go first. The old manifest goes with them, and an interrupted run then leaves no manifest
    // beside a partial set. Other files stay.
    for (const auto& item : fs::directory_iterator(directory))
        if (item.path().extension() == ".der" || item.path().filename() == "manifest.txt")
            fs::remove(item.path());
    const auto put = [&](const std::string& file, const std::string& text) {
        // Binary mode keeps the octets 0A and 0D of a DER file as they are on platforms that
        // translate line ends.
        std::ofstream out(directory + "/" + file, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // A failed open leaves the stream in a failed state, so this one test after the write
        // covers it as well.
        if (!out)
            throw std::runtime_error("cannot write " + directory + "/" + file);
    };
    for (const Entry& e : list)
        put(e.name + ".der", std::string(e.der.begin(), e.der.end()));
    // The manifest last: its presence means the set is complete.
    put("manifest.txt", manifest());
}

} // namespace simcerts
