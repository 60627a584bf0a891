// Qualified-certificate statements and monetary limits: statement identifiers, the compliance
// test, the embedded transaction limit and retention period, the currency table and the
// limit's display lines.
#include "x509/extensions/Extensions.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using der::extension;
using der::seq;

// The dotted form is for encoding. Decoded identifiers and the lookup by getOidName use blanks, as
// in "0 4 0 1862 1 1".
const char* const COMPLIANCE = "0.4.0.1862.1.1";
const char* const LIMIT_VALUE = "0.4.0.1862.1.2";
const char* const RETENTION = "0.4.0.1862.1.3";
const char* const SSCD = "0.4.0.1862.1.4";

// A statement of its identifier alone, which is enough for compliance and for the signature
// device.
ByteBuffer statement(const char* dottedOid) { return seq({der::oid(dottedOid)}); }
// The statement information follows the identifier as the second element: a SEQUENCE for the
// limit, an INTEGER for the retention period.
ByteBuffer statement(const char* dottedOid, const ByteBuffer& info) { return seq({der::oid(dottedOid), info}); }
ByteBuffer qcEntry(std::initializer_list<ByteBuffer> statements)
{
    // The statements are joined first and then wrapped in one SEQUENCE, so an empty list gives an
    // empty SEQUENCE and not an empty value.
    return extension("1.3.6.1.5.5.7.1.3", der::tlv(0x30, der::cat(statements)));
}
// The limit as an extension of its own; inside a QC statement the same three elements stand as the
// statement information.
ByteBuffer limitEntry(const ByteBuffer& value) { return extension("1.3.36.8.3.4", value); }

std::wstring line(int label, const std::wstring& value) { return getCertMsg(label) + L" " + value; }

std::vector<std::wstring> limitLines(const std::wstring& currency, const std::wstring& amount,
                                     const std::wstring& exponent, const std::wstring& limit)
{
    // The limit calculated from amount and exponent is the fourth line. LimitArithmetic reads it
    // by index 3, so a change of this order affects that test too.
    return {line(CE_IFC_MONETARYLIMIT_CUR, currency), line(CE_IFC_MONETARYLIMIT_AMO, amount),
            line(CE_IFC_MONETARYLIMIT_EXP, exponent), line(CE_IFC_MONETARYLIMIT_LIM, limit)};
}

class QCStatementTest : public testing::Test {
protected:
    // Loaded once for the suite, before its first test. Labels and OID names are taken from this
    // catalogue on both sides of the comparisons.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

TEST_F(QCStatementTest, StatementsAndCompliance)
{
    // `ids` holds the expected identifiers with blanks between the arcs, in the order of the
    // statements.
    struct Case {
        const char* label;
        ByteBuffer entry;
        std::vector<std::string> ids;
        bool compliance;
    };
    // The identifier ending in 10 begins with the whole text of the compliance identifier, "0 4 0
    // 1862 1 1". It must still give false, so hasQcComplience has to compare complete identifiers
    // and not a prefix. An empty list of statements is valid and gives no lines.
    const Case cases[] = {
        {"compliance and SSCD", qcEntry({statement(COMPLIANCE), statement(SSCD)}),
         {"0 4 0 1862 1 1", "0 4 0 1862 1 4"}, true},
        {"longer identifier", qcEntry({statement("0.4.0.1862.1.10")}), {"0 4 0 1862 1 10"}, false},
        {"no statements", qcEntry({}), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QCStatement qc;
        ASSERT_TRUE(qc.init(der::parse(c.entry)));
        std::vector<std::string> ids;
        std::vector<std::wstring> expectedLines;
        for (const ObjectIdentifier& id : qc.statementIds) {
            ids.push_back(id.oid);
            // A statement without information is shown by one line, its name.
            expectedLines.push_back(getOidName(id.oid));
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(qc.hasQcComplience(), c.compliance);
        // None of these rows has a limit statement, so the embedded limit must stay unavailable.
        EXPECT_FALSE(qc.euLimitValue.available);
        bool ok = false;
        const std::vector<std::wstring> lines = displayLines(qc, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(lines, expectedLines);
    }
}

TEST_F(QCStatementTest, LimitAndRetentionPeriodFollowTheirNames)
{
    QCStatement qc;
    // The amount 03 E8 is 3 × 256 + 232 = 1000, and the exponent 0 leaves it as the limit. The
    // retention period is a bare INTEGER 30.
    ASSERT_TRUE(qc.init(der::parse(qcEntry({statement(COMPLIANCE),
                                            statement(LIMIT_VALUE, seq({der::printable("EUR"), der::integer({0x03, 0xE8}),
                                                                        der::integer({0})})),
                                            statement(RETENTION, der::integer({30}))}))));
    EXPECT_TRUE(qc.hasQcComplience());
    EXPECT_TRUE(qc.euLimitValue.available);
    EXPECT_EQ(qc.euLimitValue.currency, "EUR");
    EXPECT_EQ(qc.euLimitValue.amount, "1000");
    EXPECT_EQ(qc.euLimitValue.exponent, "0");
    EXPECT_EQ(qc.retentionPeriod.wstr(), L"30");

    bool ok = false;
    const std::vector<std::wstring> lines = displayLines(qc, ok);
    // Details come directly after the name of their own statement: the four limit lines follow the
    // second name and the 30 follows the third. They are not collected at the end.
    std::vector<std::wstring> expected = {getOidName("0 4 0 1862 1 1"), getOidName("0 4 0 1862 1 2")};
    for (const std::wstring& l : limitLines(L"EUR", L"1000", L"0", L"1000"))
        expected.push_back(l);
    expected.push_back(getOidName("0 4 0 1862 1 3"));
    expected.push_back(L"30");
    EXPECT_EQ(lines, expected);
}

// The statements of a qualified certificate an EU qualified CA issued in 2009: compliance, a
// limit of 0 whose currency is an empty PrintableString (13 00), and the secure signature
// creation device. The empty currency is no currency given, shown empty, and the statements are
// read whole, critical or not: the certificate keeps its compliance.
TEST_F(QCStatementTest, ALimitWithAnEmptyCurrencyOfARealCertificate)
{
    // The outer length 28 is 40 octets: statements of 10, 20 and 10. In the middle one, 30 08
    // opens the limit with 13 00, the empty currency, and two INTEGERs 02 01 00 for amount and
    // exponent.
    const ByteBuffer value = fromHex("30 28 30 08 06 06 04 00 8E 46 01 01 30 12 06 06 04 00 8E 46 01 02 30 08 13 00 02 01 00 "
                                     "02 01 00 30 08 06 06 04 00 8E 46 01 04");
    // The extension must be read in the same way with either value of the critical flag, and the
    // flag itself must be passed on.
    for (const bool critical : {false, true}) {
        SCOPED_TRACE(critical ? "critical" : "not critical");
        Extensions extensions;
        // The value goes through Extensions here because the outcome of interest is where the
        // extension ends up: in `qcStatement`, with nothing in the list of unknown ones.
        ASSERT_TRUE(extensions.parse(nullptr, der::parse(seq({extension("1.3.6.1.5.5.7.1.3", critical, value)}))));
        EXPECT_TRUE(extensions.unknownExtensions.empty());
        // The pointer is dereferenced next, so a missing statement has to end the test here.
        ASSERT_TRUE(extensions.qcStatement);
        const QCStatement& qc = *extensions.qcStatement;
        EXPECT_EQ(qc.critical, critical);
        EXPECT_TRUE(qc.hasQcComplience());
        EXPECT_TRUE(qc.euLimitValue.available);
        EXPECT_EQ(qc.euLimitValue.currency, "");
        bool ok = false;
        std::vector<std::wstring> expected = {getOidName("0 4 0 1862 1 1"), getOidName("0 4 0 1862 1 2")};
        for (const std::wstring& l : limitLines(L"", L"0", L"0", L"0"))
            expected.push_back(l);
        expected.push_back(getOidName("0 4 0 1862 1 4"));
        EXPECT_EQ(displayLines(qc, ok), expected);
        EXPECT_TRUE(ok);
        // The other expected lines take their label from the catalogue, as the output does. This
        // one is written out: index 2 is the first limit line, and the empty currency leaves the
        // label with its closing blank.
        EXPECT_EQ(expected[2], L"W\u00e4hrung: ");
    }
}

TEST_F(QCStatementTest, BadStatementsDropTheExtension)
{
    // The faults lie at different depths: in the embedded limit, in the outer type, in a missing
    // second element and in a first element that is no OID. Their messages differ, but the effect
    // on the extension list is the same.
    const MessageCase cases[] = {
        {"two-element limit",
         qcEntry({statement(LIMIT_VALUE, seq({der::printable("EUR"), der::integer({1})}))}),
         "Sequence muss 3 Elemente beinhalten"},
        {"no SEQUENCE", extension("1.3.6.1.5.5.7.1.3", der::set({statement(COMPLIANCE)})),
         "Keine Sequence für QCStatement"},
        {"retention period without value", qcEntry({statement(RETENTION)}), "IndexExcepiton [1,1]"},
        {"statement without identifier", qcEntry({seq({der::integer({1})})}), "CertParseError"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.label);
        // init is called directly to see the message, since parse below does not pass the failure
        // on.
        EXPECT_EQ(thrownText([&] { QCStatement().init(der::parse(c.encoding)); }), c.message);
        Extensions extensions;
        // The same entry inside a list does not make parse fail. The extension is dropped from its
        // own field and counted as unknown, so a caller who needs the statements has to look at
        // both places.
        ASSERT_TRUE(extensions.parse(nullptr, der::parse(seq({c.encoding}))));
        EXPECT_EQ(extensions.qcStatement, nullptr);
        EXPECT_EQ(extensions.unknownExtensions.size(), 1u);
    }
}

// `currency` is the field after decoding, and `lines` the four display lines in the order of
// limitLines.
struct LimitCase {
    const char* label;
    ByteBuffer value;
    std::string currency;
    std::vector<std::wstring> lines;
};

TEST_F(QCStatementTest, MonetaryLimitValuesAndLines)
{
    // The currency may be a number: 03 D2 is 978 and becomes EUR, 03 E7 is 999 and becomes XXX.
    // Numbers from 1 to 999 that the table lacks, such as 01 F4 = 500, are kept as a text with the
    // number. INTEGERs are signed: FE is -2, so 12345 gives 123.45 and is cut to 123; FF 38 is
    // -200 and with exponent 1 gives -2000.
    const LimitCase cases[] = {
        {"numeric EUR", seq({der::integer({0x03, 0xD2}), der::integer({5}), der::integer({3})}), "EUR",
         limitLines(L"EUR", L"5", L"3", L"5000")},
        {"numeric XXX", seq({der::integer({0x03, 0xE7}), der::integer({1}), der::integer({0})}), "XXX",
         limitLines(L"XXX", L"1", L"0", L"1")},
        {"number not in the table", seq({der::integer({0x01, 0xF4}), der::integer({1}), der::integer({0})}),
         "Iso4217CurrencyCode: 500", limitLines(L"Iso4217CurrencyCode: 500", L"1", L"0", L"1")},
        {"smallest number", seq({der::integer({0x01}), der::integer({1}), der::integer({0})}),
         "Iso4217CurrencyCode: 1", limitLines(L"Iso4217CurrencyCode: 1", L"1", L"0", L"1")},
        {"negative exponent", seq({der::printable("EUR"), der::integer({0x30, 0x39}), der::integer({0xFE})}), "EUR",
         limitLines(L"EUR", L"12345", L"-2", L"123")},
        {"negative amount", seq({der::printable("USD"), der::integer({0xFF, 0x38}), der::integer({0x01})}), "USD",
         limitLines(L"USD", L"-200", L"1", L"-2000")},
        // No currency given: an empty PrintableString, shown empty.
        {"empty currency", seq({der::printable(""), der::integer({0x03, 0xE8}), der::integer({0})}), "",
         limitLines(L"", L"1000", L"0", L"1000")},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.label);
        MonetaryLimit limit;
        ASSERT_TRUE(limit.init(der::parse(limitEntry(c.value))));
        EXPECT_EQ(limit.currency, c.currency);
        bool ok = false;
        const std::vector<std::wstring> lines = displayLines(limit, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(lines, c.lines);
    }
}

// The limit is amount × 10^exponent, truncated toward zero, exact within a signed 64-bit
// integer and saturated beyond it; texts without a leading number count as 0.
TEST_F(QCStatementTest, LimitArithmetic)
{
    // Amount and exponent are texts here because MonetaryLimit stores them so.
    struct Case {
        const char* amount;
        const char* exponent;
        const wchar_t* limit;
    };
    // 10^19 is above 9223372036854775807, so "1" with "19" stops at that bound, and "-1" at the
    // lower one. Zero stays 0 under a huge exponent and must not saturate. An exponent of
    // -99999999999 does not fit 32 bits and still has to give 0. "  42abc" counts as 42, since
    // leading blanks are skipped and reading ends at the first letter; with " 2" that makes 4200.
    const Case cases[] = {
        {"12345", "-2", L"123"},
        {"-12345", "-2", L"-123"},
        {"5", "-1", L"0"},
        {"-5", "-1", L"0"},
        {"7", "-99999999999", L"0"},
        {"2147483648", "0", L"2147483648"},
        {"1", "18", L"1000000000000000000"},
        {"9223372036854775807", "0", L"9223372036854775807"},
        {"9223372036854775808", "0", L"9223372036854775807"},
        {"-9223372036854775808", "0", L"-9223372036854775808"},
        {"-9223372036854775809", "0", L"-9223372036854775808"},
        {"1", "19", L"9223372036854775807"},
        {"-1", "19", L"-9223372036854775808"},
        {"3", "99999999999", L"9223372036854775807"},
        {"0", "99999999999", L"0"},
        {"000042", "+1", L"420"},
        {"  42abc", " 2", L"4200"},
        {"abc", "1", L"0"},
        {"", "", L"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " e " + c.exponent);
        MonetaryLimit limit;
        // The fields are filled by hand, without init, as texts like "abc" or "+1" could not come
        // from a decoded INTEGER. That is why `available` has to be set here too.
        limit.available = true;
        limit.amount = c.amount;
        limit.exponent = c.exponent;
        bool ok = false;
        const std::vector<std::wstring> lines = displayLines(limit, ok);
        // This guards the access to index 3 below, where the calculated limit stands.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[3], line(CE_IFC_MONETARYLIMIT_LIM, c.limit));
    }
}

TEST_F(QCStatementTest, MonetaryLimitErrors)
{
    const ByteBuffer one = der::integer({1});
    // The currency is checked for type first and for content second, which shows in the message.
    // 01 00 00 03 D2 is 2^32 + 978; cut to 32 bits it would turn into 978 and read as EUR. 00 03
    // D2 is 978 with a leading octet DER does not allow, so it counts as no INTEGER and gives the
    // type message, not the range message. FF is -1 and 03 E8 is 1000, one past the upper end. 33
    // is the PrintableString tag with the constructed bit, refused even when empty.
    const MessageCase cases[] = {
        {"IA5String currency", seq({der::ia5("EUR"), one, one}), "1. Element ist kein Printable String & kein Integer."},
        {"not ASN.1", bytes({0x30, 0x05, 0x02}), "Content Octets sind nicht ASN1"},
        {"no SEQUENCE", one, "Content Octets sind keine Sequence"},
        {"two elements", seq({der::printable("EUR"), one}), "Sequence muss 3 Elemente beinhalten"},
        {"four elements", seq({der::printable("EUR"), one, one, one}), "Sequence muss 3 Elemente beinhalten"},
        {"amount no INTEGER", seq({der::printable("EUR"), der::printable("1"), one}), "2. Element ist kein Integer"},
        {"exponent no INTEGER", seq({der::printable("EUR"), one, der::printable("1")}), "3. Element ist kein Integer"},
        // The currency only in its own type and range (PrintableString (SIZE (3)), INTEGER
        // (1..999)), never read as an empty or a wrapped one.
        {"constructed currency", seq({der::tlv(0x33, der::printable("EUR")), one, one}),
         "1. Element ist kein Printable String & kein Integer."},
        {"currency [0]", seq({der::tlv(0x80, fromText("EUR")), one, one}), "1. Element ist kein Printable String & kein Integer."},
        {"currency of one", seq({der::printable("E"), one, one}), "Währung ist kein Code aus 3 Buchstaben"},
        {"currency of two", seq({der::printable("EU"), one, one}), "Währung ist kein Code aus 3 Buchstaben"},
        {"currency of four", seq({der::printable("EURO"), one, one}), "Währung ist kein Code aus 3 Buchstaben"},
        {"currency not printable", seq({der::tlv(0x13, fromText("E@R")), one, one}), "Währung ist kein Code aus 3 Buchstaben"},
        // The alphabetic code is three letters A to Z; other PrintableString characters are none.
        {"currency of digits and a blank", seq({der::printable("1 2"), one, one}), "Währung ist kein Code aus 3 Buchstaben"},
        {"currency with a hyphen", seq({der::printable("A-B"), one, one}), "Währung ist kein Code aus 3 Buchstaben"},
        {"currency of three blanks", seq({der::printable("   "), one, one}), "Währung ist kein Code aus 3 Buchstaben"},
        {"currency in small letters", seq({der::printable("eur"), one, one}), "Währung ist kein Code aus 3 Buchstaben"},
        {"currency of a letter and digits", seq({der::printable("E12"), one, one}), "Währung ist kein Code aus 3 Buchstaben"},
        // Only the primitive empty string is no currency given.
        {"constructed empty currency", seq({der::tlv(0x33, {}), one, one}),
         "1. Element ist kein Printable String & kein Integer."},
        {"currency 0", seq({der::integer({0}), one, one}), "Währung ist keine Nummer von 1 bis 999"},
        {"currency -1", seq({der::integer({0xFF}), one, one}), "Währung ist keine Nummer von 1 bis 999"},
        {"currency 1000", seq({der::integer({0x03, 0xE8}), one, one}), "Währung ist keine Nummer von 1 bis 999"},
        {"currency beyond an int", seq({der::integer({0x01, 0x00, 0x00, 0x03, 0xD2}), one, one}),
         "Währung ist keine Nummer von 1 bis 999"},
        {"currency padded", seq({der::integer({0x00, 0x03, 0xD2}), one, one}),
         "1. Element ist kein Printable String & kein Integer."},
        {"amount padded", seq({der::printable("EUR"), der::integer({0x00, 0x01}), one}), "2. Element ist kein Integer"},
        {"exponent empty", seq({der::printable("EUR"), one, der::integer({})}), "3. Element ist kein Integer"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.label);
        MonetaryLimit limit;
        EXPECT_EQ(thrownText([&] { limit.init(der::parse(limitEntry(c.encoding))); }), c.message);
        // Where amount or exponent is at fault, the currency before it was valid; the limit must
        // be unavailable all the same.
        EXPECT_FALSE(limit.available);
    }
}

// A plain TEST, since the table needs no message catalogue.
TEST(Iso4217Table, EveryNumberOnceFromAedToZwd)
{
    const auto table = iso4217Currencies();
    // A wrong size ends the test here, before front() and back() are used on a table that might be
    // empty.
    ASSERT_EQ(table.size(), 181u);
    // The code is turned into a std::string so that the characters are compared. Together with the
    // last row, this pins both ends of the table.
    EXPECT_EQ(std::string(table.front().code), "AED");
    EXPECT_EQ(table.front().number, 784);
    EXPECT_EQ(std::string(table.back().code), "ZWD");
    EXPECT_EQ(table.back().number, 716);
    // A set drops duplicates, so it has as many entries as the table only when no value occurs
    // twice. One set is kept for the numbers and one for the codes, as either could repeat alone.
    std::set<int> numbers;
    std::set<std::string> codes;
    for (const Iso4217Currency& row : table) {
        numbers.insert(row.number);
        codes.insert(row.code);
        // The code is added to the failure text because the loop has no SCOPED_TRACE to name the
        // row.
        EXPECT_EQ(std::string(row.code).size(), 3u) << row.code;
    }
    // A currency added to the table changes this count, the one for the codes and the size checked
    // at the start.
    EXPECT_EQ(numbers.size(), 181u);
    EXPECT_EQ(codes.size(), 181u);
}

} // namespace
