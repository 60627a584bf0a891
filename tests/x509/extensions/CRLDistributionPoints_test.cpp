// CRL distribution points: names, reasons and CRL issuers of each point, the relative name that
// is accepted but not kept, and the reasons in both encodings.
#include "x509/extensions/CRLDistributionPoints.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/CatalogTest.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "x509/extensions/support/BuilderExtensionDer.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

namespace {

namespace d = simcerts::der;
namespace gn = simcerts::gn;
using simcerts::Bytes;

// Builds distribution points from small helpers for the full name and the CRL issuer, decodes them
// as a whole extension, as one DistributionPoint or as bare ReasonFlags, and checks which parts
// were found. Each point has up to three optional parts, and the tests cover points that hold one
// of them or all three. A failure in one point must leave neither a partial list nor a set
// available flag, so callers never work with only some of the points.
class CRLDistributionPointsTest : public GermanCatalogTest {};

// distributionPoint [0] { fullName [0] GeneralNames }.
Bytes fullName(const std::vector<Bytes>& names)
{
    // Two tags are nested here: retag replaces the SEQUENCE tag of the names with [0] for the
    // fullName choice, and explicitTag puts the [0] of the distributionPoint field around it. The
    // outer tag has to be explicit because the field is a CHOICE, whose own tag must stay
    // readable.
    return d::explicitTag(0, d::retag(d::sequence(names), simcerts::TagClass::Context, 0));
}

// cRLIssuer [2] GeneralNames.
Bytes issuer(const std::vector<Bytes>& names)
{
    // Only one tag here: the names are no CHOICE, so [2] simply replaces their SEQUENCE tag.
    return d::retag(d::sequence(names), simcerts::TagClass::Context, 2);
}

Bytes issuerName()
{
    return gn::directoryName(simcerts::NameBuilder().add("C", "DE").add("CN", "CRL Signer").der());
}

// Uses EXPECT because the fatal ASSERT macros work only in functions that return void. After a
// failed decoding the test therefore goes on with the returned object, and callers check the list
// size before they index into it.
CRLDistributionPoints decoded(const Bytes& value)
{
    CRLDistributionPoints points;
    EXPECT_TRUE(points.init(entryNode("2.5.29.31", value)));
    EXPECT_TRUE(points.available);
    return points;
}

TEST_F(CRLDistributionPointsTest, FullNameOnly)
{
    const CRLDistributionPoints points =
        decoded(d::sequence({d::sequence({fullName({gn::uri("http://crl.example.org/ca.crl")})})}));
    ASSERT_EQ(points.distributionPoints.size(), 1u);
    const DistributionPoint& point = points.distributionPoints[0];
    EXPECT_TRUE(point.distributionPoint.available);
    ASSERT_EQ(point.distributionPoint.fullName.names.size(), 1u);
    EXPECT_TRUE(point.distributionPoint.fullName.names[0].hasUniformResourceIdentifier);
    EXPECT_EQ(point.distributionPoint.fullName.names[0].uniformResourceIdentifier, "http://crl.example.org/ca.crl");
    EXPECT_FALSE(point.reasons.available);
    EXPECT_TRUE(point.cRLIssuer.names.empty());
    // An issuer value without identifier octets means that the point had no cRLIssuer element.
    EXPECT_EQ(point.cRLIssuerValue.identifierOctets.size(), 0);
}

TEST_F(CRLDistributionPointsTest, NameReasonsAndIssuerInSeveralPoints)
{
    const Bytes crlIssuer = issuer({issuerName()});
    // A relative name is a single SET of attributes, retagged to [1] as the second choice inside
    // the distributionPoint field.
    const Bytes relative = d::explicitTag(
        0, d::retag(d::set({simcerts::attributeTypeAndValue("CN", simcerts::StringType::Printable, "CRL 1")}),
                    simcerts::TagClass::Context, 1));
    // The first point has all three parts, the second only the relative name, the third only the
    // issuer. Named bit 1 is keyCompromise.
    const CRLDistributionPoints points = decoded(d::sequence({
        d::sequence({fullName({gn::uri("ldap://a"), gn::uri("http://b")}), d::implicitTag(1, d::namedBits({1})),
                     crlIssuer}),
        d::sequence({relative}),
        d::sequence({crlIssuer}),
    }));
    ASSERT_EQ(points.distributionPoints.size(), 3u);

    const DistributionPoint& all = points.distributionPoints[0];
    EXPECT_EQ(all.distributionPoint.fullName.names.size(), 2u);
    EXPECT_TRUE(all.reasons.available);
    EXPECT_TRUE(all.reasons.keyCompromise);
    ASSERT_EQ(all.cRLIssuer.names.size(), 1u);
    EXPECT_TRUE(all.cRLIssuer.names[0].hasDirectoryName);
    // The raw element is kept beside the decoded names and must encode to the very octets that
    // were read, its [2] tag included. The two sides are compared as hex text.
    EXPECT_EQ(toHex(der::encodingOf(all.cRLIssuerValue)), d::toHex(crlIssuer));

    const DistributionPoint& relativeOnly = points.distributionPoints[1];
    // The flag is set although no name is stored, so code that needs a name has to look at the
    // list and not only at available.
    EXPECT_TRUE(relativeOnly.distributionPoint.available);
    EXPECT_TRUE(relativeOnly.distributionPoint.fullName.names.empty());

    const DistributionPoint& issuerOnly = points.distributionPoints[2];
    EXPECT_FALSE(issuerOnly.distributionPoint.available);
    EXPECT_FALSE(issuerOnly.reasons.available);
    EXPECT_EQ(issuerOnly.cRLIssuer.names.size(), 1u);
}

// An empty list is a list without points; a value that is no ASN.1 is no list at all and
// cannot be read (never taken as a list without points).
TEST_F(CRLDistributionPointsTest, EmptyValueGivesNoPointsAndAnUnreadableOneIsRefused)
{
    CRLDistributionPoints points;
    ASSERT_TRUE(points.init(entryNode("2.5.29.31", d::sequence({}))));
    EXPECT_TRUE(points.available);
    EXPECT_TRUE(points.distributionPoints.empty());
    CRLDistributionPoints unreadable;
    // 0xFF starts a tag of several octets, 0x03 ends it, and no length follows.
    EXPECT_ANY_THROW(unreadable.init(entryNode("2.5.29.31", Bytes{0xFF, 0x03})));
    EXPECT_FALSE(unreadable.available);
}

// Any failing point empties the list read so far and ends the decoding with an empty message.
TEST_F(CRLDistributionPointsTest, BadPointEmptiesTheList)
{
    const Bytes good = d::sequence({fullName({gn::uri("http://a")})});
    // The tag number, the number of choices, the form or the inner type is wrong in turn. Tag [3]
    // belongs to no field of a point, and [0] must hold exactly one choice, numbered 0 or 1. An
    // empty SEQUENCE is no general name. In the last case 0xA1 wraps a whole BIT STRING, where the
    // implicit tag is the primitive 0x81.
    struct Case {
        const char* label;
        Bytes point;
    } const cases[] = {
        {"[3] element", d::sequence({d::tlv(0xA3, {})})},
        {"[0] with two names", d::sequence({d::explicitTag(0, d::concat({d::tlv(0xA0, {}), d::tlv(0xA0, {})}))})},
        {"[0] holding [2]", d::sequence({d::explicitTag(0, d::tlv(0xA2, {}))})},
        {"point no SEQUENCE", d::integer(1)},
        {"bad full name", d::sequence({fullName({d::sequence({})})})},
        {"bad issuer name", d::sequence({issuer({d::sequence({})})})},
        {"reasons constructed", d::sequence({d::tlv(0xA1, d::namedBits({1}))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CRLDistributionPoints points;
        EXPECT_EQ(thrownText([&] { points.setExtnValue(valueNode(d::sequence({good, c.point}))); }), "");
        EXPECT_FALSE(points.available);
        EXPECT_TRUE(points.distributionPoints.empty());
    }
}

TEST_F(CRLDistributionPointsTest, UnhandledElementIsTraced)
{
    ScratchDir dir;
    TraceCapture capture(dir / "trace.txt");
    DistributionPoint point;
    // The exception carries no text, so the trace line is the only place that tells why the point
    // was refused. This [3] is primitive, while the table above uses the constructed form.
    EXPECT_EQ(thrownText([&] { point.init(toTree(d::sequence({d::tlv(0x83, {0x00})}))); }), "");
    EXPECT_TRUE(capture.hasLine("unhandled id!!!"));
}

// "0100001": keyCompromise and certificateHold.
TEST_F(CRLDistributionPointsTest, ReasonBitsInBothEncodings)
{
    // Named bits count from the most significant one: bits 1 and 6 give 0100001, padded to the
    // octet 0x42 with one unused bit. The loop reads this once under the universal BIT STRING tag
    // and once under the implicit [1] that it has inside a point.
    const Bytes reasons = d::namedBits({1, 6});
    for (const Bytes& encoding : {reasons, d::implicitTag(1, reasons)}) {
        SCOPED_TRACE(d::toHex(encoding));
        ReasonFlags flags;
        flags.init(toTree(encoding));
        EXPECT_TRUE(flags.available);
        EXPECT_TRUE(flags.keyCompromise);
        EXPECT_TRUE(flags.certificateHold);
        EXPECT_FALSE(flags.unspecified || flags.cACompromise || flags.affiliationChanged || flags.superseded ||
                     flags.cessationOfOperation);
    }
    // In a BIT STRING the octet 0x40 would be bit 1, yet under the OCTET STRING tag it must not be
    // read as reasons.
    ReasonFlags octets;
    EXPECT_EQ(thrownText([&] { octets.init(toTree(d::octetString({0x40}))); }), "");
    EXPECT_FALSE(octets.available);
}

} // namespace
