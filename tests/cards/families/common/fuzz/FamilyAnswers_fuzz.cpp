// Fuzz target of the card families' answers: a recorded family flow (FamilyFlows.h) runs on its
// simulated card while the card's answers come from the input (encodeFamilyAnswers: the flow's
// name, a line feed, then length-prefixed answers; the card answers 6F 00 once they run out).
// Recognition, readUID, getFbz, readPublicRsaKey, readSignCert, modSign and the flow's own
// steps parse them. Whatever the answers, every operation ends without a fault, and no
// operation claims a success it has nothing for.
//
// The card sits in a reader of the fake PC/SC library behind a real slot handler, so the slot
// finds the family in the card's ATR as on a real reader.
#include "cards/families/all/AllFamilies.h"
#include "sim/card/Card.h"
#include "support/cards/SimCardBench.h"
#include "support/cards/families/FamilyFlows.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FamilyRegistry* registry = [] {
        auto* made = new FamilyRegistry;
        registerAllFamilies(*made);
        return made;
    }();
    std::string name;
    std::vector<std::vector<unsigned char>> answers;
    if (!decodeFamilyAnswers(data, size, name, answers))
        return 0;
    const FamilyFlow* flow = findFamilyFlow(name);
    if (flow == nullptr)
        return 0;
    SimCardBench bench(flow->image());
    if (!bench.ready())
        std::abort();
    // Each fault answers the next command once, in order; the last one every command after.
    for (const std::vector<unsigned char>& answer : answers) {
        sim::Fault fault;
        fault.kind = sim::Fault::Kind::Raw;
        fault.raw = answer;
        bench.simCard().addFault(fault);
    }
    sim::Fault rest;
    rest.kind = sim::Fault::Kind::Raw;
    rest.raw = {0x6F, 0x00};
    rest.times = 0;
    bench.simCard().addFault(rest);

    FamilySeries series(*registry, &bench.handler(), bench.slotId());
    runFamilyFlow(*flow, series);
    if (!series.violations().empty()) {
        for (const std::string& violation : series.violations())
            std::fprintf(stderr, "%s: %s\n", name.c_str(), violation.c_str());
        std::abort();
    }
    return 0;
}
