/*
 * Binds one card id to its module at construction and, while the card is not yet initialised,
 * settles the signature certificate before the base class's initCard runs.
 */
#include "cards/families/tcos/CardTelesecNetKey.h"

#include "foundation/threads/CwlThInvocation.h"

#include <algorithm>

namespace {

constexpr DWORD searchedCertificates[] = {0x02000014, 0x02000015, 0x02000016};
constexpr DWORD checkedCertificates[] = {0x02000018, 0x02000019, 0x0200001B, 0x0200001C, 0x0200001E, 0x0200001F};

template <std::size_t N>
bool listed(const DWORD (&ids)[N], DWORD id)
{
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

} // namespace

CardTelesecNetKey::CardTelesecNetKey(HWSlotHandler* slotHandler, DWORD cardId) : CardTelesecModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardTelesecNetKey::~CardTelesecNetKey() = default;

bool CardTelesecNetKey::initCard()
{
    CwlThInvocation inv("CardTelesecNetKey::initCard");
    if (!isInitialised()) {
        const DWORD id = cardTypeEntry.cardId;
        if (listed(searchedCertificates, id)) {
            // The result of findCert is not looked at, so these ids go on to the base initCard
            // whatever it finds.
            findCert(&mod);
        } else if (listed(checkedCertificates, id) && !hasSignCertificate()) {
            // Returning here skips the base initCard, so the card stays uninitialised and the next
            // call tests the certificate again.
            traceMessage(&inv, "signature certificate not present");
            log(LG_CARD_FAILED, false);
            return false;
        }
    }
    return CardTelesecModifyAble::initCard();
}
