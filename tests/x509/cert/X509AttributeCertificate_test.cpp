// The attribute certificate: the outer structure, the three ways in, the references into its
// own tree, copies, the qualified test, the signing time and the fingerprints.
#include "x509/cert/X509AttributeCertificate.h"

#include "support/Bytes.h"
#include "support/FixedClock.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "x509/cert/support/AttributeCertificateDer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using acder::AttributeCertificateSpec;
using acder::Bytes;
namespace der = simcerts::der;
namespace ext = simcerts::ext;

// Writes a node out again as octets, so a part of the parsed tree can be compared with what the
// builder encoded.
ByteBuffer derOf(const ASN1Object& node)
{
    ByteBuffer out;
    node.getData(out);
    return out;
}

// dir must be declared before capture: the trace file lies in that directory, and as members are
// destroyed in reverse order, the capture ends before the directory object goes.
class X509AttributeCertificateTest : public testing::Test {
protected:
    ScratchDir dir;
    TraceCapture capture{dir / "trace.txt"};
};

TEST_F(X509AttributeCertificateTest, OuterStructure)
{
    const AttributeCertificateSpec spec = acder::commonSpec();
    // A sound body for the cases put together here, so that only the outer part can be the reason
    // for the refusal.
    const Bytes body = simcerts::attributeCertificateBody(spec, acder::sha256WithRsa());
    struct Case {
        const char* label;
        ByteBuffer der;
        std::string line;
    };
    // Each case goes with the trace line that names its reason. The return value is false for all
    // of them, so the trace is what tells one check from another.
    const Case cases[] = {
        {"two elements", acder::fixture("ac-bad-outer-two"), "AttributeCertificate Object falsche Anzahl von Childs (2)."},
        {"four elements", acder::fixture("ac-bad-outer-four"),
         "AttributeCertificate Object falsche Anzahl von Childs (4)."},
        {"OCTET STRING signature",
         toBuffer(der::sequence({body, acder::sha256WithRsa(), der::octetString({0x01, 0x02})})),
         "Signature ist kein BITSTRING."},
        {"a SET", toBuffer(der::set({body, acder::sha256WithRsa(), der::bitString({0x01})})),
         "AttributeCertificate Object ist keine SEQUENCE."},
        {"bad outer algorithm", toBuffer(der::sequence({body, der::null(), der::bitString({0x01})})),
         "SignatureAlgorithm Object konnte nicht geparst werden."},
    };
    for (const Case& c : cases) {
        // The label is also the name of the case's trace file, so labels must be unique and fit
        // for a file name.
        SCOPED_TRACE(c.label);
        // A capture per case (each one ends the trace when it goes).
        const TraceCapture local(dir / (std::string(c.label) + ".txt"));
        X509AttributeCertificate acert;
        EXPECT_FALSE(acert.parse(ByteVec(c.der)));
        EXPECT_TRUE(local.hasLine(c.line));
        EXPECT_TRUE(local.hasLine("return false"));
        EXPECT_TRUE(local.hasLine("Parsen nicht möglich"));
        // A refused parse leaves parsed false and both references null, although the tree itself
        // can still be read. Code that works on the parts has to check parsed or the pointers
        // first.
        EXPECT_FALSE(acert.parsed);
        EXPECT_EQ(acert.getInfoASN1(), nullptr);
        EXPECT_EQ(acert.getSignatureASN1(), nullptr);
        // The rejected tree is kept.
        EXPECT_TRUE(acert.getASN1Object().compareBytes(c.der));
        // The shape is checked before the body is read.
        EXPECT_EQ(local.hasLine("Version: 2"), c.line == "SignatureAlgorithm Object konnte nicht geparst werden.");
    }

    const TraceCapture local(dir / "bytes.txt");
    X509AttributeCertificate acert;
    // The header announces five content octets and two follow, so no tree comes about and the
    // failure is traced as input that is not ASN.1. An empty input is refused as well.
    EXPECT_FALSE(acert.parse(ByteVec(fromHex("30 05 02 01"))));
    EXPECT_TRUE(local.hasLine("Übergebener ByteVec ist nicht ASN1."));
    EXPECT_FALSE(acert.parse(ByteVec()));

    // A cut file whose outer length was made to fit: the signature runs past the end.
    ByteBuffer cut = acder::fixture("ac-issuer-serial");
    // The patch below rewrites two length octets in place, which works only with the header 30 82
    // and a length of 0x0207. A fixture that was rebuilt with another size stops here instead of
    // being patched wrongly.
    ASSERT_EQ(toHex(ByteBuffer(cut.data(), 4)), "30820207");
    // 0x207 is 519; less 10 octets it is 509, or 0x1FD. With the outer length corrected, the cut
    // shows only inside, where the last element announces more octets than are left.
    cut.resize(cut.size() - 10);
    cut[2] = 0x01;  // 0x207 - 10 octets
    cut[3] = 0xFD;
    EXPECT_FALSE(acert.parse(ByteVec(cut)));
    EXPECT_FALSE(acert.parsed);
    EXPECT_EQ(acert.getInfoASN1(), nullptr);
}

TEST_F(X509AttributeCertificateTest, ParsedFieldsAndReferences)
{
    const ByteBuffer der = acder::fixture("ac-issuer-serial");
    X509AttributeCertificate acert;
    ASSERT_TRUE(acert.parse(ByteVec(der)));
    EXPECT_TRUE(capture.hasLine("return true"));
    EXPECT_TRUE(acert.parsed);
    EXPECT_TRUE(acert.getASN1Object().compareBytes(der));
    ASSERT_NE(acert.getInfoASN1(), nullptr);
    // Pointers are compared, not contents: the two references lead to children 0 and 2 of the
    // object's own tree, so they depend on that tree and must not be used beyond it.
    EXPECT_EQ(acert.getInfoASN1(), acert.getASN1Object()[0]);
    EXPECT_EQ(acert.getSignatureASN1(), acert.getASN1Object()[2]);
    // The body must come out octet for octet as the builder made it, since the body fingerprint
    // checked below is expected to match the builder's value.
    EXPECT_EQ(toHex(derOf(*acert.getInfoASN1())),
              toHex(toBuffer(simcerts::CertificateView(simcerts::FixtureSet::generated().der("ac-issuer-serial")).body().bytes())));
    EXPECT_EQ(acert.getSignatureAlgorithm().algorithm.oid, "1 2 840 113549 1 1 11");
    // 2048 signature bits as '0' and '1'.
    EXPECT_EQ(acert.getSignature().size(), 2048u);
    // One character stands for one bit, so the signature is a text of 2048 characters and not a
    // buffer of 256 octets.
    EXPECT_EQ(acert.getSignature().find_first_not_of("01"), std::string::npos);

    // Both fingerprints as the builder computed them.
    UniString whole, body;
    // The first text is the SHA-1 of the whole certificate, the second that of the body alone.
    acert.getFingerprints(whole, body);
    EXPECT_EQ(whole.getAnsiString(), acder::manifest("ac-issuer-serial", "sha1"));
    EXPECT_EQ(body.getAnsiString(), acder::manifest("ac-issuer-serial", "bodySha1"));
    // A SHA-1 value has 20 octets: 40 hex digits and 19 separators make 59 characters.
    EXPECT_EQ(whole.length(), 59);
    EXPECT_EQ(body.length(), 59);

    // Unparsed objects have neither.
    X509AttributeCertificate empty;
    // whole and body still hold the texts of the parsed certificate. The call has to empty them,
    // or a caller would take old fingerprints for those of this object.
    empty.getFingerprints(whole, body);
    EXPECT_TRUE(whole.getAnsiString().empty());
    EXPECT_TRUE(body.getAnsiString().empty());
}

TEST_F(X509AttributeCertificateTest, FromAFile)
{
    const std::string path = dir / "holder.der";
    {
        // The stream is a temporary that ends with the statement, so the file is written and
        // closed before parse opens it.
        const Bytes der = simcerts::FixtureSet::generated().der("ac-holder-names");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(der.data()),
                                                    static_cast<std::streamsize>(der.size()));
    }
    X509AttributeCertificate acert;
    // The UniString argument picks the form of parse that reads a file; a ByteVec would be taken
    // as the encoding itself.
    ASSERT_TRUE(acert.parse(UniString(path)));
    EXPECT_FALSE(acert.getInfo().isHolderIssuerAndSerial());

    const std::string missing = dir / "missing.der";
    // The same object is used again after a success. A file that cannot be read and one that can
    // be read but not parsed both give false and differ by their trace lines.
    EXPECT_FALSE(acert.parse(UniString(missing)));
    EXPECT_TRUE(capture.hasLine("Lesen (" + missing + ") nicht möglich."));

    const std::string garbage = dir / "garbage.der";
    std::ofstream(garbage, std::ios::binary) << "no certificate";
    EXPECT_FALSE(acert.parse(UniString(garbage)));
    EXPECT_TRUE(capture.hasLine("Parsen nicht möglich."));
}

TEST_F(X509AttributeCertificateTest, CopiesLiveOnTheirOwnTrees)
{
    // Held by pointer so that the source can be destroyed before its copies are examined. A copy
    // whose references still led into the source's tree would then point to freed memory.
    auto source = std::make_unique<X509AttributeCertificate>();
    ASSERT_TRUE(source->parse(ByteVec(acder::fixture("ac-extensions"))));
    const X509AttributeCertificate copy(*source);
    X509AttributeCertificate assigned;
    assigned = *source;
    // The answers of the source are taken while it lives; the copies are compared with them after
    // the reset.
    std::string sourceSignTime;
    source->getCertSignTime(sourceSignTime, true);
    const bool sourceQualified = source->isQualified();
    UniString sourceWhole, sourceBody;
    source->getFingerprints(sourceWhole, sourceBody);
    source.reset();

    // The cast is needed because the list must have one element type: &copy is a pointer to const,
    // &assigned is not.
    for (const X509AttributeCertificate* acert : {&copy, static_cast<const X509AttributeCertificate*>(&assigned)}) {
        EXPECT_TRUE(acert->parsed);
        ASSERT_NE(acert->getInfoASN1(), nullptr);
        EXPECT_EQ(acert->getInfoASN1(), acert->getASN1Object()[0]);
        EXPECT_EQ(acert->getSignatureASN1(), acert->getASN1Object()[2]);
        EXPECT_TRUE(acert->getASN1Object().compareBytes(acder::fixture("ac-extensions")));
        std::string signTime;
        acert->getCertSignTime(signTime, true);
        EXPECT_EQ(signTime, sourceSignTime);
        EXPECT_EQ(acert->isQualified(), sourceQualified);
        UniString whole, body;
        acert->getFingerprints(whole, body);
        EXPECT_EQ(whole.getAnsiString(), sourceWhole.getAnsiString());
        EXPECT_EQ(body.getAnsiString(), sourceBody.getAnsiString());
        // Starts as false, so the true expected below must have been set by getHolderASN1.
        bool flag = false;
        EXPECT_TRUE(acert->getHolderASN1(flag).parsed);
        EXPECT_TRUE(flag);
    }
    EXPECT_EQ(sourceSignTime, "20050101120000Z");
    EXPECT_TRUE(sourceQualified);

    // Assigning to itself changes nothing.
    assigned = *&assigned;
    // The reference must still lead into the present tree; an assignment that dropped the old tree
    // before copying would fail here.
    EXPECT_EQ(assigned.getInfoASN1(), assigned.getASN1Object()[0]);

    // A copy of a rejected attribute certificate is no more usable than its source.
    X509AttributeCertificate rejected;
    // The rejected object keeps its tree, but the copy must not build references from that tree
    // and so appear parsed.
    ASSERT_FALSE(rejected.parse(ByteVec(acder::fixture("ac-bad-attribute-empty"))));
    const X509AttributeCertificate rejectedCopy(rejected);
    EXPECT_FALSE(rejectedCopy.parsed);
    EXPECT_EQ(rejectedCopy.getInfoASN1(), nullptr);
    EXPECT_EQ(rejectedCopy.getSignatureASN1(), nullptr);
}

// The qualified test by QC statement, policies and signing time; the clock stands in 2025.
TEST_F(X509AttributeCertificateTest, QualifiedBySigningTime)
{
    // The fixed present lies after the cut-off at the end of 2003. That decides the cases with an
    // unreadable start: counted as now, they are too late for the bare QC statement.
    const FixedClock clock(FixedClock::fromUtc(2025, 6, 1, 12, 0, 0));
    const Bytes qcOnly = ext::qcStatements({ext::qcStatement(ext::kQcSscd)});
    const Bytes qcCompliance = ext::qcStatements({ext::qcStatement(ext::kQcCompliance)});
    const Bytes sigG = ext::certificatePolicies({ext::kSigGPolicy});
    struct Case {
        const char* label;
        std::string notBefore;
        std::vector<Bytes> extensions;
        bool qualified;
    };
    // QcCompliance or the SigG policy qualifies whatever the signing time in these cases. The
    // other QC statement does so only up to the last second of 2003: 20031231235959Z is true,
    // 20040101000000Z is false. An early date without any of these extensions is not enough. A
    // DateOfCertGen that is no time does not fall back to the start: with the start in November
    // 2003 alone the answer would be true, as in the first case, but here it is false.
    const Case cases[] = {
        {"QC statement, November 2003", "20031115000000Z", {qcOnly}, true},
        {"QC statement, January 2004", "20040115000000Z", {qcOnly}, false},
        {"QC statement and SigG policy, January 2004", "20040115000000Z", {qcOnly, sigG}, true},
        {"SigG policy alone, January 2004", "20040115000000Z", {sigG}, true},
        {"QcCompliance, January 2004", "20040115000000Z", {qcCompliance}, true},
        {"QC statement at the cut-off", "20031231235959Z", {qcOnly}, true},
        {"QC statement a second after it", "20040101000000Z", {qcOnly}, false},
        {"nothing, November 2003", "20031115000000Z", {}, false},
        // An unreadable start counts as now.
        {"QC statement, empty start", "", {qcOnly}, false},
        {"QcCompliance, empty start", "", {qcCompliance}, true},
        {"QC statement, start of no digits", "XXXXXXXXXXXXXXZ", {qcOnly}, false},
        // DateOfCertGen decides over the start.
        {"QC statement, generated 2003, start 2004", "20040115000000Z",
         {qcOnly, ext::dateOfCertGen("20031115000000Z")}, true},
        {"QC statement, generated 2004, start 2003", "20031115000000Z",
         {qcOnly, ext::dateOfCertGen("20040115000000Z")}, false},
        {"QC statement, generation date no time", "20031115000000Z",
         {qcOnly, ext::dateOfCertGen("kein Datum 1234")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AttributeCertificateSpec spec = acder::commonSpec();
        // The text goes into the encoding as given, even empty or without digits. parse must still
        // succeed on it, so that the unreadable start reaches isQualified.
        spec.notBefore = simcerts::CertTime::generalizedTime(c.notBefore);
        spec.extensions = c.extensions;
        X509AttributeCertificate acert;
        ASSERT_TRUE(acert.parse(ByteVec(acder::encode(spec))));
        EXPECT_EQ(acert.isQualified(), c.qualified);
        EXPECT_TRUE(acert.isGerman());
    }
    // These lines come from the cases above, since the fixture's capture runs across the whole
    // loop; the first belongs to the bare QC statement of January 2004.
    EXPECT_TRUE(capture.hasLine("20040115000000Z liegt nach dem 31.12.03"));
    EXPECT_TRUE(capture.hasLine("qcStatement enthalten!"));
    EXPECT_TRUE(capture.hasLine("qcComplience enthalten!"));
    // isGerman is true for all the cases and also for an object that has parsed nothing, so it
    // does not show that a certificate was read.
    EXPECT_TRUE(X509AttributeCertificate().isGerman());
}

TEST_F(X509AttributeCertificateTest, SignTimeFromDateOfCertGenOnlyWhenAsked)
{
    X509AttributeCertificate acert;
    ASSERT_TRUE(acert.parse(ByteVec(acder::fixture("ac-extensions"))));
    std::string text;
    // With false the answer is the start of the validity period, midnight, although the
    // certificate has a DateOfCertGen of noon. With true that date is used.
    acert.getCertSignTime(text, false);
    EXPECT_EQ(text, "20050101000000Z");
    acert.getCertSignTime(text, true);
    EXPECT_EQ(text, "20050101120000Z");
    EXPECT_TRUE(capture.hasLine("dateofcertgen:20050101120000Z"));

    // The same object is parsed again with a certificate for which the start of validity is the
    // answer even with true. The date of the first certificate must be gone by then, or noon would
    // be returned here.
    ASSERT_TRUE(acert.parse(ByteVec(acder::fixture("ac-issuer-serial"))));
    acert.getCertSignTime(text, true);
    EXPECT_EQ(text, "20050101000000Z");
}

} // namespace
