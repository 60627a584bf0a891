// The status record: its defaults, copies, and its trace dump.
#include "x509/store/CertStatusInfo.h"

#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives the fields values that a new record does not hold, so a copy that loses one of them falls
// back to its default and no longer equals the source. The dump test reads the same record as
// text: a dumped value changed here has to change in its expected lines too.
CertStatusInfo filledRecord()
{
    CertStatusInfo s;
    s.certStatusIsProofed = true;
    s.signatureStatus = true;
    s.signatureStatusHD = true;
    s.validityStatus = true;
    s.validityStatusHD = true;
    s.QCStatus = true;
    s.hasFullCertPath = true;
    s.isSelfSigned = true;
    s.hasInvalidSignTimeAlgorithms = true;
    s.hasInvalidVeriTimeAlgorithms = true;
    s.algorithmStrengthText = L"RSA (2048 Bit) geeignet bis einschlie\u00DFlich 2029.";
    // The two results differ from each other (3 and 1), as do the two OCSP values below (7 and 8).
    // A dump or a copy that mixed up the members of such a pair would show it.
    s.validityResult = 3;
    s.validityResultHD = 1;
    s.trusted = true;
    s.ocspPerformStatus = 7;
    s.ocspStatus = 8;
    s.extraText = L"extra";
    s.remainingHours = 12.5;
    s.timeInfo.timeToCheckAgainst = "20080101000000Z";
    s.timeInfo.signTime = true;
    s.timeInfo.schale = false;
    s.timeInfo.isFile = true;
    s.timeInfo.name = L"vertrag.pdf";
    s.ketteVerifys = -1;
    s.ketteFailureLevel = 2;
    s.schaleNotBefore = "20070101000000Z";
    s.schaleNotAfter = "20100101000000Z";
    return s;
}

TEST(CertStatusInfo, NewRecordHoldsTheDefaults)
{
    const CertStatusInfo s;
    for (bool flag : {s.certStatusIsProofed, s.signatureStatus, s.signatureStatusHD, s.validityStatus,
                      s.validityStatusHD, s.QCStatus, s.hasFullCertPath, s.isSelfSigned, s.hasInvalidSignTimeAlgorithms,
                      s.hasInvalidVeriTimeAlgorithms, s.trusted, s.timeInfo.signTime, s.timeInfo.isFile})
        EXPECT_FALSE(flag);
    // The one flag that starts out true, which is why it stands outside the loop above: a record
    // nobody has proofed yet is set to the shell model.
    EXPECT_TRUE(s.timeInfo.schale);
    EXPECT_EQ(s.validityResult, 0);
    EXPECT_EQ(s.validityResultHD, 0);
    EXPECT_EQ(s.ocspPerformStatus, 3);
    EXPECT_EQ(s.ocspStatus, 2);
    EXPECT_EQ(s.remainingHours, -1.0);
    EXPECT_EQ(s.ketteVerifys, 0);
    EXPECT_EQ(s.ketteFailureLevel, 0);
    EXPECT_TRUE(s.algorithmStrengthText.isEmpty());
    EXPECT_TRUE(s.extraText.isEmpty());
    EXPECT_TRUE(s.timeInfo.name.isEmpty());
    EXPECT_TRUE(s.timeInfo.timeToCheckAgainst.empty());
    EXPECT_TRUE(s.schaleNotBefore.empty());
    EXPECT_TRUE(s.schaleNotAfter.empty());
}

TEST(CertStatusInfo, CopiesCarryEveryField)
{
    const CertStatusInfo source = filledRecord();
    // Shows first that the comparison can fail. Without this, an equality that accepted everything
    // would let the checks below pass.
    ASSERT_FALSE(source == CertStatusInfo());

    const CertStatusInfo constructed(source);
    EXPECT_TRUE(constructed == source);
    EXPECT_TRUE(constructed.trusted);
    EXPECT_EQ(constructed.extraText, L"extra");
    EXPECT_EQ(constructed.timeInfo.name, L"vertrag.pdf");

    CertStatusInfo assigned;
    assigned = source;
    EXPECT_TRUE(assigned == source);
    EXPECT_EQ(assigned.algorithmStrengthText, source.algorithmStrengthText);
    EXPECT_EQ(assigned.ocspPerformStatus, 7);

    // Through the reference this is a self-assignment. An assignment that released its own texts
    // before copying them would lose them here.
    CertStatusInfo& self = assigned;
    assigned = self;
    EXPECT_TRUE(assigned == source);

    // Each field takes part in the comparison that these checks rely on.
    CertStatusInfo differs = source;
    // One field inside the nested timeInfo and one of the record itself are changed, each on a
    // fresh copy, so that a single difference has to be enough.
    differs.timeInfo.isFile = false;
    EXPECT_FALSE(differs == source);
    differs = source;
    differs.ketteFailureLevel = 0;
    EXPECT_FALSE(differs == source);
}

TEST(CertStatusInfo, DumpWritesOneLinePerFieldWhenTraced)
{
    ScratchDir dir;
    const CertStatusInfo record = filledRecord();
    {
        TraceCapture capture(dir / "traced.txt", "nohdr CertStatusInfoTest::dump");
        CTX_SCOPE("CertStatusInfoTest::dump");
        record.dump(ctx, 2);
        const std::vector<std::string> expected = {
            "   isSelfSigned         : true",
            "   signatureStatus      : true",
            "   signatureStatusHD    : true",
            "   QCStatus             : true",
            "   ocspPerformStatus    : 7",
            "   ocspStatus           : 8",
            "   hasFullCertPath      : true",
            "   validityResult       : 3",
            "   validityResultHD     : 1",
            "   validityStatus       : true",
            "   validityStatusHD     : true",
            "   timeToCheckAgainst   : 20080101000000Z",
            "   ketteVerifys         : -1",
            "   schaleNotBefore      : 20070101000000Z",
            "   schaleNotAfter       : 20100101000000Z",
            "   TimeItem.isFile      : true",
            "   TimeItem.name        : vertrag.pdf",
            "   signTime             : true",
            "   schale               : false",
        };
        // The whole vector is compared, so the order, the column widths and the number of lines
        // (19) are fixed along with the values. A field added to the dump has to be added to the
        // list.
        EXPECT_EQ(capture.lines(), expected);
    }
    {
        // Tracing is on for everything except this scope, so the dump has to stay silent because
        // of the exclusion. Looking for isSelfSigned is enough, since it is the first line a dump
        // writes.
        TraceCapture capture(dir / "untraced.txt", "nohdr all -CertStatusInfoTest::dump");
        CTX_SCOPE("CertStatusInfoTest::dump");
        record.dump(ctx, 0);
        EXPECT_EQ(capture.text().find("isSelfSigned"), std::string::npos);
    }
}

} // namespace
