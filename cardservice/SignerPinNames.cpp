/*
 * Looks up a card profile code in a constant table of ranges and writes the names of the first
 * matching row into the signer. Both range ends are inclusive, and a code between rows, such as
 * 0x700004F, matches nothing.
 */
#include "cardservice/SignerPinNames.h"

#include "cardservice/CardSignerInfo.h"
#include "foundation/threads/CwlThInvocation.h"
#include "platform/Win32Types.h"

namespace {

// A range of profile codes and their names; pin and transportPin may hold one "%i", the PIN's
// reference.
struct PinNames {
    DWORD first;
    DWORD last;
    const char* pin;
    const char* transportPin;
    const char* puk;
};

// No two ranges overlap, so the row order does not affect the result; a new row must keep it that
// way, since the search stops at its first match.
constexpr PinNames pinNames[] = {
    {0x1000001, 0x1000001, "PIN%i - specific", "PIN%i - specific", "PUK"},
    {0x1000002, 0x1000003, "PIN%i - BASIC", "PIN%i - BASIC", "PUK"},
    {0x7000043, 0x7000043, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x7000046, 0x7000046, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x7000049, 0x7000049, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x7000050, 0x7000050, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x7000052, 0x7000052, "Signature PIN", "Transport PIN", "Signature PUK"},
    {0x7000044, 0x7000045, "Card PIN", "Transport PIN", "Card PUK"},
    {0x7000047, 0x7000048, "Card PIN", "Transport PIN", "Card PUK"},
    {0x700004A, 0x700004E, "Card PIN", "Transport PIN", "Card PUK"},
    {0x7000051, 0x7000051, "Card PIN", "Transport PIN", "Card PUK"},
    {0x7000053, 0x7000053, "Card PIN", "Transport PIN", "Card PUK"},
};

} // namespace

void setSignerPinNames(CardSignerKeyInfo& signer)
{
    CwlThInvocation inv("setSignerPinNames");
    const DWORD cardId = static_cast<DWORD>(signer.cardId);
    // Clearing bit 0x80 turns a pinNumber of 0x81 into 1, so the 0x1000002 row gives "PIN1 -
    // BASIC".
    const int reference = signer.pinNumber & ~0x80;
    for (const PinNames& names : pinNames) {
        if (cardId < names.first || cardId > names.last)
            continue;
        // The reference is passed for every row; a name without "%i" leaves it unused.
        signer.pinName.format(names.pin, reference);
        signer.transportPinName.format(names.transportPin, reference);
        signer.pukName = names.puk;
        return;
    }
}
