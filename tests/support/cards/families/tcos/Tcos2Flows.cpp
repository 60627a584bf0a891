// The TCOS 2 flows of the hostile-card sweep and the card-answer fuzz target: the full card
// (SigG, NetKey, Datev, HessenPKI) and the Post card, each recognised, with the common
// operations on its first module, then the PIN, signature and decipher commands (the SigG and
// Post signatures after the VERIFY under a session key, of mode 2 and mode 1), the PIN
// initialisation of a PIN in its delivery state, the directory list and the modules of EF.DIR
// and EF 1F 00.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/tcos/Tcos2TestCard.h"

namespace {

void fullSteps(FamilySeries& series)
{
    ByteBuffer out;
    if (AllCards* sigG = series.cardWithId(0x02000010))
        sigG->signSm(SecretUniString(tcos2SigGPin), familySha256DigestInfo(), out);
    if (AllCards* auth = series.cardWithId(0x0200001B)) {
        auth->sign(SecretUniString(tcos2CardPin), familySha256DigestInfo(), out);
        ByteBuffer ids;
        auth->listChildDfs(ids);
    }
    if (AllCards* enc = series.cardWithId(0x0200001E))
        enc->decipher(SecretUniString(tcos2CardPin), tcos2Cryptogram("enc"), out);
    if (AllCards* datev = series.cardWithId(0x02000022)) {
        bool mustInit = false;
        datev->mustPinInitialize(mustInit);
        datev->initPin(SecretUniString(), SecretUniString("654321"));
        datev->decipher(SecretUniString("654321"), tcos2Cryptogram("enc"), out);
        ObjList<SignMod> mods;
        datev->findMods(mods);
    }
}

} // namespace

FAMILY_FLOW(tcos2Full, {"tcos2-full", "tcos", [] { return tcos2TestImage(); }, fullSteps});
FAMILY_FLOW(tcos2Post, {"tcos2-post", "tcos", [] { return tcos2PostImage(); },
                        [](FamilySeries& series) {
                            ByteBuffer out;
                            if (AllCards* auth = series.cardWithId(0x02000031))
                                auth->signSm(SecretUniString(tcos2PostPin), familySha256DigestInfo(), out);
                        }});
