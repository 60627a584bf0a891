// PcScControll: the one object through which the program speaks to the PC/SC resource manager.
//
// It owns the library binding (ScBaseDll) and the process's single resource-manager context, and
// performs every PC/SC step the reader slots need: the reader list, an exclusive connection with
// its protocol fallback (T=0, then T=1, then raw), the card status with the ATR, one APDU inside a
// transaction, control calls to the reader and the part-10 feature request. The slot handler owns
// one controller and hands it to every PC/SC slot; the slots own their card handles and pass them
// in.
//
//     PcScControll pcsc;                                   // library loaded with the first context
//     std::vector<UniString> readers;
//     PcScHandle card;
//     DWORD protocol = 0;
//     if (pcsc.getReaderList(readers) && pcsc.cardConnect(card, readers[0], protocol)) {
//         ByteBuffer response;
//         pcsc.sendBytesToCard(card, protocol, command, response);
//         pcsc.cardDisconnect(card);
//     }
//     DWORD code;
//     if (pcsc.getLastError(code)) ...                     // the slot reads and clears it
//
// Every operation but the two last-error accessors writes into a card-trace scope
// "PcScControll::<operation>" and reports its failures there by error-code name
// ("CERR_E_PCSC_CONNECT", …) with the PC/SC code's text. The controller has no lock: each PC/SC
// call is serialised by the binding, and the slot handler's lock makes the slot's sequences atomic.
//
// A context outlives no resource manager: when pcscd ends (a restart, a package update), every
// call on the old context answers SCARD_E_NO_SERVICE for ever, although the new pcscd is there.
// So when the reader list answers SCARD_E_NO_SERVICE, SCARD_E_SERVICE_STOPPED or
// SCARD_E_INVALID_HANDLE, the context is released and the next call establishes a new one; until
// a list with readers comes back, SCARD_E_NO_READERS_AVAILABLE does the same (a context made
// while the service was starting). A context that cannot be established at all (no pcscd yet) is
// tried again at the next call. Card handles of the old context are the slots'; they fail from
// then on, and the card service sets its slots up again when the reader list fails.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"
#include "readers/pcsc/PcScControllDllIfc.h"
#include "readers/pcsc/PcScHandle.h"
#include "readers/pcsc/PcScReaderFeature.h"

#include <string>
#include <vector>

class CwlInvocation;

class PcScControll {
public:
    // Fixed buffer sizes: the answer of one APDU, the reader name and the ATR of a status call, and
    // the output of a control call.
    static constexpr int receiveBufferSize = 3072;
    static constexpr int statusBufferSize = 1000;
    static constexpr int controlBufferSize = 1024;

    // libraryName: the PC/SC library to load (see ScBaseDll::chooseLibraryName); nothing is loaded
    // before the first context is created.
    explicit PcScControll(const std::string& libraryName = std::string());
    // Releases the context, then unloads the library.
    ~PcScControll();
    PcScControll(const PcScControll&) = delete;
    PcScControll& operator=(const PcScControll&) = delete;

    // Loads the library when needed and establishes a new context (releasing the old one first).
    bool createHContext();
    // Releases the context; it is not set afterwards in every case. True for an unset context.
    bool deleteHContext();
    // The names of every reader the resource manager knows, in its order. False, with an empty
    // list, when there is none ("CERR_I_NO_READER_SYSTEM") or the call failed.
    bool getReaderList(std::vector<UniString>& readers);
    // An exclusive connection to the reader's card, trying T=0, then T=1, then raw as long as the
    // card refuses the protocol. On success the handle is set and protocol holds the active one.
    bool cardConnect(PcScHandle& card, const UniString& readerName, DWORD& protocol);
    // Closes the connection (leaving the card as it is); the handle is cleared in every case.
    // False when there was none.
    bool cardDisconnect(PcScHandle& card);
    // The reader's name, state (0 to 6), active protocol and the card's ATR.
    bool getStatus(PcScHandle& card, UniString& readerName, DWORD& state, DWORD& protocol, ByteBuffer& atr);
    // One APDU inside a transaction, with the T=0 or raw structure for those protocols and T=1
    // for any other value; the response is the card's answer with SW1 SW2. An answer that came
    // back stands when ending the transaction fails after it (that failure is traced only). A
    // failure is reported under the key of what it met (exchangeFailureKey of
    // scardExchangeFailure).
    bool sendBytesToCard(PcScHandle& card, DWORD protocol, const ByteBuffer& command, ByteBuffer& response);
    // One SCardControl call with an output of at most 1024 bytes, shrunk to what the reader returned.
    bool sendBytesToReader(PcScHandle& card, DWORD controlCode, const ByteBuffer& input, ByteBuffer& output);
    // The reader's part-10 features (tags 1 to 11) from GET_FEATURE_REQUEST; true also when none
    // qualifies, false when the request failed or its answer holds no TLV at all.
    bool featureRequest(PcScHandle& card, ObjList<PcScReaderFeature>& features);

    // The latest failing PC/SC code; true when it is not success.
    bool getLastError(DWORD& code);
    void clearLastError();
    // Whether the last sendBytesToCard handed its command to SCardTransmit: a command that then
    // got no answer may have reached the card and been carried out.
    bool lastCommandTransmitted() const { return transmitted; }

private:
    // After a failing reader list or context: releases a context the resource manager lost (see
    // the file comment), so that the next call establishes a new one.
    void releaseLostContext(CwlInvocation* scope, DWORD code);

    PcScHandle context;
    DWORD lastError;
    PcScControllDllIfc* library;
    // Set when the resource manager was found gone; cleared by a reader list with readers.
    bool serviceLost = false;
    bool transmitted = false;
};
