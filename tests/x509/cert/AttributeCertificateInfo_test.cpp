// The attribute-certificate body: version and holder, the optional tail, the attributes in
// their classes, malformed bodies, copies and resets.
#include "x509/cert/AttributeCertificateInfo.h"
#include "x509/cert/X509AttributeCertificate.h"

#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "x509/cert/support/AttributeCertificateDer.h"
#include "x509/extensions/ChargingIdentity.h"
#include "x509/extensions/Clearance.h"
#include "x509/extensions/ExtensionAttribute.h"
#include "x509/extensions/Role.h"
#include "x509/extensions/ServiceAuthenticationInformation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using acder::AttributeCertificateSpec;
using acder::Bytes;
namespace der = simcerts::der;
namespace ac = simcerts::ac;
namespace attr = simcerts::attr;
namespace ext = simcerts::ext;
namespace gn = simcerts::gn;

// Replaces the attributes of the common body and leaves its other fields as they are, so a test's
// result depends on the attributes it passes.
AttributeCertificateSpec withAttributes(std::vector<Bytes> attributes)
{
    AttributeCertificateSpec spec = acder::commonSpec();
    spec.attributes = std::move(attributes);
    return spec;
}

// A restriction attribute with a single value, used where a test needs a well-formed neighbour.
Bytes restriction(const char* text) { return ac::attribute(attr::kRestriction, {attr::restriction(text)}); }

// Lists the dynamic class of each attribute in list order. The names are implementation-defined,
// so they are compared only with those from className, never with literal text.
std::vector<std::string> attributeClasses(const AttributeCertificateInfo& info)
{
    std::vector<std::string> names;
    // Iteration yields pointers to the references, hence the double step to the object.
    // Dereferencing it inside typeid gives the derived class; a null reference would throw
    // std::bad_typeid.
    for (const RP<Attribute>* attribute : info.getAttributes())
        names.push_back(typeid(*attribute->get()).name());
    return names;
}

template <class T>
std::string className()
{
    return typeid(T).name();
}

// Gives each test its own directory, trace and attribute certificate. Tests parse repeatedly into
// the one certificate, so they also notice values left over from an earlier parse.
class AttributeCertificateInfoTest : public testing::Test {
protected:
    ScratchDir dir;
    // Declared after dir because its path is built from it; destruction runs in reverse, so the
    // capture ends before the directory goes.
    TraceCapture capture{dir / "trace.txt"};
    X509AttributeCertificate acert;

    bool parse(const ByteBuffer& der) { return acert.parse(ByteVec(der)); }
    // Refers into acert: the next parse changes what an earlier reference shows, so a test that
    // needs the old state has to copy it.
    const AttributeCertificateInfo& info() const { return acert.getInfo(); }
};

// The reported version is the encoded INTEGER plus one: 0 gives 1 and 1 gives 2. A body without
// the INTEGER counts as version 1.
TEST_F(AttributeCertificateInfoTest, VersionAndHolder)
{
    AttributeCertificateSpec versionZero = acder::commonSpec();
    versionZero.version = 0;
    struct Case {
        const char* label;
        ByteBuffer der;
        int version;
        bool issuerAndSerial;
    };
    const Case cases[] = {
        {"no version, [0] holder", acder::fixture("ac-no-version"), 1, true},
        {"INTEGER 1", acder::fixture("ac-issuer-serial"), 2, true},
        {"INTEGER 0", acder::encode(versionZero), 1, true},
        {"[1] holder", acder::fixture("ac-holder-names"), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(parse(c.der));
        EXPECT_EQ(info().getVersion(), c.version);
        EXPECT_EQ(info().isHolderIssuerAndSerial(), c.issuerAndSerial);
        // Starts with the opposite of the expected value, so the check below passes only if
        // getHolderASN1 really sets it.
        bool flag = !c.issuerAndSerial;
        const ASN1Object& holder = acert.getHolderASN1(flag);
        EXPECT_EQ(flag, c.issuerAndSerial);
        // The holder node is the inner element of the [0] or [1] holder.
        const ASN1Object& body = *acert.getInfoASN1();
        // The version is optional: the holder is element 1 after an INTEGER and element 0 without
        // one.
        const ASN1Object& outer = *body[body[0]->isInteger() ? 1 : 0];
        EXPECT_TRUE(holder.compareBytes(*outer[0]));
        // The form not used must be empty. The last case follows three with issuer and serial, so
        // it also shows that the earlier holder was cleared.
        if (c.issuerAndSerial) {
            EXPECT_EQ(info().getHolderIssuerAndSerial().issuer.names.size(), 1u);
            EXPECT_FALSE(info().getHolderIssuerAndSerial().serialNumber.empty());
            EXPECT_TRUE(info().getHolderGeneralNames().names.empty());
        } else {
            ASSERT_EQ(info().getHolderGeneralNames().names.size(), 1u);
            EXPECT_TRUE(info().getHolderGeneralNames().names[0].hasDirectoryName);
            EXPECT_TRUE(info().getHolderIssuerAndSerial().issuer.names.empty());
        }
    }
    // The RFC 3281 holder, a SEQUENCE, is not read.
    EXPECT_FALSE(parse(acder::fixture("ac-bad-holder-sequence")));
    // 30 is the tag octet of a SEQUENCE in hexadecimal, found where [0] or [1] is expected.
    EXPECT_TRUE(capture.hasLine("Wrong Tag Numbere 30."));
    EXPECT_TRUE(capture.hasLine("AttributeCertificateInfo Object konnte nicht geparst werden."));
}

// Times are expected as their GeneralizedTime text, and the algorithm as an object identifier with
// spaces between the arcs, here sha256WithRSAEncryption.
TEST_F(AttributeCertificateInfoTest, FieldsOfTheBody)
{
    ASSERT_TRUE(parse(acder::fixture("ac-issuer-serial")));
    EXPECT_EQ(info().getSerialNumber(), acder::manifest("ac-issuer-serial", "serial"));
    EXPECT_EQ(info().getValidity().notBefore, "20050101000000Z");
    EXPECT_EQ(info().getValidity().notAfter, "20301231235959Z");
    EXPECT_EQ(info().getSignatureAlgorithm().algorithm.oid, "1 2 840 113549 1 1 11");
    // Stops the test on an empty list, since the next line reads element 0.
    ASSERT_EQ(info().getIssuer().names.size(), 1u);
    EXPECT_TRUE(info().getIssuer().names[0].hasDirectoryName);
}

// Unique id and extensions may each be absent after the attributes, so all four combinations are
// parsed, one after another, into the same object.
TEST_F(AttributeCertificateInfoTest, OptionalTail)
{
    AttributeCertificateSpec both = acder::commonSpec();
    // The id is reported as text with one character per bit, highest bit first: 0x80 becomes
    // 10000000.
    both.issuerUniqueId = Bytes{0x80};
    both.extensions = {ext::dateOfCertGen("20050101120000Z")};
    struct Case {
        const char* label;
        ByteBuffer der;
        bool uniqueId;
        std::string uniqueIdText;
        bool extensions;
    };
    const Case cases[] = {
        {"ends with the attributes", acder::fixture("ac-issuer-serial"), false, "", false},
        {"unique id", acder::fixture("ac-issuer-unique-id"), true, "0101101010100101", false},
        {"unique id and extensions", acder::encode(both), true, "10000000", true},
        {"extensions only", acder::fixture("ac-extensions"), false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(parse(c.der));
        EXPECT_EQ(info().issuerUniqueIdPresent, c.uniqueId);
        // The last case has no id but follows one that has, so the text must be empty again.
        EXPECT_EQ(info().issuerUniqueId, c.uniqueIdText);
        // A new object for each case, so that nothing from the case before can fill a slot.
        Extensions extensions;
        info().getExtensions(extensions);
        EXPECT_EQ(static_cast<bool>(extensions.dateOfCertGen), c.extensions);
        int filled = 0;
        // Each filled slot adds one; together with the check of unknownExtensions, a body without
        // extensions must deliver nothing at all.
        for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
            filled += extensions.slot(i) != nullptr;
        EXPECT_EQ(filled > 0, c.extensions);
        EXPECT_TRUE(extensions.unknownExtensions.empty());
    }
    // Parsed again so that the checks below do not depend on which case stands last in the table.
    ASSERT_TRUE(parse(acder::fixture("ac-extensions")));
    // The first operand keeps a missing statement from being dereferenced; the check then fails
    // instead of crashing.
    EXPECT_TRUE(info().extensions.qcStatement && info().extensions.qcStatement->hasQcComplience());
    EXPECT_TRUE(info().extensions.validityModel);
}

// An attribute of unknown type gets no object and does not fail the body: twelve are encoded,
// eleven classes come out, and the trace still counts the last one as 12/12.
TEST_F(AttributeCertificateInfoTest, AttributesInTheirClasses)
{
    // The eleven types in table order, then one unknown type.
    ASSERT_TRUE(parse(acder::fixture("ac-all-attributes")));
    const std::vector<std::string> all = {
        className<ProcurationAttribute>(),           className<AdmissionAttribute>(),
        className<AdditionalInformationAttribute>(), className<RestrictionAttribute>(),
        className<DeclarationOfMajorityAttribute>(), className<ServiceAuthenticationInformation>(),
        className<AccessIdentity>(),                 className<ChargingIdentity>(),
        className<Group>(),                          className<Role>(),
        className<Clearance>(),
    };
    EXPECT_EQ(attributeClasses(info()), all);
    for (const RP<Attribute>* attribute : info().getAttributes()) {
        UniString text;
        // The identifier in the message tells which attribute in the loop gave no text.
        EXPECT_TRUE((*attribute)->getDisplayText(text)) << (*attribute)->getType().oid;
    }
    EXPECT_TRUE(capture.hasLine("found AdmissionAttribute(1 3 36 8 3 3)"));
    EXPECT_TRUE(capture.hasLine("Attribute [12/12] = 1 3 6 1 4 1 99999 9"));

    // 1.3.36.8.3.11 is an extension of the extension parser, but no attribute type.
    ASSERT_TRUE(parse(acder::encode(withAttributes({restriction("A"), ac::attribute("1.3.36.8.3.11", {der::null()}),
                                                    ac::attribute(attr::kAdmission, {attr::admission("Arzt", "1")})}))));
    // The middle attribute is passed over and reading goes on, so the admission, third in the
    // encoding, is at index 1.
    EXPECT_EQ(attributeClasses(info()), (std::vector<std::string>{className<RestrictionAttribute>(),
                                                                   className<AdmissionAttribute>()}));
    const auto* admission = dynamic_cast<const AdmissionAttribute*>(info().getAttributes()[1].get());
    // Guards the accesses below: the cast gives null if the object has another class.
    ASSERT_NE(admission, nullptr);
    ASSERT_EQ(admission->values().size(), 1u);
    EXPECT_TRUE(admission->values()[0]->available);
}

// A clearance of its policy alone, or with a class list but no categories, is complete
// (RFC 3281): it is read, and the attributes after it too.
TEST_F(AttributeCertificateInfoTest, ClearanceWithoutOptionalParts)
{
    const Bytes policy = der::oid("1.3.6.1.4.1.99999.3");
    // One attribute with two values: the policy alone, and the policy with a class list under tag
    // [1]. The restriction behind it shows that reading continues.
    ASSERT_TRUE(parse(acder::encode(withAttributes(
        {ac::attribute(attr::kClearance, {der::sequence({policy}),
                                          der::sequence({policy, der::explicitTag(1, der::bitString({0x08}))})}),
         restriction("B")}))));
    ASSERT_EQ(info().getAttributes().count(), 2);
    const auto* clearance = dynamic_cast<const Clearance*>(info().getAttributes()[0].get());
    ASSERT_NE(clearance, nullptr);
    ASSERT_EQ(clearance->clearances.count(), 2);
    // Without a class list the default of RFC 3281 applies, which is unclassified.
    EXPECT_TRUE(clearance->clearances[0].isUnclassified());
    // Bits count from the highest: 0x08 is 00001000, so bit 4 is set, which is secret in the class
    // list.
    EXPECT_TRUE(clearance->clearances[1].isSecret());
    EXPECT_EQ(clearance->clearances[1].securityCategories.count(), 0);
}

// Every malformed body ends in false with its line, never in an exception or an abort.
TEST_F(AttributeCertificateInfoTest, MalformedBodiesFail)
{
    // Starts from a new common body on every call, so each case carries its own change only.
    const auto changed = [](const std::function<void(AttributeCertificateSpec&)>& change) {
        AttributeCertificateSpec spec = acder::commonSpec();
        change(spec);
        return acder::encode(spec);
    };
    // Keeps the first elements of the body. With the version present the order is version, holder,
    // issuer, signature, serial number, validity, attributes; keeping 5 therefore ends before the
    // validity, and the failure line names that field and the count 5.
    const auto truncated = [&](std::size_t keep) {
        return changed([keep](AttributeCertificateSpec& s) { s.keepElements = keep; });
    };
    // An otherName of its type alone.
    const Bytes badOtherName = der::tlv(0xA0, der::oid("1.2.3.4"));
    // Placed behind a broken attribute to show whether reading stops there.
    const Bytes sound = restriction("C");
    // The values stand in a SEQUENCE where a SET is required. Kept in a variable because it is
    // parsed again after the loop.
    const ByteBuffer serviceNotASet = changed([&](AttributeCertificateSpec& s) {
        s.attributes = {der::sequence({der::oid(attr::kServiceAuthInfo), der::sequence({})}), sound};
    });
    struct Case {
        const char* label;
        ByteBuffer der;
        // Where a reason follows in parentheses, it comes from the nested parser that failed; the
        // text before it names the part of the body being read.
        std::string line;  // the body's failure line, or its start
    };
    const Case cases[] = {
        {"truncated after the signature", acder::fixture("ac-bad-truncated"),
         "AttributeCertificateInfo endet vor SerialNumber (4 Elemente)."},
        {"version only", truncated(1), "AttributeCertificateInfo endet vor Holder (1 Elemente)."},
        {"no issuer", truncated(2), "AttributeCertificateInfo endet vor Issuer (2 Elemente)."},
        {"no signature", truncated(3), "AttributeCertificateInfo endet vor SignatureAlgorithm (3 Elemente)."},
        {"no validity", truncated(5), "AttributeCertificateInfo endet vor Validity (5 Elemente)."},
        {"no attributes", truncated(6), "AttributeCertificateInfo endet vor Attributes (6 Elemente)."},
        {"holder without inner element", acder::fixture("ac-bad-holder-empty"), "Holder ohne inneres Element."},
        {"attribute without children", acder::fixture("ac-bad-attribute-empty"), "Attribute [1/1] ohne Elemente."},
        {"attribute without values", acder::fixture("ac-bad-attribute-no-values"),
         "Fehler beim expandieren der Daten"},
        {"holder name with a malformed otherName",
         changed([&](AttributeCertificateSpec& s) { s.holder = ac::holderNames({badOtherName}); }),
         "Subject GeneralNames konnten nicht geparset werden. (!!! SEQ falsche Anzahl Elemente für OtherName)"},
        {"holder issuer with a malformed otherName",
         changed([&](AttributeCertificateSpec& s) {
             // The serial number 5 is well formed, so the failure can come only from the issuer
             // name.
             s.holder = der::explicitTag(0, der::sequence({gn::names({badOtherName}), der::integer(5)}));
         }),
         "Subject IssuerAndSerial konnten nicht geparset werden. (!!! SEQ falsche Anzahl Elemente für OtherName)"},
        {"issuer with a malformed otherName",
         changed([&](AttributeCertificateSpec& s) { s.issuer = gn::names({badOtherName}); }),
         "Issuer GeneralNames konnten nicht geparset werden. (!!! SEQ falsche Anzahl Elemente für OtherName)"},
        {"role name of no general-name kind",
         changed([&](AttributeCertificateSpec& s) {
             // 0x89 is context tag 9, while the kinds of GeneralName end at 8.
             s.attributes = {ac::attribute(attr::kRole, {der::sequence({der::explicitTag(1, der::tlv(0x89, {0x01}))})}),
                             sound};
         }),
         "Fehler beim expandieren der Daten (!!! GeneralNames id Fehler)"},
        {"procuration naming a malformed otherName",
         changed([&](AttributeCertificateSpec& s) {
             // The malformed name lies several levels deep, inside the [3] element of the
             // procuration value; its error must still surface as a failure of the whole body.
             s.attributes = {ac::attribute(attr::kProcuration,
                                           {der::sequence({der::explicitTag(3, der::sequence({badOtherName}))})})};
         }),
         "Fehler beim expandieren der Daten (!!! SEQ falsche Anzahl Elemente für OtherName)"},
        {"service values not a SET, a sound attribute after it", serviceNotASet, "Fehler beim expandieren der Daten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts as true, so a parse that throws before assigning cannot pass for one that
        // returned false.
        bool ok = true;
        EXPECT_NO_THROW(ok = parse(c.der));
        EXPECT_FALSE(ok);
        // A failed parse must leave the certificate marked as not parsed and without a body node,
        // whichever element was at fault.
        EXPECT_FALSE(acert.parsed);
        EXPECT_EQ(acert.getInfoASN1(), nullptr);
        EXPECT_TRUE(capture.hasLine(c.line));
        EXPECT_TRUE(capture.hasLine("AttributeCertificateInfo Object konnte nicht geparst werden."));
    }
    // The attribute whose expansion failed stays in the list; the sound one after it is not read.
    ASSERT_FALSE(parse(serviceNotASet));
    EXPECT_EQ(attributeClasses(info()), std::vector<std::string>{className<ServiceAuthenticationInformation>()});
    EXPECT_TRUE(capture.hasLine("Object ist keine SET"));
}

// Assignment and copy construction share the attribute objects through their reference counts but
// give the copy its own extension objects.
TEST_F(AttributeCertificateInfoTest, AssignedBodiesShareTheirAttributes)
{
    ASSERT_TRUE(parse(acder::fixture("ac-all-attributes")));
    AttributeCertificateInfo assigned;
    assigned = info();
    const AttributeCertificateInfo copied(info());
    ASSERT_EQ(assigned.getAttributes().count(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(assigned.getAttributes()[i].get(), info().getAttributes()[i].get());
        EXPECT_EQ(copied.getAttributes()[i].get(), info().getAttributes()[i].get());
        // Three holders: the body inside acert, assigned and copied.
        EXPECT_EQ(info().getAttributes()[i]->getRefCount(), 3);
    }
    // An equal count re-points the references in place.
    X509AttributeCertificate other;
    // A second parse of the same bytes creates eleven attribute objects of its own, so the counts
    // match but the pointers differ.
    ASSERT_TRUE(other.parse(ByteVec(acder::fixture("ac-all-attributes"))));
    assigned = other.getInfo();
    EXPECT_EQ(assigned.getAttributes()[0].get(), other.getInfo().getAttributes()[0].get());
    // assigned has released its reference to the first set; acert and copied still hold theirs.
    EXPECT_EQ(info().getAttributes()[0]->getRefCount(), 2);

    ASSERT_TRUE(parse(acder::fixture("ac-extensions")));
    assigned = info();
    EXPECT_TRUE(assigned.extensions.dateOfCertGen);
    // Both sides have the extension but at different addresses, so it was duplicated rather than
    // shared.
    EXPECT_NE(assigned.extensions.dateOfCertGen.get(), info().extensions.dateOfCertGen.get());
    EXPECT_EQ(assigned.getValidity().notBefore, info().getValidity().notBefore);
    EXPECT_EQ(assigned.getVersion(), 2);
}

// A second parse into the same object starts from an empty body: extensions of the first
// attribute certificate must not be judged as the second's.
TEST_F(AttributeCertificateInfoTest, ParseStartsFromAnEmptyBody)
{
    ASSERT_TRUE(parse(acder::fixture("ac-extensions")));
    // Makes sure that the first certificate really sets the state whose absence is checked after
    // the second parse.
    ASSERT_TRUE(acert.isQualified());
    ASSERT_TRUE(parse(acder::fixture("ac-issuer-serial")));
    // The second certificate has no extensions, so every slot must be null, not merely the ones
    // behind isQualified.
    for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
        EXPECT_EQ(info().extensions.slot(i), nullptr) << i;
    EXPECT_FALSE(acert.isQualified());

    // Resets a copy, which leaves the body in acert alone.
    AttributeCertificateInfo body = info();
    body.reset();
    // -1 stands for a body that has not been read; a parsed one without a version field reports 1.
    EXPECT_EQ(body.getVersion(), -1);
    EXPECT_EQ(body.getAttributes().count(), 0);
    EXPECT_TRUE(body.getIssuer().names.empty());
    EXPECT_TRUE(body.getSerialNumber().empty());
    EXPECT_TRUE(body.getValidity().notBefore.empty());
}

} // namespace
