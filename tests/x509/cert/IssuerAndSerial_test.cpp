// The issuer-and-serial record of attribute-certificate holders.
#include "x509/cert/IssuerAndSerial.h"

#include "catalogs/ManageLanguage.h"

#include "support/ErrorText.h"
#include "support/NameDer.h"

#include <gtest/gtest.h>

namespace {

using der::ctxCons;
using der::ctxPrim;

// Takes the report text of the scope open at the call, so a test can search it for more than one
// message; call it while the scope of the failed parse is still in force.
std::string errorChain()
{
    return ErrorManager::getInternalReportText(ctxCurrentScope());
}

// GeneralNames with a single entry: context tag 4 is directoryName, constructed because it wraps a
// whole Name.
ByteBuffer issuerNames() { return der::seq({ctxCons(4, der::sampleName())}); }

class IssuerAndSerialTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

TEST_F(IssuerAndSerialTest, ReadsIssuerSerialAndOptionalUid)
{
    CTX_SCOPE("test");
    // The serial octets 01 00 are 256. The BIT STRING content 06 C0 declares six unused bits, so
    // of 11000000 only the leading "11" remains.
    const ByteBuffer encoding = der::seq({issuerNames(), der::integer({0x01, 0x00}), der::tlv(0x03, bytes({0x06, 0xC0}))});
    IssuerAndSerial record;
    ASSERT_TRUE(record.parse(ctx, der::parse(encoding)));
    EXPECT_TRUE(record.issuer.available);
    ASSERT_EQ(record.issuer.names.size(), 1u);
    EXPECT_EQ(record.issuer.names[0].directoryName.attributes.size(), 3u);
    EXPECT_EQ(record.getSerialNumber(), "256");
    EXPECT_TRUE(record.hasIssuerUID);
    EXPECT_EQ(record.issuerUID, "11");
    EXPECT_TRUE(record.node.parsed);
    EXPECT_TRUE(record.node.compareBytes(encoding));

    // Without the third element the unique id is cleared again.
    ASSERT_TRUE(record.parse(ctx, der::parse(der::seq({issuerNames(), der::integer({0x05})}))));
    // The same record is parsed twice, so a unique id left over from the first encoding would show
    // here.
    EXPECT_FALSE(record.hasIssuerUID);
    EXPECT_EQ(record.issuerUID, "");
    EXPECT_EQ(record.serialNumber, "5");

    std::vector<std::wstring> lines;
    record.getText(lines);
    // The serial's two lines are counted from the end, because the number of lines between depends
    // on the issuer names.
    EXPECT_EQ(lines.front(), L"Aussteller");
    EXPECT_EQ(lines[1], L"Verzeichnisname:");
    EXPECT_EQ(lines[lines.size() - 2], L"Seriennummer");
    EXPECT_EQ(lines.back(), L"5");

    // The serial number reads as the certificate's: signed and in DER.
    for (const auto& [content, expected] : {std::pair<ByteBuffer, std::string>{bytes({0xFF}), "-1"},
                                            {bytes({0x00, 0xFF}), "255"},
                                            {bytes({0x00, 0x7F}), "(nicht lesbar)"}}) {
        // FF is -1 in two's complement; 00 FF needs its zero to stay positive. In 00 7F the zero
        // is redundant: the parse still succeeds, and only the text says the number cannot be
        // read.
        ASSERT_TRUE(record.parse(ctx, der::parse(der::seq({issuerNames(), der::tlv(0x02, content)}))));
        EXPECT_EQ(record.getSerialNumber(), expected);
    }
}

TEST_F(IssuerAndSerialTest, MalformedRecordsAreRefusedWithTheirMessage)
{
    struct Case {
        ByteBuffer encoding;
        const char* message;
    };
    const Case cases[] = {
        {der::set({issuerNames(), der::integer({1})}), "IssuerAndSerial Object keine SEQUENCE."},
        {der::seq({issuerNames()}), "IssuerAndSerial hat falsche Anzahl von Childs."},
        {der::seq({issuerNames(), der::integer({1}), der::tlv(0x03, bytes({0})), der::null()}),
         "IssuerAndSerial hat falsche Anzahl von Childs."},
        {der::seq({issuerNames(), der::tlv(0x04, bytes({1}))}), "SerialNumber kein INTEGER."},
    };
    for (const Case& c : cases) {
        CTX_SCOPE("test");
        IssuerAndSerial record;
        // A preset serial shows whether a refused record overwrites what was there before.
        record.serialNumber = "7";
        EXPECT_FALSE(record.parse(ctx, der::parse(c.encoding))) << c.message;
        EXPECT_EQ(errorText(), c.message);
        EXPECT_EQ(record.serialNumber, "7");
        // Holds for the last case too, whose issuer names are well formed: a wrong serial type
        // leaves no name behind.
        EXPECT_TRUE(record.issuer.names.empty());
    }
}

TEST_F(IssuerAndSerialTest, BadIssuerNamesKeepTheNamesReadAndTheOldSerial)
{
    CTX_SCOPE("test");
    IssuerAndSerial record;
    record.serialNumber = "7";
    // Tag 2 is a dNSName and reads; GeneralName has no choice with tag 9, so the second entry
    // fails.
    const ByteBuffer names = der::seq({ctxPrim(2, fromText("host")), ctxPrim(9, bytes({0}))});
    EXPECT_FALSE(record.parse(ctx, der::parse(der::seq({names, der::integer({1})}))));
    const std::string chain = errorChain();
    EXPECT_NE(chain.find("GeneralNames konnten nicht geparst werden."), std::string::npos) << chain;
    EXPECT_NE(chain.find("Exception beim parsen."), std::string::npos) << chain;
    // The issuer is filled entry by entry before the serial is stored, so after a failure the
    // record is a mix of new names and old serial.
    EXPECT_EQ(record.issuer.names.size(), 1u);
    EXPECT_EQ(record.serialNumber, "7");

    // A malformed otherName is no BaseException: it passes through.
    const ByteBuffer otherNames = der::seq({ctxPrim(0, bytes({1}))});
    EXPECT_THROW(record.parse(ctx, der::parse(der::seq({otherNames, der::integer({1})}))), OtherNameError);
}

TEST_F(IssuerAndSerialTest, EmptyRecordText)
{
    IssuerAndSerial record;
    std::vector<std::wstring> lines;
    record.getText(lines);
    // A record that was never parsed still gives both labels and an empty serial line.
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"Aussteller", L"Seriennummer", L""}));
}

} // namespace
