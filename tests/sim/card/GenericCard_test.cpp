// The generic ISO 7816-4 card through the in-process front end: selection, binary and record
// access, PINs, T=0 response handling, power, removal and the command log.
#include "sim/SimTestUtil.h"

#include "sim/card/CardSession.h"
#include "sim/card/ImageBuilder.h"

using simtest::counting;
using simtest::repeated;
using simtest::send;

namespace {

constexpr int slot = 0;
constexpr int t0Slot = 1;

class GenericCard : public ::testing::Test {
protected:
    void SetUp() override { simtest::freshGeneric(slot); }
};

struct Exchange {
    const char* command;
    std::string answer;
};

void expectExchanges(const std::vector<Exchange>& steps)
{
    for (const Exchange& step : steps)
        EXPECT_EQ(send(slot, step.command), step.answer) << "command " << step.command;
}

TEST_F(GenericCard, SelectsByFileIdPathPiecesAndDfName)
{
    expectExchanges({
        {"00 A4 00 0C 02 3F 00", "90 00"},
        {"00 A4 00 0C", "90 00"},                       // the 4-byte form selects the MF
        {"00 A4 02 0C 02 50 15", "6A 82"},              // not in the MF
        {"00 A4 01 0C 02 DF 01", "90 00"},
        {"00 A4 01 0C 02 50 15", "6A 82"},              // an EF is no DF
        {"00 A4 02 0C 02 50 15", "90 00"},
        {"00 B0 00 00 02", "00 01 90 00"},
        {"00 A4 00 0C 02 50 16", "90 00"},              // a sibling of the current EF
        {"00 A4 00 0C 02 2F 00", "90 00"},              // a child of the parent DF
        {"00 A4 00 0C 02 50 99", "6A 82"},
        {"00 A4 04 0C 06 D2 76 00 00 66 01", "90 00"},
        {"00 A4 04 0C 06 D2 76 00 00 66 02", "6A 82"},
        {"00 A4 08 0C 04 DF 01 50 15", "90 00"},        // path from the MF
        {"00 A4 00 0C 02 3F 00", "90 00"},
        {"00 A4 09 0C 02 2F E4", "90 00"},              // path from the current DF
        {"00 B0 00 00 08", "01 02 03 04 05 06 07 08 90 00"},
        {"00 A4 02 0C 03 50 15 00", "67 00"},
        {"00 A4 05 0C 02 50 15", "6A 86"},
        {"00 A4 00 01 02 3F 00", "6A 86"},
    });
}

TEST_F(GenericCard, AnswersFciWhenAskedAndNoDataWithoutLe)
{
    expectExchanges({
        {"00 A4 04 00 06 D2 76 00 00 66 01 00", "62 0F 82 01 38 83 02 DF 01 84 06 D2 76 00 00 66 01 90 00"},
        {"00 A4 02 00 02 50 15 00", "62 0B 81 02 01 2C 82 01 01 83 02 50 15 90 00"},
        {"00 A4 02 04 02 50 15 00", "62 0B 81 02 01 2C 82 01 01 83 02 50 15 90 00"},
        // T=1 without Le: no data expected, none sent (what the T=0 protocol probe relies on)
        {"00 A4 00 00 02 3F 00", "90 00"},
    });

    sim::CardImage image = sim::genericTestImage();
    image.fileSizeTag = 0x80;
    std::string error;
    ASSERT_TRUE(sim::processCard(slot)->load(image, error)) << error;
    ASSERT_EQ(palvorin_sim_power_on(slot, nullptr, nullptr), PALVORIN_SIM_OK);
    EXPECT_EQ(send(slot, "00 A4 08 00 04 DF 01 50 15 00"), "62 0B 80 02 01 2C 82 01 01 83 02 50 15 90 00");
}

TEST_F(GenericCard, ReadsA300ByteFileIn120BytePiecesWithTheEndRules)
{
    send(slot, "00 A4 08 0C 04 DF 01 50 15");
    expectExchanges({
        {"00 B0 00 00 78", counting(0, 120) + " 90 00"},
        {"00 B0 00 78 78", counting(120, 120) + " 90 00"},
        {"00 B0 00 F0 3C", counting(240, 60) + " 90 00"},
        {"00 B0 00 F0 78", counting(240, 60) + " 62 82"},  // the end of the file came first
        {"00 B0 00 F0 00", counting(240, 60) + " 90 00"},  // Le 00: whatever there is
        {"00 B0 01 2B 02", "2B 62 82"},
        {"00 B0 01 2C 01", "6B 00"},                       // the offset is the file size
        {"00 B0 7F FF 01", "6B 00"},
        {"00 B0 00 00", "67 00"},                          // no Le
        {"00 D6 01 2A 02 AA BB", "90 00"},
        {"00 B0 01 2A 02", "AA BB 90 00"},
        {"00 D6 01 2B 02 AA BB", "6A 84"},                 // past the end of the file
        {"00 B2 01 04 00", "69 81"},                       // not a record file
    });
}

TEST_F(GenericCard, ReadsUpdatesAndAppendsRecords)
{
    send(slot, "00 A4 08 0C 04 DF 01 50 16");
    const std::string aa = repeated(0xAA, 16);
    const std::string bb = repeated(0xBB, 16);
    expectExchanges({
        {"00 B2 01 04 00", repeated(1, 16) + " 90 00"},
        {"00 B2 03 04 00", repeated(3, 16) + " 90 00"},
        {"00 B2 04 04 00", "6A 83"},
        {"00 B2 00 04 00", "6A 83"},
        {"00 B2 01 05 00", "6A 86"},  // only P1 as a record number is served
        {("00 DC 02 04 10 " + aa).c_str(), "90 00"},
        {"00 B2 02 04 00", aa + " 90 00"},
        {"00 DC 02 04 01 AA", "67 00"},  // records of this file are 16 bytes
        {("00 E2 00 00 10 " + bb).c_str(), "90 00"},
        {"00 B2 04 04 00", bb + " 90 00"},
        {("00 E2 00 00 10 " + bb).c_str(), "90 00"},
        {("00 E2 00 00 10 " + bb).c_str(), "6A 84"},  // five records at most
        {"00 B0 00 00 01", "69 81"},
    });
}

TEST_F(GenericCard, CountsWrongPinsDownToBlockedAndResetsOnTheRightOne)
{
    send(slot, "00 A4 04 0C 06 D2 76 00 00 66 01");
    const char* wrong = "00 20 00 81 04 31 31 31 31";
    const char* right = "00 20 00 81 04 31 32 33 34";
    expectExchanges({
        {"00 20 00 81", "63 C3"},  // VERIFY without data reports the counter
        {wrong, "63 C2"},
        {wrong, "63 C1"},
        {"00 20 00 81", "63 C1"},
        {right, "90 00"},          // the right PIN before the end resets the counter
        {"00 20 00 81", "90 00"},
        {wrong, "63 C2"},
        {wrong, "63 C1"},
        {wrong, "63 C0"},
        {right, "69 83"},
        {"00 20 00 81", "69 83"},
        {"00 20 00 99 04 31 32 33 34", "6A 88"},
        {"00 20 01 81 04 31 32 33 34", "6A 86"},
    });
}

TEST_F(GenericCard, ChangesAndResetsPinsWithThePuk)
{
    send(slot, "00 A4 04 0C 06 D2 76 00 00 66 01");
    const std::string puk = "31 32 33 34 35 36 37 38";
    expectExchanges({
        {"00 24 00 81 08 31 32 33 34 39 39 39 39", "90 00"},
        {"00 20 00 81 04 39 39 39 39", "90 00"},
        {"00 24 00 81 07 39 39 39 39 31 32 33", "6A 80"},  // new PIN below its minimum length
        {"00 24 00 81 08 30 30 30 30 31 32 33 34", "63 C2"},
        {"00 2C 03 81", "69 82"},                          // the PUK is not verified
        {("00 2C 01 81 08 " + puk).c_str(), "90 00"},      // PUK only: the counter is back
        {"00 20 00 81", "63 C3"},
        {("00 20 00 82 08 " + puk).c_str(), "90 00"},
        {"00 2C 02 81 04 35 35 35 35", "90 00"},           // new PIN after the PUK
        {"00 20 00 81 04 35 35 35 35", "90 00"},
        {("00 2C 00 81 0C " + puk + " 36 36 36 36").c_str(), "90 00"},
        {"00 20 00 81 04 36 36 36 36", "90 00"},
        {"00 2C 00 81 0C 31 31 31 31 31 31 31 31 36 36 36 36", "63 C2"},  // wrong PUK counts on the PUK
        {"00 2C 00 01 04 31 32 33 34", "69 84"},           // PIN 01 has no PUK
    });
}

TEST_F(GenericCard, GuardedFileNeedsItsPinAgainAfterPowerOffAndReset)
{
    const char* select = "00 A4 08 0C 04 DF 01 50 17";
    const char* read = "00 B0 00 00 20";
    expectExchanges({
        {select, "90 00"},
        {read, "69 82"},
        {"00 D6 00 00 01 00", "69 82"},
        {"00 20 00 81 04 31 32 33 34", "90 00"},
        {read, repeated(0x5A, 32) + " 90 00"},
    });
    ASSERT_EQ(palvorin_sim_reset(slot, nullptr, nullptr), PALVORIN_SIM_OK);
    EXPECT_EQ(send(slot, read), "69 86");  // a reset selects the MF
    expectExchanges({{select, "90 00"}, {read, "69 82"}, {"00 20 00 81 04 31 32 33 34", "90 00"}});
    ASSERT_EQ(palvorin_sim_power_off(slot), PALVORIN_SIM_OK);
    EXPECT_EQ(send(slot, read), "error " + std::to_string(PALVORIN_SIM_NOT_POWERED));
    ASSERT_EQ(palvorin_sim_power_on(slot, nullptr, nullptr), PALVORIN_SIM_OK);
    expectExchanges({{select, "90 00"}, {read, "69 82"}});
}

TEST(GenericCardT0, Announces61xxAndServesGetResponse)
{
    simtest::freshGeneric(t0Slot, true);
    EXPECT_EQ(palvorin_sim_get_protocol(t0Slot), 0);
    const std::string fci = "62 0B 81 02 01 2C 82 01 01 83 02 50 15";
    const std::vector<Exchange> steps = {
        {"00 A4 00 00 02 3F 00", "61 09"},  // the T=0 protocol probe
        {"00 C0 00 00 09", "62 07 82 01 38 83 02 3F 00 90 00"},
        {"00 A4 08 00 04 DF 01 50 15", "61 0D"},
        {"00 C0 00 00 20", "6C 0D"},   // wrong Le: the right one, and the data still waits
        {"00 C0 00 00 08", fci.substr(0, 23) + " 61 05"},
        {"00 C0 00 00 05", fci.substr(24) + " 90 00"},
        {"00 C0 00 00 05", "69 85"},   // nothing waits any more
        {"00 B0 00 00 78", counting(0, 120) + " 90 00"},  // case 2: the data comes at once
        {"00 B2 01 04", "69 81"},
        {"00 A4 02 0C 02 50 16", "90 00"},
        {"00 B2 01 04", "61 10"},
        {"00 A4 02 0C 02 50 15", "90 00"},  // another command drops what waited
        {"00 C0 00 00 10", "69 85"},
    };
    for (const Exchange& step : steps)
        EXPECT_EQ(send(t0Slot, step.command), step.answer) << "command " << step.command;
}

TEST_F(GenericCard, LogHoldsExactlyWhatWasSentAndAnswered)
{
    const std::vector<std::string> commands = {"00 A4 00 0C 02 3F 00", "00 B0 00 00 04", "01 02", "00 20 00 01"};
    std::vector<std::string> answers;
    for (const std::string& c : commands)
        answers.push_back(send(slot, c));
    EXPECT_EQ(answers[1], "69 86");
    EXPECT_EQ(answers[2], "67 00");  // no APDU at all

    const std::vector<sim::LogEntry> log = sim::processCard(slot)->log();
    EXPECT_EQ(sim::commandTexts(log), commands);
    ASSERT_EQ(palvorin_sim_log_size(slot), commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        unsigned char command[64], answer[64];
        size_t commandLength = sizeof command, answerLength = sizeof answer;
        ASSERT_EQ(palvorin_sim_log_entry(slot, i, command, &commandLength, answer, &answerLength), PALVORIN_SIM_OK);
        EXPECT_EQ(sim::toHex(sim::Bytes(answer, answer + answerLength)), answers[i]);
        EXPECT_EQ(sim::toHex(sim::Bytes(command, command + commandLength)), commands[i]);
    }
    size_t tiny = 1;
    unsigned char one[1];
    EXPECT_EQ(palvorin_sim_log_entry(slot, 0, one, &tiny, nullptr, nullptr), PALVORIN_SIM_BUFFER_TOO_SMALL);
    EXPECT_EQ(tiny, 7u);
    EXPECT_EQ(palvorin_sim_log_entry(slot, commands.size(), nullptr, nullptr, nullptr, nullptr), PALVORIN_SIM_BAD_ARGUMENT);

    palvorin_sim_clear_log(slot);
    EXPECT_EQ(palvorin_sim_log_size(slot), 0u);
}

TEST_F(GenericCard, RemovalAndPowerOffAtAnyMoment)
{
    unsigned char atr[40];
    size_t atrLength = sizeof atr;
    ASSERT_EQ(palvorin_sim_get_atr(slot, atr, &atrLength), PALVORIN_SIM_OK);
    // T=1 only (TD1 = 01), historical bytes "PALVORIN", TCK
    EXPECT_EQ(sim::toHex(sim::Bytes(atr, atr + atrLength)), "3B 88 01 50 41 4C 56 4F 52 49 4E 98");

    send(slot, "00 A4 04 0C 06 D2 76 00 00 66 01");
    send(slot, "00 20 00 81 04 31 32 33 34");
    ASSERT_EQ(palvorin_sim_remove(slot), PALVORIN_SIM_OK);
    EXPECT_EQ(palvorin_sim_is_present(slot), 0);
    EXPECT_EQ(send(slot, "00 A4 00 0C 02 3F 00"), "error " + std::to_string(PALVORIN_SIM_NO_CARD));
    EXPECT_EQ(palvorin_sim_power_on(slot, nullptr, nullptr), PALVORIN_SIM_NO_CARD);

    ASSERT_EQ(palvorin_sim_insert(slot), PALVORIN_SIM_OK);
    EXPECT_EQ(palvorin_sim_is_present(slot), 1);
    EXPECT_EQ(send(slot, "00 A4 00 0C 02 3F 00"), "error " + std::to_string(PALVORIN_SIM_NOT_POWERED));
    atrLength = sizeof atr;
    ASSERT_EQ(palvorin_sim_power_on(slot, atr, &atrLength), PALVORIN_SIM_OK);
    EXPECT_EQ(atrLength, 12u);
    send(slot, "00 A4 04 0C 06 D2 76 00 00 66 01");
    EXPECT_EQ(send(slot, "00 20 00 81"), "63 C3");  // the verification went with the card

    EXPECT_EQ(palvorin_sim_transmit(PALVORIN_SIM_SLOTS, nullptr, 0, nullptr, &atrLength), PALVORIN_SIM_BAD_ARGUMENT);
    EXPECT_EQ(palvorin_sim_unload(slot), PALVORIN_SIM_OK);
    EXPECT_EQ(palvorin_sim_insert(slot), PALVORIN_SIM_NO_CARD);
}

}  // namespace
