// Records the seed corpus of the unwrapResponse fuzz target: answers of the simulator's
// secure-messaging card side under the fixed test keys, each to the first command after the
// counters start (the counter the fuzz target unwraps with), plus answers changed on the way.
// The commands run in order on one card, which keeps its state (directory, PIN, key) between
// them.
//
//     cards_tcos30UnwrapResponse_seeds tests/fuzz/cards_tcos30UnwrapResponse/corpus
#include "foundation/threads/CwlThInvocation.h"
#include "sim/card/SimCardApi.h"
#include "support/SmBench.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

struct Seed {
    const char* name;
    const char* command;
    std::function<void(smtest::SmBench&)> before;
    std::function<void(sim::Bytes&)> change;
};

std::string repeatedHex(int count, const char* byte)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += std::string(" ") + byte;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const std::string sign = "00 2A 9E 9A 14" + repeatedHex(20, "5A") + " 00";
    const std::string update = "00 D6 81 00 F0" + repeatedHex(240, "A5");
    const Seed seeds[] = {
        {"select-fci", "00 A4 04 04 06 D2 76 00 00 66 01 00", nullptr, nullptr},
        {"mse", "00 22 41 B6 03 84 01 84", nullptr, nullptr},
        {"verify", "00 20 00 81 06 31 32 33 34 35 36", nullptr, nullptr},
        {"sign", sign.c_str(), nullptr, nullptr},
        {"verify-wrong-pin", "00 20 00 81 06 39 39 39 39 39 39", nullptr, nullptr},
        {"select-missing", "00 A4 02 04 02 50 99 00", nullptr, nullptr},
        {"update-240", update.c_str(), nullptr, nullptr},
        {"card-refuses-mac", "00 22 41 B6 03 84 01 84", [](smtest::SmBench& b) { b.session.incrementSsc(); }, nullptr},
        {"plain-9000", "00 22 41 B6 03 84 01 84", [](smtest::SmBench&) { palvorin_sim_add_fault(smtest::slot, "raw=9000"); },
         nullptr},
        {"bad-padding", "00 A4 04 04 06 D2 76 00 00 66 01 00",
         [](smtest::SmBench& b) { b.cardSide->setAnswerTamper([](sim::Bytes& p) { p.back() = 0x01; }, nullptr); },
         nullptr},
        {"cut-cryptogram", "00 A4 04 04 06 D2 76 00 00 66 01 00",
         [](smtest::SmBench& b) { b.cardSide->setAnswerTamper(nullptr, [](sim::Bytes& c) { c.pop_back(); }); },
         nullptr},
        {"mac-bit", "00 A4 04 04 06 D2 76 00 00 66 01 00", nullptr, [](sim::Bytes& a) { a[a.size() - 3] ^= 0x01; }},
    };
    try {
        smtest::SmBench bench;
        CwlThInvocation inv("seeds");
        // Answers that differ only in what they answer (90 00 to MSE, VERIFY, …) are one seed.
        std::map<sim::Bytes, const char*> written;
        for (const Seed& seed : seeds) {
            bench.restart();
            bench.cardSide->setAnswerTamper(nullptr, nullptr);
            palvorin_sim_clear_faults(smtest::slot);
            if (seed.before)
                seed.before(bench);
            ByteBuffer command = smtest::toBuffer(sim::hex(seed.command));
            ByteBuffer answer;
            if (!bench.session.wrapCommand(&inv, command) || !bench.card.sendBytesToCardHw(command, answer)) {
                std::fprintf(stderr, "%s: no answer\n", seed.name);
                return 1;
            }
            sim::Bytes bytes = smtest::toBytes(answer);
            if (seed.change)
                seed.change(bytes);
            if (!written.emplace(bytes, seed.name).second) {
                std::printf("%s: as %s\n", seed.name, written[bytes]);
                continue;
            }
            std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out) {
                std::fprintf(stderr, "%s: cannot write\n", seed.name);
                return 1;
            }
            std::printf("%s: %s\n", seed.name, sim::toHex(bytes).c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
