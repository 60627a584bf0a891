/*
 * Asks a StarCert card whether its PIN still has to be set, and sends the command that goes with
 * setting it. mustPinInitialize selects the directory and file it reads, while setPinInitialize
 * selects nothing itself; changePin and initPin of the base class call it after modChangePin.
 */
#include "cards/families/starcos/CardStarCert.h"

#include "foundation/threads/CwlThInvocation.h"

CardStarCert::CardStarCert(HWSlotHandler* slotHandler, DWORD cardId) : CardStarcosModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardStarCert::~CardStarCert() = default;

bool CardStarCert::mustPinInitialize(bool& mustInit)
{
    CwlThInvocation inv("CardStarCert::mustPinInitialize");
    mustInit = false;
    ByteBuffer record;
    // The order counts: the file is selected within the signature directory, and the record is
    // read from the selected file. The size is tested before the bytes are indexed.
    if (selectSigDirectory() && selectFile({0xEF, 0x10}) && readRecord(0, record) && record.size() == 4 &&
        record[0] == 0x00 && record[1] == 0x00 && record[2] == 0x00 && record[3] <= 0x01) {
        if (record[3] == 0x01) {
            mustInit = true;
            traceMessage(&inv, "!!! Pin IS NOT initialized !!!");
        } else {
            traceMessage(&inv, "!!! Pin is initialized !!!");
        }
        log(LG_CARD_SUCCESS, false);
        // The return value repeats mustInit, so false alone does not tell an initialized PIN from
        // an unknown state; only the logged code does.
        return mustInit;
    }
    traceMessage(&inv, "!!! Function Failed Pin status unknown !!!\n");
    log(LG_CARD_FAILED, false);
    return false;
}

bool CardStarCert::setPinInitialize()
{
    CwlThInvocation inv("CardStarCert::setPinInitialize");
    const BYTE command[] = {0x80, 0x30, 0x80, 0x00, 0x06, 0xC1, 0x04, 0x00, 0x00, 0x00, 0x01};
    ByteBuffer response;
    if (sendBytesToCard(ByteBuffer(command, sizeof command), response) && checkResponse(&inv, response)) {
        log(LG_CARD_SUCCESS, false);
        return true;
    }
    log(LG_CARD_FAILED, false);
    return false;
}
