/*
 * Copies a description field by field, leaving out the two PIN fields that a default copy would
 * carry over; a new field must be added to both functions.
 */
#include "cardservice/SignEnvironmentInfo.h"

SignEnvironmentInfo::SignEnvironmentInfo(const SignEnvironmentInfo& other)
    : cardName(other.cardName),
      slotName(other.slotName),
      readerName(other.readerName),
      seId(other.seId),
      hwSlotId(other.hwSlotId),
      cardType(other.cardType)
{
}

SignEnvironmentInfo& SignEnvironmentInfo::operator=(const SignEnvironmentInfo& other)
{
    cardName = other.cardName;
    slotName = other.slotName;
    readerName = other.readerName;
    seId = other.seId;
    hwSlotId = other.hwSlotId;
    cardType = other.cardType;
    return *this;
}
