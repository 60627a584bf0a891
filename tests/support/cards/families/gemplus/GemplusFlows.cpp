// The Gemplus flow of the hostile-card sweep and the card-answer fuzz target: the T-KARVO card
// recognised, with the common operations (the serial file and the certificate through the
// family's FCI parse), then the signature with PIN, the packed PIN change and a decipher
// request.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/gemplus/GemplusTestCard.h"

FAMILY_FLOW(gemplus, {"gemplus", "gemplus", [] { return gemplusTestImage(); }, [](FamilySeries& series) {
                          AllCards* card = series.card(0);
                          if (card == nullptr)
                              return;
                          ByteBuffer out;
                          card->sign(SecretUniString(gemplusPin), familySha1DigestInfo(), out);
                          card->changePin(SecretUniString(gemplusPin), SecretUniString(gemplusPin));
                          const std::vector<BYTE> block(128, 0x42);
                          card->decipher(SecretUniString(gemplusPin), ByteBuffer(block.data(), 128), out);
                      }});
