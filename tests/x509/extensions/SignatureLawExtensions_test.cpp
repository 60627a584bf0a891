// The small signature-law extensions: liability-limitation flag, validity model, date of
// certificate generation, card serial number, public-key reference, restriction and additional
// information; and the rule that an object that is not available has no display lines.
#include "x509/extensions/Extensions.h"

#include "catalogs/ManageLanguage.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using der::extension;
using der::seq;

// The text goes unchanged under tag 0x18, the universal tag of GeneralizedTime, so a test controls
// the exact characters the decoder sees.
ByteBuffer generalizedTime(const std::string& s) { return der::tlv(0x18, fromText(s)); }

class SignatureLawTest : public testing::Test {
protected:
    // Runs once, before the first test of the suite; the tests share this one loading of the
    // German catalogue.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

TEST_F(SignatureLawTest, LiabilityLimitationFlagUnderBothIdentifiers)
{
    struct Case {
        const char* dottedOid;
        bool value;
    };
    // Both identifiers, with and without the final 0, must lead to the same slot. The FALSE case
    // shows that a flag of false still counts as an available extension.
    for (const Case& c : {Case{"0.2.262.1.10.12.0", true}, Case{"0.2.262.1.10.12", true},
                          Case{"0.2.262.1.10.12", false}}) {
        SCOPED_TRACE(std::string(c.dottedOid) + (c.value ? " TRUE" : " FALSE"));
        Extensions extensions;
        ASSERT_TRUE(extensions.parse(nullptr, der::parse(seq({extension(c.dottedOid, der::boolean(c.value))}))));
        // This comparison alone would also hold with two null pointers, so the next line has to
        // rule null out before the member is dereferenced.
        ASSERT_EQ(extensions.slot(17), extensions.liabilityLimitationFlag.get());
        ASSERT_NE(extensions.liabilityLimitationFlag, nullptr);
        EXPECT_TRUE(extensions.liabilityLimitationFlag->available);
        EXPECT_EQ(extensions.liabilityLimitationFlag->flag, c.value);
        EXPECT_TRUE(extensions.unknownExtensions.empty());
    }
    // An INTEGER in place of the BOOLEAN is turned down quietly: the empty text stands for no
    // exception, and the object stays unavailable.
    LiabilityLimitationFlag flag;
    EXPECT_EQ(thrownText([&] { flag.init(der::parse(extension("0.2.262.1.10.12", der::integer({1})))); }), "");
    EXPECT_FALSE(flag.available);
}

TEST_F(SignatureLawTest, ValidityModel)
{
    struct Case {
        const char* label;
        ByteBuffer value;
        bool available;
        bool chainModel;
    };
    // One or two elements are accepted, and the final arc of the identifier picks the model: 1 is
    // chain, 2 is shell. A third element spoils the value even when its identifier is a known one,
    // and a bare identifier without the SEQUENCE is refused too.
    const Case cases[] = {
        {"chain", seq({der::oid("1.3.6.1.4.1.8301.3.5.1")}), true, true},
        {"shell with info", seq({der::oid("1.3.6.1.4.1.8301.3.5.2"), der::utf8("x")}), true, false},
        {"other model", seq({der::oid("1.3.6.1.4.1.8301.3.5.3")}), false, false},
        {"three elements", seq({der::oid("1.3.6.1.4.1.8301.3.5.1"), der::null(), der::null()}), false, false},
        {"no SEQUENCE", der::oid("1.3.6.1.4.1.8301.3.5.1"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ByteBuffer entry = extension("1.3.6.1.4.1.8301.3.5", c.value);
        ValidityModel model;
        // Starts with the opposite of the expected value, so a decoder that never writes the
        // member fails. In the chain case it begins as false and must become true.
        model.chainModel = !c.chainModel;
        EXPECT_EQ(model.init(der::parse(entry)), c.available);
        EXPECT_EQ(model.available, c.available);
        // After a refused value the model holds no promise, so it is compared only when the object
        // is available.
        if (c.available) {
            EXPECT_EQ(model.chainModel, c.chainModel);
        }
        // A value the class does not read is not kept, but listed with the unknown entries:
        // never an absent extension.
        Extensions extensions;
        // The parse as a whole succeeds even for a value the class refuses; only where the entry
        // ends up differs.
        ASSERT_TRUE(extensions.parse(nullptr, der::parse(seq({entry}))));
        EXPECT_EQ(extensions.validityModel != nullptr, c.available);
        EXPECT_EQ(extensions.unknownExtensions.empty(), c.available);
    }
}

TEST_F(SignatureLawTest, DateOfCertGenAndPKReference)
{
    DateOfCertGen date;
    ASSERT_TRUE(date.init(der::parse(extension("1.3.36.8.3.1", generalizedTime("20240131120000Z")))));
    // The time is kept as the characters of the encoding, not converted to another format.
    EXPECT_EQ(date.dateOfCertGen, "20240131120000Z");

    PKReference reference;
    ASSERT_TRUE(reference.init(der::parse(extension("1.3.36.8.3.7", der::octets(bytes({0x01, 0xAB}))))));
    // Each octet becomes two upper-case hex digits and a space, the last one included: 01 AB gives
    // six characters.
    EXPECT_EQ(reference.reference, "01 AB ");
    PKReference noOctets;
    EXPECT_EQ(thrownText([&] { noOctets.init(der::parse(extension("1.3.36.8.3.7", der::integer({1})))); }), "");
    EXPECT_FALSE(noOctets.available);
}

// The card serial number is cut from the raw value octets; parts the value is too short for
// stay empty.
TEST_F(SignatureLawTest, IccsnParts)
{
    struct Case {
        ByteBuffer octets;
        std::string prefix, middle, serial;
    };
    // Two octets form the prefix, the next three the middle part, and the rest is a big-endian
    // number shown in decimal: 01 00 01 is 65536 + 0 + 1 = 65537. A part is filled whole or not at
    // all, so with four octets the '4' and '9' after the prefix appear nowhere.
    const Case cases[] = {
        {bytes({'8', '9'}), "89", "", ""},
        {bytes({'8', '9', '4', '9'}), "89", "", ""},
        {bytes({'8', '9', '4', '9', '0'}), "89", "490", ""},
        {bytes({'8', '9', '4', '9', '0', 0x01, 0x00, 0x01}), "89", "490", "65537"},
        {bytes({'8'}), "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toHex(c.octets));
        ICCSN iccsn;
        // The OCTET STRING is handed over directly, without the surrounding extension entry. Even
        // a single octet is accepted and leaves the object available with its three parts empty.
        ASSERT_TRUE(iccsn.setExtnValue(der::parse(der::octets(c.octets))));
        EXPECT_TRUE(iccsn.available);
        EXPECT_EQ(iccsn.prefixText, c.prefix);
        EXPECT_EQ(iccsn.middleText, c.middle);
        EXPECT_EQ(iccsn.serialNumber, c.serial);
    }
}

TEST_F(SignatureLawTest, RestrictionAndAdditionalInformationLines)
{
    struct Case {
        const char* label;
        ByteBuffer value;
        std::string restriction;
        std::wstring restrictionLine;
        std::wstring information;
    };
    // The stored restriction carries the string type in front, its display line does not. UTF-8
    // content is stored as hex of 16-bit units, so C3 BC becomes 00 FC. The additional information
    // ends in a space for the PrintableString but not for the UTF8String. The literal is split
    // before "e" because the hex escape \x9F would otherwise take that letter in as another digit.
    const Case cases[] = {
        {"PrintableString", der::printable("Nur Test"), "PRINTABLE_STRING Nur Test", L"Nur Test", L"Nur Test "},
        {"UTF8String", der::utf8("Gr\xC3\xBC\xC3\x9F" "e"), "UTF8STRING 00 47 00 72 00 FC 00 DF 00 65 ",
         L"Gr\u00fc\u00dfe", L"Gr\u00fc\u00dfe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Restriction restriction;
        ASSERT_TRUE(restriction.init(der::parse(extension("1.3.36.8.3.8", c.value))));
        EXPECT_EQ(restriction.restriction, c.restriction);
        bool ok = false;
        // The line already in the list must survive, which shows that getText appends and does not
        // replace.
        std::vector<std::wstring> lines{L"before"};
        restriction.getText(ok, lines);
        EXPECT_TRUE(ok);
        EXPECT_EQ(lines, (std::vector<std::wstring>{L"before", c.restrictionLine}));

        AdditionalInformation information;
        ASSERT_TRUE(information.init(der::parse(extension("1.3.36.8.3.15", c.value))));
        EXPECT_EQ(information.information.wstr(), c.information);
        lines.clear();
        information.getText(ok, lines);
        EXPECT_EQ(lines, std::vector<std::wstring>{c.information});
    }
    // 0C 05 announces a UTF8String of five octets, but only one follows. Unlike the wrong types
    // above, which are refused without an exception, content that cannot be read as ASN.1 makes
    // init throw this message.
    AdditionalInformation notAsn1;
    EXPECT_EQ(thrownText([&] { notAsn1.init(der::parse(extension("1.3.36.8.3.15", bytes({0x0C, 0x05, 'a'})))); }),
              "Content Octets sind nicht ASN1");
}

TEST_F(SignatureLawTest, NoLinesWithoutAValue)
{
    using GetText = std::function<void(bool&, std::vector<std::wstring>&)>;
    // None of these objects has been initialised, so each is in its default, unavailable state.
    const MonetaryLimit limit;
    const QCStatement qc;
    const Restriction restriction;
    const AdditionalInformation information;
    const Procuration procuration;
    const DeclarationOfMajority majority;
    // The lambdas give unrelated classes one call signature, so a single loop can check them. The
    // procuration is left out because it treats the list differently and is checked after the
    // loop.
    const GetText calls[] = {
        [&](bool& ok, std::vector<std::wstring>& l) { limit.getText(ok, l); },
        [&](bool& ok, std::vector<std::wstring>& l) { qc.getText(ok, l); },
        [&](bool& ok, std::vector<std::wstring>& l) { restriction.getText(ok, l); },
        [&](bool& ok, std::vector<std::wstring>& l) { information.getText(ok, l); },
        [&](bool& ok, std::vector<std::wstring>& l) { majority.getText(ok, l); },
    };
    for (const GetText& call : calls) {
        // Starts as true, so the call itself has to set it to false.
        bool ok = true;
        std::vector<std::wstring> lines{L"kept"};
        call(ok, lines);
        EXPECT_FALSE(ok);
        EXPECT_EQ(lines, std::vector<std::wstring>{L"kept"});
    }
    // The procuration empties the list in any case.
    bool ok = true;
    std::vector<std::wstring> lines{L"old"};
    procuration.getText(ok, lines);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(lines.empty());
}

// The decoders' trace lines, written only when their scope is traced.
TEST_F(SignatureLawTest, TraceLines)
{
    ScratchDir dir;
    // The capture must exist before the parse, since the lines are written while decoding. It is
    // declared after the directory and so is destroyed before it.
    TraceCapture capture(dir / "trace.txt");
    Extensions extensions;
    ASSERT_TRUE(extensions.parse(
        nullptr,
        der::parse(seq({extension("1.3.6.1.4.1.8301.3.5", seq({der::oid("1.3.6.1.4.1.8301.3.5.2")})),
                        extension("1.3.36.8.3.2", seq({der::ctxCons(1, der::printable("DE")),
                                                       der::ctxCons(3, der::ctxPrim(1, fromText("a@b")))})),
                        extension("1.3.6.1.5.5.7.1.3",
                                  seq({seq({der::oid("0.4.0.1862.1.2"),
                                            seq({der::printable("EUR"), der::integer({1}), der::integer({0})})})})),
                        extension("0.2.262.1.10.12", der::boolean(true))}))));
    // All four slots must be filled first; a missing trace line then points to the tracing and not
    // to an entry that was refused.
    ASSERT_NE(extensions.validityModel, nullptr);
    ASSERT_NE(extensions.procuration, nullptr);
    ASSERT_NE(extensions.qcStatement, nullptr);
    ASSERT_NE(extensions.liabilityLimitationFlag, nullptr);
    // Identifiers are traced with spaces between the arcs, and the final arc 2 appears as
    // "schale", the shell model.
    for (const char* line : {"Validity Model OID: 1 3 6 1 4 1 8301 3 5 2", "Validity Model    : schale",
                             "tmp.size()=2  /  tmp=DE", "Bytes 15", "super init finish", "Parse MonetaryLimit",
                             "Extension OK", "parse qcstatement finish", "available"})
        EXPECT_TRUE(capture.hasLine(line)) << line;
    // These parts contain line breaks, some \n and some \r\n, so they are looked for in the whole
    // text and not line by line.
    const std::string text = capture.text();
    for (const char* part : {"Struktur=\n", "SigningFor=\n", "QCStatement:\r\n", "Struktur:\r\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

} // namespace
