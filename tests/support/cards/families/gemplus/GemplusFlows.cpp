// The Gemplus flow of the hostile-card sweep and the card-answer fuzz target: the T-KARVO card
// recognised, with the common operations (the serial file and the certificate through the
// family's FCI parse), then the signature with PIN, the packed PIN change and a decipher
// request.
#include "support/cards/families/FamilyFlows.h"
#include "support/cards/families/gemplus/GemplusTestCard.h"

namespace {

// SHA-1 DigestInfo of "abc".
ByteBuffer sha1DigestInfo()
{
    const sim::Bytes bytes = sim::hex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 A9 99 3E 36 47 06 81 6A BA 3E 25 71 "
                                      "78 50 C2 6C 9C D0 D8 9D");
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace

FAMILY_FLOW(gemplus, {"gemplus", "gemplus", [] { return gemplusTestImage(); }, [](FamilySeries& series) {
                          AllCards* card = series.card(0);
                          if (card == nullptr)
                              return;
                          ByteBuffer out;
                          card->sign(SecretUniString(gemplusPin), sha1DigestInfo(), out);
                          card->changePin(SecretUniString(gemplusPin), SecretUniString(gemplusPin));
                          const std::vector<BYTE> block(128, 0x42);
                          card->decipher(SecretUniString(gemplusPin), ByteBuffer(block.data(), 128), out);
                      }});
