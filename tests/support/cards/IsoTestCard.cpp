/*
 * Passes card commands to the slot layer and answers family hooks from public fields, with the
 * Iso7816404E version taking over where an optional field is unset.
 */
#include "support/cards/IsoTestCard.h"

IsoTestCard::IsoTestCard(HWSlotHandler* handler, int slotId) : events(new RecordingSeLog), handler(handler)
{
    setHwSlotId(slotId);
    addLog(events.get());
}

IsoTestCard::~IsoTestCard() = default;

bool IsoTestCard::sendBytesToCard(const ByteBuffer& command, ByteBuffer& response)
{
    return sendBytesToSlot(command, response);
}

HWSlotHandler* IsoTestCard::getHWSlotHandler()
{
    return handler;
}

bool IsoTestCard::selectSigDirectory()
{
    // The size test comes first so that a short or empty value is not indexed. 3F 00 50 15 goes to
    // selectPath, D2 76 00 00 66 01 to selectDirectoryAb.
    if (sigDirectory.size() >= 2 && sigDirectory[0] == 0x3F && sigDirectory[1] == 0x00)
        return selectPath(sigDirectory);
    return selectDirectoryAb(sigDirectory);
}

bool IsoTestCard::getFbz(int& remaining)
{
    if (!retryCounter)
        return Iso7816404E::getFbz(remaining);
    remaining = *retryCounter;
    return true;
}

bool IsoTestCard::notifyPreVerify()
{
    return preVerify;
}

bool IsoTestCard::isoInitPinMustPinInitialize(const SignMod& mod, const CardModPin& pin, int& state)
{
    if (!initState)
        return Iso7816404E::isoInitPinMustPinInitialize(mod, pin, state);
    state = *initState;
    return true;
}
