// Suitability of key sizes and hash algorithms: the table rows and lookups, judging signing and
// verification times against the limits, the failures, and the strength text of the
// certificate status. The clock is fixed in 2026, after every limit.
#include "x509/store/AlgorithmValidity.h"

#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/text/Time.h"

#include "support/ErrorText.h"
#include "support/FixedClock.h"

#include <gtest/gtest.h>

namespace {

// Object identifiers are written with blanks between the numbers, the form the digest lookup
// takes.
constexpr const char* SHA1 = "1 3 14 3 2 26";
constexpr const char* SHA256 = "2 16 840 1 101 3 4 2 1";
constexpr const char* MD5 = "1 2 840 113549 2 5";
// The same instant as the fixture's clock. It lies after the latest limit used here, the end of
// 2015, so verification at NOW is late for every row that has a limit.
constexpr const char* NOW = "20260315120000Z";

class AlgorithmValidityTest : public testing::Test {
protected:
    // Loaded once for the suite, because the expected texts below are the German ones.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    // A member, so it is set up anew for each test before the body runs.
    FixedClock clock{FixedClock::fromUtc(2026, 3, 15, 12, 0, 0)};
};

// Uses EXPECT because ASSERT needs a function returning void. A text that does not parse is
// recorded as a failure and the test goes on.
Time timeOf(const char* text)
{
    Time t;
    EXPECT_TRUE(t.setTime(text)) << text;
    return t;
}

// Both flags start as true, so a false seen after the call proves that the call cleared it.
struct Judged {
    std::wstring date;
    std::wstring transition;
    bool signingAfter = true;
    bool verificationAfter = true;
};

// Judges the signing time given and always verifies at NOW. The call itself must succeed, even for
// a size that has no row.
Judged judgeKey(const char* signing, bool rsa, int bits)
{
    Judged j;
    UniString date;
    UniString transition;
    EXPECT_TRUE(AlgorithmValidity::getKeyValidity(timeOf(signing), timeOf(NOW), rsa, bits, date, transition,
                                                  j.signingAfter, j.verificationAfter));
    j.date = date.wstr();
    j.transition = transition.wstr();
    return j;
}

// Like judgeKey, but for a hash number in one of the two tables. Success is expected even for an
// invalid number, which the lookup getHashValidityTime refuses.
Judged judgeHash(const char* signing, int hash, bool secondTable)
{
    Judged j;
    UniString date;
    UniString transition;
    EXPECT_TRUE(AlgorithmValidity::getHashValidity(timeOf(signing), timeOf(NOW), hash, date, transition,
                                                   j.signingAfter, j.verificationAfter, secondTable));
    j.date = date.wstr();
    j.transition = transition.wstr();
    return j;
}

TEST_F(AlgorithmValidityTest, KeyRowsByLookup)
{
    CTX_SCOPE("AlgorithmValidityTest");  // keeps the error chain for errorText
    // With atLeast a row serves its own size and larger ones up to the next row; without it the
    // size must match exactly. So 2000 bits finds the 2015 row in the first mode and nothing in
    // the second, while 1023 bits stays below the 1024 row in either.
    struct Row {
        int encAlg;
        int bits;
        bool atLeast;
        ValidityTime expected;
    };
    const ValidityTime none{"", "", ""};
    // Key limits end at 12:59:59, unlike the hash limits at 23:59:59. The boundary times in the
    // later tests depend on this.
    const ValidityTime rsa1976{"2015-12-31", "", "20151231125959Z"};
    const Row rows[] = {
        {0, 1024, true, {"2007-12-31", "2008-03-31", "20080331125959Z"}},
        {0, 1800, true, {"2010-12-31", "", "20121231125959Z"}},  // shows 2010, compares against 2012
        {0, 1536, false, {"2009-12-31", "", "20091231125959Z"}},
        {0, 2047, true, rsa1976},
        {0, 4096, true, {"2015-12-31", "", "20151231125959Z"}},
        {0, 2000, false, none},  // exact lookup: no row of 2000 bits
        {0, 2000, true, rsa1976},
        {0, 512, true, none},
        {0, 1023, true, none},
        {18, 256, true, {"2009-12-31", "", "20091231125959Z"}},
        {18, 192, false, {"2009-12-31", "", "20091231125959Z"}},
        {18, 160, true, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.encAlg) + "/" + std::to_string(row.bits) + (row.atLeast ? " at least" : " exact"));
        // Filled with a marker so that rows without a limit prove the lookup wrote empty texts
        // rather than leaving the fields untouched.
        ValidityTime out{"x", "x", "x"};
        // A size without a row is still a success with empty texts; only an unknown algorithm
        // number makes the lookup fail.
        ASSERT_TRUE(AlgorithmValidity::getKeyValidityTime(row.encAlg, row.bits, row.atLeast, out));
        EXPECT_EQ(out.suitableUntil, row.expected.suitableUntil);
        EXPECT_EQ(out.transitionUntil, row.expected.transitionUntil);
        EXPECT_EQ(out.limit, row.expected.limit);
    }

    ValidityTime out;
    // The number 5 belongs to neither family used above, so the lookup fails and names it in the
    // error text.
    EXPECT_FALSE(AlgorithmValidity::getKeyValidityTime(5, 2048, true, out));
    EXPECT_EQ(errorText(), "Invalid encAlg 5.");
}

TEST_F(AlgorithmValidityTest, HashRowsOfBothTables)
{
    CTX_SCOPE("AlgorithmValidityTest");  // keeps the error chain for errorText
    struct Row {
        int hash;
        bool secondTable;
        ValidityTime expected;
    };
    // The table matters: hash 0 runs to 2015 in the first, but to 2007 with a transition to
    // mid-2008 in the second, and hash 7 drops from 2015 to 2010. Hashes 5 and 6 have no limit,
    // which is a success with empty texts.
    const Row rows[] = {
        {0, false, {"2015-12-31", "", "20151231235959Z"}},
        {0, true, {"2007-12-31", "2008-06-30", "20080630235959Z"}},
        {2, true, {"2015-12-31", "", "20151231235959Z"}},
        {5, false, {"", "", ""}},
        {6, true, {"", "", ""}},
        {7, false, {"2015-12-31", "", "20151231235959Z"}},
        {7, true, {"2010-12-31", "", "20101231235959Z"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.hash) + (row.secondTable ? " second" : " first"));
        ValidityTime out;
        ASSERT_TRUE(AlgorithmValidity::getHashValidityTime(row.hash, out, row.secondTable));
        EXPECT_EQ(out.suitableUntil, row.expected.suitableUntil);
        EXPECT_EQ(out.transitionUntil, row.expected.transitionUntil);
        EXPECT_EQ(out.limit, row.expected.limit);
    }

    // One number above the highest row used here and one below zero, so both ends of the range are
    // covered.
    for (int hash : {8, -1}) {
        ValidityTime out;
        EXPECT_FALSE(AlgorithmValidity::getHashValidityTime(hash, out, false));
        EXPECT_EQ(errorText(), "Invalid hash alg " + std::to_string(hash) + ".");
    }
}

TEST_F(AlgorithmValidityTest, TimesAfterTheLimitRaiseTheFlags)
{
    // RSA 1024: suitable until 2007, transition until 2008-03-31 12:59:59 UTC.
    Judged j = judgeKey("20080215000000Z", true, 1024);
    // February 2008 is past the date shown but before the end of the transition, and the limit
    // compared against is the latter. Signing is therefore in time, while verification in 2026 is
    // late.
    EXPECT_EQ(j.date, L"2007-12-31");
    EXPECT_EQ(j.transition, L"2008-03-31");
    EXPECT_FALSE(j.signingAfter);
    EXPECT_TRUE(j.verificationAfter);

    // A time equal to the limit is not after it; one second later is.
    EXPECT_FALSE(judgeKey("20080331125959Z", true, 1024).signingAfter);
    EXPECT_TRUE(judgeKey("20080331130000Z", true, 1024).signingAfter);
    // Hash limits run to the last second of the day, so the first late moment is midnight of the
    // following day.
    EXPECT_FALSE(judgeHash("20151231235959Z", 0, false).signingAfter);
    EXPECT_TRUE(judgeHash("20160101000000Z", 0, false).signingAfter);

    // 1800 bits shows 2010 but is judged against the end of 2012.
    j = judgeKey("20110601000000Z", true, 1800);
    // The date shown and the limit compared can differ: June 2011 is after the shown 2010 but
    // before the end of 2012, so the flag stays down.
    EXPECT_EQ(j.date, L"2010-12-31");
    EXPECT_FALSE(j.signingAfter);
    EXPECT_TRUE(judgeKey("20121231130000Z", true, 1800).signingAfter);

    // With rsa false, 256 bits gives the same date as the rows of algorithm 18 in the lookup test.
    j = judgeKey("20090601000000Z", false, 256);
    EXPECT_EQ(j.date, L"2009-12-31");
    EXPECT_FALSE(j.signingAfter);
    EXPECT_TRUE(judgeKey("20091231130000Z", false, 256).signingAfter);

    // Rows without a limit: empty date, no flags, whatever the time.
    for (const Judged& none : {judgeKey("20260101000000Z", true, 512), judgeKey("20260101000000Z", false, 160),
                               judgeHash("20260101000000Z", 5, false), judgeHash("20260101000000Z", 6, true)}) {
        // An empty limit switches the comparison off, so even times in 2026 raise neither flag.
        EXPECT_EQ(none.date, L"");
        EXPECT_EQ(none.transition, L"");
        EXPECT_FALSE(none.signingAfter);
        EXPECT_FALSE(none.verificationAfter);
    }

    // An invalid hash number shows "Unbekannt" and raises nothing.
    j = judgeHash("20260101000000Z", 8, false);
    // judgeHash has already checked that the call returned true, so the bad number shows up only
    // in the text.
    EXPECT_EQ(j.date, L"Unbekannt");
    EXPECT_FALSE(j.signingAfter || j.verificationAfter);
}

TEST_F(AlgorithmValidityTest, TimeTextsAndDigestOids)
{
    CTX_SCOPE("AlgorithmValidityTest");  // keeps the error chain for errorText
    UniString date;
    UniString transition;
    bool signingAfter = false;
    bool verificationAfter = false;
    // The overload for time texts gives the same judgement as the parsed times do for RSA 1024 in
    // the previous test.
    EXPECT_TRUE(AlgorithmValidity::getSignatureAlgorithmValidity("20080215000000Z", NOW, true, 1024, date, transition,
                                                                 signingAfter, verificationAfter));
    EXPECT_EQ(date.wstr(), L"2007-12-31");
    EXPECT_FALSE(signingAfter);
    EXPECT_TRUE(verificationAfter);

    // A time text that cannot be read makes the call fail, unlike a missing limit. The error names
    // which of the two times was wrong and quotes it, even when it is empty.
    EXPECT_FALSE(AlgorithmValidity::getSignatureAlgorithmValidity("20080215000000Z", "2008", true, 1024, date,
                                                                  transition, signingAfter, verificationAfter));
    EXPECT_EQ(errorText(), "Setting verification time invalid (2008)");
    EXPECT_FALSE(AlgorithmValidity::getSignatureAlgorithmValidity("", NOW, true, 1024, date, transition, signingAfter,
                                                                  verificationAfter));
    EXPECT_EQ(errorText(), "Setting signing time invalid ()");

    // A signature algorithm OID stands for its digest.
    EXPECT_TRUE(AlgorithmValidity::getDigestAlgorithmValidity("20080101000000Z", NOW, "1 2 840 113549 1 1 5", date,
                                                              transition, signingAfter, verificationAfter, true));
    // The identifier is that of SHA-1 with RSA. The dates are those of hash 0 in the second table,
    // which the last argument selects.
    EXPECT_EQ(date.wstr(), L"2007-12-31");
    EXPECT_EQ(transition.wstr(), L"2008-06-30");
    // An identifier that maps to no digest is a failure here, whereas the strength text below
    // shows it as unknown and goes on.
    EXPECT_FALSE(AlgorithmValidity::getDigestAlgorithmValidity("20080101000000Z", NOW, "1 2 3", date, transition,
                                                               signingAfter, verificationAfter, false));
    EXPECT_EQ(errorText(), "Unknown digest algorithm=1 2 3");
    // The digest is known this time, so the unreadable verification time alone causes the failure.
    EXPECT_FALSE(AlgorithmValidity::getDigestAlgorithmValidity("20080101000000Z", "x", SHA1, date, transition,
                                                               signingAfter, verificationAfter, false));
}

// Builds the whole text for the certificate status and checks it together with the two flags that
// say whether signing or verification came too late.
TEST_F(AlgorithmValidityTest, StrengthText)
{
    // The key label is only shown; the size used for judging comes from bits. An empty
    // secondDigest means that there is no second one.
    struct Row {
        const char* label;
        const char* key;
        const char* firstDigest;
        const char* secondDigest;
        int bits;
        const char* signingTime;
        const char* verificationTime;
        bool noKeyLine;
        bool noDigestLines;
        bool secondTable;
        std::wstring text;
        bool signTimeInvalid;
        bool veriTimeInvalid;
    };
    // One late part is enough to raise a flag: in June 2008 RSA 1024 is past March 2008 and sets
    // both, although SHA-256 lasts until 2015. A signing time that does not parse turns every date
    // into "Unbekannt" and leaves both flags false, even with verification in 2026. A second
    // digest equal to the first gets no line of its own.
    const Row rows[] = {
        {"RSA 2048 with SHA-1 and SHA-256", "RSA (2048 Bit)", SHA1, SHA256, 2048, "20100101000000Z", NOW, false, false,
         false,
         L"RSA (2048 Bit) geeignet bis einschlie\u00dflich 2015-12-31.\r\n"
         L"SHA-1 geeignet bis einschlie\u00dflich 2015-12-31.\r\n"
         L"SHA-256 geeignet bis einschlie\u00dflich 2015-12-31.",
         false, true},
        {"second digest equal to the first", "RSA (2048 Bit)", SHA1, SHA1, 2048, "20100101000000Z", "20100101000000Z",
         false, false, false,
         L"RSA (2048 Bit) geeignet bis einschlie\u00dflich 2015-12-31.\r\n"
         L"SHA-1 geeignet bis einschlie\u00dflich 2015-12-31.",
         false, false},
        {"RSA 1024 with its transition; the key alone is late at signing", "RSA (1024 Bit)", SHA256, "", 1024,
         "20080601000000Z", "20080601000000Z", false, false, false,
         L"RSA (1024 Bit) geeignet bis einschlie\u00dflich 2007-12-31.\r\n"
         L"\u00dcbergangsfrist bis einschlie\u00dflich 2008-03-31.\r\n"
         L"SHA-256 geeignet bis einschlie\u00dflich 2015-12-31.",
         true, true},
        {"second table: SHA-1 with its transition", "RSA (2048 Bit)", SHA1, "", 2048, "20080101000000Z",
         "20080101000000Z", false, false, true,
         L"RSA (2048 Bit) geeignet bis einschlie\u00dflich 2015-12-31.\r\n"
         L"SHA-1 geeignet bis einschlie\u00dflich 2007-12-31.\r\n"
         L"\u00dcbergangsfrist bis einschlie\u00dflich 2008-06-30.",
         false, false},
        {"rows without a limit", "RSA (512 Bit)", MD5, "", 512, NOW, NOW, false, false, false,
         L"RSA (512 Bit) geeignet bis einschlie\u00dflich .\r\nMD5 geeignet bis einschlie\u00dflich .", false, false},
        {"signing time that does not parse", "RSA (1024 Bit)", SHA1, SHA256, 1024, "2008", NOW, false, false, false,
         L"RSA (1024 Bit) geeignet bis einschlie\u00dflich Unbekannt.\r\n"
         L"SHA-1 geeignet bis einschlie\u00dflich Unbekannt.\r\n"
         L"SHA-256 geeignet bis einschlie\u00dflich Unbekannt.",
         false, false},
        {"unknown digest", "ECDSA (256 Bit)", "1 2 3", "", 256, "20090101000000Z", NOW, false, false, false,
         L"ECDSA (256 Bit) geeignet bis einschlie\u00dflich 2009-12-31.\r\n1 2 3 geeignet bis einschlie\u00dflich Unbekannt.",
         false, true},
        {"no key line: no second digest either", "RSA (2048 Bit)", SHA1, SHA256, 2048, NOW, NOW, true, false, false,
         L"SHA-1 geeignet bis einschlie\u00dflich 2015-12-31.", true, true},
        {"no digest lines", "RSA (2048 Bit)", SHA1, SHA256, 2048, NOW, NOW, false, true, false,
         L"RSA (2048 Bit) geeignet bis einschlie\u00dflich 2015-12-31.", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each flag starts as the opposite of what is expected, so a call that leaves it unset
        // fails the row.
        bool signTimeInvalid = !row.signTimeInvalid;
        bool veriTimeInvalid = !row.veriTimeInvalid;
        // The first letter of the label decides the key family: "RSA (2048 Bit)" is judged as RSA,
        // "ECDSA (256 Bit)" is not. A new row needs a label that fits this test.
        const UniString text = AlgorithmValidity::getAlgorithmStrengthText(
            signTimeInvalid, veriTimeInvalid, UniString(row.key), row.firstDigest, row.secondDigest, row.key[0] == 'R',
            row.bits, row.signingTime, row.verificationTime, row.noKeyLine, row.noDigestLines, row.secondTable);
        // Compares the full text, so the line breaks between the parts and the missing one at the
        // end are checked as well.
        EXPECT_EQ(text.wstr(), row.text);
        EXPECT_EQ(signTimeInvalid, row.signTimeInvalid);
        EXPECT_EQ(veriTimeInvalid, row.veriTimeInvalid);
    }
}

} // namespace
