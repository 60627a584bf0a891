// The Austrian e-card G2 flow of the hostile-card sweep and the card-answer fuzz target: both
// modules recognised, the common operations on the signature module, its PIN state and the
// signature with PIN, and the retry counter of the authentication module.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/ecard/ECardTestCard.h"

FAMILY_FLOW(ecardG2, {"ecard-g2", "ecard", [] { return ecardTestImage(); }, [](FamilySeries& series) {
                          ByteBuffer out;
                          if (AllCards* ds = series.card(0)) {
                              bool mustInit = false;
                              ds->mustPinInitialize(mustInit);
                              ds->sign(SecretUniString(ecardPin81), familySha1DigestInfo(), out);
                          }
                          int remaining = 0;
                          if (AllCards* auth = series.card(1))
                              auth->getFbz(remaining);
                      }});
