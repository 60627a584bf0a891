// Every recorded family flow against a hostile card: the flow runs once on its good simulated
// card, then once for every answer that card gave and every hostile variant of that answer
// (HostileAnswers.h), with that one answer replaced. Each run must end: no abort, no sanitizer
// report, and no operation claiming a success it has nothing for (FamilySeries violations).
#include "cards/families/all/AllFamilies.h"
#include "sim/card/Card.h"
#include "support/cards/SimCardBench.h"
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/HostileAnswers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> flowNames()
{
    std::vector<std::string> names;
    for (const FamilyFlow* flow : familyFlows())
        names.push_back(flow->name);
    return names;
}

class FamilyHostile : public testing::TestWithParam<std::string> {
protected:
    FamilyHostile() { registerAllFamilies(registry); }

    FamilyRegistry registry;
};

TEST_P(FamilyHostile, EveryAnswerTurnedHostileEndsTheFlowCleanly)
{
    const FamilyFlow* flow = findFamilyFlow(GetParam());
    ASSERT_NE(flow, nullptr);
    const sim::CardImage image = flow->image();

    std::vector<sim::Bytes> answers;
    {
        SimCardBench bench(image);
        ASSERT_TRUE(bench.ready()) << bench.error();
        FamilySeries series(registry, &bench.handler(), bench.slotId());
        runFamilyFlow(*flow, series);
        ASSERT_NE(series.recognition().types.empty(), !flow->listsNoCardTypes) << "recognition of the good card";
        ASSERT_TRUE(series.violations().empty()) << series.violations().front();
        for (const sim::LogEntry& entry : bench.simCard().log())
            answers.push_back(entry.answer);
    }
    ASSERT_FALSE(answers.empty());

    int runs = 0;
    for (std::size_t index = 0; index < answers.size(); ++index) {
        for (const HostileAnswer& hostile : hostileAnswers(answers[index], index)) {
            SimCardBench bench(image);
            ASSERT_TRUE(bench.ready()) << bench.error();
            sim::Fault fault;
            fault.nth = index + 1;
            fault.kind = sim::Fault::Kind::Raw;
            fault.raw = hostile.bytes;
            bench.simCard().addFault(fault);
            FamilySeries series(registry, &bench.handler(), bench.slotId());
            runFamilyFlow(*flow, series);
            for (const std::string& violation : series.violations())
                ADD_FAILURE() << "answer " << index << " (" << sim::toHex(answers[index]) << "), " << hostile.what
                              << ": " << violation;
            ++runs;
        }
    }
    RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Flows, FamilyHostile, testing::ValuesIn(flowNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
