// The Incrypto flow of the hostile-card sweep and the card-answer fuzz target: the card
// recognised, the common operations (the certificate's object walk among them), the PIN
// change and the signature with PIN.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/incrypto/IncryptoTestCard.h"

FAMILY_FLOW(incrypto, {"incrypto", "incrypto", [] { return incryptoTestImage(); },
                       [](FamilySeries& series) {
                           ByteBuffer out;
                           if (AllCards* ds = series.card(0)) {
                               ds->changePin(SecretUniString(incryptoPin), SecretUniString(incryptoPin));
                               ds->sign(SecretUniString(incryptoPin), familySha1DigestInfo(), out);
                           }
                       },
                       true});
