// The SECCOS flow of the hostile-card sweep and the card-answer fuzz target: the card
// recognised, the common operations on its DS module, a SHA-256 signature with PIN, and on the
// AUTH module an authentication and a decipher with PIN.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/seccos/SeccosTestCard.h"

FAMILY_FLOW(seccos, {"seccos", "seccos", [] { return seccosTestImage(); },
                     [](FamilySeries& series) {
                         ByteBuffer out;
                         if (AllCards* ds = series.card(0))
                             ds->sign(SecretUniString(seccosDsPin), familySha256DigestInfo(), out);
                         if (AllCards* auth = series.card(1)) {
                             auth->sign(SecretUniString(seccosAuthPin), familySha256DigestInfo(), out);
                             auth->decipher(SecretUniString(seccosAuthPin),
                                            familyEncryptedFor(seccosKey("auth"), {'z', 'k', 'a'}), out);
                         }
                     }});
