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

#include <algorithm>
#include <cstdint>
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

// Every transparent EF, in every directory, with this file id or holding these bytes, made empty.
int emptyFiles(sim::FileNode& node, std::uint16_t fid, const ByteBuffer& held)
{
    int emptied = 0;
    if (node.kind == sim::FileKind::Transparent && !node.content.empty() &&
        (node.fid == fid || std::search(node.content.begin(), node.content.end(), held.data(),
                                        held.data() + held.size()) != node.content.end())) {
        node.content.clear();
        ++emptied;
    }
    for (sim::FileNode& child : node.children)
        emptied += emptyFiles(child, fid, held);
    return emptied;
}

// A certificate file of zero bytes holds no certificate: readSignCert fails on it (or, in the
// families whose readSignCert answers true without one, hands out an empty certificate). The
// files emptied are the module's certificate file and every file that held a certificate read,
// run after run, since the recognition of some families then settles on another module (whose
// certificate file is still there), until no run reads a certificate. Recognition finds no card
// type on some cards without certificates, so each run also reads on the card types that the
// good card was recognised as.
TEST_P(FamilyHostile, AZeroByteCertificateFileIsNoCertificate)
{
    const FamilyFlow* flow = findFamilyFlow(GetParam());
    ASSERT_NE(flow, nullptr);
    sim::CardImage image = flow->image();
    std::vector<RecognisedType> goodTypes;
    int emptied = 0;
    for (int run = 0;; ++run) {
        SimCardBench bench(image);
        ASSERT_TRUE(bench.ready()) << bench.error();
        FamilySeries series(registry, &bench.handler(), bench.slotId());
        runFamilyFlow(*flow, series);
        if (run == 0)
            goodTypes = series.recognition().types;
        for (const RecognisedType& type : goodTypes)
            series.runCommonOn(series.cardOf(type.entry, &type.mod));
        int found = 0;
        for (const FamilySeries::CertificateRead& read : series.certificateReads())
            if (read.success && !read.certificate.isEmpty())
                found += emptyFiles(image.mf, read.file, read.certificate);
        if (run == 0) {
            ASSERT_GT(found, 0) << "the flow reads no certificate";
        } else if (found == 0) {
            EXPECT_TRUE(series.violations().empty()) << series.violations().front();
            ASSERT_FALSE(series.certificateReads().empty()) << "no certificate read after emptying " << emptied;
            for (const FamilySeries::CertificateRead& read : series.certificateReads()) {
                if (flow->certificateMayBeEmpty)
                    EXPECT_TRUE(read.certificate.isEmpty()) << read.certificate.size() << " bytes";
                else
                    EXPECT_FALSE(read.success) << read.certificate.size() << " bytes";
            }
            break;
        }
        emptied += found;
        ASSERT_LT(run, 8) << "certificates still read after emptying " << emptied << " files";
    }
}

INSTANTIATE_TEST_SUITE_P(Flows, FamilyHostile, testing::ValuesIn(flowNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
