/*
 * Builds the bench for one card id and throws if its card object is not a CardTelesecModifyAble.
 */
#include "support/Tcos2CardBench.h"

#include <stdexcept>

Tcos2CardBench::Tcos2CardBench(const sim::CardImage& image, DWORD cardId)
    : FamilyCardBench(image, CardTypeEntry{cardId, -1, 0}), telesec(dynamic_cast<CardTelesecModifyAble*>(card.get()))
{
    if (telesec == nullptr)
        throw std::invalid_argument("no TCOS 2 card class for this card id");
}
