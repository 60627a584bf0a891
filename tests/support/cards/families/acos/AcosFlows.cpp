// The ACOS flow of the hostile-card sweep and the card-answer fuzz target: the card recognised,
// the common operations on its DS module, a signature with PIN, and on the AUTH module an
// authentication and a decipher with PIN.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/acos/AcosTestCard.h"

FAMILY_FLOW(acos, {"acos", "acos", [] { return acosTestImage(); },
                   [](FamilySeries& series) {
                       ByteBuffer out;
                       if (AllCards* ds = series.card(0))
                           ds->sign(SecretUniString(acosDsPin), familySha256DigestInfo(), out);
                       if (AllCards* auth = series.card(1)) {
                           auth->sign(SecretUniString(acosAuthPin), familySha256DigestInfo(), out);
                           auth->decipher(SecretUniString(acosAuthPin),
                                          familyEncryptedFor(acosKey("auth"), {'a', 'c', 'o', 's'}), out);
                       }
                   }});
