// What every card family shares, on a small family of this test over a generic simulated card:
// the send path, selectMaster, the three initCard forms and the module-presence check.
#include "cards/families/common/CardFamilyBase.h"
#include "sim/card/ImageBuilder.h"
#include "support/cards/SimCardBench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// Modules of the test family by card id: a DF name, a path, a certificate path.
class TestFamily : public CardFamilyBase {
public:
    // Selects which of the three base class forms initCard() forwards to, so one class covers them
    // all.
    enum class InitForm { plain, isoProtocol, familyProtocol };

    TestFamily(HWSlotHandler* handler, int slotId, InitForm form) : CardFamilyBase(handler), form(form)
    {
        setHwSlotId(slotId);
    }

    // The virtual override is the hook through which the base class initialises the card:
    // selectMaster() reaches it before its first select. The final return false is reached only if
    // form holds none of the three enumerators.
    bool initCard() override
    {
        switch (form) {
        case InitForm::plain:
            return initCardPlain();
        case InitForm::isoProtocol:
            return initCardIsoProtocol();
        case InitForm::familyProtocol:
            return initCardFamilyProtocol(familyProtocol);
        }
        return false;
    }

    // Fills the module from common defaults, the DF name APP1 and certificate file C0xx, which
    // single card ids then override. For example, 0x0F000002 changes only the low byte, giving
    // C001. An unknown id returns false with useAble off, and isModulePresent() then sends no
    // command at all.
    bool setToMod(SignMod* module, const CardTypeEntry& type) override
    {
        if (module == nullptr)
            return false;
        // The low byte of efSignCert is written below for two ids only; the others rely on the
        // reset leaving it 00, which makes the file id C000.
        module->reset();
        const BYTE app[] = {'A', 'P', 'P', '1'};
        const BYTE path[] = {0x3F, 0x00, 0xDF, 0x01};
        const BYTE other[] = {0x3F, 0x00, 0x40, 0x00};
        const BYTE missing[] = {0x3F, 0x00, 0x47, 0x11};
        module->signDfName = ByteBuffer(app, 4);
        module->efSignCert[0] = 0xC0;
        switch (type.cardId) {
        case 0x0F000001:  // a certificate
            break;
        case 0x0F000002:  // a file that is no certificate
            module->efSignCert[1] = 0x01;
            break;
        case 0x0F000003:  // the certificate of another directory
            module->certPath = ByteBuffer(other, 4);
            break;
        case 0x0F000004:  // the directory as a path
            // The same field now holds a path starting with 3F 00 instead of a name, so the
            // expected commands walk MF, then DF01, rather than selecting by name.
            module->signDfName = ByteBuffer(path, 4);
            break;
        case 0x0F000005:  // a certificate path the card lacks: the directory instead
            module->certPath = ByteBuffer(missing, 4);
            break;
        case 0x0F000006:  // no such file
            module->efSignCert[1] = 0x99;
            break;
        default:
            module->useAble = false;
            return false;
        }
        module->useAble = true;
        module->cardId = static_cast<int>(type.cardId);
        return true;
    }

    int protocolValue() const { return protocol; }

    InitForm form;
    // Filled by initCardFamilyProtocol(); it stays 0 under the other two forms, which the protocol
    // test checks.
    int familyProtocol = 0;
};

// The files differ where the presence check looks: C000 starts with 30 and C001 with 31, so only
// the first passes a content check. Directory 4000 has no DF name and its own C000, so it is
// reachable by path alone.
sim::CardImage testImage(sim::Protocol protocol = sim::Protocol::T1)
{
    return sim::ImageBuilder("generic")
        .protocol(protocol)
        .df("3F00/DF01", sim::hex("41 50 50 31"))
        .ef("3F00/DF01/C000", sim::hex("30 03 02 01 01"))
        .ef("3F00/DF01/C001", sim::hex("31 03 02 01 01"))
        .df("3F00/4000")
        .ef("3F00/4000/C000", sim::hex("30 03 02 01 02"))
        .build();
}

// With a null handler both calls must return false instead of dereferencing it.
TEST(CardFamilyBase, TheSendPathNeedsASlotHandler)
{
    TestFamily card(nullptr, 2, TestFamily::InitForm::plain);
    ByteBuffer response;
    const BYTE command[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
    EXPECT_FALSE(card.sendBytesToCard(ByteBuffer(command, 7), response));
    EXPECT_FALSE(card.selectMaster());
}

TEST(CardFamilyBase, TheInitCardFormsSettleTheProtocolOnce)
{
    struct Row {
        const char* name;
        TestFamily::InitForm form;
        const char* fault;
        Commands commands;
        int protocol;
        int familyProtocol;
    };
    // The two probes differ only in the trailing Le byte: the T=1 form carries 00, the T=0 form
    // ends after the data. T=1 is tried first.
    const std::string probeT0 = "00 A4 00 00 02 3F 00";
    const std::string probeT1 = "00 A4 00 00 02 3F 00 00";
    // The last two columns separate the forms. When a probe answers, both forms set protocol to
    // T1. When none does, the ISO form stores T0 in protocol, while the family form leaves
    // protocol undefined and reports T0 through familyProtocol alone.
    const Row rows[] = {
        {"plain", TestFamily::InitForm::plain, nullptr, {}, Iso7816404E::PROTOCOLL_UNDEFINED, 0},
        {"ISO protocol", TestFamily::InitForm::isoProtocol, nullptr, {probeT1}, Iso7816404E::PROTOCOLL_T1, 0},
        // Neither probe answers: T=0.
        {"ISO protocol, no answer", TestFamily::InitForm::isoProtocol, "header=00A4 times=every sw=6A82",
         {probeT1, probeT0}, Iso7816404E::PROTOCOLL_T0, 0},
        {"family protocol", TestFamily::InitForm::familyProtocol, nullptr, {probeT1}, Iso7816404E::PROTOCOLL_T1,
         Iso7816404E::PROTOCOLL_T1},
        {"family protocol, no answer", TestFamily::InitForm::familyProtocol, "header=00A4 times=every sw=6A82",
         {probeT1, probeT0}, Iso7816404E::PROTOCOLL_UNDEFINED, Iso7816404E::PROTOCOLL_T0},
    };
    for (const Row& row : rows) {
        // A new bench for each row keeps the fault and the command log of one row out of the next.
        SimCardBench bench(testImage());
        ASSERT_TRUE(bench.ready()) << bench.error();
        TestFamily card(&bench.handler(), bench.slotId(), row.form);
        // The fault has to be in place before initCard(), since the probes are sent there. It
        // matches the header 00A4, so it refuses both of them.
        if (row.fault != nullptr) {
            ASSERT_TRUE(bench.addFault(row.fault));
        }
        EXPECT_TRUE(card.initCard()) << row.name;
        EXPECT_TRUE(card.isInitialised()) << row.name;
        // The log is compared after this second call, so a repeated probe would show up as an
        // extra command.
        EXPECT_TRUE(card.initCard()) << row.name;
        EXPECT_EQ(bench.commands(), row.commands) << row.name;
        EXPECT_EQ(card.protocolValue(), row.protocol) << row.name;
        EXPECT_EQ(card.familyProtocol, row.familyProtocol) << row.name;
    }
}

// Two calls give three commands: the first call probes the protocol and then selects the MF, the
// second only selects.
TEST(CardFamilyBase, SelectMasterInitialisesTheCardFirst)
{
    SimCardBench bench(testImage());
    ASSERT_TRUE(bench.ready()) << bench.error();
    TestFamily card(&bench.handler(), bench.slotId(), TestFamily::InitForm::isoProtocol);
    EXPECT_TRUE(card.selectMaster());
    EXPECT_TRUE(card.selectMaster());
    EXPECT_EQ(bench.commands(),
              (Commands{"00 A4 00 00 02 3F 00 00", "00 A4 00 0C 02 3F 00", "00 A4 00 0C 02 3F 00"}));
}

// Each row pairs a card id with the exact commands expected, so the test fixes the route to the
// certificate file as well as the result.
TEST(CardFamilyBase, AModuleIsPresentWhenItsCertificateFileIs)
{
    struct Row {
        DWORD cardId;
        bool contentCheck;
        bool present;
        Commands commands;
    };
    const std::string byName = "00 A4 04 0C 04 41 50 50 31";
    const std::string mf = "00 A4 00 0C 02 3F 00";
    // The content check adds a one-byte read and wants 30 there: 0x0F000002 counts as present
    // without it and absent with it. For 0x0F000005 the select of 4711 fails, and the check falls
    // back to the DF name before selecting C000.
    const Row rows[] = {
        {0x0F000001, false, true, {byName, "00 A4 02 0C 02 C0 00"}},
        {0x0F000001, true, true, {byName, "00 A4 02 0C 02 C0 00", "00 B0 00 00 01"}},
        {0x0F000002, false, true, {byName, "00 A4 02 0C 02 C0 01"}},
        {0x0F000002, true, false, {byName, "00 A4 02 0C 02 C0 01", "00 B0 00 00 01"}},
        {0x0F000003, true, true, {mf, "00 A4 01 0C 02 40 00", "00 A4 02 0C 02 C0 00", "00 B0 00 00 01"}},
        {0x0F000004, false, true, {mf, "00 A4 01 0C 02 DF 01", "00 A4 02 0C 02 C0 00"}},
        {0x0F000005, false, true, {mf, "00 A4 01 0C 02 47 11", byName, "00 A4 02 0C 02 C0 00"}},
        {0x0F000006, false, false, {byName, "00 A4 02 0C 02 C0 99"}},
        {0x0F000007, false, false, {}},
    };
    SimCardBench bench(testImage());
    ASSERT_TRUE(bench.ready()) << bench.error();
    // The plain form sends no probe, so the first row's log holds only the commands of the
    // presence check.
    TestFamily card(&bench.handler(), bench.slotId(), TestFamily::InitForm::plain);
    for (const Row& row : rows) {
        // All rows share one card and bench, so the log is emptied to leave just this row's
        // commands.
        bench.clearLog();
        EXPECT_EQ(card.isModulePresent(row.cardId, -1, row.contentCheck), row.present) << std::hex << row.cardId;
        EXPECT_EQ(bench.commands(), row.commands) << std::hex << row.cardId;
    }
    bench.clearLog();
    EXPECT_TRUE(card.isModulePresent(0x0F000001));
    // Two commands, the directory and the file select, show that the content check is off by
    // default; with it there would be a third, the read.
    EXPECT_EQ(bench.commands().size(), 2u);
}

} // namespace
