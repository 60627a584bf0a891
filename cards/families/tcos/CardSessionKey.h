// CardSessionKey: a secure-messaging session between the program and one card.
//
// The card object hands the commands that must travel protected to transmit. With smOn set,
// transmit wraps the command (wrapCommand), sends it through the card's unwrapped send path
// (sendBytesToCardHw, so that it does not come back into secure messaging) and unwraps the
// answer (unwrapResponse); with smOn clear it sends the command as it is. Every trace text
// goes to the caller's scope.
//
// A session is used by one card object, and a card object by one thread at a time: there is
// no lock.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

class AllCards;
class CwlThInvocation;

class CardSessionKey {
public:
    CardSessionKey() = default;
    CardSessionKey(const CardSessionKey&) = delete;
    CardSessionKey& operator=(const CardSessionKey&) = delete;

    // 1
    virtual ~CardSessionKey();
    // 2: one command to the card; response receives the plain answer with its status word.
    // False when the command could not be wrapped (nothing is sent then), the send failed or
    // the answer could not be unwrapped: the caller treats the command as failed without
    // looking at a status word.
    virtual bool transmit(CwlThInvocation* invocation, const ByteBuffer& command, ByteBuffer& response);
    // 3: replaces the command by its protected form. False here.
    virtual bool wrapCommand(CwlThInvocation* invocation, ByteBuffer& command);
    // 4: replaces the answer by its plain form. False here.
    virtual bool unwrapResponse(CwlThInvocation* invocation, ByteBuffer& response);
    // 5: the card object whose send path the session uses (not owned).
    virtual AllCards* getCard() = 0;

    // While set, transmit wraps and unwraps. The card family sets it once, at card
    // initialisation.
    BYTE smOn = false;
};
