// The ISO layer against hostile cards: every operation that reads a card answer runs once on a
// good card and once on a card whose every answer is malicious (empty, one byte, no status word,
// more data than Le, random bytes, 61 xx and 6C xx out of place, TLV lengths past the data). The
// operation must end with false, a trace and its failure flag, and must send nothing that the
// good run would not have sent at that point: its commands are a prefix of the good run's.
#include "cards/model/Iso7816404E.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/SimCardBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

const ByteBuffer appName = fromHex("D2 76 00 00 66 01");

// Which malicious answers an operation meets.
enum FaultSet {
    basic = 1,      // empty, one byte, no status word, random bytes, spurious 61 xx and 6C xx
    longer = 2,     // more data than Le (commands that carry an Le)
    tlv = 4,        // TLV lengths past the data (operations that parse what they read)
    t0Only = 8,     // the operation sends nothing under T=1
};

const char* const basicFaults[] = {"empty", "one-byte", "no-sw", "random=40,11", "random=2,3", "random=7,5",
                                   "spurious61=1C", "spurious6c=10"};
const char* const longerFaults[] = {"overlong=300", "overlong=257"};

struct HostileOperation {
    const char* name;
    int faults;
    // TLV faults: the tag whose length goes wrong, besides the outermost TLV.
    const char* tag;
    // Before the answers turn bad (selections the operation relies on).
    std::function<bool(IsoTestCard&)> prepare;
    std::function<bool(IsoTestCard&)> run;
    // PIN commands end without a flag when the answer is too short.
    bool pinCommand = false;
};

const CardFileId df01 = {0xDF, 0x01};

bool inApplication(IsoTestCard& card)
{
    return card.selectDirectory(df01);
}

const HostileOperation operations[] = {
    {"selectFileWithInfo", basic | longer, nullptr, inApplication,
     [](IsoTestCard& c) {
         ByteBuffer fci;
         return c.selectFileWithInfo({0x50, 0x15}, fci);
     }},
    {"selectDirectoryAbWithInfo", basic | longer, nullptr, nullptr,
     [](IsoTestCard& c) {
         ByteBuffer fci;
         return c.selectDirectoryAbWithInfo(appName, fci);
     }},
    {"selectPathWithInfo", basic | longer, nullptr, nullptr,
     [](IsoTestCard& c) {
         ByteBuffer fci;
         return c.selectPathWithInfo(fromHex("3F 00 DF 01"), fci);
     }},
    {"getFileSize", basic | longer | tlv, "81", inApplication,
     [](IsoTestCard& c) {
         int size = 0;
         return c.getFileSize({0x50, 0x15}, size);
     }},
    {"getDirectoryAbFromRoot", basic | longer | tlv, "84", nullptr,
     [](IsoTestCard& c) {
         ByteBuffer name;
         return c.getDirectoryAbFromRoot(fromHex("3F 00 DF 01"), name);
     }},
    {"readFileBinary whole", basic | longer | tlv, "81", inApplication,
     [](IsoTestCard& c) {
         ByteBuffer out;
         return c.readFileBinary({0x50, 0x15}, out);
     }},
    {"readFileBinary at an offset", basic | longer, nullptr,
     [](IsoTestCard& c) { return inApplication(c) && c.selectFile({0x50, 0x15}); },
     [](IsoTestCard& c) {
         ByteBuffer out;
         return c.readFileBinary(100, 150, 300, out);
     }},
    {"readAsn1Objects", basic | longer | tlv, "81", inApplication,
     [](IsoTestCard& c) {
         ByteBuffer out;
         return c.readAsn1Objects({0xC0, 0x00}, out, false, true);
     }},
    {"readRecords", basic | longer, nullptr, inApplication,
     [](IsoTestCard& c) {
         ObjList<ByteBuffer> records;
         return c.readRecords({0x50, 0x16}, records);
     }},
    {"readRecord", basic | longer, nullptr, [](IsoTestCard& c) { return inApplication(c) && c.selectFile({0x50, 0x16}); },
     [](IsoTestCard& c) {
         ByteBuffer record;
         return c.readRecord(1, record);
     }},
    {"isoVerifyPin", basic, nullptr, inApplication,
     [](IsoTestCard& c) { return c.isoVerifyPin(isoTestPin(), SecretUniString("135791")); }, true},
    {"isoChangePin", basic, nullptr, nullptr,
     [](IsoTestCard& c) {
         return c.isoChangePin(isoTestPin(), SecretUniString("135791"), SecretUniString("975319"), true, true);
     },
     true},
    {"isoResetRetryCounter", basic, nullptr, nullptr,
     [](IsoTestCard& c) {
         return c.isoResetRetryCounter(isoTestPuk(), isoTestPin(), SecretUniString("24680246"), SecretUniString("975319"));
     },
     true},
    {"isoResetRetryCounter verifying the PUK", basic, nullptr, nullptr,
     [](IsoTestCard& c) {
         return c.isoResetRetryCounter(isoTestPuk(), isoTestPin(), SecretUniString("24680246"), SecretUniString());
     },
     true},
    {"getResponse", basic | longer | t0Only, nullptr, inApplication,
     [](IsoTestCard& c) {
         // SELECT without Le: the card's 61 xx goes to getResponse as it came.
         ByteBuffer response;
         return c.sendBytesToCard(fromHex("00 A4 02 00 02 50 15"), response) && c.getResponse(response);
     }},
};

// GET RESPONSE asks for what the card announced, which a malicious card may tell otherwise:
// its header stands for it.
Commands normalised(const Commands& commands)
{
    Commands out;
    for (const std::string& command : commands)
        out.push_back(command.rfind("00 C0 00 00", 0) == 0 ? "00 C0 00 00" : command);
    return out;
}

struct Outcome {
    bool ok = false;
    Commands commands;
    SeLogEvents events;
    std::vector<std::string> messages;
};

Outcome runOnce(const HostileOperation& op, sim::Protocol protocol, const std::string& fault)
{
    SimCardBench bench(isoTestImage(protocol));
    EXPECT_TRUE(bench.ready()) << bench.error();
    CardTraceRecorder trace;
    IsoTestCard& card = bench.card();
    card.sigDirectory = appName;
    if (op.prepare) {
        EXPECT_TRUE(op.prepare(card));
    }
    bench.clearLog();
    card.events->clearEvents();
    trace.clear();
    if (!fault.empty()) {
        EXPECT_TRUE(bench.addFault("times=every " + fault)) << fault;
    }
    Outcome outcome;
    outcome.ok = op.run(card);
    outcome.commands = normalised(bench.commands());
    outcome.events = card.events->events();
    outcome.messages = trace.messages();
    return outcome;
}

bool isPrefix(const Commands& part, const Commands& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

bool logged(const SeLogEvents& events, DWORD flag)
{
    return std::any_of(events.begin(), events.end(), [flag](const SeLogEvent& e) { return e.flags == flag; });
}

void runHostile(sim::Protocol protocol)
{
    for (const HostileOperation& op : operations) {
        if ((op.faults & t0Only) && protocol != sim::Protocol::T0)
            continue;
        SCOPED_TRACE(op.name);
        const Outcome good = runOnce(op, protocol, "");
        ASSERT_TRUE(good.ok) << "the good card";
        ASSERT_FALSE(good.commands.empty());

        std::vector<std::string> faults(std::begin(basicFaults), std::end(basicFaults));
        if (op.faults & longer)
            faults.insert(faults.end(), std::begin(longerFaults), std::end(longerFaults));
        if (op.faults & tlv) {
            // The outermost TLV (the FCI template) and the tag the operation looks for, running
            // past the data by one byte, by the status word's two, and far; and lengths of five
            // bytes.
            for (const char* length : {"1", "2", "40"}) {
                faults.push_back(std::string("tlv-past-end=") + length);
                faults.push_back(std::string("tlv-past-end=") + length + "," + op.tag);
            }
            faults.push_back("tlv-five-length");
            faults.push_back(std::string("tlv-five-length=") + op.tag);
        }
        for (const std::string& fault : faults) {
            SCOPED_TRACE(fault);
            const Outcome bad = runOnce(op, protocol, fault);
            EXPECT_FALSE(bad.ok);
            EXPECT_TRUE(isPrefix(bad.commands, good.commands))
                << ::testing::PrintToString(bad.commands) << " against " << ::testing::PrintToString(good.commands);
            EXPECT_FALSE(bad.messages.empty());
            if (op.pinCommand)
                EXPECT_FALSE(logged(bad.events, LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED));
            else
                EXPECT_TRUE(logged(bad.events, LG_CARD_FAILED));
        }
    }
}

TEST(Iso7816404EHostile, EveryOperationSurvivesHostileAnswersUnderT1)
{
    runHostile(sim::Protocol::T1);
}

TEST(Iso7816404EHostile, EveryOperationSurvivesHostileAnswersUnderT0)
{
    runHostile(sim::Protocol::T0);
}

// The probe sends its second probe when the first fails, so the good run is no bound here: it
// sends the two probes and GET RESPONSE at most, a short answer ends it, and a protocol it
// settles is the one its probe tested.
TEST(Iso7816404EHostile, TheProtocolProbeSurvivesHostileAnswers)
{
    for (sim::Protocol protocol : {sim::Protocol::T1, sim::Protocol::T0}) {
        std::vector<std::string> faults(std::begin(basicFaults), std::end(basicFaults));
        faults.insert(faults.end(), std::begin(longerFaults), std::end(longerFaults));
        for (const std::string& fault : faults) {
            SCOPED_TRACE(fault + (protocol == sim::Protocol::T0 ? " T=0" : " T=1"));
            SimCardBench bench(isoTestImage(protocol));
            ASSERT_TRUE(bench.ready()) << bench.error();
            CardTraceRecorder trace;
            bench.card().setProtocol(Iso7816404E::PROTOCOLL_UNDEFINED);
            ASSERT_TRUE(bench.addFault("times=every " + fault));
            int settled = 0;
            const bool ok = bench.card().getProtocollType(settled);
            const Commands commands = normalised(bench.commands());
            ASSERT_FALSE(commands.empty());
            EXPECT_LE(commands.size(), 3u);
            for (const std::string& command : commands)
                EXPECT_TRUE(command.rfind("00 A4 00 00 02 3F 00", 0) == 0 || command == "00 C0 00 00") << command;
            if (fault == "empty" || fault == "one-byte") {
                EXPECT_EQ(commands.size(), 1u);
            }
            EXPECT_EQ(settled, bench.card().currentProtocol());
            if (ok) {
                EXPECT_TRUE((settled == 1 && commands.back() == "00 C0 00 00") ||
                            (settled == 2 && commands.back() == "00 A4 00 00 02 3F 00 00"));
            } else {
                EXPECT_EQ(settled, Iso7816404E::PROTOCOLL_UNDEFINED);
            }
            EXPECT_FALSE(trace.messages("Iso7816404E::getProtocollType").empty());
        }
    }
}

TEST(Iso7816404EHostile, AFileOfEndlessRecordsStopsAtRecord254)
{
    SimCardBench bench(isoTestImage(sim::Protocol::T1));
    CardTraceRecorder trace;
    ASSERT_TRUE(bench.card().selectDirectory(df01));
    bench.clearLog();
    ASSERT_TRUE(bench.addFault("header=00B2 times=every raw=019000"));
    ObjList<ByteBuffer> records;
    EXPECT_TRUE(bench.card().readRecords({0x50, 0x16}, records));
    EXPECT_EQ(records.count(), 254);
    const Commands commands = bench.commands();
    ASSERT_EQ(commands.size(), 255u);
    EXPECT_EQ(commands.back(), "00 B2 FE 04 00");
    EXPECT_TRUE(trace.hasMessage("record limit (254) reached", "Iso7816404E::readRecords"));
}

} // namespace
