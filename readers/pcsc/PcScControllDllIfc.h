// PcScControllDllIfc: the PC/SC library as the controller sees it, one operation per PC/SC
// function it uses. ScBaseDll implements it over the library loaded at run time.
//
// Every call operation returns the PC/SC result code as a 32-bit number (PcSc::S_SUCCESS on
// success) and answers PcSc::F_UNKNOWN_ERROR without a call when the library or the function is
// missing. Values are the program's (PcScCodes.h): SCARD_PROTOCOL_RAW is 0x10000 and reader
// states are 0 to 6, whatever the library underneath uses. Handles are passed as PcScHandle
// references; operations that create a handle write it into the handle's cell.
#pragma once

#include "platform/Win32Types.h"
#include "readers/pcsc/PcScHandle.h"

class PcScControllDllIfc {
public:
    virtual ~PcScControllDllIfc();

    // True when the library is loaded with every function but SCardControl and all three
    // protocol control structures.
    virtual bool isLoaded() = 0;
    // Unloads any library loaded before, loads the library again and resolves its exports;
    // returns isLoaded().
    virtual bool loadDll() = 0;
    virtual void unloadDll() = 0;

    // SCardEstablishContext(SCARD_SCOPE_USER, reserved1, reserved2, the context's cell).
    virtual DWORD establishContext(const void* reserved1, const void* reserved2, PcScHandle& context) = 0;
    virtual DWORD releaseContext(PcScHandle& context) = 0;
    // SCardConnect; preferred protocols and the active protocol in the program's values.
    virtual DWORD connect(PcScHandle& context, const char* readerName, DWORD shareMode, DWORD preferredProtocols,
                          PcScHandle& card, DWORD& activeProtocol) = 0;
    // SCardDisconnect(card, SCARD_LEAVE_CARD).
    virtual DWORD disconnect(PcScHandle& card) = 0;
    virtual DWORD reconnect(PcScHandle& card, DWORD shareMode, DWORD preferredProtocols, DWORD initialization,
                            DWORD& activeProtocol) = 0;
    virtual DWORD beginTransaction(PcScHandle& card) = 0;
    // SCardTransmit with the library's control structure of the protocol (T=0, T=1 or raw) and
    // no receive structure. Any other protocol, or one whose structure the library lacks, gives
    // PcSc::F_UNKNOWN_ERROR without a call.
    virtual DWORD transmit(PcScHandle& card, DWORD protocol, const BYTE* send, DWORD sendLength, BYTE* receive,
                           DWORD& receiveLength) = 0;
    // SCardEndTransaction(card, SCARD_LEAVE_CARD).
    virtual DWORD endTransaction(PcScHandle& card) = 0;
    // SCardListReaders; a null buffer asks for the length.
    virtual DWORD listReaders(PcScHandle& context, const char* groups, char* buffer, DWORD& length) = 0;
    // SCardStatus; the state comes as one of the values 0 to 6.
    virtual DWORD status(PcScHandle& card, char* readerName, DWORD& readerNameLength, DWORD& state,
                         DWORD& protocol, BYTE* atr, DWORD& atrLength) = 0;
    virtual DWORD control(PcScHandle& card, DWORD controlCode, const void* input, DWORD inputLength, void* output,
                          DWORD outputLength, DWORD& bytesReturned) = 0;
};
