// The CardOS 4.3 flows of the hostile-card sweep and the card-answer fuzz target: the T-KARVO
// 2.0 card recognised by its label, the common operations on its signature module, a signature
// with PIN and an authentication with PIN; the T-VELD multicard 2.0 recognised and its PINs set
// with the transport PIN.
#include "foundation/core/ObjList.h"
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/cardos/CardosTestCard.h"

FAMILY_FLOW(cardosTkarvo20, {"cardos-tkarvo20", "cardos", [] { return cardosTestImage(CardosProfile::tkarvo20); },
                             [](FamilySeries& series) {
                                 ByteBuffer out;
                                 if (AllCards* ds = series.card(0))
                                     ds->sign(SecretUniString(cardosSignaturePin6), familySha256DigestInfo(), out);
                                 if (AllCards* auth = series.card(1))
                                     auth->sign(SecretUniString(cardosCardPin6), familySha256DigestInfo(), out);
                             }});

FAMILY_FLOW(cardosMulticard, {"cardos-multicard", "cardos",
                              [] { return cardosTestImage(CardosProfile::multicard20); },
                              [](FamilySeries& series) {
                                  AllCards* ds = series.card(0);
                                  if (ds == nullptr)
                                      return;
                                  bool mustInit = false;
                                  ds->mustPinInitialize(mustInit);
                                  ObjList<SecretUniString> pins;
                                  pins.add(new SecretUniString("11223344"));
                                  pins.add(new SecretUniString("55667788"));
                                  ds->initPins(SecretUniString(cardosTransportPin), pins);
                              }});
