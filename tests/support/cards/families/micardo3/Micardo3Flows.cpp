// The Micardo 3 flows of the hostile-card sweep and the card-answer fuzz target: a MICARDO 3.2
// card (subtype 2, serial number by GET DATA) whose eSign PIN is not yet set, with the PIN
// initialisation and the signature, authentication and decipher commands; and a MICARDO 3.0 1.0
// card (subtype 1, FCI size tag 81) whose serial number is only in EF 2F 02.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/micardo3/Micardo3TestCard.h"

FAMILY_FLOW(micardo3Subtype2, {"micardo3-subtype2", "micardo3",
                               [] { return micardo3TestImage({2, true, 0x34}); },
                               [](FamilySeries& series) {
                                   ByteBuffer out;
                                   if (AllCards* ds = series.card(0))
                                       ds->sign(SecretUniString(micardo3Pin81), familySha256DigestInfo(), out);
                                   if (AllCards* auth = series.card(1)) {
                                       auth->initPin(SecretUniString(), SecretUniString(micardo3ESignPin));
                                       auth->sign(SecretUniString(micardo3ESignPin), familySha256DigestInfo(), out);
                                   }
                                   if (AllCards* ke = series.card(2))
                                       ke->decipher(SecretUniString(micardo3ESignPin),
                                                    familyEncryptedFor(micardo3Key("ke"), {'h', 'p', 'c'}), out);
                               }});
FAMILY_FLOW(micardo3Subtype1, {"micardo3-subtype1", "micardo3",
                               [] { return micardo3TestImage({1, false, 0x36}); },
                               [](FamilySeries& series) {
                                   ByteBuffer out;
                                   if (AllCards* auth = series.card(1))
                                       auth->sign(SecretUniString(micardo3ESignPin), familySha256DigestInfo(), out);
                               }});
