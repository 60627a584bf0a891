/*
 * Prepares a signature card whose profile is fixed by its card id. The constructor loads that
 * profile into mod; initCard then compares it with the connected card and adjusts the PIN padding
 * and the reset PIN entry. Without a certificate it stops before either adjustment.
 */
#include "cards/families/orga/CardOrgaStd.h"

#include "foundation/threads/CwlThInvocation.h"

CardOrgaStd::CardOrgaStd(HWSlotHandler* slotHandler, DWORD cardId) : CardOrgaModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardOrgaStd::~CardOrgaStd() = default;

bool CardOrgaStd::initCard()
{
    CwlThInvocation inv("CardOrgaStd::initCard");
    if (isInitialised())
        return true;
    CardOrgaModifyAble::initCard();

    int size = 0;
    ByteBuffer first;
    // The tests run from left to right, so the directory is selected before the size is asked. One
    // byte is enough: a DER certificate starts with 0x30.
    const bool certificate = selectSigDirectory() && getFileSize(mod.efSignCert, size) && size > 0 &&
                             readFileBinary(0, 1, size, first) && first.size() == 1 && first[0] != 0x00 &&
                             first[0] != 0xFF;
    if (!certificate) {
        traceMessage(&inv, "signature certificate not present");
        log(LG_CARD_FAILED, false);
        return false;
    }

    if (pkcs15ProofPadding(mod)) {
        if (mod.pin.needsPaddingUpTo <= 6) {
            mod.pin.needsPaddingUpTo = -1;
        } else {
            mod.pin.needsPadding = true;
            // A stored length of 7 stays 7, while 12 is cut to pinMaxLength.
            mod.pin.needsPaddingUpTo = mod.pin.needsPaddingUpTo < pinMaxLength ? mod.pin.needsPaddingUpTo : pinMaxLength;
        }
    }

    if (mod.hasResetPin && mod.resetPin.reference != 0xFF) {
        traceMessage(&inv, "testing if reset Puk is present");
        int remaining = -1;
        if (readRetryCounter(mod.resetPin.reference, remaining)) {
            traceMessage(&inv, "-------------------: reset Puk is present");
        } else {
            traceMessage(&inv, "-------------------: reset Puk is NOT present");
            mod.hasResetPin = false;
            mod.resetPin.reference = 0xFF;
        }
    }
    return true;
}
