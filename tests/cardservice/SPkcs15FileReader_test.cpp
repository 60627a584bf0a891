// The PKCS#15 file reader over a card: how a path becomes selections and a read, the record
// fallback and its TLV-header rule, and the copying form.
#include "cardservice/SPkcs15FileReader.h"

#include "sim/card/ImageBuilder.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/CardServiceBench.h"
#include "support/TestCardFamily.h"

#include <gtest/gtest.h>

namespace {

using sim::hex;

// Runs the reader against a simulated T=1 card and checks both the bytes it returns and the card
// commands it causes. The fixture connects the slot, initialises a card object on it and then
// empties the command log, so setup traffic stays out of the comparisons. Paths are hex file ids
// of two bytes each; 4404 is absent from the image and serves as the unreadable file.
const std::string selectMf = "00 A4 00 0C 02 3F 00";
const std::string select5015 = "00 A4 01 0C 02 50 15";
// readFileBinary selects the file with its FCI, for the size.
const std::string selectEf4401 = "00 A4 02 00 02 44 01 00";

// 4401 holds 30 03 and three more bytes, five in all, hence the Le of 05 in the expected READ
// BINARY.
sim::CardImage readerTestImage()
{
    return sim::ImageBuilder("generic")
        .protocol(sim::Protocol::T1)
        .df("3F00/5015")
        .ef("3F00/5015/4401", hex("30 03 02 01 07"))
        .records("3F00/5015/4402", {hex("04 02 AA BB"), hex("30 03 01 01 FF"), hex("AB CD")},
                 sim::FileKind::LinearVariable)
        .build();
}

class SPkcs15FileReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerServiceTestFamilies(families);
        bench = std::make_unique<CardServiceBench>(readerTestImage(), &families);
        ASSERT_TRUE(bench->ready()) << bench->error();
        ASSERT_TRUE(bench->slots().cardConnect(bench->slotId()));
        card = std::make_unique<TestModuleCard>(&bench->slots(), 0x07000043);
        card->setHwSlotId(bench->slotId());
        ASSERT_TRUE(card->initCard());
        bench->clearLog();
    }

    // The card object points into the bench and the bench to the families, so this order destroys
    // each user before what it uses.
    FamilyRegistry families;
    std::unique_ptr<CardServiceBench> bench;
    std::unique_ptr<TestModuleCard> card;
};

TEST_F(SPkcs15FileReaderTest, APathBecomesSelectionsAndOneRead)
{
    struct Case {
        const char* name;
        const char* path;
        bool fromRoot;
        bool result;
        const char* content;
        // Expected start of the command log; further commands may follow.
        Commands commands;
    };
    // The single id 4401 causes no MF selection even with fromRoot set. The fourth case starts
    // inside 50 15, which has no child 50 15, so its first selection already fails.
    const Case cases[] = {
        {"from the MF, 3F 00 selected once", "3F00 5015 4401", true, true, "30 03 02 01 07",
         {selectMf, select5015, selectEf4401, "00 B0 00 00 05"}},
        {"from the MF without 3F 00", "5015 4401", true, true, "30 03 02 01 07",
         {selectMf, select5015, selectEf4401, "00 B0 00 00 05"}},
        {"one file id reads in the current directory", "4401", true, true, "30 03 02 01 07",
         {selectEf4401, "00 B0 00 00 05"}},
        {"from the current directory", "5015 4401", false, false, "", {select5015}},
        {"three bytes", "3F00 50", true, false, "", {}},
        {"empty", "", true, false, "", {}},
        {"a directory the card lacks", "3F00 6000 4401", true, false, "", {selectMf, "00 A4 01 0C 02 60 00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The current directory is 50 15 for every case.
        ASSERT_TRUE(card->selectMaster() && card->selectDirectory({0x50, 0x15}));
        bench->clearLog();
        CardTraceRecorder trace;
        SPkcs15FileReader reader(card.get(), false);
        ByteBuffer out;
        EXPECT_EQ(reader.read(fromHex(c.path), out, c.fromRoot), c.result) << trace.allText();
        if (c.result) {
            EXPECT_EQ(hexText(out), c.content);
        }
        const Commands commands = bench->commands();
        // Guards the iterator range below, which would run past the end if too few commands were
        // sent.
        ASSERT_GE(commands.size(), c.commands.size());
        EXPECT_EQ(Commands(commands.begin(), commands.begin() + static_cast<long>(c.commands.size())), c.commands);
        if (c.commands.empty()) {
            EXPECT_TRUE(trace.hasMessage("path invalid", "SignEnvironment::read"));
        }
    }
}

TEST_F(SPkcs15FileReaderTest, RecordsAreJoinedWithoutTheirNonSequenceHeaders)
{
    SPkcs15FileReader reader(card.get(), false);
    ByteBuffer out;
    ASSERT_TRUE(reader.read(fromHex("3F00 5015 4402"), out, true));
    // 04 02 is stripped from the first record, while the 30 record stays whole. AB CD also stays
    // whole: read as a header, CD would announce 205 bytes that do not follow.
    EXPECT_EQ(hexText(out), "AA BB 30 03 01 01 FF AB CD");

    CardTraceRecorder trace;
    ByteBuffer none = fromHex("01");
    EXPECT_FALSE(reader.read(fromHex("3F00 5015 4404"), none, true));
    EXPECT_TRUE(trace.hasMessage("read file failed", "SignEnvironment::read"));
}

TEST_F(SPkcs15FileReaderTest, TheCopyingFormReplacesTheOutputAlsoOnFailure)
{
    SPkcs15FileReader reader(card.get(), false);
    // Starts filled so that appending would show: 11 22 must be gone after the first read, the
    // five bytes of 4401 after the failed one.
    ByteBuffer out = fromHex("11 22");
    EXPECT_TRUE(reader.readFromRootCopy(fromHex("3F00 5015 4401"), out));
    EXPECT_EQ(hexText(out), "30 03 02 01 07");
    EXPECT_FALSE(reader.readFromRootCopy(fromHex("3F00 5015 4404"), out));
    EXPECT_TRUE(out.isEmpty());

    SPkcs15FileReader noCard(nullptr, false);
    CardTraceRecorder trace;
    EXPECT_FALSE(noCard.readFromRoot(fromHex("3F00 5015 4401"), out));
    EXPECT_TRUE(trace.hasMessage("we have no active card"));
}

TEST_F(SPkcs15FileReaderTest, Asn1ModeReadsTheFilesObjects)
{
    SPkcs15FileReader reader(card.get(), true);
    ByteBuffer out;
    // 4401 is one object filling the whole file, so this mode gives the same bytes as the plain
    // read.
    ASSERT_TRUE(reader.read(fromHex("3F00 5015 4401"), out, true));
    EXPECT_EQ(hexText(out), "30 03 02 01 07");
}

} // namespace
