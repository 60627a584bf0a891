// The card test's protocol: the listener that turns the card trace of "[CTL]" scopes into
// protocol lines, and the table that turns protocol keys into catalog texts.
//
//     CardTestProtokoll protocol(&logic);          // lives for the run, on the worker's stack
//     cwlThreadListeners()->add(&protocol);
//     {
//         CwlThInvocation scope("[CTL]::runCardTest");
//         scope.traceLine("CWL_START_CARD_TEST");  // the catalog text
//         scope.traceText("1.1");                  // unchanged
//     }
//     cwlThreadListeners()->remove(&protocol);
//
// Lines written in any other scope (the reader, card and handler layers) never reach the
// protocol; their errors do, through CardTestLogic::writeErrorList. Nothing is indented and no
// scope name is written.
#pragma once

#include "foundation/threads/CwlProtokoll.h"

class AddProtokollLineIfc;

class CardTestProtokoll : public CwlProtokoll {
public:
    explicit CardTestProtokoll(AddProtokollLineIfc* ownerLogic) : ownerLogic(ownerLogic) {}

    bool wants(const char* name) override;
    // Translated with the owner's getKeyText, then a protocol line, inside a "[CTL]" scope.
    void line(CwlInvocation* scope, const char* text) override;
    // A protocol line unchanged, inside a "[CTL]" scope.
    void text(CwlInvocation* scope, const char* text) override;

    // The calling thread's innermost card-trace scope exists and its name begins with "[CTL]".
    static bool isCtlScope();

private:
    AddProtokollLineIfc* ownerLogic;
};

// The protocol keys and their catalog texts (the card-test texts 65 to 152, whose catalog keys
// are the protocol keys with a leading "E"). The last four name what ended a failed exchange
// with the card: CERR_E_CARD_REMOVED, CERR_E_CARD_RESET, CERR_E_CARD_NO_ANSWER,
// CERR_E_READER_TRANSFER (followed by the reader layer's own text).
struct CwlKeyTextRow {
    const char* key;
    int textId;
};

constexpr int cwlKeyTextRowCount = 88;
// The row i (0 <= i < cwlKeyTextRowCount).
CwlKeyTextRow cwlKeyTextRow(int i);
// The text id of a protocol key (exact, case-sensitive), or 0.
int findCwlKeyText(const char* key);
