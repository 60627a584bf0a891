// The ISO 7816-4 command layer against the simulated card: every test asserts the commands the
// card received and the status flags the card object logged.
#include "cards/model/CardErrorCodes.h"
#include "cards/model/CardPinInitType.h"
#include "cards/model/Iso7816404E.h"
#include "sim/card/Card.h"
#include "sim/card/ImageBuilder.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/SimCardBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

const CardFileId df01 = {0xDF, 0x01};
// Tests address both EFs relative to the current DF (SELECT with P1 02), so DF01 must be the
// current DF before either of them can be found.
const CardFileId ef5015 = {0x50, 0x15};
const CardFileId ef5016 = {0x50, 0x16};
const ByteBuffer appName = fromHex("D2 76 00 00 66 01");
// P1 picks how SELECT searches: 04 by DF name, 00 for the MF, 01 for a DF below the current one,
// 02 for an EF below it. P2 0C asks for no data back, so these commands carry no Le; the variants
// that want the FCI send P2 00 instead.
const std::string selectApp = "00 A4 04 0C 06 D2 76 00 00 66 01";
const std::string selectMf = "00 A4 00 0C 02 3F 00";

// Upper-case hex pairs with one blank between them, as the command log shows them.
std::string hexOf(const ByteBuffer& data)
{
    return hexText(data);
}

// One character becomes one byte, so "1357" gives "31 33 35 37". The Lc expected in a PIN command
// is therefore the number of digits.
std::string hexOfText(const std::string& text)
{
    return hexOf(fromText(text));
}

// n bytes of one value as hex text.
std::string repeated(const char* pair, int n)
{
    std::string text;
    // The blank goes before each pair but the first, so the text has no blank at either end and
    // can be compared directly with the command log.
    for (int i = 0; i < n; ++i)
        text += std::string(i ? " " : "") + pair;
    return text;
}

// One value is one expected event. Bits joined with | describe a single event that carries both
// flags, while values separated by a comma describe several events in the order they must be
// logged.
SeLogEvents flags(std::initializer_list<DWORD> values)
{
    SeLogEvents events;
    for (DWORD v : values)
        events.push_back({v, false});
    return events;
}

// The generic test card, with DF01 selected and the log and events cleared.
class IsoCardTest : public ::testing::Test {
protected:
    // T=1 is the default because it lets the commands appear with their Le in one exchange; the
    // T=0 fixture passes its own protocol through this constructor.
    explicit IsoCardTest(sim::Protocol protocol = sim::Protocol::T1) : bench(sim::genericTestImage(protocol)) {}

    void SetUp() override
    {
        ASSERT_TRUE(bench.ready()) << bench.error();
        // The EFs are selected below the current DF, so the tests depend on this selection. The
        // reset that follows keeps its SELECT and its event out of the lists the tests compare.
        ASSERT_TRUE(card().selectDirectory(df01));
        reset();
    }

    // A clean log and no events; reset() also forgets the trace.
    void restart()
    {
        // Tests that loop over cases call restart() between them, so commands and events belong to
        // one case while the trace grows. That is why they can look for messages of earlier cases
        // after the loop.
        bench.clearLog();
        card().events->clearEvents();
    }

    void reset()
    {
        restart();
        trace.clear();
    }

    IsoTestCard& card() { return bench.card(); }
    SeLogEvents events() { return card().events->events(); }

    // Members are constructed in this order, so the recorder starts after the bench exists and is
    // destroyed before it.
    SimCardBench bench;
    CardTraceRecorder trace;
};

// ---------------------------------------------------------------------------------------------
// Files

TEST_F(IsoCardTest, AWholeEfIsReadInPiecesOf120Bytes)
{
    ByteBuffer content;
    ASSERT_TRUE(card().readFileBinary(ef5015, content)) << trace.allText();

    // The first SELECT asks for the FCI, which gives the size of 300. The reads then start at 0,
    // 120 (0x78) and 240 (0xF0), and the last one asks just for the 60 bytes (0x3C) that remain.
    EXPECT_EQ(bench.commands(), (Commands{"00 A4 02 00 02 50 15 00", "00 B0 00 00 78", "00 B0 00 78 78",
                                          "00 B0 00 F0 3C"}));
    ASSERT_EQ(content.size(), 300);
    // The file counts upwards and starts again at 0 after 255, so a piece stored at the wrong
    // place or read twice shows up as a wrong byte at its index.
    for (int i = 0; i < content.size(); ++i)
        ASSERT_EQ(content[i], i % 256) << i;
    EXPECT_TRUE(trace.hasMessage("size file : 300", "Iso7816404E::getFileSize"));
    EXPECT_TRUE(trace.hasMessage("readFileBinary () : SUCCESS", "Iso7816404E::readFileBinary"));
    EXPECT_EQ(events().back(), (SeLogEvent{LG_CARD_SUCCESS, false}));
}

struct ReadCase {
    const char* label;
    // A text that ends in "raw=" is unfinished: the loop appends fifty bytes of AA and the status
    // word 62 82.
    const char* fault;  // on the card's READ BINARY answers
    int count;
    bool ok;
    // The bytes left in the output buffer, checked for failures as well: a failed read in these
    // cases must leave it empty.
    int received;
    Commands commands;
};

// The same status word means different things by position. 6B 00 or 6A 86 at offset 0 is an error,
// but after a first piece it marks the end of the file and the read succeeds with what it has. A
// short piece with 90 00 also ends the read with success, whereas an answer without data at offset
// 0 fails.
TEST_F(IsoCardTest, ReadBinaryEndsByTheStatusWordAndThePosition)
{
    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += "AA";
    const ReadCase cases[] = {
        {"62 82 with 50 bytes ends the first read", "nth=1 header=00B0 raw=", 120, true, 50, {"00 B0 00 00 78"}},
        {"6B 00 at offset 0 fails", "header=00B0 sw=6B00", 240, false, 0, {"00 B0 00 00 78"}},
        {"6B 00 at offset 120 ends it", "nth=2 header=00B0 sw=6B00", 240, true, 120,
         {"00 B0 00 00 78", "00 B0 00 78 78"}},
        {"6A 86 at offset 0 fails", "header=00B0 sw=6A86", 240, false, 0, {"00 B0 00 00 78"}},
        {"6A 86 at offset 120 ends it", "nth=2 header=00B0 sw=6A86", 240, true, 120,
         {"00 B0 00 00 78", "00 B0 00 78 78"}},
        {"fewer bytes than Le with 90 00 end it", "nth=1 header=00B0 raw=0102039000", 240, true, 3, {"00 B0 00 00 78"}},
        {"no data ends it unfinished", "nth=1 header=00B0 raw=9000", 240, false, 0, {"00 B0 00 00 78"}},
        {"62 82 to the second read keeps the first piece", "nth=2 header=00B0 raw=6282", 240, true, 120,
         {"00 B0 00 00 78", "00 B0 00 78 78"}},
        {"more data than Le is refused", "nth=1 header=00B0 overlong=121", 120, false, 0, {"00 B0 00 00 78"}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The offset variant of readFileBinary sends no SELECT of its own, so the EF must be
        // current beforehand. restart() then drops that SELECT from the log.
        ASSERT_TRUE(card().selectFile(ef5015));
        restart();
        std::string fault = c.fault;
        if (fault.back() == '=')
            fault += fifty + "6282";
        ASSERT_TRUE(bench.addFault(fault));
        ByteBuffer out;
        // The file size is passed as 300, so a count of 240 needs two reads of 120 and the second
        // one can be given a different answer; a count of 120 is over after one.
        EXPECT_EQ(card().readFileBinary(0, c.count, 300, out), c.ok);
        EXPECT_EQ(out.size(), c.received);
        EXPECT_EQ(bench.commands(), c.commands);
        EXPECT_EQ(events().back(), (SeLogEvent{c.ok ? LG_CARD_SUCCESS : LG_CARD_FAILED, false}));
        // A fault with times=every or without nth could otherwise answer the selection at the
        // start of the next case.
        bench.clearFaults();
    }
    // This comes from the last case, which asks for 120 bytes and keeps none of the 121 offered.
    // The number after FileSize equals offset plus count, here 0 + 120, and not the 300 handed in.
    EXPECT_TRUE(trace.hasMessage("readFileBinary () : FAILED : FileSize 120 <> sizeToRead120 <> DataSize 0"));
    EXPECT_TRUE(trace.hasMessage("response longer than requested (121 > 120)"));
}

TEST_F(IsoCardTest, OffsetsBeyond7FFFAreNeitherReadNorWritten)
{
    // P1 keeps only 7 bits of an offset: reading on would select a file by its SFI, writing
    // would land 32 KiB lower. The card answers every read with 120 bytes.
    std::string piece;
    for (int i = 0; i < 120; ++i)
        piece += "5A";
    ASSERT_TRUE(bench.addFault("header=00B0 times=every raw=" + piece + "9000"));
    ByteBuffer out;
    EXPECT_FALSE(card().readFileBinary(0x7F80, 0x100, 40000, out));
    // The reads start at 32640 (0x7F80) and 32760 (0x7FF8). The next start would be 32880, past
    // 32767, so it is not sent and the call fails although 240 of the 256 bytes were read. The
    // limit applies to where a piece starts, not to where it ends.
    EXPECT_EQ(bench.commands(), (Commands{"00 B0 7F 80 78", "00 B0 7F F8 78"}));
    EXPECT_TRUE(trace.hasMessage("readFileBinary () : offset 32880 beyond 32767"));
    EXPECT_TRUE(trace.hasMessage("readFileBinary () : FAILED : FileSize 32896 <> sizeToRead256 <> DataSize 240"));

    reset();
    ByteBuffer data;
    // 200 bytes from 32640 need a second piece at 32768, one past the limit. The call must refuse
    // before the first piece, which would still fit, so that the file is not left half written.
    data.resize(200, 0x11);
    EXPECT_FALSE(card().writeFileBinary(0x7F80, 40000, data));
    EXPECT_TRUE(bench.commands().empty());
    EXPECT_EQ(events(), flags({LG_CARD_FAILED}));
}

TEST_F(IsoCardTest, AWholeEfIsWrittenInPiecesOf128Bytes)
{
    ByteBuffer data;
    // These bytes count downwards while the file as read in the earlier test counts upwards. 255 -
    // x never equals x for a whole number, so reading the old content back cannot pass for a
    // successful write.
    for (int i = 0; i < 300; ++i)
        data.append(static_cast<BYTE>(0xFF - i % 256));
    ASSERT_TRUE(card().writeFileBinary(ef5015, data)) << trace.allText();

    Commands heads;
    // Fourteen characters are five hex pairs with four blanks: the header and Lc, without the
    // data.
    for (const std::string& command : bench.commands())
        heads.push_back(command.substr(0, 14));
    // 300 bytes split into 128, 128 and 44 (0x2C). The third offset is 256, which fills P1 with 01
    // and P2 with 00. The leading SELECT asks for the FCI, as the whole-file read does.
    EXPECT_EQ(heads, (Commands{"00 A4 02 00 02", "00 D6 00 00 80", "00 D6 00 80 80", "00 D6 01 00 2C"}));
    EXPECT_EQ(bench.commands()[3], "00 D6 01 00 2C " + hexOf(ByteBuffer(data.bufferPtr(256), 44)));
    EXPECT_EQ(events().back(), (SeLogEvent{LG_CARD_SUCCESS, false}));

    ByteBuffer back;
    ASSERT_TRUE(card().readFileBinary(ef5015, back));
    EXPECT_EQ(back, data);
}

// ---------------------------------------------------------------------------------------------
// Selection

TEST_F(IsoCardTest, TheMasterFileIsSelectedWithP1_00WhateverSelectDirectoryP1Says)
{
    // The setting applies to DFs other than the MF: DF01 goes out with P1 09, while 3F 00 keeps P1
    // 00 through all three ways of selecting it. The results are ignored here because the commands
    // sent are what counts.
    card().setSelectDirectoryP1(0x09);
    ByteBuffer fci;
    card().selectMaster();
    card().selectDirectory({0x3F, 0x00});
    card().selectDirectoryWithInfo({0x3F, 0x00}, fci);
    card().selectDirectory(df01);

    EXPECT_EQ(bench.commands(), (Commands{selectMf, selectMf, "00 A4 00 00 02 3F 00 00", "00 A4 09 0C 02 DF 01"}));
}

struct SelectCase {
    const char* label;
    const char* fault;
    std::function<bool(IsoTestCard&)> call;
    bool ok;
    Commands commands;
    // The complete list in order, not just the last event: a refused selection logs the specific
    // reason first and LG_CARD_FAILED last.
    SeLogEvents events;
};

TEST_F(IsoCardTest, SelectionsLogTheirOutcome)
{
    const SelectCase cases[] = {
        {"EF", "", [](IsoTestCard& c) { return c.selectFile(ef5016); }, true, {"00 A4 02 0C 02 50 16"},
         flags({LG_CARD_SUCCESS})},
        {"missing EF", "", [](IsoTestCard& c) { return c.selectFile({0x47, 0x11}); }, false, {"00 A4 02 0C 02 47 11"},
         flags({LG_CARD_EF_NOT_SELECTABLE, LG_CARD_FAILED})},
        {"missing DF", "", [](IsoTestCard& c) { return c.selectDirectory({0x47, 0x11}); }, false,
         {"00 A4 01 0C 02 47 11"}, flags({LG_CARD_DF_NOT_SELECTABLE, LG_CARD_FAILED})},
        {"69 82", "sw=6982", [](IsoTestCard& c) { return c.selectFile(ef5015); }, false, {"00 A4 02 0C 02 50 15"},
         flags({LG_CARD_SECURITY_STATUS, LG_CARD_EF_NOT_SELECTABLE, LG_CARD_FAILED})},
        {"DF name", "", [](IsoTestCard& c) { return c.selectDirectoryAb(appName); }, true, {selectApp},
         flags({LG_CARD_SUCCESS})},
        {"empty DF name", "", [](IsoTestCard& c) { return c.selectDirectoryAb(ByteBuffer()); }, false, {},
         flags({LG_CARD_FAILED})},
        {"DF name with FCI", "",
         [](IsoTestCard& c) {
             ByteBuffer fci;
             // 62 is the tag of the FCI template, so this checks that the answer's data reached
             // the caller and not just its status word.
             return c.selectDirectoryAbWithInfo(appName, fci) && fci[0] == 0x62;
         },
         true, {"00 A4 04 00 06 D2 76 00 00 66 01 00"}, flags({LG_CARD_SUCCESS, LG_CARD_SUCCESS})},
        {"EF with FCI", "",
         [](IsoTestCard& c) {
             ByteBuffer fci;
             // The buffer still ends with the status word, so a caller that parses the FCI has two
             // more bytes than the template holds.
             return c.selectFileWithInfo(ef5015, fci) && fci[0] == 0x62 && fci[fci.size() - 2] == 0x90;
         },
         true, {"00 A4 02 00 02 50 15 00"}, flags({LG_CARD_SUCCESS, LG_CARD_SUCCESS})},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.label);
        restart();
        if (*c.fault) {
            ASSERT_TRUE(bench.addFault(c.fault));
        }
        EXPECT_EQ(c.call(card()), c.ok);
        EXPECT_EQ(bench.commands(), c.commands);
        EXPECT_EQ(events(), c.events);
        bench.clearFaults();
        // A case may have moved the current DF or lost it, so the next one starts again from DF01.
        // The faults have to be cleared first, or they would hit these selections too.
        ASSERT_TRUE(card().selectMaster() && card().selectDirectory(df01));
    }
    EXPECT_TRUE(trace.hasMessage("50 16", "Iso7816404E::selectFile"));
    // The 6A 82 of the missing DF is traced with its text. It is still in the trace because the
    // loop uses restart() and not reset().
    EXPECT_TRUE(trace.hasMessage("response (6A 82) != (90 00), File or application not found\n",
                                 "Iso7816404E::selectDirectory"));
}

struct FileSizeCase {
    const char* label;
    const char* fci;
    BYTE tag;
    bool ok;
    // Compared just when the call succeeds. After a failure the caller's variable must still hold
    // the -1 it started with.
    int size;
    const char* message;
};

// The SELECT answer is replaced, so the FCI under test is exactly the one in the row. 01 2C is
// 300, and 65000 (FD E8) is the largest size accepted; one more is refused. A TLV whose length
// runs past the data counts as a missing tag.
TEST_F(IsoCardTest, TheFileSizeComesFromTheFci)
{
    const FileSizeCase cases[] = {
        {"two bytes", "62 04 81 02 01 2C", 0x81, true, 300, "size file : 300"},
        {"largest", "62 04 81 02 FD E8", 0x81, true, 65000, "size file : 65000"},
        {"one too large", "62 04 81 02 FD E9", 0x81, false, 0, "getFileSize () file size invalid"},
        {"65535", "62 04 81 02 FF FF", 0x81, false, 0, "getFileSize () file size invalid"},
        // Five bytes would wrap in 32 bits to 16, a size below the limit.
        {"five bytes", "62 07 81 05 01 00 00 00 10", 0x81, false, 0, "getFileSize () file size invalid"},
        {"five bytes traced at their ceiling", "62 07 81 05 01 00 00 00 10", 0x81, false, 0, "size file : 4294967295"},
        {"leading zeros", "62 07 81 05 00 00 00 01 2C", 0x81, true, 300, "size file : 300"},
        {"no size", "62 03 82 01 01", 0x81, false, 0, "getFileSize () tag (81) not found"},
        {"size past the FCI", "62 04 81 05 01 2C", 0x81, false, 0, "getFileSize () tag (81) not found"},
        {"family tag 80", "62 08 81 02 00 05 80 02 00 10", 0x80, true, 16, "size file : 16"},
    };
    for (const FileSizeCase& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        // Set in every row because the card object is shared between them. The last row holds both
        // tags, 81 with 5 and 80 with 16, and must return 16.
        card().setFileSizeTag(c.tag);
        std::string fci = c.fci;
        // Blanks separate the options of a fault, so the hex after raw= has to be written without
        // them.
        fci.erase(std::remove(fci.begin(), fci.end(), ' '), fci.end());
        ASSERT_TRUE(bench.addFault("header=00A4 raw=" + fci + "9000"));
        int size = -1;
        EXPECT_EQ(card().getFileSize(ef5015, size), c.ok);
        EXPECT_EQ(size, c.ok ? c.size : -1);
        EXPECT_TRUE(trace.hasMessage(c.message, "Iso7816404E::getFileSize")) << trace.allText();
        EXPECT_EQ(bench.commands(), Commands{"00 A4 02 00 02 50 15 00"});
        EXPECT_EQ(events().back(), (SeLogEvent{c.ok ? LG_CARD_SUCCESS : LG_CARD_FAILED, false}));
        bench.clearFaults();
    }
}

TEST_F(IsoCardTest, TheDfNameIsFoundFromTheRoot)
{
    ByteBuffer name;
    // The odd fifth byte is no complete file identifier and is ignored. The MF is selected once to
    // start from the root and once as the first path element; the last complete element is
    // selected with its FCI, where the name is looked up.
    ASSERT_TRUE(card().getDirectoryAbFromRoot(fromHex("3F 00 DF 01 50"), name)) << trace.allText();
    EXPECT_EQ(name, appName);
    EXPECT_EQ(bench.commands(), (Commands{selectMf, selectMf, "00 A4 01 00 02 DF 01 00"}));
    EXPECT_TRUE(trace.hasMessage("df : DF 1", "Iso7816404E::getDirectoryAbFromRoot"));
    EXPECT_EQ(events().back(), (SeLogEvent{LG_CARD_SUCCESS, false}));

    // The MF's FCI names no DF.
    reset();
    EXPECT_FALSE(card().getDirectoryAbFromRoot(fromHex("3F 00"), name));
    // The buffer held the name from the successful call above, so this shows that a failure
    // empties it and leaves no stale name behind.
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(bench.commands(), (Commands{selectMf, "00 A4 00 00 02 3F 00 00"}));
    EXPECT_TRUE(trace.hasMessage("tag=0x62 != 0x84"));

    reset();
    EXPECT_FALSE(card().getDirectoryAbFromRoot(fromHex("3F"), name));
    // With less than one identifier in the path there is nothing to select after the MF, so the
    // call fails after that single command.
    EXPECT_EQ(bench.commands(), Commands{selectMf});
    EXPECT_EQ(events(), flags({LG_CARD_SUCCESS, LG_CARD_FAILED}));
}

// ---------------------------------------------------------------------------------------------
// Records

TEST_F(IsoCardTest, RecordsAreReadUntilOneFails)
{
    ObjList<ByteBuffer> records;
    // Three records need four READ RECORD commands: the refusal of number 4 is what ends the loop,
    // and the call as a whole still succeeds.
    ASSERT_TRUE(card().readRecords(ef5016, records));
    ASSERT_EQ(records.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(hexOf(*records.at(i)), repeated(i == 0 ? "01" : i == 1 ? "02" : "03", 16));
    EXPECT_EQ(bench.commands(), (Commands{"00 A4 02 0C 02 50 16", "00 B2 01 04 00", "00 B2 02 04 00", "00 B2 03 04 00",
                                          "00 B2 04 04 00"}));
    EXPECT_EQ(events().back(), (SeLogEvent{LG_CARD_SUCCESS, false}));

    reset();
    // The index starts at 0 while the card numbers records from 1, so index 1 goes out as P1 02.
    // Reading the same index back confirms that both directions use the same shift.
    ASSERT_TRUE(card().updateRecord(1, fromHex(repeated("EE", 16))));
    ByteBuffer record;
    ASSERT_TRUE(card().readRecord(1, record));
    EXPECT_EQ(hexOf(record), repeated("EE", 16));
    EXPECT_EQ(bench.commands(), (Commands{"00 DC 02 04 10 " + repeated("EE", 16), "00 B2 02 04 00"}));

    reset();
    // Appending needs a different file, which lies directly below the MF, so just the last command
    // is compared and the two selections before it are left out.
    ASSERT_TRUE(card().selectMaster() && card().selectFile({0x2F, 0x00}));
    EXPECT_TRUE(card().appendRecord(fromHex("61 03 4F 01 AA")));
    EXPECT_EQ(bench.commands().back(), "00 E2 00 00 05 61 03 4F 01 AA");

    // A record needs a one-byte Lc.
    reset();
    ByteBuffer big;
    // 256 bytes is one more than a one-byte Lc can state. Both calls must refuse before anything
    // is sent, since the low byte of that length would be 0.
    big.resize(256, 0x01);
    EXPECT_FALSE(card().updateRecord(0, big));
    EXPECT_FALSE(card().appendRecord(big));
    EXPECT_TRUE(bench.commands().empty());
    EXPECT_EQ(events(), flags({LG_CARD_FAILED, LG_CARD_FAILED}));
}

// ---------------------------------------------------------------------------------------------
// Status words

TEST(Iso7816404EText, StatusWordTexts)
{
    // The lookup takes the last two bytes of an answer, so "01 02 03 6E 00" is read as 6E 00. For
    // 62, 63 and 6A an unlisted SW2 falls back to a general text, as 63 D5 does, whereas 67 01 and
    // 6D 01 have no text.
    SimCardBench bench(sim::genericTestImage());
    IsoTestCard& card = bench.card();
    const struct {
        const char* sw;
        bool found;
        const char* text;
    } cases[] = {
        {"63 C5", true, "Counter from 0 to 15 encoded by 'X' (exact meaning depending on the command)\n"},
        {"63 D5", true, "Warning processing\n"},
        {"61 00", true, "SW2 encodes the number of data bytes still available\n"},
        {"62 99", true, "Warning processing\n"},
        {"67 00", true, "Wrong length; no further indication\n"},
        {"6A 88", true, "Referenced data or reference data not found (exact meaning depending on the command)\n"},
        {"6A 99", true, "Wrong parameters P1-P2. No information given\n"},
        {"6F 00", true, "No precise diagnosis\n"},
        {"90 00", false, "unchanged"},
        {"67 01", false, "unchanged"},
        {"6D 01", false, "unchanged"},
        {"01 02 03 6E 00", true, "Class not supported\n"},
        {"90", false, "response.size () < 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sw);
        // The starting text shows whether the call wrote to it. An unknown status word leaves it
        // alone, but an answer shorter than two bytes replaces it with a message although the call
        // returns false.
        UniString text("unchanged");
        EXPECT_EQ(card.getSwText(fromHex(c.sw), text), c.found);
        EXPECT_STREQ(text.c_str(), c.text);
    }
}

TEST_F(IsoCardTest, CheckResponseTracesInTheCallersScope)
{
    CwlThInvocation scope("Test::caller");
    // The status word is taken from the end of the answer, so the leading 01 is data. Success adds
    // no line to the trace.
    EXPECT_TRUE(card().checkResponse(&scope, fromHex("01 90 00")));
    EXPECT_FALSE(card().checkResponse(&scope, fromHex("69 82")));
    EXPECT_FALSE(card().checkResponse(&scope, fromHex("90")));
    EXPECT_FALSE(card().checkResponse(&scope, fromHex("67 01")));
    // Three of the four answers fail, yet just 69 82 logs a flag. LG_CARD_FAILED is not set here,
    // so a caller that needs it has to log it itself.
    EXPECT_EQ(events(), flags({LG_CARD_SECURITY_STATUS}));
    // The lines must appear under the scope passed in and not under one of checkResponse. 67 01
    // has no text, which leaves its line ending after the comma and blank.
    EXPECT_EQ(trace.messages("Test::caller"),
              (std::vector<std::string>{"response (69 82) != (90 00), Security status not satisfied\n",
                                        " response.size () = 1", "response (67 01) != (90 00), "}));
}

// ---------------------------------------------------------------------------------------------
// T=0

class IsoCardT0Test : public IsoCardTest {
protected:
    IsoCardT0Test() : IsoCardTest(sim::Protocol::T0) {}
};

TEST_F(IsoCardT0Test, AnswersOfExactly61xxAreFetchedWithGetResponse)
{
    ByteBuffer fci;
    ASSERT_TRUE(card().selectFileWithInfo(ef5015, fci));
    const Commands commands = bench.commands();
    ASSERT_EQ(commands.size(), 2u);
    // Under T=0 the SELECT goes out without the Le that T=1 adds, and the data is collected in a
    // second command.
    EXPECT_EQ(commands[0], "00 A4 02 00 02 50 15");
    // The fifth byte is left out of the comparison because it depends on the length of the FCI the
    // card announces.
    EXPECT_EQ(commands[1].substr(0, 11), "00 C0 00 00");
    EXPECT_EQ(fci[0], 0x62);
    EXPECT_EQ(hexOf(ByteBuffer(fci.bufferPtr(fci.size() - 2), 2)), "90 00");

    reset();
    ASSERT_TRUE(bench.addFault("nth=1 raw=611C"));
    card().selectFileWithInfo(ef5015, fci);
    // The 1C from the answer becomes the Le of GET RESPONSE. The result of the call is left open
    // here, as the commands are the point.
    EXPECT_EQ(bench.commands(), (Commands{"00 A4 02 00 02 50 15", "00 C0 00 00 1C"}));

    reset();
    // Here 61 1C is followed by 90 00, so it is data and not a status word. Fetching must depend
    // on the answer being exactly two bytes long, or such data would trigger a command and be
    // lost.
    ASSERT_TRUE(bench.addFault("nth=1 raw=611C9000"));
    EXPECT_TRUE(card().selectFileWithInfo(ef5015, fci));
    EXPECT_EQ(bench.commands(), Commands{"00 A4 02 00 02 50 15"});
    EXPECT_EQ(hexOf(fci), "61 1C 90 00");

    reset();
    ByteBuffer record;
    ASSERT_TRUE(card().selectFile(ef5016));
    ASSERT_TRUE(card().readRecord(0, record));
    EXPECT_EQ(hexOf(record), repeated("01", 16));
    // Reading a record follows the same path: the card announces 16 bytes (0x10) and GET RESPONSE
    // asks for exactly those.
    EXPECT_EQ(bench.commands(), (Commands{"00 A4 02 0C 02 50 16", "00 B2 01 04", "00 C0 00 00 10"}));
}

TEST_F(IsoCardTest, UnderT1An61AnswerIsNoInvitation)
{
    ASSERT_TRUE(bench.addFault("nth=1 raw=611C"));
    ByteBuffer fci;
    EXPECT_FALSE(card().selectFileWithInfo(ef5015, fci));
    EXPECT_EQ(bench.commands(), Commands{"00 A4 02 00 02 50 15 00"});
    // The first LG_CARD_SUCCESS is logged for the exchange itself, before the status word is
    // judged. 61 1C then fails the selection, which adds the other two flags.
    EXPECT_EQ(events(), flags({LG_CARD_SUCCESS, LG_CARD_EF_NOT_SELECTABLE, LG_CARD_FAILED}));
}

// ---------------------------------------------------------------------------------------------
// Protocol probe

struct ProbeCase {
    const char* label;
    sim::Protocol card;
    // The protocol the card object holds before the probe: 1 for T=0, 2 for T=1 and 3 for
    // undefined. With 3 the slot decides which probe goes first.
    int start;
    const char* fault;
    bool ok;
    int protocol;
    Commands commands;
    // The line that tells which probe is tried first; a second line with the result must follow
    // it.
    const char* order;
};

// The two probes select the MF and differ only in the trailing Le. A refused probe leads to the
// other one, but an answer too short for a status word ends the search after one command. If
// neither succeeds the result is 3, even when the object started with a definite protocol.
TEST(Iso7816404EProbe, TheProbeSettlesTheCardsProtocol)
{
    const std::string t0Probe = "00 A4 00 00 02 3F 00";
    const std::string t1Probe = "00 A4 00 00 02 3F 00 00";
    const std::string fetch = "00 C0 00 00";
    const ProbeCase cases[] = {
        {"T=0 card, the slot says T=0", sim::Protocol::T0, 3, "", true, 1, {t0Probe, fetch}, "test PROTOCOLL_T0 first"},
        {"T=1 card, the slot says T=1", sim::Protocol::T1, 3, "", true, 2, {t1Probe}, "test PROTOCOLL_T1 first"},
        {"T=1 card tried with T=0 first", sim::Protocol::T1, 1, "", true, 2, {t0Probe, t1Probe},
         "test PROTOCOLL_T0 first"},
        {"T=0 card tried with T=1 first", sim::Protocol::T0, 2, "", true, 1, {t1Probe, t0Probe, fetch},
         "test PROTOCOLL_T1 first"},
        {"neither probe succeeds", sim::Protocol::T1, 3, "times=every sw=6A82", false, 3, {t1Probe, t0Probe},
         "test PROTOCOLL_T1 first"},
        {"a short answer ends the search", sim::Protocol::T1, 1, "nth=1 one-byte", false, 3, {t0Probe},
         "test PROTOCOLL_T0 first"},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.label);
        SimCardBench bench(sim::genericTestImage(c.card));
        ASSERT_TRUE(bench.ready()) << bench.error();
        CardTraceRecorder trace;
        IsoTestCard& card = bench.card();
        card.setProtocol(c.start);
        if (*c.fault) {
            ASSERT_TRUE(bench.addFault(c.fault));
        }
        int protocol = 0;
        EXPECT_EQ(card.getProtocollType(protocol), c.ok);
        EXPECT_EQ(protocol, c.protocol);
        EXPECT_EQ(card.currentProtocol(), c.protocol);
        EXPECT_EQ(card.isProtocolT0(), c.protocol == 1);
        Commands commands = bench.commands();
        // The Le of GET RESPONSE follows the card's announcement, so the command is cut down to
        // its header before the comparison.
        for (std::string& command : commands)
            if (command.rfind(fetch, 0) == 0)
                command = fetch;
        EXPECT_EQ(commands, c.commands);
        const char* result = c.protocol == 1 ? "->PROTOCOLL_T0" : c.protocol == 2 ? "->PROTOCOLL_T1" : "->SCARD_PROTOCOL_UNDEFINED";
        // Exactly two lines are expected, so a message added to the probe will fail this even if
        // the protocol found is right.
        EXPECT_EQ(trace.messages("Iso7816404E::getProtocollType"), (std::vector<std::string>{c.order, result}));
    }

    // Without a slot handler nothing is asked.
    IsoTestCard alone(nullptr, 2);
    int protocol = 0;
    EXPECT_FALSE(alone.getProtocollType(protocol));
    // The output is set to undefined on failure and does not keep the 0 it came with.
    EXPECT_EQ(protocol, 3);
}

// ---------------------------------------------------------------------------------------------
// PIN commands, on isoTestImage: its PIN and PUK are unlike any other number in the traces, so
// that a PIN digit string in a trace line is found.

const char* const pinValue = "135791";
// Eight digits, against six for the PIN, so Lc alone tells in a command which of the two was sent.
const char* const pukValue = "24680246";
const char* const newPinValue = "161803";

class IsoPinTest : public ::testing::Test {
protected:
    IsoPinTest() : bench(isoTestImage(sim::Protocol::T1)) {}

    void SetUp() override
    {
        ASSERT_TRUE(bench.ready()) << bench.error();
        // Changing, resetting and initialising the PIN select this application themselves.
        // isoVerifyPin sends no SELECT, so the application must already be current for it.
        card().sigDirectory = appName;
        ASSERT_TRUE(card().selectDirectoryAb(appName));
        reset();
    }

    // No PIN value in any trace line, as text or as hex.
    void TearDown() override
    {
        // "1357" and "2468" are the beginnings of the longer values, so they also catch a partly
        // printed PIN and the wrong values used in the tests, such as 135790 and 24680247.
        for (const char* value : {pinValue, pukValue, newPinValue, "1357", "2468"}) {
            EXPECT_FALSE(trace.containsText(value)) << value << "\n" << trace.allText();
            const std::string hex = hexOfText(value);
            EXPECT_FALSE(trace.containsText(hex)) << hex;
            // The hex is searched a second time without blanks, as 31333537 for 1357, because a
            // trace line could print bytes either way.
            std::string packed = hex;
            packed.erase(std::remove(packed.begin(), packed.end(), ' '), packed.end());
            EXPECT_FALSE(trace.containsText(packed)) << packed;
        }
    }

    void reset()
    {
        // The trace stays as it is, so that TearDown can search it and tests can look for messages
        // after a loop of cases.
        bench.clearLog();
        bench.clearFaults();
        card().events->clearEvents();
    }

    IsoTestCard& card() { return bench.card(); }
    SeLogEvents events() { return card().events->events(); }

    SimCardBench bench;
    CardTraceRecorder trace;
};

struct VerifyCase {
    const char* label;
    const char* fault;
    const char* pin;
    bool ok;
    SeLogEvents events;
};

// VERIFY treats 69 83 like a wrong PIN, and 63 00, which carries no counter, logs LG_CARD_FAILED
// besides. Other errors log just LG_CARD_FAILED. An answer of one byte has no status word to map,
// so the call fails without a flag and leaves just a trace line.
TEST_F(IsoPinTest, VerifyMapsTheStatusWordToFlags)
{
    const VerifyCase cases[] = {
        {"right PIN", "", pinValue, true, flags({LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED})},
        {"wrong PIN: 63 C2", "", "135790", false, flags({LG_CARD_PIN_WRONG})},
        {"63 00", "header=0020 sw=6300", pinValue, false, flags({LG_CARD_PIN_WRONG, LG_CARD_FAILED})},
        {"69 83", "header=0020 sw=6983", pinValue, false, flags({LG_CARD_PIN_WRONG})},
        {"6A 88", "header=0020 sw=6A88", pinValue, false, flags({LG_CARD_FAILED})},
        {"one byte", "header=0020 one-byte", pinValue, false, flags({})},
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        if (*c.fault) {
            ASSERT_TRUE(bench.addFault(c.fault));
        }
        EXPECT_EQ(card().isoVerifyPin(isoTestPin(), SecretUniString(c.pin)), c.ok);
        EXPECT_EQ(bench.commands(), Commands{"00 20 00 81 06 " + hexOfText(c.pin)});
        EXPECT_EQ(events(), c.events);
    }
    // reset() empties the log at the start of each row, so this is the answer of the last row, the
    // single byte without a second half.
    EXPECT_EQ(bench.answers(), Commands{"90"});
    EXPECT_TRUE(trace.hasMessage("invalid card response size 1", "Iso7816404E::isoVerifyPin"));
    EXPECT_TRUE(trace.hasMessage("Referenced data or reference data not found (exact meaning depending on the command)\n",
                                 "Iso7816404E::isoVerifyPin"));
}

TEST_F(IsoPinTest, VerifySendsNothingForABadLengthOrARefusedNotification)
{
    EXPECT_FALSE(card().isoVerifyPin(isoTestPin(), SecretUniString("1357")));
    EXPECT_TRUE(trace.hasMessage("Pin length (= 4) not valid.", "Iso7816404E::isoVerifyPin"));
    // A PIN of the wrong length is refused without an event, unlike the refused notification
    // below, which logs LG_CARD_FAILED. Neither of them reaches the card.
    EXPECT_TRUE(events().empty());

    card().preVerify = false;
    EXPECT_FALSE(card().isoVerifyPin(isoTestPin(), SecretUniString(pinValue)));
    EXPECT_TRUE(bench.commands().empty());
    EXPECT_EQ(events(), flags({LG_CARD_FAILED}));
}

TEST_F(IsoPinTest, ChangePinSelectsTheDirectoryThenSendsOldAndNewPin)
{
    card().setChangePinCla(0x80);
    ASSERT_TRUE(bench.addFault("header=8024 sw=9000"));  // the card speaks CLA 00 only
    EXPECT_TRUE(card().isoChangePin(isoTestPin(), SecretUniString(pinValue), SecretUniString(newPinValue), true, true));
    // Old and new PIN follow each other without a separator, 6 + 6 bytes, which gives Lc 0C. The
    // CLA set above applies to this command and not to the SELECT before it.
    EXPECT_EQ(bench.commands(),
              (Commands{selectApp, "80 24 00 81 0C " + hexOfText(pinValue) + " " + hexOfText(newPinValue)}));
    EXPECT_EQ(events(), flags({LG_CARD_SUCCESS, LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED}));

    reset();
    card().setChangePinCla(0x00);
    // The old PIN is still the original one, since the 90 00 above came from the fault. The VERIFY
    // that follows proves that the card really took the new PIN.
    EXPECT_TRUE(card().isoChangePin(isoTestPin(), SecretUniString(pinValue), SecretUniString(newPinValue), true, false));
    EXPECT_TRUE(card().isoVerifyPin(isoTestPin(), SecretUniString(newPinValue)));

    reset();
    EXPECT_FALSE(card().isoChangePin(isoTestPin(), SecretUniString(newPinValue), SecretUniString("12345"), true, true));
    EXPECT_FALSE(card().isoChangePin(isoTestPin(), SecretUniString("123"), SecretUniString(pinValue), true, true));
    // The lengths are checked after the application is selected, so both refused calls still send
    // their SELECT, but no PIN leaves the host.
    EXPECT_EQ(bench.commands(), (Commands{selectApp, selectApp}));
    EXPECT_TRUE(trace.hasMessage("Incorrect New Pin length.", "Iso7816404E::isoChangePin"));
    EXPECT_TRUE(trace.hasMessage("Incorrect Old Pin length.", "Iso7816404E::isoChangePin"));
}

struct ResetCase {
    const char* label;
    // Matters when no new PIN is given: 0 verifies the PUK with VERIFY and then resets with P1 03
    // and no data, 1 sends the PUK in the reset itself with P1 01, and another value sends the
    // bare header without the PUK.
    int resetMode;
    const char* puk;
    const char* newPin;
    const char* fault;
    bool ok;
    Commands commands;  // after the selection of the MF and the application
    SeLogEvents events;  // after theirs
};

// With a new PIN the data is PUK then PIN, 8 + 6 bytes, so Lc is 0E. 69 83 means blocked here,
// while VERIFY reports it as a wrong PIN, and 6A 88 logs no flag at all. A wrong PUK in mode 0
// stops the sequence after VERIFY, so no reset is sent.
TEST_F(IsoPinTest, ResetRetryCounterByModeAndStatusWord)
{
    const std::string pukHex = hexOfText(pukValue);
    const std::string newHex = hexOfText(newPinValue);
    const std::string verifyPuk = "00 20 00 82 08 " + pukHex;
    const ResetCase cases[] = {
        {"with a new PIN", 0, pukValue, newPinValue, "", true, {"00 2C 00 81 0E " + pukHex + " " + newHex}, {}},
        {"mode 0 verifies the PUK, then the bare header", 0, pukValue, "", "", true, {verifyPuk, "00 2C 03 81 00"},
         flags({LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED})},
        {"mode 0 with a wrong PUK", 0, "24680247", "", "", false, {"00 20 00 82 08 " + hexOfText("24680247")},
         flags({LG_CARD_PIN_WRONG})},
        {"mode 1 sends the PUK with P1 01", 1, pukValue, "", "", true, {"00 2C 01 81 08 " + pukHex}, {}},
        {"another mode sends the bare header", 2, pukValue, "", "", true, {"00 2C 03 81 00"}, {}},
        {"69 83", 1, pukValue, "", "header=002C sw=6983", false, {"00 2C 01 81 08 " + pukHex},
         flags({LG_CARD_PIN_BLOCKED})},
        {"63 C1", 1, pukValue, "", "header=002C sw=63C1", false, {"00 2C 01 81 08 " + pukHex},
         flags({LG_CARD_PIN_WRONG})},
        {"6A 88", 1, pukValue, "", "header=002C sw=6A88", false, {"00 2C 01 81 08 " + pukHex}, {}},
        {"a short PUK", 0, "2468024", newPinValue, "", false, {}, {}},
        {"a short new PIN", 0, pukValue, "16180", "", false, {}, {}},
        {"a short PUK in mode 1", 1, "2468024", "", "", false, {}, {}},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        if (*c.fault) {
            ASSERT_TRUE(bench.addFault(c.fault));
        }
        EXPECT_EQ(card().isoResetRetryCounter(isoTestPuk(c.resetMode), isoTestPin(), SecretUniString(c.puk),
                                              SecretUniString(c.newPin)),
                  c.ok);
        // Both selections are expected in every row, including those with a PUK or PIN of the
        // wrong length, because the lengths are checked after them.
        Commands expected{selectMf, selectApp};
        expected.insert(expected.end(), c.commands.begin(), c.commands.end());
        EXPECT_EQ(bench.commands(), expected);
        SeLogEvents expectedEvents = flags({LG_CARD_SUCCESS, LG_CARD_SUCCESS});
        expectedEvents.insert(expectedEvents.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(events(), expectedEvents);
    }
    EXPECT_TRUE(trace.hasMessage("Incorrect Puk length.", "Iso7816404E::isoResetRetryCounter"));
    EXPECT_TRUE(trace.hasMessage("Incorrect Pin length.", "Iso7816404E::isoResetRetryCounter"));
}

TEST_F(IsoPinTest, ResetRetryCounterSendsNothingForAnUnblockedPinOrWithoutPuk)
{
    // A counter above 0 means the PIN still works. The call then ends before the selections,
    // unlike a wrong length, so not even the MF is selected.
    card().retryCounter = 3;
    EXPECT_FALSE(card().isoResetRetryCounter(isoTestPuk(0), isoTestPin(), SecretUniString(pukValue),
                                             SecretUniString(newPinValue)));
    EXPECT_TRUE(trace.hasMessage("pin is not blocked", "Iso7816404E::isoResetRetryCounter"));
    EXPECT_EQ(events(), flags({LG_CARD_FAILED}));

    CardModResetPin noPuk = isoTestPuk(0);
    // FF stands for no PUK at all. The message appears although the counter still says 3, so this
    // case is reported whatever the state of the PIN.
    noPuk.reference = 0xFF;
    EXPECT_FALSE(card().isoResetRetryCounter(noPuk, isoTestPin(), SecretUniString(pukValue), SecretUniString(newPinValue)));
    EXPECT_TRUE(trace.hasMessage("resetPinType == 0xFF => not set"));
    EXPECT_TRUE(bench.commands().empty());

    // A blocked PIN (counter 0) is reset.
    reset();
    card().retryCounter = 0;
    EXPECT_TRUE(card().isoResetRetryCounter(isoTestPuk(0), isoTestPin(), SecretUniString(pukValue),
                                            SecretUniString(newPinValue)));
    // Selection of the MF, selection of the application and the reset itself.
    EXPECT_EQ(bench.commands().size(), 3u);
}

struct InitCase {
    const char* label;
    int state;
    const char* transportPin;
    bool sent;  // CHANGE REFERENCE DATA after the selection of the application
    // The length of the data expected in CHANGE REFERENCE DATA: 6 for the new PIN alone, 12 with
    // the transport PIN before it, 10 when that has just four digits.
    int lc;
    const char* message;
};

TEST_F(IsoPinTest, InitPinChangesThePinByItsState)
{
    const InitCase cases[] = {
        {"unknown", CPIT_UNKNOWN, pinValue, false, 0, "invalid pin state: CPIT_UNKNOWN"},
        {"initialised", CPIT_INITIALIZED, pinValue, false, 0, "invalid pin state: CPIT_INITIALIZED"},
        {"from an empty old PIN", CPIT_CMD_C_EMPTY_F, pinValue, true, 6, "initPin: failed"},
        {"from the transport PIN", CPIT_CMD_C_OLD_NEW, pinValue, true, 12, "initPin: success"},
        {"a short transport PIN is refused", CPIT_CMD_C_OLD_NEW, "1357", false, 0, "Incorrect Old Pin length."},
        {"state 4 takes it", CPIT_CMD_C_OLD_NEW_ANY_LENGTH, "1357", true, 10, "initPin: failed"},
        {"state 5", 5, pinValue, false, 0, "invalid pin state: invalid CardPinInitType"},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        // One row really changes the PIN, so the card is loaded afresh each time to keep the rows
        // independent of their order. It then has to be inserted and powered on again before it
        // answers.
        ASSERT_TRUE(bench.simCard().load(isoTestImage(sim::Protocol::T1), error)) << error;
        bench.simCard().insert();
        sim::Bytes atr;
        ASSERT_TRUE(bench.simCard().powerOn(atr));
        reset();
        // Several rows expect the same text, such as "initPin: failed", so a line left from an
        // earlier row could satisfy the check.
        trace.clear();
        card().initState = c.state;
        // A command that is sent is not yet a success: the empty old PIN and the four-digit
        // transport PIN both go out, and the card's PIN is neither, so the call fails.
        const bool expected = c.state == CPIT_CMD_C_OLD_NEW && c.sent;
        EXPECT_EQ(card().isoInitPin(SignMod(), isoTestPin(), SecretUniString(c.transportPin),
                                    SecretUniString(newPinValue)),
                  expected);
        Commands commands;
        // Unknown and initialised are refused before anything is sent. Later states select the
        // application first, even 5, which is then refused as invalid.
        if (c.state > CPIT_INITIALIZED)
            commands.push_back(selectApp);
        if (c.sent) {
            // Room for two hex digits and the terminating zero.
            char lc[3];
            std::snprintf(lc, sizeof lc, "%02X", c.lc);
            const std::string old = c.state == CPIT_CMD_C_EMPTY_F ? "" : hexOfText(c.transportPin) + " ";
            commands.push_back(std::string("00 24 00 81 ") + lc + " " + old + hexOfText(newPinValue));
        }
        EXPECT_EQ(bench.commands(), commands);
        EXPECT_TRUE(trace.hasMessage(c.message)) << trace.allText();
    }
}

TEST_F(IsoPinTest, InitPinWithoutAStateQueryIsUnsupported)
{
    EXPECT_FALSE(card().isoInitPin(SignMod(), isoTestPin(), SecretUniString(pinValue), SecretUniString(newPinValue)));
    // Initialising depends on the card telling its PIN state. When that query is not supported the
    // call must stop there, without selecting the application or sending a PIN.
    EXPECT_TRUE(trace.hasCode(CERR_I_UNSUPORTED, "Iso7816404E::isoInitPinMustPinInitialize"));
    EXPECT_TRUE(trace.hasMessage("initPin: failed", "Iso7816404E::isoInitPin"));
    EXPECT_TRUE(bench.commands().empty());
}

// ---------------------------------------------------------------------------------------------
// PIN-pad templates

struct TemplateCase {
    const char* label;
    int format;
    bool padded;
    // -1 leaves the length open, and the padding then fills eight bytes.
    int paddedUpTo;
    // Without padding the ASCII templates end after the four header bytes: the length of the PIN
    // is not known yet, so there is no Lc.
    std::string apdu;
    int newPinPosition;  // change templates; -1 for a verify template
};

// Positions count from 1, so 6 is the first byte after the five-byte header. The new PIN starts
// where the old one's field ends: 6 + 8 = 14, or 13 with fields of seven bytes. BCD puts both PINs
// into eight bytes, four each, which gives 10. An unpadded template has no fixed place for the new
// PIN and reports 0.
TEST(Iso7816404ETemplates, PinPadTemplatesByFormat)
{
    const std::string ff8 = repeated("FF", 8);
    const std::string block = "20 " + repeated("FF", 7);
    const TemplateCase cases[] = {
        {"verify ascii", 0, false, -1, "00 20 00 81", -1},
        {"verify ascii padded to 8", 0, true, -1, "00 20 00 81 08 " + ff8, -1},
        {"verify ascii padded to 7", 0, true, 7, "00 20 00 81 07 " + repeated("FF", 7), -1},
        {"verify iso block", 1, false, -1, "00 20 00 81 08 " + block, -1},
        {"verify bcd", 2, false, -1, "00 20 00 81 08 " + ff8, -1},
        {"change ascii", 0, false, -1, "00 24 00 81", 0},
        {"change ascii padded to 8", 0, true, -1, "00 24 00 81 10 " + repeated("FF", 16), 14},
        {"change ascii padded to 7", 0, true, 7, "00 24 00 81 0E " + repeated("FF", 14), 13},
        {"change iso block", 1, false, -1, "00 24 00 81 10 " + block + " " + block, 14},
        {"change bcd", 2, false, -1, "00 24 00 81 08 " + ff8, 10},
    };
    SimCardBench bench(sim::genericTestImage());
    IsoTestCard& card = bench.card();
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.label);
        CardModPin pin = isoTestPin();
        pin.format = c.format;
        pin.needsPadding = c.padded;
        pin.paddingByte = 0xFF;
        pin.needsPaddingUpTo = c.paddedUpTo;
        if (c.newPinPosition < 0) {
            SecureVerifyPinInfo info;
            ASSERT_TRUE(card.isoGetSecureVerifyBytes(pin, info));
            EXPECT_EQ(hexOf(info.apdu), c.apdu);
            EXPECT_EQ(info.pinPosition, 6);
            EXPECT_EQ(info.format, c.format);
        } else {
            SecureChangePinInfo info;
            ASSERT_TRUE(card.isoGetSecureChangeBytes(pin, info));
            EXPECT_EQ(hexOf(info.apdu), c.apdu);
            EXPECT_EQ(info.oldPinPosition, 6);
            EXPECT_EQ(info.newPinPosition, c.newPinPosition);
        }
    }

    CardTraceRecorder trace;
    CardModPin ascii1 = isoTestPin();
    ascii1.format = ascii1PINFormat;
    SecureChangePinInfo info;
    // Refused for a change template with a trace line, instead of being handled like plain ASCII.
    EXPECT_FALSE(card.isoGetSecureChangeBytes(ascii1, info));
    EXPECT_TRUE(trace.hasMessage("ascii1PINFormat not supported", "Iso7816404E::isoGetSecureChangeBytes"));
    card.setChangePinCla(0x90);
    ascii1.format = asciiPINFormat;
    ASSERT_TRUE(card.isoGetSecureChangeBytes(ascii1, info));
    // The CLA set for changing the PIN must also appear in the template, or the PIN pad would send
    // a different command than isoChangePin does.
    EXPECT_EQ(hexOf(info.apdu), "90 24 00 81");
    // Building a template is pure preparation, so the card must not have received a command from
    // any of the calls above.
    EXPECT_TRUE(bench.commands().empty());
}

} // namespace
