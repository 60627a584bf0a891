// HwSlotInterface: one reader slot, the place where one card can sit (one PC/SC reader, one
// port of a CT-API library, one slot of a PKCS#11 module).
//
// The kinds (HwSlotPCSC, HwSlotCTApi, HwSlotPKCS11) derive from it; the slot handler creates,
// owns and deletes them and calls them under its slot lock. The base keeps the state every kind
// shares and implements the operations the kinds do not need to change; the others are pure.
// The order of the virtual operations below is fixed: kinds and callers rely on it.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"
#include "readers/BasicCardType.h"
#include "readers/HWSlotParam.h"
#include "readers/SeLogGroup.h"

#include <string>

class HwSlotPCSC;
class HwSlotCTApi;
class HwSlotPKCS11;

// What ended a failed exchange with the card (no answer, or an answer without status word).
enum class ExchangeFailure {
    none,
    cardRemoved,  // the card left the reader
    cardReset,    // the card was reset or deactivated under the connection
    noAnswer,     // the card did not answer (a transmission error, a card that fell silent)
    readerError,  // the reader layer refused or broke off the transfer with an error of its own
                  // (a buffer too small, the service or the reader gone): nothing says the card
                  // failed
};

// The protocol key that names a failure ("CERR_E_CARD_REMOVED", "CERR_E_CARD_RESET",
// "CERR_E_CARD_NO_ANSWER", "CERR_E_READER_TRANSFER"); an empty text for none.
const char* exchangeFailureKey(ExchangeFailure failure);

class HwSlotInterface : public SeLogGroup {
public:
    // 0: releases the listeners and all members.
    ~HwSlotInterface() override;

    // 1: registers the listener (SeLogGroup::addLogI).
    void addLog(SeLogIfc* listener) override;
    // 2-4: the slot as its own kind. False here; each kind writes itself for its own question
    // and answers true (false for a null out pointer).
    virtual bool asPCSC(HwSlotPCSC** out);
    virtual bool asCTApi(HwSlotCTApi** out);
    virtual bool asPKCS11(HwSlotPKCS11** out);
    // 5: keeps the flag and a copy of the bytes; nothing reads them back.
    virtual void setSlotBytes(BYTE flag, const ByteBuffer& bytes);
    // 6-8
    virtual bool isConnected() = 0;
    virtual bool cardConnect() = 0;
    virtual void cardDisconnect() = 0;
    // 9: one APDU; the response holds the card's answer with SW1 SW2.
    virtual bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response) = 0;
    // 10: a command for the reader itself (CT-API: to the terminal; acceptOtherSource lets an
    // answer from another address than the terminal count, as for PIN-pad commands).
    virtual bool sendBytesToReader(const ByteBuffer& command, ByteBuffer& response, bool acceptOtherSource) = 0;
    // 11: the protocol kind of the card connection (PC/SC: 0 none, 1 T=0, 2 T=1, 3 other).
    virtual bool getSlotType(int& protocolKind) = 0;
    // 12-13: whether a card is present, with or without its ATR.
    virtual bool isCardPresent(ByteBuffer& atr) = 0;
    virtual bool isCardPresent() = 0;
    // 14: no effect in any kind.
    virtual void reservedHook(DWORD value) = 0;
    // 15-16
    virtual int getSlotId();
    virtual int getCardChangeCounter();
    // 17: true when the first of getPcscError, getCtApiError, getPkcs11Error (in this order)
    // reports an error.
    virtual bool hasError();
    // 18-20: the pending error of one back-end; the base reports none (SCARD_S_SUCCESS; return
    // code 0 with 90 00; CKR_OK) and answers false. Each kind overrides the getter of its own
    // back-end. The PKCS#11 value has the width of CK_RV.
    virtual bool getPcscError(DWORD& code);
    virtual bool getCtApiError(signed char& returnCode, BYTE& sw1, BYTE& sw2);
    virtual bool getPkcs11Error(unsigned long& rv);
    // 21-24
    virtual void clearError() = 0;
    virtual bool initReader() = 0;
    virtual bool closeReader() = 0;
    virtual bool reconnect() = 0;
    // 25: the CT-API kind takes library path and port from the record.
    virtual bool setCtApiParam(const HWSlotParam& param) = 0;
    // 26-27: false in every kind.
    virtual bool reservedQuery1(DWORD value) = 0;
    virtual bool reservedQuery2(DWORD value) = 0;
    // 28: copies the slot's record (nothing when out is the record itself).
    virtual void getSlotParam(HWSlotParam& out);
    // 29: the reader's name in the ANSI code page, followed by " %i" of the slot number when
    // that is 0 or more; no terminating NUL (append one before reading it as text).
    virtual ByteBuffer& getDisplayName(ByteBuffer& out);
    // 30: the stored byte string (empty in every kind).
    virtual ByteBuffer& getSlotBytes(ByteBuffer& out);
    // 31-32
    virtual void getPinPadFlags(bool& hasKeyPad, bool& hasDisplay);
    virtual void getReaderFlag(bool& readerFlag);
    // 33: the table row of the card last recognised by its ATR; false when none is recorded.
    virtual bool getBasicCardType(const BasicCardTypeRow*& row);
    // 34-35: false while the basic card type is 0, otherwise the type (and its name).
    virtual bool getCardTypeAndName(DWORD& type, UniString& name);
    virtual bool getCardType(DWORD& type);
    // 36: numbers readers of the same name apart in getDisplayName.
    virtual void setSlotNumber(int number);

    // The first failed exchange with the card since the last clearExchangeFailure (the slot
    // handler notes each one as it happens); none while every exchange got an answer. Its text
    // is what the reader layer reported (the PC/SC code's text, the CT-API return code's), or
    // empty.
    ExchangeFailure exchangeFailure() const { return firstExchangeFailure; }
    const std::string& exchangeFailureText() const { return firstExchangeFailureText; }
    // Keeps the first failure noted; later ones until the next clear do not replace it, except
    // that a card found removed or reset later tells what an earlier silence was (the resource
    // manager may notice a pulled card only after the exchange it broke).
    void noteExchangeFailure(ExchangeFailure failure, const std::string& text = std::string())
    {
        if (firstExchangeFailure == ExchangeFailure::none ||
            (firstExchangeFailure == ExchangeFailure::noAnswer && failure != ExchangeFailure::none)) {
            firstExchangeFailure = failure;
            firstExchangeFailureText = text;
        }
    }
    void clearExchangeFailure()
    {
        firstExchangeFailure = ExchangeFailure::none;
        firstExchangeFailureText.clear();
    }
    // Whether the command of the last sendBytesToCard or sendBytesToReader left: the kind
    // started its transmission (PC/SC: SCardTransmit was called, or the control call of a PIN
    // entry that completes the card's command; CT-API: CT_data). A PIN command that left and got
    // no answer may have been carried out by the card. The slot handler forgets it before each
    // command.
    bool commandSent() const { return lastCommandSent; }
    void forgetCommandSent() { lastCommandSent = false; }

protected:
    // Kinds construct the base with everything empty (slot number -1, no card type) and then
    // set the slot id, the record and the display name.
    HwSlotInterface();
    HwSlotInterface(const HwSlotInterface&) = delete;
    HwSlotInterface& operator=(const HwSlotInterface&) = delete;

    // Writes the three card-type fields together from an ATR just read (type 0, empty name
    // and index -1 when no row matches). Returns the name, for the kind's trace.
    const std::string& recogniseBasicCardType(const ByteBuffer& atr);
    // Kinds call it when the command of sendBytesToCard leaves for the card.
    void noteCommandSent() { lastCommandSent = true; }

    HWSlotParam param;
    DWORD basicCardType = 0;
    std::string basicCardTypeName;
    ByteBuffer displayName;
    ByteBuffer slotBytes;   // returned by getSlotBytes
    ByteBuffer extraBytes;  // kept by setSlotBytes
    int slotId = 0;
    int cardChangeCounter = 0;
    bool hasDisplay = false;
    bool hasKeyPad = false;
    bool readerFlag = false;
    BYTE extraFlag = 0;
    int slotNumber = -1;
    int basicCardTypeIndex = -1;
    ExchangeFailure firstExchangeFailure = ExchangeFailure::none;
    std::string firstExchangeFailureText;
    bool lastCommandSent = false;
};
