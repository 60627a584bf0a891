// A TCOS 2 card object of one card id on a simulated TCOS 2 card: FamilyCardBench with the
// family's class at hand. init() runs initCard and then forgets the commands and events it
// caused, so that a test sees only its own.
//
//     Tcos2CardBench tcos(tcos2TestImage(), 0x02000015);
//     ASSERT_TRUE(tcos.init()) << tcos.bench.error();
//     tcos.telesec->sign(SecretUniString(tcos2CardPin), data, signature);
//     EXPECT_EQ(tcos.bench.commands(), (Commands{…}));
#pragma once

#include "cards/families/tcos/CardTelesecModifyAble.h"
#include "support/cards/families/FamilyCardBench.h"

#include <string>
#include <vector>

using Commands = std::vector<std::string>;

struct Tcos2CardBench : FamilyCardBench {
    // Throws std::invalid_argument when the card id has no TCOS 2 class.
    Tcos2CardBench(const sim::CardImage& image, DWORD cardId);

    // The card object as the family's class.
    CardTelesecModifyAble* telesec;
};

// SELECT by DF name of the applications, of the MF.
inline const std::string selectSigG = "00 A4 04 0C 06 D2 76 00 00 66 01";
inline const std::string selectNetKey = "00 A4 04 0C 07 D2 76 00 00 03 01 02";
inline const std::string selectDatev = "00 A4 04 0C 0C 44 32 37 36 30 30 30 30 37 37 30 32";
inline const std::string selectMf = "00 A4 00 0C 02 3F 00";
