// The PKCS#15 root, applications, ODF and TokenInfo, read through the reader interface:
// finding the applications (EF(DIR) or selection by AID), the application's path, the ODF's
// entries and the parse of EF(TokenInfo).
#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Ifc.h"
#include "cards/pkcs15/TokenInfo.h"
#include "foundation/core/ErrorInfo.h"
#include "support/Bytes.h"
#include "support/ErrorText.h"
#include "support/pkcs15/DerBuilder.h"
#include "support/pkcs15/MemoryFileReader.h"
#include "support/pkcs15/Pkcs15Fixtures.h"
#include "support/pkcs15/ReaderTest.h"
#include "support/pkcs15/TraceCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace Pkcs15;
using namespace Pkcs15Fixture;

namespace {

// Shared by the tests in which the root was read or tried but holds no application.
const std::string noApplication = "Could not find pkcs#15 application on card";

// Only the label differs from the fixture's defaults, so a test can tell by it which application
// was read.
ByteBuffer tokenInfoLabelled(const std::string& label)
{
    return tokenInfo({.label = label});
}

// A failed read comes back as text with the error in it, so a comparison with the expected label
// fails and shows the cause.
std::string tokenLabel(Pkcs15Ifc& reader)
{
    RP<TokenInfo> info;
    if (!reader.readTokenInfo(info))
        return "<failed: " + errorText() + ">";
    return info->label.getAnsiString();
}

// Keeps the order of the set, so a comparison checks the order of the certificates along with
// their ids.
std::vector<std::string> certIds(const RP<CertificateSet>& set)
{
    std::vector<std::string> ids;
    for (const auto& object : set->objects)
        ids.push_back(toHex(object->classAttributes.iD.bytes));
    return ids;
}

// The id also ends the path, so it has to be two hex digits: "45" gives the file 3F00 5015 C045.
ByteBuffer cert(const std::string& id)
{
    return certificate({.label = "Zertifikat " + id, .id = id, .path = {"3F00 5015 C0" + id}});
}

// --- finding the applications ------------------------------------------------------------------

using RootTest = Pkcs15ReaderTest;

// Three records give a count of 2: the one with the foreign AID is left out and takes no index, so
// application 1 is the third record, "Zweite".
TEST_F(RootTest, EfDirListsThePkcs15ApplicationsInOrderTheFirstCurrent)
{
    card.addFile("3F00 2F00", directoryFile({
                                  efDirRecord({.path = "3F00 5015"}),
                                  efDirRecord({.aid = fromHex("D2 76 00 00 66 01"), .path = "3F00 6000"}),
                                  efDirRecord({.label = "Zweite", .path = "3F00 5016"}),
                              }));
    card.addFile("3F00 5015 5032", tokenInfoLabelled("Erste"));
    card.addFile("3F00 5016 5032", tokenInfoLabelled("Zweite"));

    int count = 0;
    ASSERT_TRUE(reader->getApplicationCount(count)) << errorText();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(tokenLabel(*reader), "Erste");
    ASSERT_TRUE(reader->selectApplication(1));
    EXPECT_EQ(tokenLabel(*reader), "Zweite");

    // An index out of range, above or below, is refused without raising an error and leaves the
    // earlier selection in force, as the label read afterwards shows.
    clearErrors();
    EXPECT_FALSE(reader->selectApplication(2));
    EXPECT_FALSE(reader->selectApplication(-1));
    EXPECT_TRUE(ctxNoErrorPending(ctx)) << errorText();
    EXPECT_EQ(tokenLabel(*reader), "Zweite");
    // EF(DIR) is the first access, and the last goes to the TokenInfo below the path of the
    // selected record, 5016.
    EXPECT_EQ(card.calls().front().text(), "readFromRoot 3F00 2F00");
    EXPECT_EQ(card.calls().back().text(), "readFromRoot 5016 5032");
}

// The application could be selected by AID and its TokenInfo is there, so a reader that fell back
// to the AID would find it and break the expectations.
TEST_F(RootTest, EfDirWithAForeignApplicationOnlyGivesNone)
{
    card.addFile("3F00 2F00", directoryFile({efDirRecord({.aid = fromHex("D2 76 00 00 66 01"), .path = "3F00 5015"})}));
    card.addApplication(pkcs15Aid(), "3F00 5015");
    card.addFile("3F00 5015 5032", tokenInfo({}));

    // Starts at -1 so that a 0 can only have been written by the call.
    int count = -1;
    ASSERT_TRUE(reader->getApplicationCount(count)) << errorText();
    EXPECT_EQ(count, 0);
    RP<TokenInfo> info;
    EXPECT_FALSE(reader->readTokenInfo(info));
    EXPECT_EQ(errorText(), noApplication);
    EXPECT_TRUE(info.isNull());
    // EF(DIR) was read: the AID is not tried.
    EXPECT_EQ(card.logTexts(), (std::vector<std::string>{"readFromRoot 3F00 2F00"}));
}

TEST_F(RootTest, WithoutEfDirTheSelectableAidIsTheApplication)
{
    // Has to exist before the first reader call, because the lines of the search for the
    // application are checked.
    FrameTraceCapture trace;
    card.addApplication(pkcs15Aid(), "3F00 5015");
    card.addFile("3F00 5015 5032", tokenInfoLabelled("Per AID"));

    int count = 0;
    ASSERT_TRUE(reader->getApplicationCount(count)) << errorText();
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(trace.hasLine("EF(DIR) = 2f00 not found. Try selection by aid"));
    EXPECT_TRUE(trace.hasLine("Aid selection succeeded"));

    // The application is selected again before each read of one of its files.
    card.clearLog();
    EXPECT_EQ(tokenLabel(*reader), "Per AID");
    // An application found by AID has no path, so its files are read relative to the selected DF
    // and not from the root.
    const std::string select = "selectDirectoryByApplId A000000063504B43532D3135";
    EXPECT_EQ(card.logTexts(), (std::vector<std::string>{select, "readInSelectedDf 5032"}));

    // The dump shows the same state: an AID is present and the path is empty.
    reader->dumpApplication(ctx);
    EXPECT_TRUE(trace.hasLine("aid:"));
    EXPECT_TRUE(trace.hasLine("empty path"));
}

// The first count reports the failure, the second succeeds with 0 and does not touch the card. A
// caller that repeats the call therefore sees an empty card instead of an error.
TEST_F(RootTest, WithNeitherTheFirstCountFailsAndTheRootIsNotReadAgain)
{
    // The TokenInfo exists, but neither an EF(DIR) nor a selectable AID leads to it.
    card.addFile("3F00 5015 5032", tokenInfo({}));
    int count = -1;
    EXPECT_FALSE(reader->getApplicationCount(count));
    const std::size_t reads = card.calls().size();
    EXPECT_EQ(reads, 2u);  // EF(DIR), then the AID

    count = -1;
    EXPECT_TRUE(reader->getApplicationCount(count));
    EXPECT_EQ(count, 0);
    RP<TokenInfo> info;
    EXPECT_FALSE(reader->readTokenInfo(info));
    // With no application known, the read is refused before the card is accessed; the unchanged
    // number of calls below confirms it.
    EXPECT_EQ(errorText(), noApplication);
    EXPECT_EQ(card.calls().size(), reads);
}

TEST_F(RootTest, DamagedEfDirRecordsFailTheReading)
{
    struct Case {
        const char* name;
        ByteBuffer efDir;
        std::string error;
    };
    // Each record breaks another check: the tag class, the constructed form, the tag number and
    // the length. The 16 in the first text is the tag number of SEQUENCE; the cut record announces
    // 0x10 (16) bytes, of which two follow.
    const std::vector<Case> cases{
        {"universal record", Der::seq({Der::appPrim(15, pkcs15Aid())}), "Application class tag expected, 16 found"},
        {"primitive record", Der::appPrim(1, pkcs15Aid()), "no SEQUENCE"},
        {"other template", Der::app(2, {Der::appPrim(15, pkcs15Aid())}), "[APPLICATION 1] expected, 2 found"},
        {"cut record", fromHex("61 10 4F 0C"), "Ecxeption caught while parsing asn1 informations (message=length error)!"},
    };
    for (const Case& c : cases) {
        // Every case gets its own file reader and interface, since an interface reads the root
        // only once.
        MemoryFileReader damaged;
        damaged.addFile("3F00 2F00", c.efDir);
        // Makes the AID selectable, so that the single call counted below proves it was not tried.
        damaged.addApplication(pkcs15Aid(), "3F00 5015");
        RP<Pkcs15Ifc> damagedReader = createPkcs15Ifc(&damaged);
        clearErrors();
        int count = -1;
        EXPECT_FALSE(damagedReader->getApplicationCount(count)) << c.name;
        EXPECT_EQ(errorText(), c.error) << c.name;
        // A readable EF(DIR) is never replaced by the AID.
        EXPECT_EQ(damaged.calls().size(), 1u) << c.name;
    }
}

// The AID and path in front of the OCTET STRING are enough to use the application. The count
// succeeds although an error text stays behind, so the return value decides here and not the
// pending error.
TEST_F(RootTest, ApplicationRecordStopsAtAnElementOfAnotherClassAndKeepsWhatItRead)
{
    // The foreign AID after the OCTET STRING is never reached.
    const ByteBuffer efDir = Der::app(1, {Der::appPrim(15, pkcs15Aid()), Der::appPrim(17, fromHex("3F00 5015")),
                                    Der::octets("01"), Der::appPrim(15, fromHex("D2 76"))});
    card.addFile("3F00 2F00", efDir);
    card.addFile("3F00 5015 5032", tokenInfoLabelled("Teilweise"));
    int count = 0;
    ASSERT_TRUE(reader->getApplicationCount(count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(errorText(), "[APPLICATION xx] expected, 0 found");
    EXPECT_EQ(tokenLabel(*reader), "Teilweise");
}

// --- the application and its ODF ---------------------------------------------------------------

using ApplicationTest = Pkcs15ReaderTest;

// With discretionary data in the EF(DIR) record all four enumerations are refused, while the
// TokenInfo is still read by the record's path.
TEST_F(ApplicationTest, DiscretionaryDataRefusesTheOdfButNotTheTokenInfo)
{
    // The tests in this group change the card's files by position: 0 is EF(DIR), 1 the ODF and 2
    // the TokenInfo.
    std::vector<CardFile> files = sampleCard();
    files[0].content = directoryFile({efDirRecord({.path = "3F00 5015", .ddo = true})});
    install(files);

    RP<CertificateSet> certs;
    RP<PrivateKeySet> keys;
    RP<AuthObjectSet> pins;
    // The enumerations run here, in list order, while the vector is built. The error text checked
    // after the loop is thus the one left when all four have run.
    const std::vector<std::pair<const char*, bool>> enumerations{
        {"certificates", reader->enumCertificates(certs)},
        {"trusted certificates", reader->enumTrustedCertificates(certs)},
        {"private keys", reader->enumPrivateKeys(keys)},
        {"auth objects", reader->enumAuthObjects(pins)},
    };
    for (const auto& [name, ok] : enumerations)
        EXPECT_FALSE(ok) << name;
    EXPECT_EQ(errorText(), "odf access by ddo not yet supported");
    EXPECT_EQ(tokenLabel(*reader), "Testkarte");
    // 5031 is the ODF; the refusal has to come before it is read.
    for (const MemoryFileReader::Call& call : card.calls())
        EXPECT_NE(call.text(), "readFromRoot 5015 5031");
}

// Two certificate entries in the ODF give one set: 45 and 46 from file 4401, then 47 from 4404.
TEST_F(ApplicationTest, CertificateEntriesAreJoinedInOdfOrderSkippingUnreadableOnes)
{
    std::vector<CardFile> files = applicationCard({.cdf = directoryFile({cert("45"), cert("46")})});
    files[1].content = directoryFile({odfEntry(4, {"3F00 5015 4401"}), odfEntry(4, {"3F00 5015 4404"})});
    files.push_back({"3F00 5015 4404", directoryFile({cert("47")})});
    install(files);

    RP<CertificateSet> both;
    ASSERT_TRUE(reader->enumCertificates(both)) << errorText();
    EXPECT_EQ(certIds(both), (std::vector<std::string>{"45", "46", "47"}));

    // Uses a second card and a fresh interface, so nothing the first one has read can hide the
    // missing file.
    MemoryFileReader firstMissing;
    Pkcs15Fixture::install(firstMissing, files);
    firstMissing.removeFile("3F00 5015 4401");
    RP<Pkcs15Ifc> secondOnly = createPkcs15Ifc(&firstMissing);
    RP<CertificateSet> second;
    ASSERT_TRUE(secondOnly->enumCertificates(second)) << errorText();
    EXPECT_EQ(certIds(second), (std::vector<std::string>{"47"}));

    // One readable certificate file is enough for success; with both gone the enumeration fails
    // instead of giving an empty set.
    firstMissing.removeFile("3F00 5015 4404");
    RP<Pkcs15Ifc> none = createPkcs15Ifc(&firstMissing);
    RP<CertificateSet> empty;
    EXPECT_FALSE(none->enumCertificates(empty));
    EXPECT_EQ(errorText(), "no valid certificateset");
}

// The ODF is valid but names only public keys, so each enumeration fails with the text of its own
// missing directory.
TEST_F(ApplicationTest, OdfWithOnlyAPublicKeyEntryReadsAndEachDirectoryIsMissing)
{
    std::vector<CardFile> files = applicationCard({});
    files[1].content = directoryFile({odfEntry(1, {"3F00 5015 4405"})}, 8);
    install(files);

    RP<CertificateSet> certs;
    RP<PrivateKeySet> keys;
    RP<AuthObjectSet> pins;
    // The calls are wrapped in functions so that each runs right before its error text is checked.
    struct Case {
        const char* name;
        std::function<bool()> enumerate;
        std::string error;
    };
    const std::vector<Case> cases{
        {"private keys", [&] { return reader->enumPrivateKeys(keys); }, "no private keys directory"},
        {"certificates", [&] { return reader->enumCertificates(certs); }, "no certificates directory"},
        {"trusted", [&] { return reader->enumTrustedCertificates(certs); }, "no truestedCertificates directory"},
        {"auth objects", [&] { return reader->enumAuthObjects(pins); }, "no authenticated objects directory"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.enumerate()) << c.name;
        EXPECT_EQ(errorText(), c.error) << c.name;
    }
    // The ODF was read once, and no directory file at all.
    EXPECT_EQ(card.logTexts(), (std::vector<std::string>{"readFromRoot 3F00 2F00", "readFromRoot 5015 5031"}));
}

TEST_F(ApplicationTest, OdfRecordsThatEndTheReading)
{
    struct Case {
        const char* name;
        ByteBuffer odf;
        std::string error;  // empty: no text of its own
    };
    // The first record has the universal class, 0, where the context-specific class, 2, is
    // expected. The second holds the certificate itself in place of a path to a file. The third
    // has no content and fails without raising an error.
    const std::vector<Case> cases{
        {"universal record", Der::seq({path({"3F00 5015 4401"})}), "Context specific tag(2) expected, 0 found"},
        {"objects given directly", Der::ctx(4, {Der::ctx(0, {cert("45")})}), "Non Path - Alternatives not yet supported"},
        {"entry without a path", Der::ctx(4, {}), ""},
    };
    for (const Case& c : cases) {
        MemoryFileReader broken;
        // The card is otherwise complete and its certificate file readable, so the failure can
        // only come from the ODF.
        std::vector<CardFile> files = applicationCard({.cdf = directoryFile({cert("45")})});
        files[1].content = c.odf;
        Pkcs15Fixture::install(broken, files);
        RP<Pkcs15Ifc> brokenReader = createPkcs15Ifc(&broken);
        clearErrors();
        RP<CertificateSet> certs;
        EXPECT_FALSE(brokenReader->enumCertificates(certs)) << c.name;
        // An empty text stands for a failure with no error pending, which has to be checked in its
        // own way.
        if (c.error.empty())
            EXPECT_TRUE(ctxNoErrorPending(ctx)) << c.name << ": " << errorText();
        else
            EXPECT_EQ(errorText(), c.error) << c.name;
    }
}

// --- TokenInfo ---------------------------------------------------------------------------------

TEST(TokenInfo, ParseTakesTheOptionalTextsEitherLabelFormAndTheFourFlags)
{
    // Provides the ctx that parse takes; this test has no fixture.
    CTX_SCOPE("TokenInfo");
    // The defaults let a failing case name only its error and leave the expected values out.
    struct Case {
        const char* name;
        ByteBuffer der;
        std::string error{};  // empty: the parse succeeds
        std::string manufacturer{};
        std::string label{};
        std::string flags{};  // readonly, loginRequired, prnGeneration, eidCompliant
    };
    // Flags are given as bit texts, first bit first. Only the first four count: "010100001" gives
    // "0101", while "111" is too short. Two elements fail the minimum of three by count; three
    // elements without flags pass that check and fail later, when the next element is missing.
    const std::vector<Case> cases{
        {"complete", tokenInfo({.version = 1, .tokenFlags = "010100001"}), "", "Palvorin Test", "Testkarte", "0101"},
        {"complete, untagged label", tokenInfo({.version = 1, .tokenFlags = "010100001", .untaggedLabel = true}), "",
         "Palvorin Test", "Testkarte", "0101"},
        {"label only", tokenInfo({.manufacturer = std::nullopt, .label = "Ümlaut-Karte", .tokenFlags = "1100"}), "", "",
         "Ümlaut-Karte", "1100"},
        // One untagged text before the flags is read as the manufacturer, as the untagged form is read.
        {"one untagged text", tokenInfo({.manufacturer = std::nullopt, .tokenFlags = "1100", .untaggedLabel = true}),
         "", "Testkarte", "", "1100"},
        {"empty label", tokenInfo({.label = "", .tokenFlags = "0001"}), "", "Palvorin Test", "", "0001"},
        {"the standard's later elements",
         tokenInfo({.tokenFlags = "0110",
                    .extensions = {Der::seq({Der::seq({Der::integer(1), Der::tlv(0x06, fromHex("2A 03"))})}),
                                   Der::ctx(1, {Der::ctxPrim(0, Der::intContent(4))}),
                                   Der::ctx(2, {Der::seq({Der::integer(1), Der::integer(0)})}),
                                   Der::ctxPrim(3, fromText("Issuer")), Der::ctx(5, {Der::generalizedTime("20260101000000Z")}),
                                   Der::tlv(0x13, fromText("de"))}}),
         "", "Palvorin Test", "Testkarte", "0110"},
        {"manufacturer only", tokenInfo({.label = std::nullopt, .tokenFlags = "1000"}), "", "Palvorin Test", "", "1000"},
        {"no texts", tokenInfo({.manufacturer = std::nullopt, .label = std::nullopt, .tokenFlags = "0011"}), "", "", "", "0011"},
        {"three elements", tokenInfo({.label = std::nullopt, .tokenFlags = std::nullopt}), "no subobj"},
        {"three bits", tokenInfo({.tokenFlags = "111"}), "bitstring to short"},
        {"flags of another kind", Der::seq({Der::integer(0), Der::octets("01"), Der::utf8("M"), Der::octets("F0")}),
         "no utf8string"},
        {"context-tagged flags", Der::seq({Der::integer(0), Der::octets("01"), Der::tlv(0x83, fromHex("04 F0"))}),
         "no utf8string"},
        {"label without flags", tokenInfo({.tokenFlags = std::nullopt}), "no subobj"},
        {"constructed [0] label", Der::seq({Der::integer(0), Der::octets("01"), Der::ctx(0, {Der::utf8("L")}),
                                            Der::bits("0000")}),
         "no utf8string"},
        {"two labels", Der::seq({Der::integer(0), Der::octets("01"), Der::ctxPrim(0, fromText("A")),
                                 Der::ctxPrim(0, fromText("B")), Der::bits("0000")}),
         "no utf8string"},
        {"two elements", Der::seq({Der::integer(0), Der::octets("01")}), "expect min 3 TokenInfo Objects, ObjCount:2"},
        {"no sequence", Der::octets("01"), "no SEQUENCE"},
        {"serial number no octet string", Der::seq({Der::integer(0), Der::integer(1), Der::bits("0000")}),
         "!isOctetString"},
    };
    for (const Case& c : cases) {
        TokenInfo info;
        // Parsing has to overwrite this: the cases without a manufacturer expect an empty text.
        info.manufacturerID = "stale";
        const bool ok = info.parse(ctx, Der::node(c.der));
        EXPECT_EQ(ok, c.error.empty()) << c.name << ": " << errorText();
        // The valid member has to agree with the return value, on failure as well.
        EXPECT_EQ(info.valid, ok) << c.name;
        // After a failed parse only the error text is compared, since the other members may be
        // partly filled.
        if (!ok) {
            EXPECT_EQ(errorText(), c.error) << c.name;
            continue;
        }
        // The serial number is the fixture's default; no succeeding case sets another.
        EXPECT_EQ(toHex(info.serialNumber), "0102030405060708") << c.name;
        EXPECT_EQ(info.manufacturerID.getAnsiString(), c.manufacturer) << c.name;
        EXPECT_EQ(info.label.getAnsiString(), c.label) << c.name;
        // Joins the four members in the order of their bits, so that one comparison shows which
        // flag is wrong.
        const std::string flags = std::string(info.readonly ? "1" : "0") + (info.loginRequired ? "1" : "0") +
                                  (info.prnGeneration ? "1" : "0") + (info.eidCompliant ? "1" : "0");
        EXPECT_EQ(flags, c.flags) << c.name;
    }
}

// The object is handed out with what was parsed before the failure, here the serial number. A
// non-null pointer is therefore no sign of success; callers have to look at the return value or at
// valid.
TEST_F(ApplicationTest, TokenInfoIsHandedOutEvenWhenItsParseFails)
{
    std::vector<CardFile> files = sampleCard();
    // Two flag bits are fewer than the four needed, so the parse fails only after the serial
    // number.
    files[2].content = tokenInfo({.tokenFlags = "11"});
    install(files);
    RP<TokenInfo> info;
    EXPECT_FALSE(reader->readTokenInfo(info));
    EXPECT_EQ(errorText(), "bitstring to short");
    ASSERT_FALSE(info.isNull());
    EXPECT_FALSE(info->valid);
    EXPECT_EQ(toHex(info->serialNumber), "0102030405060708");

    // Damaged DER this time: the SEQUENCE announces 5 bytes and only two follow.
    files[2].content = fromHex("30 05 02 01");
    install(files);
    // Drops the error of the first read, so the one pending afterwards belongs to the second.
    clearErrors();
    EXPECT_FALSE(reader->readTokenInfo(info));
    EXPECT_FALSE(ctxNoErrorPending(ctx));
    ASSERT_FALSE(info.isNull());
    EXPECT_FALSE(info->valid);
}

}  // namespace
