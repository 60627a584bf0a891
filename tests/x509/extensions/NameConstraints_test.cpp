// Name constraints: the permitted and excluded parts, each a list of RFC 5280 subtrees read into
// one GeneralSubtree record.
#include "x509/extensions/NameConstraints.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/CatalogTest.h"
#include "x509/extensions/support/BuilderExtensionDer.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

namespace {

namespace d = simcerts::der;
namespace gn = simcerts::gn;
using simcerts::Bytes;

// The class adds nothing to its base; it gives these tests a suite name of their own.
class NameConstraintsTest : public GermanCatalogTest {};

// GeneralSubtree ::= SEQUENCE { base GeneralName, minimum [0] DEFAULT 0, maximum [1] OPTIONAL }.
Bytes subtree(const Bytes& base, std::vector<Bytes> bounds = {})
{
    // The base has to come first in the SEQUENCE, with the bounds after it in the order given.
    // `bounds` is a copy, so the caller's list is left alone.
    bounds.insert(bounds.begin(), base);
    return d::sequence(bounds);
}

Bytes bound(int number, long long value)
{
    // Implicit tagging replaces the INTEGER tag and keeps the content octets, so bound(0, 1) is 80
    // 01 01. The refused case with explicitTag keeps the inner INTEGER and is therefore
    // constructed.
    return d::implicitTag(static_cast<unsigned>(number), d::integer(value));
}

// A part [n] of the name constraints: the list of subtrees.
Bytes part(unsigned number, const std::vector<Bytes>& subtrees)
{
    // The context tag takes the place of the list's own SEQUENCE tag, so the subtrees lie directly
    // inside [n] with no further SEQUENCE around them.
    return d::retag(d::sequence(subtrees), simcerts::TagClass::Context, number);
}

TEST_F(NameConstraintsTest, PermittedAndExcludedParts)
{
    // Part [0] has two subtrees with bases of different forms and part [1] has one, which shows
    // that the two parts are kept apart and that one part can mix name forms.
    const Bytes value = d::sequence(
        {part(0, {subtree(gn::dnsName(".example.com")),
                  subtree(gn::directoryName(simcerts::NameBuilder().add("C", "DE").add("O", "Beispiel").der()))}),
         part(1, {subtree(gn::rfc822Name("example.org"))})});
    NameConstraints constraints;
    ASSERT_TRUE(constraints.init(entryNode("2.5.29.30", value)));
    EXPECT_TRUE(constraints.available);

    const GeneralSubtree& permitted = constraints.permittedSubtrees;
    EXPECT_TRUE(permitted.available);
    // The bases of both subtrees are gathered in one list in the order of the encoding, so index 0
    // is the DNS name and index 1 the directory name.
    ASSERT_EQ(permitted.base.names.size(), 2u);
    EXPECT_EQ(permitted.base.names[0].dNSName, ".example.com");
    ASSERT_TRUE(permitted.base.names[1].hasDirectoryName);
    EXPECT_EQ(permitted.base.names[1].directoryName.attributes.size(), 2u);
    // Neither bound is encoded here. The minimum then reads as its default "0", while a maximum
    // that is absent is the empty text.
    EXPECT_EQ(permitted.minimum, "0");
    EXPECT_EQ(permitted.maximum, "");

    const GeneralSubtree& excluded = constraints.excludedSubtrees;
    EXPECT_TRUE(excluded.available);
    ASSERT_EQ(excluded.base.names.size(), 1u);
    EXPECT_EQ(excluded.base.names[0].rfc822Name, "example.org");
}

TEST_F(NameConstraintsTest, OnlyOnePartPresent)
{
    NameConstraints constraints;
    // Part [1] may stand without part [0]. The record of the absent part stays unavailable with no
    // names, which is how a caller tells it from a part that was read.
    ASSERT_TRUE(constraints.init(entryNode("2.5.29.30", d::sequence({part(1, {subtree(gn::dnsName("x.test"))})}))));
    EXPECT_FALSE(constraints.permittedSubtrees.available);
    EXPECT_TRUE(constraints.permittedSubtrees.base.names.empty());
    EXPECT_TRUE(constraints.excludedSubtrees.available);
}

TEST_F(NameConstraintsTest, MinimumAndMaximum)
{
    const Bytes base = gn::dnsName("example.com");
    // The texts keep the last subtree's values; `ranged` tells the subtrees outside RFC 5280's
    // profile (a minimum other than 0, any maximum) one by one.
    struct Case {
        // In the last row the minimum goes 2, absent, 0. The text ends as "0", and only `ranged`
        // still shows that the first subtree had a minimum of 2. A minimum of 0 written out counts
        // like an absent one, and a universal INTEGER 7 between the base and [1] has no effect on
        // either text.
        const char* label;
        Bytes part;
        std::string minimum;
        std::string maximum;
        std::vector<bool> ranged;
    } const cases[] = {
        {"[0] 1 and [1] 5", part(0, {subtree(base, {bound(0, 1), bound(1, 5)})}), "1", "5", {true}},
        {"neither", part(0, {subtree(base)}), "0", "", {false}},
        {"[1] alone", part(0, {subtree(base, {bound(1, 3)})}), "0", "3", {true}},
        {"[0] 0 written out", part(0, {subtree(base, {bound(0, 0)})}), "0", "", {false}},
        {"universal INTEGER skipped", part(0, {subtree(base, {d::integer(7), bound(1, 2)})}), "0", "2", {true}},
        {"[0] 2, then a subtree without", part(0, {subtree(base, {bound(0, 2)}), subtree(base), subtree(base, {bound(0, 0)})}),
         "0", "", {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GeneralSubtree record;
        // Stale values are put in first, so that the test fails if init merely adds to the record
        // or leaves a field alone. Four entries in `ranged` are more than the three subtrees of
        // the longest row, so leftovers would show in the size.
        record.maximum = "9";
        record.ranged = {true, true, true, true};
        record.init(toTree(c.part));
        EXPECT_TRUE(record.available);
        // There is one name and one `ranged` entry for each subtree, so the two lists can be read
        // by the same index.
        EXPECT_EQ(record.base.names.size(), c.ranged.size());
        EXPECT_EQ(record.minimum, c.minimum);
        EXPECT_EQ(record.maximum, c.maximum);
        EXPECT_EQ(record.ranged, c.ranged);
    }
}

TEST_F(NameConstraintsTest, MalformedPartsAreRefused)
{
    const Bytes base = gn::dnsName("example.com");
    // Several rows differ from a valid encoding by one property. A2 is the dNSName tag 82 with the
    // constructed bit set. A directoryName holds a whole Name inside its [4], but the row with A4
    // puts the SET straight under the tag. The otherName row has a complete dNSName as a surplus
    // third element, which must not be picked up as the base.
    struct Case {
        const char* label;
        Bytes part;
    } const cases[] = {
        {"empty part", part(0, {})},
        {"primitive part", d::tlv(0x80, {0x01})},
        {"subtree no SEQUENCE", part(0, {base})},
        {"empty subtree", part(0, {d::sequence({})})},
        {"[2] after the base", part(0, {subtree(base, {bound(2, 1)})})},
        {"constructed [0] after the base", part(0, {subtree(base, {d::explicitTag(0, d::integer(1))})})},
        {"OCTET STRING after the base", part(0, {subtree(base, {d::octetString({1})})})},
        {"subtree a SET", part(0, {d::set({base})})},
        {"base a constructed dNSName", part(0, {subtree(d::tlv(0xA2, d::ia5String("example.com")))})},
        // A base whose form is a guess: a subtree of which form?
        {"base a directoryName in the implicit form",
         part(1, {subtree(d::tlv(0xA4, d::set({simcerts::attributeTypeAndValue("O", d::printableString("Evil"))})))})},
        {"base an otherName carrying a dNSName",
         part(1, {subtree(d::tlv(0xA0, d::concat({d::oid("1.3.6.1.4.1.311.20.2.3"), d::explicitTag(0, d::utf8String("x")),
                                                   gn::dnsName("evil.com")})))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GeneralSubtree record;
        // The expected text is empty for these rows, so the refusal is told by `available` staying
        // false.
        EXPECT_EQ(thrownText([&] { record.init(toTree(c.part)); }), "");
        EXPECT_FALSE(record.available);
    }
}

// A value that does not decode as DER, or reads as fewer subtrees than it names, is refused as a
// whole (the extension is then listed as unknown, and its CA binds every path).
TEST_F(NameConstraintsTest, ValuesNotInDerAreRefused)
{
    const Bytes permitted = part(0, {subtree(gn::dnsName("example.com"))});
    const Bytes excluded = part(1, {subtree(gn::dnsName("evil.com"))});
    Bytes primitive = d::sequence({permitted});
    // 0x10 is the SEQUENCE tag 0x30 without its constructed bit 0x20. Length and content stay the
    // same, so the row tests the form of the tag alone.
    primitive[0] = 0x10;
    // In 30 03 A0 01 00 the outer lengths fit, but the single octet inside [0] is no complete
    // element. The row with 30 81 writes a length of 17 in the long form although one octet would
    // do, which BER allows and DER does not. In the directory name, 33 is the PrintableString tag
    // 13 with the constructed bit set.
    struct Case {
        const char* label;
        Bytes value;
    } const cases[] = {
        {"a [2] part", d::sequence({part(2, {subtree(gn::dnsName("example.com"))})})},
        {"no ASN.1 after the first octets", d::fromHex("30 03 A0 01 00")},
        {"octets after the SEQUENCE", d::concat({d::sequence({permitted}), d::fromHex("00")})},
        {"a primitive SEQUENCE", primitive},
        {"a SET", d::set({permitted})},
        {"[0] twice", d::sequence({permitted, permitted})},
        {"[1] before [0]", d::sequence({excluded, permitted})},
        {"a primitive [0]", d::sequence({d::tlv(0x80, {0x30, 0x00})})},
        {"a length in more octets than it needs", d::concat({d::fromHex("30 81"), d::length(permitted.size()), permitted})},
        {"a constructed string in a directory name",
         d::sequence({part(1, {subtree(gn::directoryName(
                                  simcerts::NameBuilder().addRaw("O", d::fromHex("33 06 13 04 45 76 69 6C")).der()))})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NameConstraints constraints;
        // These values go through init of the whole extension, unlike the parts above, which are
        // handed directly to a GeneralSubtree.
        EXPECT_EQ(thrownText([&] { constraints.init(entryNode("2.5.29.30", c.value)); }), "");
        EXPECT_FALSE(constraints.available);
    }
    // Both parts in order, and the empty SEQUENCE, are read.
    for (const Bytes& value : {d::sequence({permitted, excluded}), d::sequence({})}) {
        // An empty SEQUENCE sets `available` too. The flag tells that the value was read, not that
        // it constrains a name, so a caller has to ask the two parts as well.
        NameConstraints constraints;
        EXPECT_TRUE(constraints.init(entryNode("2.5.29.30", value)));
        EXPECT_TRUE(constraints.available);
    }
}

} // namespace
