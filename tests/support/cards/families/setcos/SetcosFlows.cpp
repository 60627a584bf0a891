// The SETCOS flow of the hostile-card sweep and the card-answer fuzz target: recognition, which
// lists nothing for a SETCOS card, then the T-KARVO card object built directly: the common
// operations, a signature with PIN, an authentication and the directory lists.
#include "cards/families/setcos/CardSetecTkarvo.h"
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/setcos/SetcosTestCard.h"

FAMILY_FLOW(setcos, {"setcos", "setcos", [] { return setcosTestImage(); },
                     [](FamilySeries& series) {
                         AllCards* card = series.cardOf(CardTypeEntry{CardSetecTkarvo::cardId, -1, 0});
                         if (card == nullptr) {
                             series.violation("no SETCOS card object");
                             return;
                         }
                         card->initCard();
                         series.runCommonOn(card);
                         ByteBuffer out;
                         card->sign(SecretUniString(setcosPin), familySha256DigestInfo(), out);
                         if (auto* signer = dynamic_cast<DefSmardCardWithSignMod*>(card)) {
                             SignMod authentication;
                             signer->getSignMod(authentication);
                             authentication.signType = 1;
                             signer->modSign(authentication, familySha256DigestInfo(), out);
                         }
                         card->listChildEfs(out);
                         card->listChildDfs(out);
                     },
                     false, true});
