// The STARCOS 2 flows of the hostile-card sweep and the card-answer fuzz target: the StarCert
// card under T=1 and T=0, and the S-Trust card with its PKCS#15 directories and without them
// (the certificate found by walking EF 43 00), each recognised, with the common operations on
// its first module and the PIN, signature, authentication and decipher commands.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/starcos/Starcos2TestCard.h"

namespace {

void starCertSteps(FamilySeries& series)
{
    ByteBuffer out;
    if (AllCards* ds = series.card(0)) {
        ds->sign(SecretUniString(starCertPin), familySha1DigestInfo(), out);
        ds->changePin(SecretUniString(starCertPin), SecretUniString(starCertPin));
        bool mustInit = false;
        ds->mustPinInitialize(mustInit);
    }
    if (AllCards* auth = series.card(1))
        auth->sign(SecretUniString(starCertPin), familySha1DigestInfo(), out);
    if (AllCards* ke = series.card(2))
        ke->decipher(SecretUniString(starCertPin), familyEncryptedFor(starcosKey("ke"), familyAscii("star")), out);
}

} // namespace

FAMILY_FLOW(starcosStarCertT1, {"starcos-starcert-t1", "starcos", [] { return starCertTestImage(sim::Protocol::T1); },
                                starCertSteps});
// Under T=0 the answers come through GET RESPONSE: the signature is enough beside the common
// operations.
FAMILY_FLOW(starcosStarCertT0, {"starcos-starcert-t0", "starcos", [] { return starCertTestImage(sim::Protocol::T0); },
                                [](FamilySeries& series) {
                                    ByteBuffer out;
                                    if (AllCards* ds = series.card(0))
                                        ds->sign(SecretUniString(starCertPin), familySha1DigestInfo(), out);
                                }});
// The certificates through EF 44 00 and EF 44 04.
FAMILY_FLOW(starcosSTrust, {"starcos-strust", "starcos", [] { return sTrustTestImage(STrustLayout::directories); },
                            [](FamilySeries& series) {
                                ByteBuffer out;
                                if (AllCards* auth = series.card(1)) {
                                    auth->readSignCert(out);
                                    auth->sign(SecretUniString(sTrustPin), familySha1DigestInfo(), out);
                                }
                            }});
// The certificate as the fourth object of EF 43 00.
FAMILY_FLOW(starcosSTrustWalk, {"starcos-strust-walk", "starcos", [] { return sTrustTestImage(STrustLayout::walk); },
                                nullptr});
