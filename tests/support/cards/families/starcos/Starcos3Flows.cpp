// The STARCOS 3 flows of the hostile-card sweep and the card-answer fuzz target: a STARCOS 3.x
// Card (one signature per PIN verification) with the signature and a decipher whose cryptogram
// goes in chained pieces; a STARCOS 3.2 card whose signature PIN still holds the transport PIN,
// with its security evaluation counter, the PIN initialisation, the signature and a decipher in
// one extended-length command.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/starcos/Starcos3TestCard.h"

FAMILY_FLOW(starcos3xCard, {"starcos3x-card", "starcos3", [] { return starcos3TestImage(starcos3Card(false, "card")); },
                            [](FamilySeries& series) {
                                ByteBuffer out;
                                if (AllCards* ds = series.card(0))
                                    ds->sign(SecretUniString(starcos3SignaturePin), familySha1DigestInfo(), out);
                                if (AllCards* ke = series.card(2))
                                    ke->decipher(SecretUniString(starcos3GlobalPin),
                                                 familyEncryptedFor(starcos3Key("ke"), familyAscii("s3x")), out);
                            }});
FAMILY_FLOW(starcos32Transport, {"starcos32-transport", "starcos3",
                                 [] {
                                     Starcos3Card card = starcos3Card(true, "mcard100");
                                     card.counter = 0x07;
                                     card.transport = true;
                                     return starcos3TestImage(card);
                                 },
                                 [](FamilySeries& series) {
                                     ByteBuffer out;
                                     if (AllCards* ds = series.card(0)) {
                                         ds->initPin(SecretUniString(starcos32TransportPin),
                                                     SecretUniString(starcos32SignaturePin));
                                         ds->sign(SecretUniString(starcos32SignaturePin), familySha256DigestInfo(), out);
                                     }
                                     if (AllCards* ke = series.card(2))
                                         ke->decipher(SecretUniString(starcos3GlobalPin),
                                                      familyEncryptedFor(starcos3Key("ke"), familyAscii("s32")), out);
                                 }});
