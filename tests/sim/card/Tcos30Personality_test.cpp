// The card side of the TCOS 3.0 trusted channel on its own: the certificate chain along the key
// references 71, the CA's holder reference and 72, and what the card refuses on the way.
#include "sim/SimTestUtil.h"

#include "sim/card/Card.h"
#include "sim/card/personalities/Tcos30Pki.h"

#include <string>
#include <vector>

namespace {

using sim::Bytes;
using sim::hex;
namespace tcos30 = sim::tcos30;

// Returns data and status word together as spaced hex, so a bare status compares as "90 00". The
// transport result is checked with EXPECT because ASSERT needs a void function; the text is
// returned even after a failed transmit.
std::string answer(sim::Card& card, const Bytes& command)
{
    Bytes out;
    EXPECT_EQ(card.transmit(command, out), sim::Card::Result::Ok);
    return sim::toHex(out);
}

// The length goes into one octet, so data must stay at or below 255 octets. Callers split the
// terminal's certificate at octet 132 and send the first part with class 10 and the rest with
// class 00, which closes the chain.
Bytes pso(std::uint8_t cla, const Bytes& data)
{
    Bytes command = {cla, 0x2A, 0x00, 0xAE, static_cast<std::uint8_t>(data.size())};
    command.insert(command.end(), data.begin(), data.end());
    return command;
}

const Bytes mseRoot = hex("00 22 81 B6 03 83 01 71");
// The length 0E covers the tag 83, its length 0C and the 12 octets of the holder reference, 14 in
// all. The card knows this reference once it has accepted the CA's certificate.
const Bytes mseCa = hex("00 22 81 B6 0E 83 0C 00 00 00 00 44 45 54 53 43 12 01 06");
const Bytes mseTerminal = hex("00 22 81 B6 03 83 01 72");
// Unlike the three above, this one carries two references, 84 and 83, and uses C1 A4. It succeeds
// after the terminal's certificate has been verified; before that the card answers 6A 88.
const Bytes mseAuthentication = hex("00 22 C1 A4 06 84 01 01 83 01 73");

} // namespace

TEST(Tcos30Personality, TheCardFollowsTheCertificateChainAndRefusesWhatBreaksIt)
{
    const tcos30::TestPki& pki = tcos30::testPki();
    // Signed by the root and naming the root, so the fault lies in the kind: a terminal's
    // certificate is offered where the card expects a CA's.
    const Bytes terminalUnderRoot =
        tcos30::makeCertificate(pki.root, tcos30::kindTerminal, tcos30::rootReference(), tcos30::terminalReference(),
                                pki.terminal, tcos30::terminalCertificateLength);
    // Signed with the CA's key but naming the root as issuer, so the card must compare the name
    // with the chosen key.
    const Bytes wrongIssuerName =
        tcos30::makeCertificate(pki.ca, tcos30::kindTerminal, tcos30::rootReference(), tcos30::terminalReference(),
                                pki.terminal, tcos30::terminalCertificateLength);
    Bytes flipped = pki.caCertificate;
    flipped[150] ^= 0x01;  // in the remainder: the hash no longer matches
    // Commands before the last are preparation and must answer 90 00, so a row tests exactly one
    // refusal. The list must not be empty, as the loop reads its last element.
    struct Row {
        const char* name;
        std::vector<Bytes> commands;
        std::string last;  // the answer to the last command
    };
    const Row rows[] = {
        {"the whole chain", {mseRoot, pso(0x00, pki.caCertificate), mseCa, mseTerminal,
                             pso(0x10, Bytes(pki.terminalCertificate.begin(), pki.terminalCertificate.begin() + 132)),
                             pso(0x00, Bytes(pki.terminalCertificate.begin() + 132, pki.terminalCertificate.end())),
                             mseAuthentication},
         "90 00"},
        {"no verifying key chosen", {pso(0x00, pki.caCertificate)}, "69 85"},
        {"a changed byte", {mseRoot, pso(0x00, flipped)}, "69 88"},
        {"the terminal's certificate as a CA's", {mseRoot, pso(0x00, terminalUnderRoot)}, "69 88"},
        {"the CA's certificate as the terminal's", {mseRoot, mseTerminal, pso(0x00, pki.caCertificate)}, "69 88"},
        {"a certificate naming another signer", {mseRoot, pso(0x00, pki.caCertificate), mseCa, mseTerminal,
                                                   pso(0x00, wrongIssuerName)}, "69 88"},
        {"a holder reference not verified", {mseCa}, "6A 88"},
        {"authentication before the terminal's key", {mseRoot, pso(0x00, pki.caCertificate), mseAuthentication},
         "6A 88"},
        {"INTERNAL AUTHENTICATE without MSE", {hex("00 88 00 00 10 01 02 03 04 05 06 07 08 4D 4F 52 56 41 4E 45 30 80")},
         "69 85"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new card for each row, so that keys verified in one row cannot help the next.
        sim::Card card;
        std::string error;
        ASSERT_TRUE(card.load(tcos30::testImage(), error)) << error;
        Bytes atr;
        ASSERT_TRUE(card.powerOn(atr));
        // Writing i + 1 < size leaves out the last command and runs zero times for a row with a
        // single one.
        for (std::size_t i = 0; i + 1 < row.commands.size(); ++i)
            ASSERT_EQ(answer(card, row.commands[i]), "90 00") << i;
        EXPECT_EQ(answer(card, row.commands.back()), row.last);
    }
}

TEST(Tcos30Personality, ExternalAuthenticateRefusesASignatureThatDoesNotCheck)
{
    const tcos30::TestPki& pki = tcos30::testPki();
    sim::Card card;
    std::string error;
    ASSERT_TRUE(card.load(tcos30::testImage(), error)) << error;
    Bytes atr;
    ASSERT_TRUE(card.powerOn(atr));
    // The same sequence as the whole chain in the table above; both authentications below depend
    // on it.
    for (const Bytes& command :
         {mseRoot, pso(0x00, pki.caCertificate), mseCa, mseTerminal,
          pso(0x10, Bytes(pki.terminalCertificate.begin(), pki.terminalCertificate.begin() + 132)),
          pso(0x00, Bytes(pki.terminalCertificate.begin() + 132, pki.terminalCertificate.end())), mseAuthentication})
        ASSERT_EQ(answer(card, command), "90 00");
    Bytes out;
    ASSERT_EQ(card.transmit(hex("00 88 00 00 10 01 02 03 04 05 06 07 08 4D 4F 52 56 41 4E 45 30 80"), out),
              sim::Card::Result::Ok);
    // 128 octets of cryptogram and the two octets of the status word.
    ASSERT_EQ(out.size(), 130u);
    // The challenge may differ from run to run, so the length alone is compared: ten octets give
    // 29 characters, a lone status word five.
    ASSERT_EQ(answer(card, hex("00 84 00 00 08")).size(), std::string("00 00 00 00 00 00 00 00 90 00").size());
    // A cryptogram of the right size whose content is nobody's signature.
    Bytes external = hex("00 82 00 00 80");
    // Five header octets and 128 of data make 133, in step with the length 80 in the header.
    external.resize(external.size() + 128, 0x11);
    EXPECT_EQ(answer(card, external), "63 00");
    // The challenge is used up: a second try needs a new one.
    EXPECT_EQ(answer(card, external), "69 85");
}
