// Records the seeds of the card-answer fuzz target: runs the series of IsoSeries.h on the
// simulated test card and writes the answers it gave, in the target's input form, to files in
// the given folder (tests/fuzz/cards_iso_answers/corpus):
//
//     cards_iso_answers_seeds tests/fuzz/cards_iso_answers/corpus
#include "IsoSeries.h"
#include "sim/card/Card.h"
#include "support/cards/SimCardBench.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool record(const std::string& folder, const char* name, sim::Protocol protocol, int flags)
{
    SimCardBench bench(isoTestImage(protocol));
    if (!bench.ready()) {
        std::fprintf(stderr, "%s: %s\n", name, bench.error().c_str());
        return false;
    }
    runIsoSeries(bench.card(), flags);
    std::vector<unsigned char> seed{static_cast<unsigned char>(flags)};
    for (const sim::LogEntry& entry : bench.simCard().log()) {
        seed.push_back(static_cast<unsigned char>(entry.answer.size() >> 8));
        seed.push_back(static_cast<unsigned char>(entry.answer.size()));
        seed.insert(seed.end(), entry.answer.begin(), entry.answer.end());
    }
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = record(folder, "t1-good-card", sim::Protocol::T1, 0) &&
                    record(folder, "t0-good-card", sim::Protocol::T0, isoSeriesT0) &&
                    record(folder, "t1-card-probed-from-t0", sim::Protocol::T1, isoSeriesProbeOther) &&
                    record(folder, "t0-card-probed-from-t1", sim::Protocol::T0, isoSeriesT0 | isoSeriesProbeOther) &&
                    record(folder, "t1-card-probed-by-its-slot", sim::Protocol::T1, isoSeriesProbeUndefined);
    return ok ? 0 : 1;
}
