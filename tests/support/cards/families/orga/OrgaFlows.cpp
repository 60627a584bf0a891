// The Orga Micardo 2.1 flows of the hostile-card sweep and the card-answer fuzz target: the
// standard card under T=1 and T=0, the PSKBw card and the T-Brim card, each recognised, with
// the common operations on its first module and the PIN, signature and decipher commands.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/orga/OrgaTestCard.h"

namespace {

ByteBuffer bytesOf(const sim::Bytes& bytes)
{
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

// SHA-256 DigestInfo of "abc".
ByteBuffer sha256DigestInfo()
{
    return bytesOf(sim::hex("30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20 BA 78 16 BF 8F 01 CF EA 41 41 40 "
                            "DE 5D AE 22 23 B0 03 61 A3 96 17 7A 9C B4 10 FF 61 F2 00 15 AD"));
}

// A PKCS#1 type 2 block with the message "orga" under a module's public key.
ByteBuffer encryptedFor(const std::string& module)
{
    const sim::RsaKey& key = orgaKey(module);
    sim::Bytes block(key.modulusBytes(), 0x5A);
    block[0] = 0x00;
    block[1] = 0x02;
    const sim::Bytes message{'o', 'r', 'g', 'a'};
    block[block.size() - message.size() - 1] = 0x00;
    std::copy(message.begin(), message.end(), block.end() - static_cast<std::ptrdiff_t>(message.size()));
    sim::Bytes cipher;
    key.publicOperation(block, cipher);
    return bytesOf(cipher);
}

void standardSteps(FamilySeries& series)
{
    ByteBuffer out;
    if (AllCards* ds = series.card(0)) {
        ds->selectSigDirectory();
        ds->verify(SecretUniString(orgaPin82));
        ds->sign(SecretUniString(orgaPin82), sha256DigestInfo(), out);
        ds->changePin(SecretUniString(orgaPin82), SecretUniString(orgaPin82));
        bool mustInit = false;
        ds->mustPinInitialize(mustInit);
        int counter = 0;
        ds->getKeyRetryCounter(counter);
    }
    if (AllCards* auth = series.card(1))
        auth->decipher(SecretUniString(orgaPin01), encryptedFor("auth"), out);
    if (AllCards* ke = series.card(2))
        ke->sign(SecretUniString(orgaPin01), sha256DigestInfo(), out);
}

} // namespace

FAMILY_FLOW(orgaT1, {"orga-t1", "orga", [] { return orgaTestImage(OrgaCardKind::standard, sim::Protocol::T1); },
                     standardSteps});
// Under T=0 the answers come through GET RESPONSE: the signature is enough beside the common
// operations.
FAMILY_FLOW(orgaT0, {"orga-t0", "orga", [] { return orgaTestImage(OrgaCardKind::standard, sim::Protocol::T0); },
                     [](FamilySeries& series) {
                         ByteBuffer out;
                         if (AllCards* ds = series.card(0))
                             ds->sign(SecretUniString(orgaPin82), sha256DigestInfo(), out);
                     }});
FAMILY_FLOW(orgaPskbw, {"orga-pskbw", "orga", [] { return orgaTestImage(OrgaCardKind::pskbw); },
                        [](FamilySeries& series) {
                            ByteBuffer out;
                            if (AllCards* ds = series.card(0))
                                ds->sign(SecretUniString(orgaPin01), sha256DigestInfo(), out);
                            if (AllCards* admin = series.card(4))
                                admin->decipher(SecretUniString(orgaPin01), encryptedFor("auth"), out);
                        }});
FAMILY_FLOW(orgaTBrim, {"orga-tbrim", "orga", [] { return orgaTestImage(OrgaCardKind::tBrim); },
                        [](FamilySeries& series) {
                            ByteBuffer out;
                            if (AllCards* card = series.card(0))
                                card->sign(SecretUniString(orgaPin01), sha256DigestInfo(), out);
                        }});
