// Parent matching: the name test in BYTES and VALUES mode, the self-signed test, and the strict
// RSA signature check of certificates and attribute certificates.
#include "x509/store/X509Manager.h"

#include "crypto/HashDigest.h"
#include "foundation/core/ContextCpp.h"
#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/StoreTest.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

using ParentNameTest = StoreTest;

// Each pair is asked once per mode, because the manager keeps the mode between calls. The child's
// issuer is held against the candidate's subject, so the argument order counts: ee / ca matches,
// and the turned pair ca / ee does not.
TEST_F(ParentNameTest, NamesMatchByBytesOrByValues)
{
    // The last two members are the answers expected in BYTES and VALUES mode. Rows two and three
    // differ between them: their names are equal only when read, not as encoded.
    struct Case {
        const char* child;
        const char* candidate;
        bool bytes;
        bool values;
    };
    const Case cases[] = {
        {"ee", "ca", true, true},                                  // DER-identical names
        {"names-plain-child", "names-plain-root", false, true},    // PrintableString against UTF8String
        {"names-plain-case-child", "names-plain-root", false, true}, // letter case
        {"ee", "root", false, false},
        {"ca", "ee", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.child) + " / " + c.candidate);
        const X509Certificate child = fixtureCert(c.child);
        const X509Certificate candidate = fixtureCert(c.candidate);
        manager()->setCompareMode(X509Manager::COMPARE_BYTES);
        EXPECT_EQ(manager()->isParentCertificate(child, candidate), c.bytes);
        // This mode outlasts the loop, so the check of two unparsed certificates below runs by
        // values, where two empty names could most easily pass as equal.
        manager()->setCompareMode(X509Manager::COMPARE_VALUES);
        EXPECT_EQ(manager()->isParentCertificate(child, candidate), c.values);
    }
    // Names of certificates that are not parsed match nothing, not even each other.
    EXPECT_FALSE(manager()->isParentCertificate(X509Certificate(), X509Certificate()));
}

// By values the names are read by the one reading: a NUL ends no value, a value it cannot read
// matches none, and the RDNs keep their bounds.
TEST_F(ParentNameTest, ByValuesOnlyWhatTheOneReadingReadsAlikeMatches)
{
    namespace der = simcerts::der;
    // The O value goes in raw, with its own tag and length, so that a row can hold an encoding
    // which a normal string helper would not produce.
    const auto organisation = [](const simcerts::Bytes& value) {
        return simcerts::NameBuilder().add("C", "DE").addRaw("O", value).der();
    };
    // In the NUL row the tag 0C and the length 6 cover "Evil", a NUL and one more letter. A
    // reading that stopped at the NUL would see "Evil" on both sides and match. The 13 02 C3 84
    // row holds the same octets on both sides, so it is the one row that matches by bytes but not
    // by values.
    const struct {
        const char* what;
        simcerts::Bytes issuer;
        simcerts::Bytes subject;
        bool values;
    } cases[] = {
        {"UTF8String and PrintableString in other cases", organisation(der::utf8String("Evil")),
         organisation(der::printableString("EVIL")), true},
        {"a NUL, then other characters", organisation(der::fromHex("0C 06 45 76 69 6C 00 41")),
         organisation(der::fromHex("0C 06 45 76 69 6C 00 42")), false},
        {"bad UTF-8 and an empty value", organisation(der::fromHex("0C 01 C3")), organisation(der::fromHex("0C 00")), false},
        {"the same value the one reading cannot read", organisation(der::fromHex("13 02 C3 84")),
         organisation(der::fromHex("13 02 C3 84")), false},
        {"one RDN of two attributes and two RDNs",
         simcerts::NameBuilder().addMulti({simcerts::attributeTypeAndValue("CN", der::printableString("a")),
                                           simcerts::attributeTypeAndValue("O", der::printableString("b"))}).der(),
         simcerts::NameBuilder().add("CN", "a").add("O", "b").der(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the child's issuer and the candidate's subject come from the row. The other two
        // names are fillers that differ from each other.
        const X509Certificate child = certificateOf(certificateSpec(c.issuer, testName("Child")));
        const X509Certificate candidate = certificateOf(certificateSpec(testName("Parent"), c.subject));
        manager()->setCompareMode(X509Manager::COMPARE_VALUES);
        EXPECT_EQ(manager()->isParentCertificate(child, candidate), c.values);
        manager()->setCompareMode(X509Manager::COMPARE_BYTES);
        // By bytes exactly the same octets match, whatever they hold.
        EXPECT_EQ(manager()->isParentCertificate(child, candidate), c.issuer == c.subject);
    }
}

// ee and ca match in both proper modes, so a refusal here can only come from the mode value.
TEST_F(ParentNameTest, OtherModesMatchNothing)
{
    // Declared before the captures, so it is destroyed after them and the directory outlives the
    // trace files written into it.
    ScratchDir dir;
    const X509Certificate ee = fixtureCert("ee");
    const X509Certificate ca = fixtureCert("ca");
    for (int mode : {0, 3}) {
        SCOPED_TRACE(mode);
        // The capture opens before the mode is set, so the message is caught whichever of the two
        // calls writes it.
        TraceCapture trace(dir / "trace.txt");
        manager()->setCompareMode(mode);
        EXPECT_FALSE(manager()->isParentCertificate(ee, ca));
        EXPECT_TRUE(trace.hasLine("Ungueltiger compareMode!"));
    }
    TraceCapture trace(dir / "match.txt");
    // The loop leaves mode 3 behind; without this line the match below would be refused as well.
    manager()->setCompareMode(X509Manager::COMPARE_BYTES);
    EXPECT_TRUE(manager()->isParentCertificate(ee, ca));
    EXPECT_TRUE(trace.hasLine("Certificate subject=Palvorin Test CA/serial=" + manifestSerial("ca")
                              + " ist parent of subject=Erika Mustermann/serial=" + manifestSerial("ee")
                              + " (CompareMode=BYTES)."))
        << trace.text();
}

using SelfSignedTest = StoreTest;

TEST_F(SelfSignedTest, TrustCenterCertificatesCompareTheirNamesByValue)
{
    // Both roots have an issuer in PrintableString and the same subject in UTF8String.
    EXPECT_TRUE(fixtureCert("names-tc-root").isSelfSigned());
    // Its names differ in encoding just as those of names-tc-root do, so the opposite answer comes
    // from the kind of certificate, not from the names.
    EXPECT_FALSE(fixtureCert("names-plain-root").isSelfSigned());
    EXPECT_TRUE(fixtureCert("root").isSelfSigned());
    EXPECT_FALSE(fixtureCert("ee").isSelfSigned());
    // The bracket restores the mode it found.
    manager()->setCompareMode(X509Manager::COMPARE_BYTES);
    // Called only for its effect on the manager, so the result is dropped. If the mode stayed on
    // values, a later name test of names-plain-child against names-plain-root would turn from
    // false to true.
    fixtureCert("names-tc-root").isSelfSigned();
    EXPECT_EQ(manager()->getCompareMode(), X509Manager::COMPARE_BYTES);
}

// selfSignedState holds the kept answer: 0 for none yet, 1 for self-signed, 2 for not self-signed.
TEST_F(SelfSignedTest, TheAnswerIsKeptUntilReset)
{
    X509Certificate root = fixtureCert("root");
    EXPECT_TRUE(root.isSelfSigned());
    EXPECT_EQ(root.selfSignedState, 1);
    // Plants the wrong answer on purpose. The false that follows shows that the kept state is
    // returned without a new check.
    root.selfSignedState = 2;
    EXPECT_FALSE(root.isSelfSigned());
    root.reset();
    EXPECT_EQ(root.selfSignedState, 0);
    // With the state back at 0, the answer is worked out again from the freshly parsed certificate
    // and is true once more.
    ASSERT_TRUE(root.parse(toBuffer(fixtureBytes("root")), false));
    EXPECT_TRUE(root.isSelfSigned());
}

using SignatureTest = StoreTest;

TEST_F(SignatureTest, ProperSignaturesVerify)
{
    struct Case {
        const char* child;
        const char* parent;
    };
    // The odd sizes test the length arithmetic: 1976 bits are exactly 247 octets, while 2047 bits
    // round up to 256, as many as 2048 bits need.
    const Case cases[] = {
        {"ee", "ca"},
        {"rsa512-child", "rsa512-root"},
        {"rsa1976-child", "rsa1976-root"},     // 247 modulus octets: 248 signature octets
        {"rsa2047-child", "rsa2047-root"},
        {"rsa2048-e3-child", "rsa2048-e3-root"},
        {"rsa4096-child", "rsa4096-root"},
        {"sig-sha1", "ca"},
        {"sig-sha384", "ca"},
        {"sig-sha512", "ca"},
        {"sig-ripemd160", "ca"},
        {"sig-md5", "ca"},
        {"root", "root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        // A copy of its own, since the loop changes it. In the root / root row the parent
        // therefore keeps its body and key intact.
        X509Certificate child = fixtureCert(c.child);
        const X509Certificate parent = fixtureCert(c.parent);
        EXPECT_TRUE(manager()->verifySignatureByParent(child, parent));
        // One changed octet of the signed body.
        child.tbsEncoded[child.tbsEncoded.size() / 2] ^= 0x01;
        EXPECT_FALSE(manager()->verifySignatureByParent(child, parent));
    }
    EXPECT_FALSE(manager()->verifySignatureByParent(fixtureCert("ee-tampered"), fixtureCert("ca")));
    // ee is signed with the key of ca, so the root's key must fail even though the root stands
    // above ca in the same chain.
    EXPECT_FALSE(manager()->verifySignatureByParent(fixtureCert("ee"), fixtureCert("root")));
}

// The RSA input is the signature value without its unused-bits octet, whatever the modulus size.
TEST_F(SignatureTest, TheRsaInputIsTheValueWithoutItsUnusedBitsOctet)
{
    ScratchDir dir;
    for (const auto& [child, parent, input] : {std::tuple{"ee", "ca", 256}, std::tuple{"rsa1976-child", "rsa1976-root", 247}}) {
        SCOPED_TRACE(child);
        const X509Certificate cert = fixtureCert(child);
        // The first octet of the value counts unused bits, hence the extra one: 257 for ee and 248
        // for rsa1976-child.
        EXPECT_EQ(cert.signatureValue.size(), input + 1);
        TraceCapture trace(dir / "trace.txt");
        EXPECT_TRUE(manager()->verifySignatureByParent(cert, fixtureCert(parent)));
        EXPECT_TRUE(trace.hasLine("SignSize=" + std::to_string(input)));
        EXPECT_TRUE(trace.hasLine("Sign       (bytes=" + std::to_string(input + 1) + "):"));
        EXPECT_TRUE(trace.hasLine("return true"));
    }
}

TEST_F(SignatureTest, WrongValuesAndBlocksAreRefused)
{
    const X509Certificate ca = fixtureCert("ca");
    // Blocks made with the CA's own key: a padding octet FE, four octets after the DigestInfo,
    // block type 02, a SHA-1 DigestInfo (with the body's SHA-1) under sha256WithRSAEncryption,
    // and a DIN-SIG block with the body's SHA-256.
    for (const char* name :
         {"bad-padding-byte", "bad-bytes-after-digestinfo", "bad-block-type-02", "bad-digest-mismatch", "bad-din-sig"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(manager()->verifySignatureByParent(fixtureCert(name), ca));
    }

    // apply is a plain function pointer, so the lambdas in the table must not capture anything.
    struct Change {
        const char* what;
        void (*apply)(X509Certificate&);
    };
    // The body algorithm row changes only the parsed field. tbsEncoded keeps its octets, so hash
    // and signature would still fit, and the refusal has to come from the field itself.
    const Change changes[] = {
        {"unused-bits octet 01", [](X509Certificate& c) { c.signatureValue[0] = 0x01; }},
        {"no signature", [](X509Certificate& c) { c.signatureValue.clear(); }},
        {"one octet more",
         [](X509Certificate& c) {
             // The zero goes in behind the unused-bits octet. As a leading zero it leaves the RSA
             // number unchanged, so only the length, 257 octets instead of 256, gives it away.
             c.signatureValue.insert(1, 1, 0x00);
         }},
        {"one octet less",
         [](X509Certificate& c) { c.signatureValue.resize(c.signatureValue.size() - 1); }},
        {"outer algorithm SHA-1",
         [](X509Certificate& c) { c.signatureAlgorithm.algorithm.oid = "1 2 840 113549 1 1 5"; }},
        {"body algorithm SHA-1", [](X509Certificate& c) { c.tbs.signature.algorithm.oid = "1 2 840 113549 1 1 5"; }},
        {"unknown algorithm", [](X509Certificate& c) { c.signatureAlgorithm.algorithm.oid = "1 2 3 4"; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        X509Certificate ee = fixtureCert("ee");
        // Proves that the fresh copy verifies before the change, so the refusal afterwards is due
        // to that change alone.
        ASSERT_TRUE(manager()->verifySignatureByParent(ee, ca));
        change.apply(ee);
        EXPECT_FALSE(manager()->verifySignatureByParent(ee, ca));
    }

    // The common step takes the hash from the signed object: SHA-256 signature, SHA-1 asked.
    const X509Certificate ee = fixtureCert("ee");
    EXPECT_TRUE(manager()->verifySignatureByParent(ee.tbsEncoded, ee.signatureValue, false, ca, HASH_SHA256));
    EXPECT_FALSE(manager()->verifySignatureByParent(ee.tbsEncoded, ee.signatureValue, false, ca, HASH_SHA1));
}

TEST_F(SignatureTest, EllipticCurveParentsAreNotImplemented)
{
    CTX_SCOPE("SignatureTest");  // keeps the thread's error chain
    EXPECT_FALSE(manager()->verifySignatureByParent(fixtureCert("ec-child"), fixtureCert("ec-root")));
    // Read while the scope above is still open. The text tells this refusal apart from a signature
    // that was checked and found wrong.
    EXPECT_EQ(errorText(), "Not implemented for ecdsa.!");
}

TEST_F(SignatureTest, AttributeCertificatesVerifyOverTheirBody)
{
    const X509Certificate ca = fixtureCert("ca");
    for (const char* name : {"ac-issuer-serial", "ac-holder-names", "ac-all-attributes"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(manager()->verifySignatureByParent(fixtureAttrCert(name), ca));
        // The same attribute certificate under another parent: the answer depends on the parent's
        // key, not just on a well-formed body.
        EXPECT_FALSE(manager()->verifySignatureByParent(fixtureAttrCert(name), fixtureCert("root")));
    }
    // An attribute certificate that was never parsed has no body or signature to check, so even
    // the right parent gives false.
    EXPECT_FALSE(manager()->verifySignatureByParent(X509AttributeCertificate(), ca));
}

} // namespace
