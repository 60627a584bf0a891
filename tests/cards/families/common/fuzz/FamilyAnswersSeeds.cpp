// Records the seeds of the card families' answer fuzz target: runs every recorded family flow
// (FamilyFlows.h) on its simulated card and writes the answers the card gave, in the target's
// input form, to <folder>/cards_families_<family>/corpus/<flow name>:
//
//     cards_families_answers_seeds tests/fuzz
#include "cards/families/all/AllFamilies.h"
#include "sim/card/Card.h"
#include "support/cards/SimCardBench.h"
#include "support/cards/families/FamilyFlows.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FUZZ_FOLDER\n", argv[0]);
        return 2;
    }
    FamilyRegistry registry;
    registerAllFamilies(registry);
    bool ok = true;
    for (const FamilyFlow* flow : familyFlows()) {
        SimCardBench bench(flow->image());
        if (!bench.ready()) {
            std::fprintf(stderr, "%s: %s\n", flow->name.c_str(), bench.error().c_str());
            ok = false;
            continue;
        }
        FamilySeries series(registry, &bench.handler(), bench.slotId());
        runFamilyFlow(*flow, series);
        std::vector<std::vector<unsigned char>> answers;
        for (const sim::LogEntry& entry : bench.simCard().log())
            answers.push_back(entry.answer);
        const std::filesystem::path folder =
            std::filesystem::path(argv[1]) / ("cards_families_" + flow->family) / "corpus";
        std::filesystem::create_directories(folder);
        const std::vector<unsigned char> seed = encodeFamilyAnswers(flow->name, answers);
        std::ofstream out(folder / flow->name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
        ok = ok && static_cast<bool>(out);
        std::printf("%s: %zu answers, %zu types\n", flow->name.c_str(), answers.size(),
                    series.recognition().types.size());
    }
    return ok ? 0 : 1;
}
