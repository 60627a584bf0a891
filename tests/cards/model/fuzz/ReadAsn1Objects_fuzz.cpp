// Fuzz target of the BER object reader of card files (AllCards::readAsn1Objects and
// readAsn1File). The input is a card file: its first two bytes give the size the card
// announces for it (big-endian, so it may differ from the real size), the rest is the content.
#include "support/ScriptedCard.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Card files are below 65001 bytes.
    if (size < 2 || size > 66000)
        return 0;
    ScriptedCard card;
    card.addFile("3F00 C000", ByteBuffer(data + 2, static_cast<int>(size - 2)));
    card.announceSize("3F00 C000", data[0] << 8 | data[1]);

    ByteBuffer out;
    card.readAsn1Objects({0xC0, 0x00}, out, true, true);
    card.readAsn1Objects({0xC0, 0x00}, out, false, false);
    for (int offset = 0; offset < 8; ++offset)
        card.readAsn1File(offset, static_cast<int>(size - 2), out);
    return 0;
}
