// Recognition of TCOS 3.0 cards as the card service runs it (the ATR of row 4 names the family,
// the probe lists the card types), and the family's module table.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/tcos/CardTCos30.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/cards/SimCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/tcos/Tcos30TestCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Pairs what recognition decided with the command texts the simulated card received. Both are
// copied out because the bench exists only inside recognise().
struct Recognised {
    Recognition found;
    std::vector<std::string> commands;
};

// Builds a new bench, registry and recognition for each image, so no selected directory or logged
// command carries over from one card to the next.
Recognised recognise(const sim::CardImage& image)
{
    SimCardBench bench(image);
    // EXPECT rather than ASSERT, because the fatal gtest macros work only in functions returning
    // void. A bench that is not ready is reported and the run goes on.
    EXPECT_TRUE(bench.ready()) << bench.error();
    FamilyRegistry registry;
    registerAllFamilies(registry);
    // Receives the filled registry and a pointer to the bench's handler. Both are declared earlier
    // and so outlive it.
    FamilyRecognition recognition(registry, &bench.handler());
    Recognised out;
    recognition.recognise(bench.slotId(), out.found);
    out.commands = bench.commands();
    return out;
}

TEST(Tcos30Recognition, TheRowsListTheirCertificatesAndDeferTheThirdOnes)
{
    struct Row {
        const char* name;
        std::set<std::string> certificates;
        std::set<std::string> notCertificates;
        // Compared as a vector, so the order counts. In the first row 0x09000010 and 0x0900001D
        // come last although their files lie in DF01 and DF02: the third certificates are put
        // behind the others.
        std::vector<DWORD> listed;
    };
    // C000 in DF01 counts only when 4331 there is no certificate. With both, the list is
    // 0x09000011 alone; with 4331 present but not beginning with 30, it is 0x09000010.
    const Row rows[] = {
        {"SigG 3, NetKey 1 of DS, 1 and 2 of AUTH, 3 of ENC, HessenPKI",
         {"DF01/C000", "DF02/4331", "DF02/4371", "DF02/4372", "DF02/C200", "DF03/4352", "DF03/4353", "DF03/4354"},
         {},
         {0x09000018, 0x0900001B, 0x0900001C, 0x09000023, 0x09000024, 0x09000025, 0x09000010, 0x0900001D}},
        {"SigG 1 and 3", {"DF01/4331", "DF01/C000"}, {}, {0x09000011}},
        {"a file that does not begin with 30", {"DF01/C000"}, {"DF01/4331", "DF02/4331"}, {0x09000010}},
        {"nothing", {}, {}, {}},
    };
    for (const Row& row : rows) {
        Tcos30CardOptions options;
        options.certificates = row.certificates;
        options.notCertificates = row.notCertificates;
        const Recognised result = recognise(tcos30TestImage(options));
        // Holds for the row without certificates too: the family comes from the ATR, and only the
        // card list stays empty.
        EXPECT_EQ(result.found.familyCode, CardTCos30ModifyAble::familyCode) << row.name;
        EXPECT_EQ(result.found.cardIds(), row.listed) << row.name;
    }

    // The probe selects each application once: NetKey serves rows 2 to 4.
    Tcos30CardOptions options;
    // The first row has certificates in DF01, DF02 and DF03, so all three applications have
    // something to find.
    options.certificates = rows[0].certificates;
    const Recognised full = recognise(tcos30TestImage(options));
    // Compares whole command texts, so the length byte and the spacing must match as well.
    const auto count = [&](const std::string& command) {
        return std::count(full.commands.begin(), full.commands.end(), command);
    };
    EXPECT_EQ(count("00 A4 04 0C 06 D2 76 00 00 66 01"), 1);
    EXPECT_EQ(count("00 A4 04 0C 07 D2 76 00 00 03 01 02"), 1);
    EXPECT_EQ(count("00 A4 04 0C 07 D2 76 00 01 05 00 01"), 1);
    // Row 4: ENC certificates 1 and 2 are tried, then the third one.
    const auto at = std::find(full.commands.begin(), full.commands.end(), "00 A4 02 0C 02 43 B1");
    // Ends the test if 43 B1 was never selected, because the next checks step on from this
    // position.
    ASSERT_NE(at, full.commands.end());
    EXPECT_EQ(*(at + 1), "00 A4 02 0C 02 43 B2");
    EXPECT_EQ(*(at + 2), "00 A4 02 0C 02 C2 00");
    // Reads one byte at offset 0 of C2 00, enough to see whether the file begins with 30.
    EXPECT_EQ(*(at + 3), "00 B0 00 00 01");
}

TEST(Tcos30Modules, TheTableByCardId)
{
    // The null handler works because setToMod() sends nothing. The card is created as 0x09000011
    // but asked about other ids, so the answer must follow the entry passed in.
    CardTCos30 card(nullptr, 0x09000011);
    struct Row {
        DWORD cardId;
        bool listed;
        const char* dfName;
        const char* cert;
        const char* keyFile;
        BYTE keyId;
        int signType;
        bool deciphers;
        BYTE pin;
        int pinMin;
        int pinMax;
        BYTE puk;
        int secureMode;
    };
    const Row rows[] = {
        {0x09000011, true, "D2 76 00 00 66 01", "43 31", "45 31", 0x84, 0, false, 0x81, 6, 16, 0x83, 2},
        {0x09000017, true, "D2 76 00 00 03 01 02", "C0 00", "45 31", 0x80, 0, false, 0x00, 6, 64, 0x01, 2},
        {0x0900001C, true, "D2 76 00 00 03 01 02", "43 72", "45 71", 0x82, 1, true, 0x00, 6, 64, 0x01, 2},
        {0x0900001D, true, "D2 76 00 00 03 01 02", "C2 00", "45 B1", 0x81, 1, true, 0x00, 6, 64, 0x01, 2},
        {0x09000024, true, "D2 76 00 01 05 00 01", "43 53", "4E 04", 0x84, 4, true, 0x00, 4, 16, 0x01, 0},
        {0x09000013, false, "", "", "", 0, 0, false, 0, 4, 16, 0, 2},
        {0x09000014, false, "", "", "", 0, 0, false, 0, 4, 16, 0, 2},
    };
    for (const Row& row : rows) {
        // A new module for each row, so values set for the row before cannot satisfy a check.
        SignMod module;
        EXPECT_EQ(card.setToMod(&module, CardTypeEntry{row.cardId, -1, 0}), row.listed) << std::hex << row.cardId;
        EXPECT_EQ(module.pin.minLength, row.pinMin) << std::hex << row.cardId;
        EXPECT_EQ(module.pin.maxLength, row.pinMax) << std::hex << row.cardId;
        EXPECT_EQ(module.secureMode, row.secureMode) << std::hex << row.cardId;
        // For an id that is not listed, only the PIN lengths, secureMode and useAble are compared;
        // the other columns of such a row are fillers.
        if (!row.listed) {
            EXPECT_FALSE(module.useAble) << std::hex << row.cardId;
            continue;
        }
        EXPECT_TRUE(module.useAble);
        EXPECT_EQ(module.signDfName, fromHex(row.dfName)) << std::hex << row.cardId;
        // The file ids are compared as two raw bytes in card order, 43 then 31 for the first row.
        EXPECT_EQ(ByteBuffer(module.efSignCert, 2), fromHex(row.cert)) << std::hex << row.cardId;
        EXPECT_EQ(ByteBuffer(module.efPublicKey, 2), fromHex(row.keyFile)) << std::hex << row.cardId;
        EXPECT_EQ(module.keyId, row.keyId) << std::hex << row.cardId;
        EXPECT_EQ(module.signType, row.signType) << std::hex << row.cardId;
        EXPECT_EQ(module.couldDecipher, row.deciphers) << std::hex << row.cardId;
        EXPECT_EQ(module.pin.reference, row.pin) << std::hex << row.cardId;
        EXPECT_EQ(module.resetPin.reference, row.puk) << std::hex << row.cardId;
    }
}

} // namespace
