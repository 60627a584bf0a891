// HwSlotPCSC: the reader slot of one PC/SC reader (slot kind PC_SC; the record's path is the
// reader's name as the resource manager lists it).
//
// The slot owns its card handle, the ATR and protocol of the current connection and the reader's
// part-10 feature list; every PC/SC step goes through the slot handler's shared PcScControll:
//
//     HwSlotPCSC slot(2, HWSlotParam(HWSlotParam::PC_SC, readerName, 0), &pcsc);
//     if (slot.initReader() && slot.cardConnect())   // connect, status and ATR, features
//         slot.sendBytesToCard(apdu, response);      // one APDU, answer with SW1 SW2
//
// After each step that reached the controller (cardConnect, isCardPresent, cardDisconnect of an
// open connection, sendBytesToCard) the slot takes the controller's last error as its own
// (getPcscError; success included, so it always describes the latest step) and reacts to it:
// a removed, reset or unusable card drops the connection (listeners get LG_HWS_CARD_CONNECTION
// with clear true), reader-level failures are only traced, other codes change nothing.
//
// The slot has no lock of its own: the slot handler calls it under its slot lock. The PIN-pad
// operations (verifyKl23, changePinKl23) are called on the slot directly, outside that lock; the
// library wrapper's lock is held while the reader waits for the holder's PIN (up to 60 s).
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ObjList.h"
#include "platform/Win32Types.h"
#include "readers/HwSlotInterface.h"
#include "readers/pcsc/PcScHandle.h"
#include "readers/pcsc/PcScReaderFeature.h"

#include <concepts>

class CwlInvocation;

// What the PIN-pad operations read of the card layer's PIN description (CardModPin) and command
// templates (SecureVerifyPinInfo, SecureChangePinInfo). The reader layer sits below the card
// model and knows those types by these fields alone.
template <class T>
concept PinPadPinDescription = requires(const T& pin) {
    { pin.minLength } -> std::convertible_to<int>;
    { pin.maxLength } -> std::convertible_to<int>;
};
template <class T>
concept PinPadVerifyTemplate = requires(const T& info) {
    { info.format } -> std::convertible_to<int>;
    { info.apdu } -> std::convertible_to<const ByteBuffer&>;
};
template <class T>
concept PinPadChangeTemplate = PinPadVerifyTemplate<T> && requires(const T& info) {
    { info.oldPinPosition } -> std::convertible_to<int>;
    { info.newPinPosition } -> std::convertible_to<int>;
};
class PcScControll;

class HwSlotPCSC : public HwSlotInterface {
public:
    // How the slot reacts to the PC/SC code a step left behind.
    enum class ErrorReaction {
        none,         // nothing is done
        resetReader,  // traced only
        resetCard,    // the connection is dropped
        noCard,       // the connection is dropped
    };
    static ErrorReaction errorReactionOf(DWORD code);

    // The controller belongs to the slot handler and must outlive the slot.
    HwSlotPCSC(int slotId, HWSlotParam param, PcScControll* controller);
    // Disconnects first.
    ~HwSlotPCSC() override;

    bool asPCSC(HwSlotPCSC** out) override;
    bool asCTApi(HwSlotCTApi** out) override;
    bool asPKCS11(HwSlotPKCS11** out) override;
    bool isConnected() override;
    // Connects when not connected (exclusive, T=0 then T=1 then raw), reads status and ATR,
    // learns the reader's features (once) and the basic card type. A failing status disconnects.
    bool cardConnect() override;
    // Always tells the listeners the connection is gone; closes an open one (leaving the card).
    void cardDisconnect() override;
    // False without a connection (the last error stays as it is).
    bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response) override;
    // Nothing sends bytes to a PC/SC reader this way (PIN pads go through verifyKl23 and
    // changePinKl23): always false.
    bool sendBytesToReader(const ByteBuffer& command, ByteBuffer& response, bool acceptOtherSource) override;
    // 0 no connection, 1 T=0, 2 T=1, 3 another protocol.
    bool getSlotType(int& protocolKind) override;
    // Whether a card is in the reader, with its ATR. On an unconnected slot the probe connects
    // and disconnects again: the slot stays unconnected.
    bool isCardPresent(ByteBuffer& atr) override;
    bool isCardPresent() override;
    void reservedHook(DWORD value) override;
    // The code of the latest step; true when it is not SCARD_S_SUCCESS.
    bool getPcscError(DWORD& code) override;
    void clearError() override;
    // True when the slot has a controller; no PC/SC call.
    bool initReader() override;
    bool closeReader() override;
    // cardDisconnect, then cardConnect.
    bool reconnect() override;
    bool setCtApiParam(const HWSlotParam& param) override;
    bool reservedQuery1(DWORD value) override;
    bool reservedQuery2(DWORD value) override;

    // PIN entry on the reader's key pad through the part-10 features: the reader takes the PIN
    // (or the current and the new PIN twice), completes the template's command and sends it to
    // the card. The reader's own maker ("REINER SCT …") takes the direct feature when it has
    // one; other readers prefer start and finish. True when the control calls succeeded; the
    // response is then the reader's last answer, normally SW1 SW2 (90 00, 63 Cx, 69 83, 64 00
    // time-out, 64 01 cancelled at the reader), which the caller judges. The two flags are the
    // caller's and stay untouched. False without the needed features (and for a change in the
    // ASCII format with length bytes), with no control call. A failing control call leaves its
    // code with the controller, for the slot's next step to take. The command counts as left
    // (commandSent) once the control call is made during which the reader completes it (finish,
    // or direct); the caller forgets it first (forgetCommandSent).
    template <PinPadPinDescription Pin, PinPadVerifyTemplate Template>
    bool verifyKl23(const Pin& pin, const Template& info, bool& timeOut, bool& abort, ByteBuffer& response)
    {
        static_cast<void>(timeOut);
        static_cast<void>(abort);
        return verifyOnPinPad(pin.minLength, pin.maxLength, info.format, info.apdu, response);
    }
    template <PinPadPinDescription Pin, PinPadChangeTemplate Template>
    bool changePinKl23(const Pin& pin, const Template& info, bool& timeOut, bool& abort, ByteBuffer& response)
    {
        static_cast<void>(timeOut);
        static_cast<void>(abort);
        return changeOnPinPad(pin.minLength, pin.maxLength, info.oldPinPosition, info.newPinPosition, info.format,
                              info.apdu, response);
    }

private:
    // The start, finish and direct features of one PIN-pad operation.
    struct PinPadFeatures {
        BYTE start;
        BYTE finish;
        BYTE direct;
    };

    bool verifyOnPinPad(int minLength, int maxLength, int format, const ByteBuffer& apdu, ByteBuffer& response);
    bool changeOnPinPad(int minLength, int maxLength, int oldPinPosition, int newPinPosition, int format,
                        const ByteBuffer& apdu, ByteBuffer& response);
    // Start and finish, or direct; otherwise each missing one is traced.
    bool offersPinPad(CwlInvocation* scope, const PinPadFeatures& tags) const;
    // The control calls of one PIN-pad operation, after the features were checked.
    bool runPinPad(CwlInvocation* scope, const PinPadFeatures& tags, const ByteBuffer& structure,
                   bool traceDirectCall, ByteBuffer& response);
    // One SCardControl call; fails at once without a connection.
    bool controlCall(DWORD code, const ByteBuffer& input, ByteBuffer& output);
    bool isMakerReader() const;

    // Takes the controller's last error as the slot's and reacts to it.
    void afterStep();
    void lastErrorReaktion(DWORD code);
    // Protocol kind and basic card type from a status call that succeeded.
    void takeProtocol(DWORD protocol);
    void takeBasicCardType(CwlInvocation* scope, const ByteBuffer& atr);
    // No ATR could be read: no basic card type.
    void forgetBasicCardType();
    // The control code of a feature the reader offers (listed with a code other than 0), else 0.
    DWORD featureCode(BYTE tag) const;

    ByteBuffer atr;
    int protocolKind = 0;
    PcScHandle cardHandle;
    PcScControll* controller;
    DWORD lastPcscError;
    ObjList<PcScReaderFeature> features;
};
