// The TCOS 3.0 flows of the hostile-card sweep and the card-answer fuzz target: the full card
// (SigG, NetKey, HessenPKI) recognised, the common operations on its first module, then a
// secured signature (trusted channel and secure messaging) and the plain path of a HessenPKI
// module with its extended PSO. The flows name the terminal key store of the channel's test PKI
// for the rest of the process (unless a store is named already), so that the channel is built.
#include "sim/card/personalities/Tcos30Pki.h"
#include "support/ScratchDir.h"
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/tcos/Tcos30TestCard.h"

#include <cstdlib>

namespace {

constexpr const char* keyStoreVariable = "PALVORIN_TCOS30_KEY_STORE";

void nameFlowKeyStore()
{
    static ScratchDir dir;
    static const bool named = [] {
        if (std::getenv(keyStoreVariable) != nullptr)
            return true;
        const std::string path = dir / "terminal.store";
        std::string error;
        return sim::tcos30::writeKeyStore(path, sim::tcos30::testKeyStoreBytes(), error) &&
               ::setenv(keyStoreVariable, path.c_str(), 1) == 0;
    }();
    (void)named;
}

void fullSteps(FamilySeries& series)
{
    ByteBuffer out;
    if (AllCards* sigG = series.cardWithId(0x09000011))
        sigG->signSm(SecretUniString(tcos30SigGPin), familySha256DigestInfo(), out);
    if (AllCards* hessen = series.cardWithId(0x09000023)) {
        ByteBuffer modulus;
        ByteBuffer exponent;
        hessen->readPublicRsaKey(modulus, exponent);
        hessen->signSm(SecretUniString(tcos30HessenPin), familySha256DigestInfo(), out);
    }
}

sim::CardImage fullImage()
{
    nameFlowKeyStore();
    return tcos30TestImage();
}

} // namespace

FAMILY_FLOW(tcos30Full, {"tcos30-full", "tcos", fullImage, fullSteps});
