// The Spanish eID flow of the hostile-card sweep and the card-answer fuzz target: the card with
// its certificate stream behind a prefix (T=0), recognised, with the common operations and the
// PIN, signature and PIN-change commands.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/eid/EidTestCard.h"

FAMILY_FLOW(eidSpain, {"eid-spain", "eid", [] { return eidTestImage(EidCertificateFile::behindPrefix); },
                       [](FamilySeries& series) {
                           ByteBuffer out;
                           if (AllCards* ds = series.card(0)) {
                               ds->sign(SecretUniString(eidPin), familySha1DigestInfo(), out);
                               ds->changePin(SecretUniString(eidPin), SecretUniString(eidPin));
                           }
                       },
                       true});
