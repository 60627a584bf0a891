// Key identifiers: the subject key identifier and the three optional parts of the authority key
// identifier with their presence flags.
#include "x509/extensions/AuthorityKeyIdentifier.h"
#include "x509/extensions/SubjectKeyIdentifier.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/CatalogTest.h"
#include "x509/extensions/support/BuilderExtensionDer.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

namespace {

namespace d = simcerts::der;
namespace gn = simcerts::gn;
using simcerts::Bytes;

// Decodes subject and authority key identifiers from hand-built DER and checks the resulting texts
// together with the flags that tell which optional parts were there. Values mostly go through init
// as a whole extension entry, once through setExtnValue as the bare value. The refusal tests check
// that a wrongly tagged, misplaced or repeated part throws and leaves available false.
class KeyIdentifierTest : public GermanCatalogTest {};

TEST_F(KeyIdentifierTest, SubjectKeyIdentifierIsTheHexText)
{
    SubjectKeyIdentifier identifier;
    ASSERT_TRUE(identifier.init(entryNode("2.5.29.14", d::octetString({0x01, 0xAB, 0xFF}))));
    EXPECT_TRUE(identifier.available);
    // Every octet becomes two hex digits and a blank, the last one too, so three octets give nine
    // characters.
    EXPECT_EQ(identifier.keyIdentifier, "01 AB FF ");

    // 0xFF opens a tag of more than one octet and 0x10 completes it; the length is then absent, so
    // no element can be read.
    SubjectKeyIdentifier garbage;
    EXPECT_EQ(thrownText([&] { garbage.setExtnValue(valueNode({0xFF, 0x10})); }), "decode err");
    EXPECT_FALSE(garbage.available);
}

TEST_F(KeyIdentifierTest, KeyIdentifierAlone)
{
    AuthorityKeyIdentifier identifier;
    // 0x80 is the implicit context tag 0: the key octets follow directly, with no OCTET STRING
    // header inside.
    ASSERT_TRUE(identifier.init(entryNode("2.5.29.35", d::sequence({d::tlv(0x80, {0x0A, 0x0B})}))));
    EXPECT_TRUE(identifier.available);
    EXPECT_TRUE(identifier.hasKeyIdentifier);
    EXPECT_FALSE(identifier.hasAuthorityCertIssuer);
    EXPECT_FALSE(identifier.hasAuthorityCertSerialNumber);
    EXPECT_EQ(identifier.keyIdentifier, "0A 0B ");
    EXPECT_TRUE(identifier.authorityCertIssuer.names.empty());
}

TEST_F(KeyIdentifierTest, IssuerAndSerialWithoutKeyIdentifier)
{
    const Bytes issuer = simcerts::NameBuilder().add("C", "DE").add("CN", "Test CA").der();
    // 0xA1 takes the place of the SEQUENCE tag of the issuer names, so the directory name sits
    // directly in it. 0x82 does the same for the serial INTEGER, whose leading 00 keeps C3 from
    // being read as a sign bit.
    const Bytes value = d::sequence({d::tlv(0xA1, gn::directoryName(issuer)), d::tlv(0x82, {0x00, 0xC3, 0x5A})});
    AuthorityKeyIdentifier identifier;
    identifier.hasKeyIdentifier = true;  // cleared by the decoding
    ASSERT_TRUE(identifier.init(entryNode("2.5.29.35", value)));
    EXPECT_FALSE(identifier.hasKeyIdentifier);
    EXPECT_TRUE(identifier.hasAuthorityCertIssuer);
    EXPECT_TRUE(identifier.hasAuthorityCertSerialNumber);
    EXPECT_TRUE(identifier.keyIdentifier.empty());
    ASSERT_EQ(identifier.authorityCertIssuer.names.size(), 1u);
    const GeneralName& name = identifier.authorityCertIssuer.names[0];
    ASSERT_TRUE(name.hasDirectoryName);
    ASSERT_EQ(name.directoryName.attributes.size(), 2u);
    EXPECT_EQ(name.directoryName.attributes[1].type.oid, "2 5 4 3");
    // 0xC35A is 195 * 256 + 90 = 50010. The hex text keeps the leading 00 and, unlike
    // keyIdentifier, has no blank at its end.
    EXPECT_EQ(identifier.authorityCertSerialNumber, "50010");
    EXPECT_EQ(identifier.authorityCertSerialNumberHex, "00 C3 5A");
}

// Each part only in its own class, form and tag and in its order: an element of another (an
// APPLICATION 0, a universal INTEGER where the serial stands) is never read as the part of its
// number, and the extension cannot be read.
TEST_F(KeyIdentifierTest, ElementsOfAnotherClassFormOrTagAreRefused)
{
    const Bytes key = d::tlv(0x80, {0x0A, 0x0B});
    const Bytes serial = d::tlv(0x82, {0x05});
    // The top two bits of a tag octet give the class, 0x20 the constructed form and the low five
    // bits the number. So 0x40, 0x80, 0xC0 and 0xA0 all carry number 0, and only 0x80 is the key
    // identifier.
    const struct {
        const char* label;
        Bytes value;
    } cases[] = {
        {"other tags around the key", d::sequence({d::tlv(0xA5, d::null()), key, d::tlv(0x83, {0x02})})},
        {"key identifier as APPLICATION 0", d::sequence({d::tlv(0x40, {0x0A, 0x0B})})},
        {"key identifier as a private 0", d::sequence({d::tlv(0xC0, {0x0A, 0x0B})})},
        {"key identifier constructed", d::sequence({d::tlv(0xA0, d::octetString({0x0A, 0x0B}))})},
        {"serial as a universal INTEGER", d::sequence({key, d::integer(5)})},
        {"issuer names primitive", d::sequence({d::tlv(0x81, {0x01})})},
        {"serial before the key", d::sequence({serial, key})},
        {"key twice", d::sequence({key, key})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AuthorityKeyIdentifier identifier;
        EXPECT_ANY_THROW(identifier.init(entryNode("2.5.29.35", c.value)));
        EXPECT_FALSE(identifier.available);
    }
}

// The general-name reader's error reaches the caller unchanged.
TEST_F(KeyIdentifierTest, BadIssuerNameEndsTheDecoding)
{
    AuthorityKeyIdentifier identifier;
    // The [1] element holds an empty universal SEQUENCE, which is none of the context-tagged
    // GeneralName choices.
    EXPECT_EQ(thrownText([&] {
                  identifier.init(entryNode("2.5.29.35", d::sequence({d::tlv(0xA1, d::sequence({}))})));
              }),
              "!!! GeneralNames id Fehler");
    EXPECT_FALSE(identifier.available);
}

} // namespace
