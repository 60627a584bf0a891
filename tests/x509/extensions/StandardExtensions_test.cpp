// The standard extensions in the container: a builder certificate carrying all of them fills
// their slots, and each way of failing drops the entry into the unrecognised list.
#include "x509/extensions/Extensions.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/CatalogTest.h"
#include "sim/certs/CertificateBuilder.h"
#include "support/Bytes.h"
#include "support/Mutations.h"
#include "x509/extensions/support/BuilderExtensionDer.h"
#include "x509/extensions/support/ExtensionsExercise.h"
#include "x509/extensions/support/StandardExtensionValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>

namespace {

namespace d = simcerts::der;
namespace ext = simcerts::ext;
namespace gn = simcerts::gn;
using simcerts::Bytes;

class StandardExtensionsTest : public GermanCatalogTest {};

// Used in the failing cases where the access method is valid and the fault lies in the location,
// either missing or malformed.
const char* const OCSP = "1.3.6.1.5.5.7.48.1";

// A signed certificate with the ten standard extensions, and its extension list.
ASN1Object certificateExtensions()
{
    // The fixed seed gives the same key on each run. This key is both the certified one and the
    // one that signs, and its identifier is passed to the list of standard extensions.
    const simcerts::TestKey key = simcerts::TestKey::rsaFromSeed("x509-standard-extensions", 512);
    simcerts::CertificateSpec spec;
    spec.issuer = simcerts::NameBuilder().add("C", "DE").add("CN", "Extension Test CA").der();
    spec.subject = simcerts::NameBuilder().add("C", "DE").add("CN", "Extension Test Subject").der();
    spec.subjectPublicKeyInfo = key.subjectPublicKeyInfo();
    for (const StandardExtensionEntry& entry : standardExtensionEntries(key.keyIdentifier()))
        spec.extensions.push_back(ext::extension(entry.oid, entry.value, entry.critical));
    const ASN1Object certificate = toTree(simcerts::buildCertificate(spec, key));
    const ASN1Object& body = *certificate[0];
    // The first child of the certificate is its to-be-signed body. The extensions are found by
    // their tag, 0xA3 for the constructed context tag [3], and not by position, because optional
    // fields before them can shift it. The tag wraps one SEQUENCE, which is the list returned.
    for (int i = 0; i < body.childCount(); ++i)
        if (body[i]->identifierOctets.size() == 1 && body[i]->identifierOctets[0] == 0xA3)
            return *(*body[i])[0];
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and the caller goes on with an empty object.
    ADD_FAILURE() << "no extensions in the certificate";
    return ASN1Object();
}

TEST_F(StandardExtensionsTest, CertificateWithEveryStandardExtension)
{
    Extensions extensions;
    ASSERT_TRUE(extensions.parse(nullptr, certificateExtensions()));
    EXPECT_TRUE(extensions.unknownExtensions.empty());

    ASSERT_TRUE(extensions.subjectKeyIdentifier);
    // Three characters per octet, two hex digits and a space: 20 octets give 60.
    EXPECT_EQ(extensions.subjectKeyIdentifier->keyIdentifier.size(), 20u * 3);
    ASSERT_TRUE(extensions.authorityKeyIdentifier);
    EXPECT_EQ(extensions.authorityKeyIdentifier->keyIdentifier, extensions.subjectKeyIdentifier->keyIdentifier);
    ASSERT_TRUE(extensions.privateKeyUsagePeriod);
    EXPECT_FALSE(extensions.privateKeyUsagePeriod->notAfter.empty());
    // The leading 00 belongs to the encoding: C3 has its top bit set, and without the extra octet
    // the INTEGER would be negative.
    EXPECT_EQ(extensions.authorityKeyIdentifier->authorityCertSerialNumberHex, "00 C3 5A");
    ASSERT_TRUE(extensions.policyMappings);
    // Using at() turns a list that is too short into an exception, and so a failed test, where
    // plain indexing would be undefined behaviour.
    EXPECT_EQ(extensions.policyMappings->subjectDomainPolicies.at(1).oid, "1 2 3 10");
    ASSERT_TRUE(extensions.nameConstraints);
    EXPECT_TRUE(extensions.nameConstraints->critical);
    EXPECT_EQ(extensions.nameConstraints->permittedSubtrees.base.names.at(0).dNSName, ".example.com");
    EXPECT_EQ(extensions.nameConstraints->permittedSubtrees.maximum, "5");
    ASSERT_TRUE(extensions.subjectDirectoryAttributes);
    EXPECT_EQ(extensions.subjectDirectoryAttributes->attributes.size(), 2u);
    ASSERT_TRUE(extensions.cRLDistributionPoints);
    EXPECT_TRUE(extensions.cRLDistributionPoints->distributionPoints.at(0).reasons.certificateHold);
    EXPECT_EQ(extensions.cRLDistributionPoints->distributionPoints.at(0).distributionPoint.fullName.names.at(0)
                  .uniformResourceIdentifier,
              "http://crl.example.org/ca.crl");
    ASSERT_TRUE(extensions.extKeyUsage);
    EXPECT_TRUE(extensions.extKeyUsage->clientAuth && extensions.extKeyUsage->emailProtection);
    // A purpose without a flag of its own is not lost but collected here; the certificate carries
    // exactly one.
    EXPECT_EQ(extensions.extKeyUsage->otherUsages.size(), 1u);
    ASSERT_TRUE(extensions.policyConstraints);
    // The number is kept as decimal text in a list.
    EXPECT_EQ(extensions.policyConstraints->inhibitPolicyMapping, std::vector<std::string>{"2"});
    ASSERT_TRUE(extensions.authorityInfoAccess);
    EXPECT_EQ(extensions.authorityInfoAccess->accessDescriptions.at(0).accessMethod.oid, "1 3 6 1 5 5 7 48 1");
}

// Each entry alone: no slot takes it and it is listed under its identifier.
TEST_F(StandardExtensionsTest, FailedDecodingListsTheEntry)
{
    // An otherName, tag [0], needs an identifier and then a value; this one holds just an INTEGER.
    // It is reused wherever a general name can occur, to show that a failure deep inside fails the
    // whole extension.
    const Bytes badOtherName = d::tlv(0xA0, d::integer(1));
    // Only the first and last values, FF and a lone 30, are not complete ASN.1. The others are
    // well-formed encodings with a wrong type, tag or number of elements, so they get past the
    // generic parser and have to be refused by the extension's own decoder.
    struct Case {
        const char* label;
        const char* oid;
        Bytes value;
    } const cases[] = {
        {"key identifier no ASN.1", "2.5.29.14", {0xFF}},
        {"authority issuer bad name", "2.5.29.35", d::sequence({d::tlv(0xA1, d::sequence({}))})},
        {"authority issuer bad otherName", "2.5.29.35", d::sequence({d::tlv(0xA1, badOtherName)})},
        {"usage period of three", "2.5.29.16", d::sequence({d::tlv(0x80, {}), d::tlv(0x81, {}), d::tlv(0x80, {})})},
        {"mapping of one OID", "2.5.29.33", d::sequence({d::sequence({d::oid("1.2.3")})})},
        {"name constraints [2]", "2.5.29.30", d::sequence({d::tlv(0xA2, d::sequence({gn::dnsName("x")}))})},
        {"directory attribute INTEGER", "2.5.29.9", d::sequence({d::integer(1)})},
        {"distribution point [3]", "2.5.29.31", d::sequence({d::sequence({d::tlv(0xA3, {})})})},
        {"distribution point name of two", "2.5.29.31",
         d::sequence({d::sequence({d::explicitTag(0, d::concat({d::tlv(0xA0, {}), d::tlv(0xA0, {})}))})})},
        {"distribution point bad otherName", "2.5.29.31",
         d::sequence({d::sequence({d::explicitTag(0, d::tlv(0xA0, badOtherName))})})},
        {"key purpose INTEGER", "2.5.29.37", d::sequence({d::oid("1.3.6.1.5.5.7.3.2"), d::integer(1)})},
        {"policy constraints of three", "2.5.29.36",
         d::sequence({d::sequence({d::integer(1), d::integer(2), d::integer(3)})})},
        {"access description of one", "1.3.6.1.5.5.7.1.1", d::sequence({d::sequence({d::oid(OCSP)})})},
        {"access method INTEGER", "1.3.6.1.5.5.7.1.1", d::sequence({d::sequence({d::integer(1), gn::uri("x")})})},
        {"access location bad otherName", "1.3.6.1.5.5.7.1.1", d::sequence({d::sequence({d::oid(OCSP), badOtherName})})},
        {"access no ASN.1", "1.3.6.1.5.5.7.1.1", {0x30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Extensions extensions = parseEntries({ext::extension(c.oid, c.value)});
        // Looks at every slot, not just the one belonging to the identifier, so an entry that ends
        // up in the wrong place is noticed as well.
        for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
            EXPECT_EQ(extensions.slot(i), nullptr) << i;
        std::string text(c.oid);
        std::replace(text.begin(), text.end(), '.', ' ');
        EXPECT_EQ(unrecognisedOids(extensions), std::vector<std::string>{text});
    }
}

// An extension's value is the encoding of one value, read whole: with octets after it, no class
// takes the entry, whatever its identifier, and it is listed with its criticality (an indefinite
// value too, whose end only its elements show). Outside the names, BER is tolerated as before;
// the extensions that carry names (alternative names, name constraints, subject directory
// attributes) are read in DER or not at all.
TEST_F(StandardExtensionsTest, AValueIsReadWholeAndNamesInDer)
{
    std::vector<StandardExtensionEntry> entries = standardExtensionEntries(Bytes(20, 0x5A));
    // An otherName whose value, under an explicit [0], is a distinguished name with one common
    // name in T61String. It adds a directory name nested inside a general name to the plain DNS
    // and mail forms.
    const Bytes german = d::tlv(0xA0, d::concat({d::oid("0.2.262.1.10.3.0"),
                                                 d::explicitTag(0, d::sequence({d::set({d::sequence({d::oid("2.5.4.3"),
                                                                                                      d::t61String("Anna")})})}))}));
    entries.push_back({"2.5.29.15", d::namedBits({0, 1}), true});
    entries.push_back({"2.5.29.19", d::sequence({d::boolean(true), d::integer(0)}), true});
    entries.push_back({"2.5.29.17", d::sequence({gn::dnsName("good.org")}), false});
    entries.push_back({"2.5.29.17", d::sequence({german}), false});
    entries.push_back({"2.5.29.18", d::sequence({gn::rfc822Name("ca@example.org")}), false});
    const std::set<std::string> derOnly = {"2.5.29.17", "2.5.29.18", "2.5.29.30", "2.5.29.9", "2.5.29.19"};
    // Parses one entry alone and reports its fate as text: empty when a slot took it, "listed"
    // when it went to the unrecognised list, and "!listed" when it is there with its critical
    // mark.
    const auto listed = [](const Bytes& entry) {
        Extensions extensions;
        EXPECT_TRUE(extensions.parse(nullptr, toTree(d::sequence({entry}))));
        bool filled = false;
        for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
            filled = filled || extensions.slot(i) != nullptr;
        // Exactly one of the two must hold. The check fails when an entry is both decoded and
        // listed, and also when it vanishes from both.
        EXPECT_NE(filled, extensions.unknownExtensions.size() == 1);
        return extensions.unknownExtensions.empty() ? std::string() : std::string(extensions.unknownExtensions[0].critical ? "!" : "") + "listed";
    };
    // The indefinite form of a constructed value (its elements, then 00 00).
    const auto indefinite = [](const Bytes& value) {
        // Keeps the tag and replaces the length by 80, so 30 03 01 01 FF becomes 30 80 01 01 FF 00
        // 00. This relies on a tag of one octet, which holds for the SEQUENCE values passed in.
        Bytes out{value[0], 0x80};
        // A length below 0x80 is the short form, with a header of two octets. Otherwise the low
        // seven bits count the length octets that follow: 82 01 00 makes the header 2 + 2 = 4
        // octets long.
        const std::size_t header = value[1] < 0x80 ? 2 : 2 + (value[1] & 0x7F);
        out.insert(out.end(), value.begin() + static_cast<std::ptrdiff_t>(header), value.end());
        out.insert(out.end(), {0x00, 0x00});
        return out;
    };
    for (const StandardExtensionEntry& entry : entries) {
        SCOPED_TRACE(entry.oid);
        const std::string critical = entry.critical ? "!" : "";
        // The untouched entry must be taken first; otherwise the refusals below could have a cause
        // other than the octets added.
        EXPECT_EQ(listed(ext::extension(entry.oid, entry.value, entry.critical)), "");
        // Three kinds of tail: a complete NULL, a single zero octet that is no complete element,
        // and a second copy of the value itself.
        for (const Bytes& after : {d::null(), d::fromHex("00"), entry.value})
            EXPECT_EQ(listed(ext::extension(entry.oid, d::concat({entry.value, after}), entry.critical)), critical + "listed");
        // The same behind a long-form length of any size, eight octets too (where a count of
        // the value's size once gave up and let the octets after it pass).
        for (const int octets : {1, 7, 8})
            EXPECT_EQ(listed(ext::extension(entry.oid, d::concat({d::withLongLength(entry.value, octets), d::null()}),
                                            entry.critical)),
                      critical + "listed")
                << octets;
        if (entry.value[0] != 0x30)
            continue;
        // The NULL comes after the closing 00 00. The entry must be refused for every identifier,
        // also for those that accept the indefinite form on its own.
        EXPECT_EQ(listed(ext::extension(entry.oid, d::concat({indefinite(entry.value), d::null()}), entry.critical)),
                  critical + "listed");
        // With nothing behind it, the indefinite form separates the two groups: the identifiers in
        // derOnly are listed, the others fill their slot.
        EXPECT_EQ(listed(ext::extension(entry.oid, indefinite(entry.value), entry.critical)),
                  derOnly.count(entry.oid) ? critical + "listed" : "");
    }
}

// Truncated and byte-changed values, each fed to every standard decoder.
TEST_F(StandardExtensionsTest, TruncationsAndByteChangesOfTheValuesAreHandled)
{
    for (const StandardExtensionEntry& entry : standardExtensionEntries(simcerts::Bytes(20, 0x5A))) {
        SCOPED_TRACE(entry.oid);
        const ByteBuffer base = toBuffer(entry.value);
        // The unchanged value has to pass before it is varied. A failure here ends the test, since
        // the results of the variants would then say little.
        ASSERT_EQ(exerciseStandardDecoders(base), "");
        // The test sets no expectation on whether a variant is accepted, only that the exercise
        // returns an empty text. The variant is printed in hex so that a failing input can be
        // reproduced.
        forEachSampledMutation(base, [](const ByteBuffer& variant) {
            EXPECT_EQ(exerciseStandardDecoders(variant), "") << toHex(variant);
        });
    }
}

} // namespace
