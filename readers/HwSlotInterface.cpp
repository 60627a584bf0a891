/*
 * Supplies the shared half of a reader slot: default answers that a kind overrides for its own
 * back-end, and access to the state the kind fills in. recogniseBasicCardType writes card type,
 * name and table index together, and the card-type getters only read them back, so their answers
 * reflect the last ATR handed in, not a fresh look at the card. No lock is taken here; the slot
 * handler's slot lock covers the calls.
 */
#include "readers/HwSlotInterface.h"

#include <cstdio>

const char* exchangeFailureKey(ExchangeFailure failure)
{
    switch (failure) {
    case ExchangeFailure::cardRemoved:
        return "CERR_E_CARD_REMOVED";
    case ExchangeFailure::cardReset:
        return "CERR_E_CARD_RESET";
    case ExchangeFailure::noAnswer:
        return "CERR_E_CARD_NO_ANSWER";
    case ExchangeFailure::readerError:
        return "CERR_E_READER_TRANSFER";
    case ExchangeFailure::none:
        break;
    }
    return "";
}

HwSlotInterface::HwSlotInterface() = default;

HwSlotInterface::~HwSlotInterface() = default;

void HwSlotInterface::addLog(SeLogIfc* listener)
{
    addLogI(listener);
}

bool HwSlotInterface::asPCSC(HwSlotPCSC**)
{
    return false;
}

bool HwSlotInterface::asCTApi(HwSlotCTApi**)
{
    return false;
}

bool HwSlotInterface::asPKCS11(HwSlotPKCS11**)
{
    return false;
}

void HwSlotInterface::setSlotBytes(BYTE flag, const ByteBuffer& bytes)
{
    extraFlag = flag;
    extraBytes = bytes;
}

int HwSlotInterface::getSlotId()
{
    return slotId;
}

int HwSlotInterface::getCardChangeCounter()
{
    return cardChangeCounter;
}

bool HwSlotInterface::hasError()
{
    DWORD pcsc = 0;
    signed char returnCode = 0;
    BYTE sw1 = 0;
    BYTE sw2 = 0;
    unsigned long rv = 0;
    // The getters are virtual, so a kind's override answers for its own back-end. Evaluation stops
    // at the first true, and the codes written to the locals are dropped.
    return getPcscError(pcsc) || getCtApiError(returnCode, sw1, sw2) || getPkcs11Error(rv);
}

bool HwSlotInterface::getPcscError(DWORD& code)
{
    code = 0;  // SCARD_S_SUCCESS
    return false;
}

bool HwSlotInterface::getCtApiError(signed char& returnCode, BYTE& sw1, BYTE& sw2)
{
    returnCode = 0;
    sw1 = 0x90;
    sw2 = 0x00;
    return false;
}

bool HwSlotInterface::getPkcs11Error(unsigned long& rv)
{
    rv = 0;  // CKR_OK
    return false;
}

void HwSlotInterface::getSlotParam(HWSlotParam& out)
{
    if (&out != &param)
        out = param;
}

ByteBuffer& HwSlotInterface::getDisplayName(ByteBuffer& out)
{
    ByteBuffer text(displayName);
    if (slotNumber >= 0) {
        char number[16];
        // snprintf returns the length without the NUL, so only the text is appended: slot number 0
        // adds the two bytes " 0".
        const int n = std::snprintf(number, sizeof number, " %i", slotNumber);
        text.insert(text.size(), reinterpret_cast<const BYTE*>(number), n);
    }
    out = text;
    return out;
}

ByteBuffer& HwSlotInterface::getSlotBytes(ByteBuffer& out)
{
    if (&out != &slotBytes)
        out = slotBytes;
    return out;
}

void HwSlotInterface::getPinPadFlags(bool& keyPad, bool& display)
{
    keyPad = hasKeyPad;
    display = hasDisplay;
}

void HwSlotInterface::getReaderFlag(bool& flag)
{
    flag = readerFlag;
}

bool HwSlotInterface::getBasicCardType(const BasicCardTypeRow*& row)
{
    return getBasicCardTypeRow(basicCardTypeIndex, row);
}

bool HwSlotInterface::getCardTypeAndName(DWORD& type, UniString& name)
{
    // A table row may carry type 0; after such a match this answers false while getBasicCardType
    // still delivers the row.
    if (basicCardType == 0)
        return false;
    type = basicCardType;
    name = basicCardTypeName;
    return true;
}

bool HwSlotInterface::getCardType(DWORD& type)
{
    if (basicCardType == 0)
        return false;
    type = basicCardType;
    return true;
}

void HwSlotInterface::setSlotNumber(int number)
{
    slotNumber = number;
}

const std::string& HwSlotInterface::recogniseBasicCardType(const ByteBuffer& atr)
{
    // The result can be ignored: without a match the call itself resets all three fields, so
    // nothing of an earlier card remains.
    findBasicCardType(atr, basicCardTypeName, basicCardType, basicCardTypeIndex);
    return basicCardTypeName;
}
