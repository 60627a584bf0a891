// The Orga Micardo 2.1 flows of the hostile-card sweep and the card-answer fuzz target: the
// standard card under T=1 and T=0, the PSKBw card and the T-Brim card, each recognised, with
// the common operations on its first module and the PIN, signature and decipher commands.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/orga/OrgaTestCard.h"

namespace {

ByteBuffer sha256DigestInfo()
{
    return familySha256DigestInfo();
}

// A PKCS#1 type 2 block with the message "orga" under a module's public key.
ByteBuffer encryptedFor(const std::string& module)
{
    return familyEncryptedFor(orgaKey(module), {'o', 'r', 'g', 'a'});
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
