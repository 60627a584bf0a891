/*
 * Represents a card by a fixed id instead of by anything read from it: the name and the SignMod
 * record both come from CARD_ID_UNKNOWN_CARD. initCard runs its protocol probe only while the
 * inherited initialised flag is clear, and command bytes go out through the inherited slot
 * transport.
 */
#include "cards/model/UnknownCardModifyAble.h"

#include "cards/model/CardId.h"
#include "foundation/threads/CwlThInvocation.h"

UnknownCardModifyAble::UnknownCardModifyAble(HWSlotHandler* slotHandler) : slotHandler(slotHandler) {}

UnknownCardModifyAble::~UnknownCardModifyAble() = default;

UniString UnknownCardModifyAble::getCardName()
{
    UniString name;
    cardIdName(CARD_ID_UNKNOWN_CARD, name);
    return name;
}

bool UnknownCardModifyAble::initCard()
{
    CwlThInvocation inv("UnknownCardModifyAble::initCard");
    if (isInitialised())
        return true;
    int settled = PROTOCOLL_UNDEFINED;
    // A failed probe is no failure of initCard: the card gets T=1 and still counts as initialised.
    if (!getProtocollType(settled))
        protocol = PROTOCOLL_T1;
    setInitialised(true);
    return true;
}

bool UnknownCardModifyAble::setToMod(SignMod* mod, const CardTypeEntry& type)
{
    if (mod == nullptr)
        return false;
    // The reset has to come before the assignments, which it could otherwise wipe.
    mod->reset();
    mod->useAble = true;
    mod->cardId = static_cast<int>(CARD_ID_UNKNOWN_CARD);
    mod->certKeyNum = type.modifier;
    return true;
}

bool UnknownCardModifyAble::sendBytesToCard(const ByteBuffer& command, ByteBuffer& response)
{
    return sendBytesToSlot(command, response);
}

HWSlotHandler* UnknownCardModifyAble::getHWSlotHandler()
{
    return slotHandler;
}
