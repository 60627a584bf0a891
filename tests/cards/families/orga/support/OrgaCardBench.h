// A CardOrgaStd of one card id on a simulated Orga card (SimCardBench: fake PC/SC reader, real
// slot handler), with its status events recorded. init() runs initCard and then forgets the
// commands and events it caused, so that a test sees only its own.
//
//     OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000001);
//     ASSERT_TRUE(orga.init()) << orga.bench.error();
//     orga.card->sign(SecretUniString(orgaPin82), data, signature);
//     EXPECT_EQ(orga.bench.commands(), (Commands{…}));
#pragma once

#include "cards/families/orga/CardOrgaStd.h"
#include "support/cards/SimCardBench.h"
#include "support/readers/RecordingSeLog.h"

#include <memory>
#include <string>
#include <vector>

using Commands = std::vector<std::string>;

struct OrgaCardBench {
    OrgaCardBench(const sim::CardImage& image, DWORD cardId);
    ~OrgaCardBench();

    // initCard, then an empty command log and no events.
    bool init();
    void forget();
    SignMod module();

    SimCardBench bench;
    std::unique_ptr<CardOrgaStd> card;
    RP<RecordingSeLog> events;
};

// The commands of a successful SELECT by DF name of the signature application, and of the MF.
inline const std::string selectApplication = "00 A4 04 0C 06 D2 76 00 00 66 01";
inline const std::string selectMf = "00 A4 00 0C 02 3F 00";

// Whether the events hold these flags in this order (other events may lie between them).
bool eventsInOrder(const SeLogEvents& events, const std::vector<DWORD>& flags);
