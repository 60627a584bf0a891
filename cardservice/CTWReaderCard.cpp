/*
 * Compares published reader lists by value, so that a poller can tell whether its copy is out of
 * date. The list comparison goes card by card and relies on the card comparison, which checks
 * cheap fields first and certificate bytes last.
 */
#include "cardservice/CTWReaderCard.h"

bool CTWReaderCard::operator==(const CTWReaderCard& other) const
{
    if (kind != other.kind || active != other.active || pinInitPending != other.pinInitPending ||
        renewable != other.renewable || !(readerName == other.readerName) || !(cardSystem == other.cardSystem))
        return false;
    // The loops below index both lists with this object's counts, so unequal counts must end the
    // comparison here.
    if (signers.count() != other.signers.count() || certificates.count() != other.certificates.count())
        return false;
    for (int i = 0; i < signers.count(); ++i) {
        const CardSignerKeyInfo& a = signers.at(i)->keyInfo;
        const CardSignerKeyInfo& b = other.signers.at(i)->keyInfo;
        if (!(a.certificateBytes == b.certificateBytes) || a.retryCounter != b.retryCounter ||
            a.pinInitialised != b.pinInitialised || a.pukUsedUp != b.pukUsedUp || a.sessionNumber != b.sessionNumber)
            return false;
    }
    for (int i = 0; i < certificates.count(); ++i)
        if (!(certificates.at(i)->encoded == other.certificates.at(i)->encoded))
            return false;
    return true;
}

bool CTWReaderCardList::operator==(const CTWReaderCardList& other) const
{
    if (activeReader != other.activeReader || cards.count() != other.cards.count())
        return false;
    // Position matters: the same cards in another order count as a change.
    for (int i = 0; i < cards.count(); ++i)
        if (!(*cards.at(i) == *other.cards.at(i)))
            return false;
    return true;
}
