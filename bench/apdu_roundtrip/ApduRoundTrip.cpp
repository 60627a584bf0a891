// What the reader layer costs per APDU on top of pcsc-lite: the same card behind pcscd and vpcd,
// the same connection (exclusive, T=1), three ways, in one process:
//
//   (a) bare        SCardTransmit alone, written directly against pcsc-lite;
//   (b) bracketed   SCardBeginTransaction, SCardTransmit, SCardEndTransaction per APDU: the
//                   calls the PC/SC controller makes for every exchange;
//   (c) project     HWSlotHandler::sendBytesToCard on the PC/SC slot (slot lock, HwSlotPCSC,
//                   PcScControll, ScBaseDll), with no trace listener, as in a normal run.
//
// The APDUs are those card work is made of: SELECT of an EF by path (3F00/DF01/5015, no answer
// data) and READ BINARY of 120 bytes, sent in pairs; every answer is checked. Each round runs
// one block of pairs per way, in an order that changes from round to round, so that drift of
// the machine hits all three alike. A block opens its own connection and makes two untimed
// pairs first; only the pairs after them are timed. The figures are per APDU (half a pair):
// median, 10th and 90th percentile, and the medians of SELECT and READ BINARY alone. The target
// is c/b <= 1.1: the layer's own share must vanish next to the I/O. c/a is printed for
// information: the bracket costs two more pcscd round trips per APDU than (a) makes.
//
//     scripts/bench apdu_roundtrip [--rounds N] [--pairs N] [--warmup N] [--fail-on-miss]
//
// scripts/bench starts the private pcscd with vpcd and the simulator's card (the pcscd test
// fixture's scripts) under the machine-wide pcscd lock, pins pcscd, the card and this program
// to one CPU, and names the reader through PALVORIN_PCSCD_STATE; --reader NAME uses another
// reader that holds the same card image. The header line says which CPUs the program may use.
// The program exits 0 whether the target is met or not; --fail-on-miss makes a missed target
// exit 1.
#include "foundation/core/ByteBuffer.h"
#include "readers/HWSlotParam.h"
#include "readers/handler/HWSlotHandler.h"
#include "readers/pcsc/ScBaseDll.h"

#include "BarePcsc.h"
#include "support/BenchSupport.h"

#include <sched.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double target = 1.1;
constexpr int readLength = 120;
constexpr int pairsAfterConnect = 2;  // untimed, at the start of every block

// One command, built once in both forms: bytes for pcsc-lite, a ByteBuffer as card objects
// hold their commands.
struct Apdu {
    explicit Apdu(std::vector<BYTE> command)
        : bytes(std::move(command)), buffer(bytes.data(), static_cast<int>(bytes.size()))
    {
    }
    const std::vector<BYTE> bytes;
    const ByteBuffer buffer;
};

// SELECT by path from the MF, no answer data; READ BINARY of 120 bytes from offset 0.
struct ApduPair {
    Apdu select{{0x00, 0xA4, 0x08, 0x0C, 0x04, 0xDF, 0x01, 0x50, 0x15}};
    Apdu read{{0x00, 0xB0, 0x00, 0x00, static_cast<BYTE>(readLength)}};
};

struct Options {
    int rounds = 60;
    int pairs = 100;
    int warmup = 200;
    bool failOnMiss = false;
    std::string reader;
};

int usage()
{
    std::fprintf(stderr, "usage: bench_apdu_roundtrip [--rounds N] [--pairs N] [--warmup N] [--fail-on-miss] "
                         "[--reader NAME]\n"
                         "The reader is read from $PALVORIN_PCSCD_STATE/reader-vicc unless --reader names it;\n"
                         "scripts/bench apdu_roundtrip starts pcscd, vpcd and the card and sets it.\n");
    return 2;
}

bool positive(const char* text, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0 || value > 1000000)
        return false;
    out = static_cast<int>(value);
    return true;
}

std::string readerOfFixture()
{
    const char* state = std::getenv("PALVORIN_PCSCD_STATE");
    if (state == nullptr || *state == '\0')
        return {};
    std::ifstream in(std::string(state) + "/reader-vicc");
    std::string line;
    std::getline(in, line);
    return line;
}

// "CPU 7", "CPUs 0-7" ...: where this process may run (scripts/bench pins it).
std::string cpuText()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return "CPUs unknown";
    std::string list;
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        list += (list.empty() ? "" : ",") + std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
        count += last - cpu + 1;
        cpu = last;
    }
    return (count == 1 ? "CPU " : "CPUs ") + list;
}

// The card's answers to one pair, as they came.
struct PairAnswers {
    std::vector<BYTE> select;
    std::vector<BYTE> read;
};

// Why the answers are not those of the simulator's generic card, or "".
std::string checkAnswers(const PairAnswers& answers)
{
    if (answers.select != std::vector<BYTE>{0x90, 0x00})
        return "SELECT 3F00/DF01/5015 was not answered with 90 00 alone";
    if (answers.read.size() != readLength + 2u || answers.read[readLength] != 0x90 || answers.read[readLength + 1] != 0x00)
        return "READ BINARY did not answer 120 bytes with 90 00";
    for (int i = 0; i < readLength; ++i)
        if (answers.read[static_cast<std::size_t>(i)] != static_cast<BYTE>(i))
            return "READ BINARY answered other bytes than the generic card's EF 5015 holds";
    return {};
}

// One way of sending APDUs: opens its connection, sends one APDU, closes the connection.
class Way {
public:
    virtual ~Way() = default;
    virtual const char* label() const = 0;
    virtual bool open(std::string& error) = 0;
    virtual void close() = 0;
    // One exchange; false with error on a failure of the stack. The answer stays in the way's
    // own buffer until answer() copies it, after the clock has stopped.
    virtual bool send(const Apdu& command, std::string& error) = 0;
    virtual void answer(std::vector<BYTE>& out) const = 0;
};

// (a) and (b): pcsc-lite directly, with or without the transaction bracket. Both share one
// context, as the project's slots share the controller's.
class BareWay : public Way {
public:
    BareWay(BarePcsc& pcsc, std::string reader, bool bracket) : pcsc(pcsc), reader(std::move(reader)), bracket(bracket)
    {
    }
    ~BareWay() override { close(); }

    const char* label() const override
    {
        return bracket ? "(b) bare with transaction bracket" : "(a) bare SCardTransmit";
    }

    bool open(std::string& error) override { return pcsc.connect(reader, error); }
    void close() override { pcsc.disconnect(); }

    bool send(const Apdu& command, std::string& error) override
    {
        return pcsc.transmit(command.bytes.data(), command.bytes.size(), bracket, error);
    }

    void answer(std::vector<BYTE>& out) const override
    {
        out.assign(pcsc.answer(), pcsc.answer() + pcsc.answerLength());
    }

private:
    BarePcsc& pcsc;
    std::string reader;
    bool bracket;
};

// (c): the slot handler, as every card object sends its APDUs.
class ProjectWay : public Way {
public:
    ProjectWay(HWSlotHandler& handler, int slotId) : handler(handler), slotId(slotId) {}
    ~ProjectWay() override { close(); }

    const char* label() const override { return "(c) HWSlotHandler::sendBytesToCard"; }

    bool open(std::string& error) override
    {
        if (!handler.cardConnect(slotId)) {
            error = "HWSlotHandler::cardConnect failed";
            return false;
        }
        connected = true;
        int protocolKind = 0;
        if (!handler.getSlotType(slotId, protocolKind) || protocolKind != 2) {
            error = "the slot did not connect with T=1";
            close();
            return false;
        }
        return true;
    }

    void close() override
    {
        if (connected)
            handler.cardDisconnect(slotId);
        connected = false;
    }

    bool send(const Apdu& command, std::string& error) override
    {
        if (!handler.sendBytesToCard(slotId, command.buffer, response)) {
            DWORD code = 0;
            HwSlotInterface* slot = nullptr;
            int index = 0;
            if (handler.getHwSlotNum(slotId, index) && handler.getSlot(index, slot))
                slot->getPcscError(code);
            char text[80];
            std::snprintf(text, sizeof text, "HWSlotHandler::sendBytesToCard failed (PC/SC code %#lx)",
                          static_cast<unsigned long>(code));
            error = text;
            return false;
        }
        return true;
    }

    void answer(std::vector<BYTE>& out) const override { out.assign(response.data(), response.data() + response.size()); }

private:
    HWSlotHandler& handler;
    int slotId;
    bool connected = false;
    ByteBuffer response;
};

// The times of one way, in microseconds.
struct Samples {
    std::vector<double> perApdu;  // half of each pair
    std::vector<double> select;
    std::vector<double> read;
    std::vector<double> roundMedians;  // the median per APDU of each round's block
};

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// One block: connect, the untimed pairs, `timed` timed pairs (recorded when samples is set),
// disconnect. False with error when the stack failed or an answer was wrong.
bool runBlock(Way& way, const ApduPair& apdus, int timed, Samples* samples, std::string& error)
{
    if (!way.open(error))
        return false;
    PairAnswers answers;
    std::vector<double> block;
    for (int i = 0; i < pairsAfterConnect + timed; ++i) {
        const Clock::time_point start = Clock::now();
        if (!way.send(apdus.select, error))
            break;
        const Clock::time_point selected = Clock::now();
        way.answer(answers.select);
        const Clock::time_point readStart = Clock::now();
        if (!way.send(apdus.read, error))
            break;
        const Clock::time_point done = Clock::now();
        way.answer(answers.read);
        error = checkAnswers(answers);
        if (!error.empty())
            break;
        if (samples != nullptr && i >= pairsAfterConnect) {
            const double select = microseconds(selected - start);
            const double read = microseconds(done - readStart);
            samples->select.push_back(select);
            samples->read.push_back(read);
            samples->perApdu.push_back((select + read) / 2);
            block.push_back((select + read) / 2);
        }
    }
    way.close();
    if (!error.empty())
        return false;
    if (samples != nullptr)
        samples->roundMedians.push_back(bench::quantile(block, 0.5));
    return true;
}

// The slot id of the PC/SC slot of that reader, or 0.
int slotOfReader(HWSlotHandler& handler, const std::string& reader)
{
    for (int index = 0; index < handler.getSlotCount(); ++index) {
        int slotId = 0;
        HWSlotParam param;
        if (handler.getHwSlotId(index, slotId) && handler.getSlotParam(slotId, param) &&
            param.kind == HWSlotParam::PC_SC && param.path.getAnsiString() == reader)
            return slotId;
    }
    return 0;
}

void printRow(const char* label, const Samples& s)
{
    std::printf("  %-36s %8.1f %8.1f %8.1f   %8.1f %8.1f\n", label, bench::quantile(s.perApdu, 0.5),
                bench::quantile(s.perApdu, 0.1), bench::quantile(s.perApdu, 0.9), bench::quantile(s.select, 0.5),
                bench::quantile(s.read, 0.5));
}

// The ratio of two ways per round (their blocks ran in the same round), as a median and range.
void printRoundRatios(const char* label, const Samples& over, const Samples& under)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < over.roundMedians.size() && i < under.roundMedians.size(); ++i)
        ratios.push_back(over.roundMedians[i] / under.roundMedians[i]);
    std::printf("  %s per round: median %.3f, range %.3f to %.3f\n", label, bench::quantile(ratios, 0.5),
                bench::quantile(ratios, 0), bench::quantile(ratios, 1));
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--rounds" && hasValue && positive(argv[i + 1], options.rounds))
            ++i;
        else if (arg == "--pairs" && hasValue && positive(argv[i + 1], options.pairs))
            ++i;
        else if (arg == "--warmup" && hasValue && positive(argv[i + 1], options.warmup))
            ++i;
        else if (arg == "--reader" && hasValue)
            options.reader = argv[++i];
        else if (arg == "--fail-on-miss")
            options.failOnMiss = true;
        else
            return usage();
    }
    if (options.reader.empty())
        options.reader = readerOfFixture();
    if (options.reader.empty())
        return usage();

    BarePcsc pcsc;
    std::string error;
    if (!pcsc.establish(error)) {
        std::fprintf(stderr, "bench_apdu_roundtrip: %s\n", error.c_str());
        return 3;
    }

    int status = 0;
    {
        // The library the bare loops are linked with, whatever PALVORIN_PCSC_LIBRARY says.
        HWSlotHandler handler(ScBaseDll::defaultLibraryName);
        HWSlotParam pcscEntry;
        handler.addSlotPCSC(pcscEntry);
        const int slotId = slotOfReader(handler, options.reader);
        if (slotId == 0) {
            std::fprintf(stderr, "bench_apdu_roundtrip: the slot handler found no PC/SC reader \"%s\"\n",
                         options.reader.c_str());
            return 3;
        }

        BareWay bare(pcsc, options.reader, false);
        BareWay bracketed(pcsc, options.reader, true);
        ProjectWay project(handler, slotId);
        std::array<Way*, 3> ways = {&bare, &bracketed, &project};
        std::array<Samples, 3> samples;
        const ApduPair apdus;
        // The six orders of the three ways, one after the other round by round.
        static constexpr int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};

        for (Way* way : ways) {
            if (!runBlock(*way, apdus, options.warmup, nullptr, error)) {
                std::fprintf(stderr, "bench_apdu_roundtrip: %s, warm-up: %s\n", way->label(), error.c_str());
                return 3;
            }
        }
        for (int round = 0; round < options.rounds; ++round) {
            for (int position = 0; position < 3; ++position) {
                const int w = orders[round % 6][position];
                if (!runBlock(*ways[static_cast<std::size_t>(w)], apdus, options.pairs,
                              &samples[static_cast<std::size_t>(w)], error)) {
                    std::fprintf(stderr, "bench_apdu_roundtrip: %s, round %d: %s\n", ways[w]->label(), round + 1,
                                 error.c_str());
                    return 3;
                }
            }
        }

        const double a = bench::quantile(samples[0].perApdu, 0.5);
        const double b = bench::quantile(samples[1].perApdu, 0.5);
        const double c = bench::quantile(samples[2].perApdu, 0.5);
        std::printf("APDU round trip through pcscd and vpcd, reader \"%s\", exclusive, T=1, on %s\n",
                    options.reader.c_str(), cpuText().c_str());
        std::printf("%d rounds of %d pairs per way (SELECT 3F00/DF01/5015, READ BINARY of %d bytes), after %d "
                    "warm-up pairs each\n\n",
                    options.rounds, options.pairs, readLength, options.warmup);
        std::printf("  %-36s %8s %8s %8s   %8s %8s\n", "microseconds per APDU", "median", "p10", "p90", "SELECT",
                    "READ");
        for (std::size_t w = 0; w < ways.size(); ++w)
            printRow(ways[w]->label(), samples[w]);
        std::printf("\n");
        std::printf("  c/a = %.3f   (for information: (b) and (c) make two more pcscd round trips per APDU)\n",
                    c / a);
        std::printf("  c/b = %.3f   target c/b <= %.1f: %s\n", c / b, target, c / b <= target ? "met" : "MISSED");
        printRoundRatios("c/b", samples[2], samples[1]);
        printRoundRatios("b/a", samples[1], samples[0]);
        if (options.failOnMiss && c / b > target)
            status = 1;
    }
    return status;
}
