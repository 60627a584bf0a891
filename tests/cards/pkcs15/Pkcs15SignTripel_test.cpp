// Sign triples: every private key of the current application with the certificate of its
// identifier and the PIN of its authentication identifier, flattened into sign data.
#include "cards/pkcs15/Pkcs15Ifc.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/UniString.h"
#include "foundation/threads/CwlThInvocation.h"
#include "support/Bytes.h"
#include "support/ErrorText.h"
#include "support/CardTraceRecorder.h"
#include "support/pkcs15/DerBuilder.h"
#include "support/pkcs15/MemoryFileReader.h"
#include "support/pkcs15/Pkcs15Fixtures.h"
#include "support/pkcs15/ReaderTest.h"
#include "support/pkcs15/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace Pkcs15;
using namespace Pkcs15Fixture;

namespace {

// Checks how SignTripel joins the objects of a card and flattens them, on small cards put together
// by the builders here. The work has two steps that must run in order: query() pairs each private
// key with a certificate and a PIN and fills triples, then getSignData() turns the complete
// triples into signData. An incomplete triple is not an error; it stays in triples, is traced and
// gets no record. dump() writes both results to the card trace, which the tests compare line by
// line.
ByteBuffer key(const std::string& id, std::optional<std::string> authId)
{
    // The identifier also ends the path, so id "45" gives the key file 3F00 5015 4B45. An empty
    // authId leaves the key without an authentication identifier, which is the case the single PIN
    // rule is about.
    return privateKey({.label = "Schluessel " + id, .id = id, .authId = authId, .usage = {"sign"},
                       .keyReference = 0x80, .path = {"3F00 5015 4B" + id}});
}

ByteBuffer cert(const std::string& id)
{
    return certificate({.label = "Zertifikat " + id, .id = id, .path = {"3F00 5015 C0" + id}});
}

ByteBuffer pinObject(const std::string& authId)
{
    // The reference is "8" and the identifier without its first digit: "01" gives "81". The
    // identifier must not be empty, since substr(1) would throw.
    return pin({.label = "PIN " + authId, .authId = authId, .reference = "8" + authId.substr(1)});
}

std::string idOf(const Identifier& id)
{
    return toHex(id.bytes);
}

// "key:cert:pin" per triple, "-" for a missing part: "45:45:01".
std::vector<std::string> summary(const Pkcs15Ifc::SignTripel& tripel)
{
    std::vector<std::string> texts;
    // The key is dereferenced unchecked because a triple starts from a key; only certificate and
    // PIN may be null.
    for (const Pkcs15Ifc::Tripel& t : tripel.triples)
        texts.push_back(idOf(t.key->classAttributes.iD) + ":" + (t.cert ? idOf(t.cert->classAttributes.iD) : "-") +
                        ":" + (t.pin ? idOf(t.pin->classAttributes.authId) : "-"));
    return texts;
}

std::string hexDump(const ByteBuffer& bytes, bool withText)
{
    // Uses the library's own dump format, so the expected lines follow its layout instead of
    // repeating it.
    UniString dump;
    dump.setHexDump(bytes.data(), bytes.size(), withText);
    return dump.getAnsiString();
}

using SignTripelTest = Pkcs15ReaderTest;

TEST_F(SignTripelTest, KeysTakeTheFirstMatchingCertificateAndPin)
{
    struct Case {
        const char* name;
        std::vector<ByteBuffer> keys;
        std::vector<ByteBuffer> certs;
        std::vector<ByteBuffer> pins;
        bool singlePinRule;
        std::vector<std::string> triples;
        // Number of signData records, that is of triples with neither part missing.
        int records;
        int missingCert;
        // A triple that lacks both parts is counted under the missing certificate only.
        int missingPin;
    };
    // A certificate or PIN is used up by the first key that takes it. With two keys 45/01, one
    // certificate 45 and one PIN 01, the first key gets both and the second becomes "45:-:-",
    // giving one record and one missing certificate. The single PIN rule helps only a key without
    // an authentication identifier, and only if the card has exactly one PIN that is still free; a
    // key naming 03 does not fall back to PIN 01.
    const std::vector<Case> cases{
        {"matching by identifiers", {key("45", "01"), key("46", "02")}, {cert("46"), cert("45"), cert("47")},
         {pinObject("02"), pinObject("01")}, false, {"45:45:01", "46:46:02"}, 2, 0, 0},
        {"one certificate for two keys of one identifier", {key("45", "01"), key("45", "01")}, {cert("45")},
         {pinObject("01")}, false, {"45:45:01", "45:-:-"}, 1, 1, 0},
        {"single PIN rule on", {key("45", std::nullopt)}, {cert("45")}, {pinObject("01")}, true, {"45:45:01"}, 1, 0, 0},
        {"single PIN rule off", {key("45", std::nullopt)}, {cert("45")}, {pinObject("01")}, false, {"45:45:-"}, 0, 0, 1},
        {"single PIN goes to the first key only", {key("45", std::nullopt), key("46", std::nullopt)},
         {cert("45"), cert("46")}, {pinObject("01")}, true, {"45:45:01", "46:46:-"}, 1, 0, 1},
        {"single PIN rule needs exactly one PIN", {key("45", std::nullopt)}, {cert("45")},
         {pinObject("01"), pinObject("02")}, true, {"45:45:-"}, 0, 0, 1},
        {"a key with an authentication id takes no other PIN", {key("45", "03")}, {cert("45")}, {pinObject("01")},
         true, {"45:45:-"}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // Lives for one case only, so the line counts below do not add up over the cases.
        FrameTraceCapture trace;
        MemoryFileReader files;
        // Needs the qualified name: inside a TEST_F body the fixture's own install() hides the
        // namespace function.
        Pkcs15Fixture::install(files, applicationCard({.prkdf = directoryFile(c.keys), .cdf = directoryFile(c.certs),
                                        .aodf = directoryFile(c.pins)}));
        RP<Pkcs15Ifc> cardReader = createPkcs15Ifc(&files);
        // Returns true even where parts are missing; only the triples and the trace show the gaps.
        ASSERT_TRUE(cardReader->signTripel.query(c.singlePinRule)) << c.name << ": " << errorText();
        EXPECT_EQ(summary(cardReader->signTripel), c.triples) << c.name;
        ASSERT_TRUE(cardReader->signTripel.getSignData()) << c.name << ": " << errorText();
        EXPECT_EQ(static_cast<int>(cardReader->signTripel.signData.size()), c.records) << c.name;
        EXPECT_EQ(trace.countLines("incomplete tripel (missing cert)"), c.missingCert) << c.name;
        EXPECT_EQ(trace.countLines("incomplete tripel (missing pin)"), c.missingPin) << c.name;
    }
}

TEST_F(SignTripelTest, SignDataOfTheSampleCardAndItsDump)
{
    install(sampleCard());
    Pkcs15Ifc::SignTripel& tripel = reader->signTripel;
    // No application is selected beforehand; query() sees to that itself.
    ASSERT_TRUE(tripel.query(false)) << errorText();
    // Both keys name the one PIN: it goes to the first.
    EXPECT_EQ(summary(tripel), (std::vector<std::string>{"45:45:01", "46:46:-"}));
    ASSERT_TRUE(tripel.getSignData()) << errorText();
    ASSERT_EQ(tripel.signData.size(), 1u);

    const Pkcs15Ifc::SignData& data = tripel.signData[0];
    // The record shares the objects of its triple, so the pointers are equal, not just the
    // contents.
    EXPECT_EQ(data.key.get(), tripel.triples[0].key.get());
    EXPECT_EQ(data.cert.get(), tripel.triples[0].cert.get());
    EXPECT_EQ(data.pin.get(), tripel.triples[0].pin.get());
    EXPECT_EQ(data.keyUsage->toText(), "sign|nonRepudiation");

    CardTraceRecorder cardTrace;
    {
        // The scope's name is what messages() is given below to pick out the lines of this dump.
        CwlThInvocation scope("Test::dump");
        tripel.dump(&scope);
    }
    // Key usage lists just the flags that are set, while the PIN flags further down are listed
    // with TRUE or FALSE. Only the key identifier is dumped with its text column. The reference
    // shows as 00 84, the way a DER INTEGER spells 0x84: without the leading zero it would be
    // negative.
    std::vector<std::string> expected{
        "triples: 2   signData: 1",
        "signData 00 ------------------------",
        "keyId:",
        hexDump(fromHex("45"), true),
        "keyLabel: Signaturschluessel",
        "keyReference:",
        hexDump(fromHex("0084"), false),
        "           sign : TRUE",
        " nonRepudiation : TRUE",
        "keyModulusLength: 2048",
        "signCert: present",
        hexDump(fromHex("3F00 5015 C000"), false),
        "keyPath: present",
        hexDump(fromHex("3F00 5015 4B01"), false),
        "pinLabel: Signatur-PIN",
        "pinType(ascii-numeric)",
    };
    const std::vector<std::string> setFlags{"local", "initialized", "needs_padding"};
    // Taking the names from PinFlags keeps the expected lines in the order of the table, with the
    // unset flags included.
    for (const char* name : PinFlags::names) {
        char line[64];
        const bool set = std::find(setFlags.begin(), setFlags.end(), name) != setFlags.end();
        // Pads and cuts each name to 15 characters, so a line needs at most 15 + 3 + 5 characters
        // and the terminator, 24 of the 64 bytes.
        std::snprintf(line, sizeof line, "%15.15s : %s", name, set ? "TRUE" : "FALSE");
        expected.push_back(line);
    }
    expected.push_back("pinReference:");
    expected.push_back(hexDump(fromHex("81"), false));
    for (const char* line : {"pinMinLength: 6", "pinMaxLength: 8", "pinStoredLength: 8",
                             "signData    ------------------------"})
        expected.push_back(line);
    EXPECT_EQ(cardTrace.messages("Test::dump"), expected);
}

TEST_F(SignTripelTest, AbsentOptionalFieldsAreDumpedAsAbsent)
{
    // A key without reference and with a path that does not parse, a PIN without maximum.
    const ByteBuffer bareKey = Der::seq({
        Der::seq({Der::octets("01")}),
        Der::seq({Der::octets("45"), Der::bits("001")}),
        Der::ctx(1, {Der::seq({Der::seq({Der::ctxPrim(4, fromHex("01"))}), Der::integer(1024)})}),
    });
    // Certificate 45 and PIN 01 match the key, so the triple is complete and yields a record
    // although optional fields are absent.
    install(applicationCard({.prkdf = directoryFile({bareKey}), .cdf = directoryFile({cert("45")}),
                             .aodf = directoryFile({pin({.label = "PIN", .authId = "01"})})}));
    ASSERT_TRUE(reader->signTripel.query(false)) << errorText();
    ASSERT_TRUE(reader->signTripel.getSignData()) << errorText();
    ASSERT_EQ(reader->signTripel.signData.size(), 1u);
    const Pkcs15Ifc::SignData& data = reader->signTripel.signData[0];
    // A missing label becomes an empty text, whereas the other absent fields are null. The dump
    // differs accordingly: nothing after "keyLabel: ", but "absent" for the rest.
    EXPECT_TRUE(data.keyLabel.empty());
    EXPECT_TRUE(data.keyReference.isNull());
    EXPECT_TRUE(data.keyPath.isNull());
    EXPECT_TRUE(data.pinMaxLength.isNull());

    CardTraceRecorder cardTrace;
    {
        CwlThInvocation scope("Test::dump");
        reader->signTripel.dump(&scope);
    }
    for (const char* line : {"keyLabel: ", "keyReference: absent", "keyPath: absent", "pinMaxLength: absent",
                             "keyModulusLength: 1024"})
        EXPECT_TRUE(cardTrace.hasMessage(line)) << line << "\n" << cardTrace.allText();
}

TEST_F(SignTripelTest, ReaderFailuresEndTheQueryWithTheirOwnText)
{
    // Keys and PINs are there, but the card has no certificate directory.
    install(applicationCard({.prkdf = directoryFile({key("45", "01")}), .aodf = directoryFile({pinObject("01")})}));
    EXPECT_FALSE(reader->signTripel.query(true));
    EXPECT_EQ(errorText(), "no certificates directory");
    // A failed query leaves no triples behind, not even keys without partners.
    EXPECT_TRUE(reader->signTripel.triples.empty());
}

TEST_F(SignTripelTest, CertificateValueThatIsNoPathEndsTheSignDataKeepingEarlierRecords)
{
    // The value is an IA5 string in the place where the other certificates have a path.
    const ByteBuffer urlCert = certificate({.label = "URL", .id = "46", .value = Der::ia5("http://example.invalid/c")});
    install(applicationCard({.prkdf = directoryFile({key("45", "01"), key("46", "02"), key("47", "01")}),
                             .cdf = directoryFile({cert("45"), urlCert, cert("47")}),
                             .aodf = directoryFile({pinObject("01"), pinObject("02")})}));
    Pkcs15Ifc::SignTripel& tripel = reader->signTripel;
    ASSERT_TRUE(tripel.query(false)) << errorText();
    // query() matches by identifier alone and does not look at the certificate's value, so the URL
    // goes unnoticed here. Key 47 names PIN 01, which key 45 has already taken.
    EXPECT_EQ(summary(tripel), (std::vector<std::string>{"45:45:01", "46:46:02", "47:47:-"}));
    // The value is resolved to a path only now, which fails at the second triple.
    EXPECT_FALSE(tripel.getSignData());
    EXPECT_EQ(errorText(), "URL variant found but not supported");
    // The record of key 45 was added before the failure and is kept, so a false result does not
    // mean that signData is empty.
    ASSERT_EQ(tripel.signData.size(), 1u);
    EXPECT_EQ(toHex(tripel.signData[0].keyId), "45");
}

TEST_F(SignTripelTest, EmptyPrivateKeyDirectoryGivesNoTriples)
{
    install(applicationCard({.prkdf = directoryFile({}, 16), .cdf = directoryFile({cert("45")}),
                             .aodf = directoryFile({pinObject("01")})}));
    Pkcs15Ifc::SignTripel& tripel = reader->signTripel;
    // An empty key directory counts as success, unlike a missing directory. The single PIN rule is
    // on and one PIN is free, but without a key there is nothing to give it to.
    ASSERT_TRUE(tripel.query(true)) << errorText();
    EXPECT_TRUE(tripel.triples.empty());
    ASSERT_TRUE(tripel.getSignData());
    EXPECT_TRUE(tripel.signData.empty());

    CardTraceRecorder cardTrace;
    {
        CwlThInvocation scope("Test::dump");
        tripel.dump(&scope);
    }
    // Without records the dump is its counting line alone; the closing separator is left out too.
    EXPECT_EQ(cardTrace.messages("Test::dump"), (std::vector<std::string>{"triples: 0   signData: 0"}));
}

}  // namespace
