#include "cards/families/tcos/CardSessionKey.h"

#include "cards/model/AllCards.h"
#include "foundation/threads/CwlThInvocation.h"

CardSessionKey::~CardSessionKey() = default;

bool CardSessionKey::transmit(CwlThInvocation* invocation, const ByteBuffer& command, ByteBuffer& response)
{
    AllCards* card = getCard();
    if (!card)
        return false;
    if (!smOn) {
        if (!card->sendBytesToCardHw(command, response))
            return false;
        card->traceResponse(invocation, response);
        return true;
    }
    traceMessage(invocation, "-----cmd->");
    // The plain command may carry a PIN: the copy that is wrapped is wiped.
    SecretByteVec wrapped(command);
    if (!wrapCommand(invocation, wrapped))
        return false;
    if (!card->sendBytesToCardHw(wrapped, response))
        return false;
    card->traceResponse(invocation, response);
    if (!unwrapResponse(invocation, response))
        return false;
    // The send path noted the wrapped answer; the status word inside is the one that counts.
    card->notePinAnswer(command, response);
    traceMessage(invocation, "<----cmd-");
    return true;
}

bool CardSessionKey::wrapCommand(CwlThInvocation*, ByteBuffer&)
{
    return false;
}

bool CardSessionKey::unwrapResponse(CwlThInvocation*, ByteBuffer&)
{
    return false;
}
