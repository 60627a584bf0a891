// The secure-messaging hook: a layer between the front end and the command dispatcher that
// turns protected commands into plain ones and plain answers into protected ones. A
// personality installs it (CardSession::setSecureMessaging) once it has agreed session keys.
#pragma once

#include "sim/card/Apdu.h"
#include "sim/card/Bytes.h"

namespace sim {

class CardSession;

class SecureMessaging {
public:
    virtual ~SecureMessaging() = default;

    // A command as it arrived. True with `plain` set to the command for the dispatcher (the
    // same bytes for a command that is not protected); false to answer `answer` at once
    // (a wrong MAC, a missing data object) without dispatching anything.
    virtual bool unwrapCommand(CardSession& session, const Bytes& command, Bytes& plain, Response& answer) = 0;

    // The answer to send for a command that unwrapCommand passed, from the dispatcher's
    // plain answer.
    virtual Response wrapResponse(CardSession& session, const Bytes& command, const Bytes& plain,
                                  const Response& plainAnswer) = 0;

    // Power-off or reset: the session keys are gone. The layer stays installed but should
    // pass commands through (or refuse protected ones) until a personality agrees new keys.
    virtual void endSession() {}
};

}  // namespace sim
