// Malicious answers: each kind reaches the client exactly as configured, for the command it
// names and no other.
#include "sim/SimTestUtil.h"

using simtest::counting;
using simtest::send;

namespace {

constexpr int slot = 2;

// One fault, the command it is to hit and the whole answer the client must then see, as hex text.
// An empty answer means that not even a status word arrives.
struct FaultCase {
    const char* spec;
    const char* command;
    std::string answer;
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

// Must stay above the table: both are set up at run time in the order they are defined, and the
// table's answers are built from this string. It is 13 bytes long, which is where the filler of
// the overlong case starts counting.
const std::string fci5015 = "62 0B 81 02 01 2C 82 01 01 83 02 50 15";

// Commands run after selecting 3F00/DF01; the fault applies to the next command.
const FaultCase cases[] = {
    {"empty", "00 A4 02 0C 02 50 15", ""},
    {"one-byte", "00 A4 02 0C 02 50 15", "90"},
    {"no-sw", "00 A4 02 00 02 50 15 00", fci5015},
    {"overlong=4000", "00 A4 02 00 02 50 15 00",
     fci5015 + " " + [] {
         // Fills the data up to 4000 bytes, status word not counted. Each byte is A5 XOR the low
         // byte of its offset, so the first one, at offset 13, is A5 XOR 0D = A8.
         std::string filler;
         for (int i = 13; i < 4000; ++i)
             filler += (filler.empty() ? "" : " ") + sim::toHex({static_cast<std::uint8_t>(0xA5 ^ (i & 0xFF))});
         return filler;
     }() + " 90 00"},
    {"random=5,7", "00 A4 02 0C 02 50 15", ""},  // filled in below: fixed by the seed
    {"sw=6A82", "00 A4 02 00 02 50 15 00", "6A 82"},
    {"sw=6282,keep", "00 A4 02 00 02 50 15 00", fci5015 + " 62 82"},
    {"raw=0102", "00 A4 02 0C 02 50 15", "01 02"},
    {"spurious61=10", "00 A4 02 0C 02 50 15", "61 10"},
    {"spurious6c=78", "00 A4 02 0C 02 50 15", "6C 78"},
    {"tlv-past-end=16", "00 A4 02 00 02 50 15 00", "62 1B 81 02 01 2C 82 01 01 83 02 50 15 90 00"},
    {"tlv-past-end=200,81", "00 A4 02 00 02 50 15 00", "62 0B 81 81 CA 01 2C 82 01 01 83 02 50 15 90 00"},
    {"tlv-five-length", "00 A4 02 00 02 50 15 00", "62 84 00 00 00 0B 81 02 01 2C 82 01 01 83 02 50 15 90 00"},
    {"tlv-five-length=83", "00 A4 02 00 02 50 15 00", "62 0B 81 02 01 2C 82 01 01 83 84 00 00 00 02 50 15 90 00"},
    {"header=00B0 sw=6B00", "00 B0 00 00 02", "6B 00"},
};

// In the tlv cases only a length changes while the data stay. With 16 the outer length 0B becomes
// 1B; with 200,81 the length 2 of tag 81 becomes 202, written 81 CA, and the outer 0B is left as
// it was.
TEST_P(Faults, ReachTheClientExactlyAsConfigured)
{
    const FaultCase& c = GetParam();
    simtest::freshGeneric(slot);
    // Sent before the fault is added, or the fault would hit this command instead of the one under
    // test. The header case reads binary and so needs the file selected as well.
    send(slot, "00 A4 01 0C 02 DF 01");
    if (std::string(c.spec).rfind("header", 0) == 0)
        send(slot, "00 A4 02 0C 02 50 15");
    ASSERT_EQ(palvorin_sim_add_fault(slot, c.spec), PALVORIN_SIM_OK) << palvorin_sim_last_error();

    std::string expected = c.answer;
    if (std::string(c.spec) == "random=5,7") {
        sim::Fault f;
        std::string error;
        ASSERT_TRUE(sim::Fault::parse(c.spec, f, error));
        // The expected bytes come from parsing the same spec here, which works because the same
        // seed gives the same bytes each time.
        expected = sim::toHex(f.apply({}));
        EXPECT_EQ(f.apply({0x90, 0x00}), f.apply({}));  // independent of the real answer
        // Five bytes as hex text: 10 digits and 4 blanks.
        EXPECT_EQ(expected.size(), 14u);
    }
    const std::string got = send(slot, c.command);
    EXPECT_EQ(got.size(), expected.size());
    // Compared inside EXPECT_TRUE and cut to 200 characters, since a failing overlong case would
    // otherwise print some 12,000 characters twice.
    EXPECT_TRUE(got == expected) << got.substr(0, 200);
    const std::vector<sim::LogEntry> log = sim::processCard(slot)->log();
    EXPECT_TRUE(log.back().faulted);
    // The log keeps the altered answer, the one the client received.
    EXPECT_TRUE(sim::toHex(log.back().answer) == expected);
    // Once only: the same command answers as the card does.
    if (std::string(c.spec).rfind("header", 0) != 0) {
        // Header faults are left out because they go on hitting each matching command unless times
        // limits them.
        EXPECT_TRUE(send(slot, c.command) != expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, Faults, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so
                             // "sw=6282,keep" becomes "sw_6282_keep". Two specs must not end up
                             // with the same name. The cast is needed because isalnum is undefined
                             // for negative values.
                             for (const char* p = info.param.spec; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(FaultSelection, NthCommandOrEveryCommandMatchingAHeader)
{
    simtest::freshGeneric(slot);
    send(slot, "00 A4 08 0C 04 DF 01 50 15");
    // Added after the select, which therefore does not count. The reads that follow do, whatever
    // their offset, and the fault is gone once it has struck.
    ASSERT_EQ(palvorin_sim_add_fault(slot, "nth=3 sw=6F00"), PALVORIN_SIM_OK);
    const char* read = "00 B0 00 00 02";
    EXPECT_EQ(send(slot, read), "00 01 90 00");
    EXPECT_EQ(send(slot, "00 B0 00 10 02"), "10 11 90 00");
    EXPECT_EQ(send(slot, read), "6F 00");  // the third command since the fault came
    EXPECT_EQ(send(slot, read), "00 01 90 00");

    // The mask compares CLA, INS and P1 and ignores P2. Commands that do not match use up none of
    // the two times.
    ASSERT_EQ(palvorin_sim_add_fault(slot, "header=00B00000/FFFFFF00 times=2 empty"), PALVORIN_SIM_OK);
    EXPECT_EQ(send(slot, "00 B0 01 00 02"), "00 01 90 00");  // P1 differs
    EXPECT_EQ(send(slot, "00 B0 00 20 02"), "");  // P2 does not count in the mask
    EXPECT_EQ(send(slot, "00 B0 00 21 02"), "");
    EXPECT_EQ(send(slot, "00 B0 00 22 02"), "22 23 90 00");  // times=2 used up

    ASSERT_EQ(palvorin_sim_add_fault(slot, "header=00B0 remove"), PALVORIN_SIM_OK);  // every READ BINARY
    EXPECT_EQ(send(slot, read), "error " + std::to_string(PALVORIN_SIM_REMOVED));
    EXPECT_EQ(palvorin_sim_is_present(slot), 0);
    EXPECT_TRUE(sim::processCard(slot)->log().back().removed);
    // Without this the fault would still be there and pull the card again at the next READ BINARY.
    palvorin_sim_clear_faults(slot);
    palvorin_sim_insert(slot);
    palvorin_sim_power_on(slot, nullptr, nullptr);
    // The file has to be selected again, as the selection does not outlive the loss of power.
    send(slot, "00 A4 08 0C 04 DF 01 50 15");
    EXPECT_EQ(send(slot, read), "00 01 90 00");
}

// `remove` pulls the card before it carries the command out, `remove-after` once it has: a PIN
// change whose answer never came took effect only in the second case.
TEST(FaultSelection, RemoveAfterCarriesTheCommandOutBeforeTheCardLeaves)
{
    for (const bool after : {false, true}) {
        SCOPED_TRACE(after ? "remove-after" : "remove");
        // Loads the card anew in each round, so the PIN is 1234 again whatever the round before
        // did.
        simtest::freshGeneric(slot);
        send(slot, "00 A4 01 0C 02 DF 01");
        ASSERT_EQ(palvorin_sim_add_fault(slot, after ? "header=0024 remove-after" : "header=0024 remove"),
                  PALVORIN_SIM_OK);
        // The data are the old PIN 1234 followed by the new one, 5678. The client gets the same
        // error in both rounds; only the card's own image tells them apart.
        EXPECT_EQ(send(slot, "00 24 00 81 08 31 32 33 34 35 36 37 38"), "error " + std::to_string(PALVORIN_SIM_REMOVED));
        EXPECT_EQ(palvorin_sim_is_present(slot), 0);
        const sim::LogEntry last = sim::processCard(slot)->log().back();
        EXPECT_TRUE(last.faulted && last.removed);
        EXPECT_TRUE(last.answer.empty());
        std::string value;
        // 81 is the PIN reference that the command named in P2.
        for (const auto& p : sim::processCard(slot)->image().pins)
            if (p.reference == 0x81)
                value.assign(p.value.get().begin(), p.value.get().end());
        EXPECT_EQ(value, after ? "5678" : "1234");
    }
}

TEST(FaultText, RefusesWhatItDoesNotKnow)
{
    // Among them: nth and times count from 1, a status word needs two bytes, raw needs whole
    // bytes, a mask must be as long as its header, 100 in hex does not fit the one byte of SW2,
    // and a spec names just one kind of fault.
    for (const char* bad : {"", "nth=0 empty", "remove-after=1", "nth=x empty", "empty one-byte", "sw=6A", "sw=6A82,drop",
                            "raw=0", "header=zz empty", "header=00B0/FF empty", "overlong=70000",
                            "tlv-past-end=0", "spurious61=100", "times=0 empty", "bogus"}) {
        sim::Fault f;
        std::string error;
        EXPECT_FALSE(sim::Fault::parse(bad, f, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_EQ(palvorin_sim_add_fault(slot, "bogus"), PALVORIN_SIM_BAD_ARGUMENT);
    // Through the C interface the error text must quote the word that was not understood.
    EXPECT_NE(std::string(palvorin_sim_last_error()).find("bogus"), std::string::npos);
}

}  // namespace
