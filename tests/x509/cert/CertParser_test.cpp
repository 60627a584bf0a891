// Reading object identifiers and algorithm identifiers, value texts and their diagnostic
// forms, against the German catalog's OID names.
#include "catalogs/ManageLanguage.h"
#include "x509/cert/AlgorithmIdentifier.h"
#include "x509/cert/CertParser.h"

#include "support/ErrorText.h"
#include "support/NameDer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Checks how small DER trees become ObjectIdentifier and AlgorithmIdentifier records, and how
// those records and single values become text. Each test encodes a node with the der helpers,
// reads it back with der::parse and passes the tree on. The static CertParser functions report a
// bad node by throwing CertParseError, while AlgorithmIdentifier::init returns false and leaves
// its message in the error chain. The suite loads the German catalog once before its first test,
// because the expected names and messages are that catalog's texts.
class CertParserTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

TEST_F(CertParserTest, ObjectIdentifierGetsItsCatalogNameOrItsOwnText)
{
    ObjectIdentifier keyUsage;
    CertParser::parseObjectIdentifier(der::parse(der::oid("2.5.29.15")), keyUsage);
    EXPECT_EQ(keyUsage.oid, "2 5 29 15");
    EXPECT_EQ(keyUsage.name, L"Key Usage");

    // This number has no catalog name, so the name repeats the OID text with its blanks instead of
    // staying empty.
    ObjectIdentifier unnamed;
    CertParser::parseObjectIdentifier(der::parse(der::oid("1.3.6.1.4.1.99999.7")), unnamed);
    EXPECT_EQ(unnamed.oid, "1 3 6 1 4 1 99999 7");
    EXPECT_EQ(unnamed.name, L"1 3 6 1 4 1 99999 7");
}

TEST_F(CertParserTest, ObjectIdentifierOfAnotherTypeRaisesAndKeepsTheRecord)
{
    CTX_SCOPE("test");
    // Filled beforehand, so that a record written before the type check would show in the two
    // comparisons after the throw.
    ObjectIdentifier out("2 5 4 3", L"Name");
    EXPECT_THROW(CertParser::parseObjectIdentifier(der::parse(der::integer({0x05})), out), CertParseError);
    EXPECT_EQ(out.oid, "2 5 4 3");
    EXPECT_EQ(out.name, L"Name");
    // EXPECT_THROW has already demanded the exception; this second call catches it through the
    // base class to read the name that what() gives.
    try {
        CertParser::parseObjectIdentifier(der::parse(der::integer({0x05})), out);
    } catch (const BaseException& e) {
        EXPECT_STREQ(e.what(), "CertParseError");
    }
}

TEST_F(CertParserTest, AlgorithmParametersAreValueTextsOrNull)
{
    // Absent parameters and an encoded NULL stay distinguishable: the first gives "NULL", the
    // second "NULL " with the blank that separates the type name from an empty value.
    AlgorithmIdentifier alone;
    EXPECT_TRUE(CertParser::parseAlgorithmIdentifier(der::parse(der::seq({der::oid("1.2.840.113549.1.1.11")})), alone));
    EXPECT_EQ(alone.algorithm.oid, "1 2 840 113549 1 1 11");
    EXPECT_EQ(alone.algorithm.name, L"RSA mit SHA-256");
    EXPECT_EQ(alone.parameters, std::vector<std::string>{"NULL"});

    AlgorithmIdentifier withNull;
    ASSERT_TRUE(withNull.init(nullptr, der::parse(der::seq({der::oid("1.2.840.113549.1.1.11"), der::null()}))));
    ASSERT_EQ(withNull.parameters.size(), 1u);
    EXPECT_EQ(withNull.parameters[0], "NULL ");

    // Each element after the OID becomes one parameter text, in order. The INTEGER octets 04 00
    // are 4 * 256 = 1024.
    AlgorithmIdentifier two;
    ASSERT_TRUE(two.init(nullptr, der::parse(der::seq({der::oid("2.5.8.1.1"), der::integer({0x04, 0x00}),
                                                        der::printable("x")}))));
    EXPECT_EQ(two.parameters, (std::vector<std::string>{"INTEGER 1024", "PRINTABLE_STRING x"}));

    two.reset();
    EXPECT_TRUE(two.algorithm.oid.empty());
    EXPECT_TRUE(two.algorithm.name.empty());
    EXPECT_TRUE(two.parameters.empty());
}

TEST_F(CertParserTest, MalformedAlgorithmIdentifiersAreRefusedWithTheirMessage)
{
    struct Case {
        ByteBuffer encoding;
        const char* message;
    };
    // The first two rows fail on the outer shape. The third has an acceptable count of two
    // children but no OID in front, so the message comes from the ObjectIdentifier step.
    const Case cases[] = {
        {der::integer({0x01}), "AlgorithmIdentifier Object ist keine SEQUENCE."},
        {der::seq({}), "AlgorithmIdentifier Object hat falsche Anzahl von Childs (0)."},
        {der::seq({der::integer({0x01}), der::null()}), "ObjectIdentifier Object konnte nicht geparst werden."},
    };
    for (const Case& c : cases) {
        CTX_SCOPE("test");
        AlgorithmIdentifier record;
        // Old values that a refused init must leave in place, both the algorithm and its
        // parameters.
        record.assign(ObjectIdentifier("1 2 3", L"old"), {"INTEGER 1"});
        const ASN1Object node = der::parse(c.encoding);
        EXPECT_FALSE(record.init(ctx, node)) << c.message;
        EXPECT_EQ(errorText(), c.message);
        EXPECT_EQ(record.algorithm.oid, "1 2 3") << "record unchanged";
        EXPECT_EQ(record.parameters, std::vector<std::string>{"INTEGER 1"});
        // The same node through the static function: here the refusal is an exception, not a false
        // result.
        EXPECT_THROW(CertParser::parseAlgorithmIdentifier(node, record), CertParseError) << c.message;
    }
}

TEST_F(CertParserTest, ValueTextWithAndWithoutTypeName)
{
    const ASN1Object node = der::parse(der::printable("abc"));
    // The old content shows that asn1ValueText replaces the text and does not append to it.
    std::string text = "old";
    asn1ValueText(node, true, text);
    EXPECT_EQ(text, "PRINTABLE_STRING abc");
    asn1ValueText(node, false, text);
    EXPECT_EQ(text, "abc");
}

TEST_F(CertParserTest, PrintersWriteTheirDiagnosticForms)
{
    std::ostringstream oid;
    printObjectIdentifier(oid, ObjectIdentifier("2 5 4 3", L"Name"));
    EXPECT_EQ(oid.str(), "Code: 2 5 4 3 / Descr:Name");

    AlgorithmIdentifier algorithm;
    // The blank at the end of "NULL " must survive printing, so the expected line has it just
    // before the line break.
    algorithm.assign(ObjectIdentifier("1 2 840 113549 1 1 11", L"RSA mit SHA-256"), {"NULL ", "INTEGER 7"});
    std::ostringstream lines;
    algorithm.print(lines);
    EXPECT_EQ(lines.str(), "Algorithm: Code: 1 2 840 113549 1 1 11 / Descr:RSA mit SHA-256\n"
                           "Parameter[0]=NULL \nParameter[1]=INTEGER 7\n");
}

} // namespace
