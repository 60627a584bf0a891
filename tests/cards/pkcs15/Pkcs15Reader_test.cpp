// The PKCS#15 reader interface: a card read in the card service's order, certificates at an
// explicit path, the trace dump of the application, and readers over different cards side by
// side.
#include "cards/pkcs15/Pkcs15Ifc.h"
#include "cards/pkcs15/TokenInfo.h"
#include "foundation/core/ErrorInfo.h"
#include "support/Bytes.h"
#include "support/ErrorText.h"
#include "support/pkcs15/MemoryFileReader.h"
#include "support/pkcs15/Pkcs15Fixtures.h"
#include "support/pkcs15/ReaderTest.h"
#include "support/pkcs15/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace Pkcs15;
using namespace Pkcs15Fixture;

namespace {

template <class Set>
std::vector<std::string> labels(const RP<Set>& set)
{
    std::vector<std::string> texts;
    for (const auto& object : set->objects) {
        const RP<Label>& label = object->commonObjectAttributes.label;
        texts.push_back(label ? label->text.getAnsiString() : "<none>");
    }
    return texts;
}

using ReaderTest = Pkcs15ReaderTest;

TEST_F(ReaderTest, SampleCardInTheCardServicesOrderReadsEachFileOnce)
{
    install(sampleCard());
    int count = 0;
    ASSERT_TRUE(reader->getApplicationCount(count)) << errorText();
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(reader->selectApplication(0));

    RP<TokenInfo> info;
    ASSERT_TRUE(reader->readTokenInfo(info)) << errorText();
    EXPECT_TRUE(info->valid);
    EXPECT_EQ(info->version, 0);
    EXPECT_EQ(toHex(info->serialNumber), "0102030405060708");
    EXPECT_EQ(info->manufacturerID.getAnsiString(), "Palvorin Test");
    EXPECT_EQ(info->label.getAnsiString(), "Testkarte");
    EXPECT_FALSE(info->readonly);
    EXPECT_TRUE(info->loginRequired);

    RP<CertificateSet> certs;
    RP<CertificateSet> trusted;
    RP<AuthObjectSet> pins;
    RP<PrivateKeySet> keys;
    ASSERT_TRUE(reader->enumCertificates(certs)) << errorText();
    ASSERT_TRUE(reader->enumTrustedCertificates(trusted)) << errorText();
    ASSERT_TRUE(reader->enumAuthObjects(pins)) << errorText();
    ASSERT_TRUE(reader->enumPrivateKeys(keys)) << errorText();
    EXPECT_EQ(labels(certs), (std::vector<std::string>{"Signaturzertifikat", "Authentisierungszertifikat"}));
    EXPECT_EQ(labels(trusted), (std::vector<std::string>{"CA"}));
    EXPECT_EQ(labels(pins), (std::vector<std::string>{"Signatur-PIN"}));
    EXPECT_EQ(labels(keys), (std::vector<std::string>{"Signaturschluessel", "Authentisierungsschluessel"}));

    // One read per step: getApplicationCount reads EF(DIR), readTokenInfo reads 5032, and the
    // first enumeration reads the ODF in 5031 before its own directory file 4401. The three later
    // enumerations reuse the ODF and add only 4402, 4403 and 4400. An extra read or another order
    // fails the comparison.
    const std::vector<std::string> reads{
        "readFromRoot 3F00 2F00",      "readFromRoot 5015 5032",      "readFromRoot 5015 5031",
        "readFromRoot 3F00 5015 4401", "readFromRoot 3F00 5015 4402", "readFromRoot 3F00 5015 4403",
        "readFromRoot 3F00 5015 4400",
    };
    EXPECT_EQ(card.logTexts(), reads);

    // The directory sets are kept; only the TokenInfo is read anew.
    RP<CertificateSet> trustedAgain;
    ASSERT_TRUE(reader->enumTrustedCertificates(trustedAgain));
    // Compares addresses, not contents: a set read anew would have equal labels. The first set is
    // still held here, so a new one could not take over its address.
    EXPECT_EQ(trustedAgain.get(), trusted.get());
    ASSERT_TRUE(reader->enumCertificates(certs));
    ASSERT_TRUE(reader->enumAuthObjects(pins));
    ASSERT_TRUE(reader->enumPrivateKeys(keys));
    ASSERT_TRUE(reader->readTokenInfo(info));
    // The log was not cleared, so the seven earlier reads stay in front and the second round may
    // add exactly one entry, the eighth.
    std::vector<std::string> again = reads;
    again.push_back("readFromRoot 5015 5032");
    EXPECT_EQ(card.logTexts(), again);
}

TEST_F(ReaderTest, CertificatesAtAnExplicitPathNeedNoApplication)
{
    install(sampleCard());
    RP<CertificateSet> certs;
    // No application count is asked for first. The single log entry shows that a full path from
    // 3F00 is read directly, without EF(DIR) or the ODF.
    ASSERT_TRUE(reader->enumCertificates(new Path(fromHex("3F00 5015 4402")), certs)) << errorText();
    EXPECT_EQ(labels(certs), (std::vector<std::string>{"CA"}));
    EXPECT_EQ(card.logTexts(), (std::vector<std::string>{"readFromRoot 3F00 5015 4402"}));

    // Drops the read above, so that the empty log below speaks for the relative path alone.
    card.clearLog();
    RP<CertificateSet> relative;
    // The path does not start at 3F00 and no application has been loaded here, so the call fails
    // before the card is touched.
    EXPECT_FALSE(reader->enumCertificates(new Path(fromHex("4402")), relative));
    EXPECT_EQ(errorText(), "No strategie known to read file");
    EXPECT_TRUE(card.calls().empty());
}

TEST_F(ReaderTest, EnumApplicationsReadsNothing)
{
    install(sampleCard());
    int anything = 0;
    // The result is true whatever the argument is, a null pointer included.
    EXPECT_TRUE(reader->enumApplications(&anything));
    EXPECT_TRUE(reader->enumApplications(nullptr));
    EXPECT_TRUE(card.calls().empty());
}

TEST_F(ReaderTest, DumpApplicationWritesTheRootAndTheCurrentApplication)
{
    FrameTraceCapture trace;
    install(sampleCard());
    // Nothing has read EF(DIR) yet, so the dump has no root object to describe; it reports that
    // and does not load one.
    reader->dumpApplication(ctx);
    EXPECT_TRUE(trace.hasLine("no pkcs15Root object"));

    int count = 0;
    ASSERT_TRUE(reader->getApplicationCount(count));
    reader->dumpApplication(ctx);
    const std::vector<std::string> lines = trace.lines();
    // The capture still holds the line of the first dump, so the start of the second is searched
    // for. Only the prefix is compared, because the eight characters after it are checked by
    // length, not by value.
    const auto head = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("ApplicationCount: 1  Application: ", 0) == 0;
    });
    // Must stop the test on failure: the lines below dereference head and step past it.
    ASSERT_NE(head, lines.end());
    EXPECT_EQ(head->size(), std::string("ApplicationCount: 1  Application: ").size() + 8);
    const std::vector<std::string> rest(head + 1, lines.end());
    const ByteBuffer aid = pkcs15Aid();
    const ByteBuffer path = fromHex("5015");
    // The dump ends with "no odf" because only the application count was asked for; the ODF is
    // read with the first enumeration.
    const std::vector<std::string> expected{
        "aid:", ctxHexLine(aid.data(), aid.size()), "path:", ctxHexLine(path.data(), path.size()), "no odf",
    };
    EXPECT_EQ(rest, expected);

    // Without a current application.
    MemoryFileReader foreign;
    // EF(DIR) is well formed but names another AID, so getApplicationCount succeeds while there is
    // no application to dump.
    foreign.addFile("3F00 2F00", efDirRecord({.aid = fromHex("D2 76 00 00 66 01"), .path = "3F00 5015"}));
    RP<Pkcs15Ifc> foreignReader = createPkcs15Ifc(&foreign);
    ASSERT_TRUE(foreignReader->getApplicationCount(count));
    // Clears what earlier calls may have left, so that the last check shows whether the dump
    // itself leaves an error pending.
    clearErrors();
    foreignReader->dumpApplication(ctx);
    EXPECT_TRUE(trace.hasLine("pkcs15Root->getApplication () : failed"));
    EXPECT_TRUE(ctxNoErrorPending(ctx)) << errorText();
}

// Each reader reads through the file reader it was created with, also while another reader
// over another card is alive, and whichever of the two file readers goes first.
TEST(Pkcs15Readers, TwoReadersOverTwoCardsEachReadTheirOwnCard)
{
    CTX_SCOPE("Pkcs15Readers");
    // Held by pointer so that it can be destroyed in mid-test while the second card lives on.
    auto first = std::make_unique<MemoryFileReader>();
    MemoryFileReader second;
    std::vector<CardFile> firstFiles = sampleCard();
    std::vector<CardFile> secondFiles = sampleCard();
    // Relies on the TokenInfo being the third file of sampleCard(); the differing labels tell the
    // two cards apart.
    firstFiles[2].content = tokenInfo({.label = "Karte A"});
    secondFiles[2].content = tokenInfo({.label = "Karte B"});
    install(*first, firstFiles);
    install(second, secondFiles);

    RP<Pkcs15Ifc> readerA = createPkcs15Ifc(first.get());
    int count = 0;
    ASSERT_TRUE(readerA->getApplicationCount(count));
    RP<Pkcs15Ifc> readerB = createPkcs15Ifc(&second);

    RP<TokenInfo> info;
    ASSERT_TRUE(readerA->readTokenInfo(info)) << errorText();
    EXPECT_EQ(info->label.getAnsiString(), "Karte A");
    // Reader B was never asked for its application count; it finds the application by itself.
    ASSERT_TRUE(readerB->readTokenInfo(info)) << errorText();
    EXPECT_EQ(info->label.getAnsiString(), "Karte B");
    RP<CertificateSet> certs;
    ASSERT_TRUE(readerA->enumCertificates(certs));
    const std::size_t firstReads = first->calls().size();
    EXPECT_EQ(firstReads, 4u);  // EF(DIR), TokenInfo, ODF, CDF
    // EF(DIR) and TokenInfo, both for reader B: the certificates read through reader A left no
    // trace here.
    EXPECT_EQ(second.calls().size(), 2u);

    // The first card's file reader goes; the second reader goes on reading its own card.
    readerA = nullptr;
    // Reader A was created from this bare pointer, so it is released first.
    first.reset();
    RP<PrivateKeySet> keys;
    ASSERT_TRUE(readerB->enumPrivateKeys(keys)) << errorText();
    ASSERT_TRUE(readerB->enumCertificates(new Path(fromHex("3F00 5015 4402")), certs)) << errorText();
    // The last entry stands in the second card's own log, so the read at the explicit path went
    // there too.
    EXPECT_EQ(second.logTexts().back(), "readFromRoot 3F00 5015 4402");
}

}  // namespace
