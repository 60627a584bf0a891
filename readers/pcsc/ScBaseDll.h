// ScBaseDll: the PC/SC client library, loaded at run time and called under one lock.
//
//     ScBaseDll dll;                         // nothing loaded yet
//     if (!dll.loadDll())                    // "try to open libpcsclite.so.1" ... "failed"
//         ...;                               // every call now answers 0x80100014
//     PcScHandle context;
//     DWORD rc = dll.establishContext(nullptr, nullptr, context);
//
// The library is pcsc-lite's libpcsclite.so.1 unless the constructor or the environment variable
// PALVORIN_PCSC_LIBRARY names another one (tests load the project's fake PC/SC library so).
// The binding absorbs what pcsc-lite does differently from the Windows library the callers are
// written for: function names without the "A" suffix, 64-bit DWORD, LONG and handles, the raw
// protocol as 4 instead of 0x10000 (translated in both directions), and the reader state of
// SCardStatus as a bit mask (mapped to the values 0 to 6 by its highest set bit).
//
// One lock serialises every call, loading and unloading: the process has one ScBaseDll (owned by
// the PC/SC controller), so every PC/SC call of the process runs one at a time, a blocking one
// (a transmit waiting for the card, a control call waiting for PIN entry) for its whole length.
#pragma once

#include "foundation/files/DynamicLibrary.h"
#include "platform/Sync.h"
#include "readers/pcsc/PcScControllDllIfc.h"

#include <string>

class ScBaseDll : public PcScControllDllIfc {
public:
    static constexpr const char* defaultLibraryName = "libpcsclite.so.1";
    static constexpr const char* libraryNameVariable = "PALVORIN_PCSC_LIBRARY";

    // The library to load: `requested` when it is not empty, else the environment variable's value
    // when that is set and not empty, else the default.
    static std::string chooseLibraryName(const std::string& requested);
    // The state value (0 to 6) of a pcsc-lite state mask: the number of its highest set bit among
    // SCARD_UNKNOWN (0x0001) to SCARD_SPECIFIC (0x0040); 0 (unknown) for a mask without any of them.
    static DWORD stateFromMask(unsigned long mask);

    explicit ScBaseDll(const std::string& libraryName = std::string());
    ~ScBaseDll() override;
    ScBaseDll(const ScBaseDll&) = delete;
    ScBaseDll& operator=(const ScBaseDll&) = delete;

    const std::string& getLibraryName() const { return libraryName; }

    bool isLoaded() override;
    bool loadDll() override;
    void unloadDll() override;

    DWORD establishContext(const void* reserved1, const void* reserved2, PcScHandle& context) override;
    DWORD releaseContext(PcScHandle& context) override;
    DWORD connect(PcScHandle& context, const char* readerName, DWORD shareMode, DWORD preferredProtocols,
                  PcScHandle& card, DWORD& activeProtocol) override;
    DWORD disconnect(PcScHandle& card) override;
    DWORD reconnect(PcScHandle& card, DWORD shareMode, DWORD preferredProtocols, DWORD initialization,
                    DWORD& activeProtocol) override;
    DWORD beginTransaction(PcScHandle& card) override;
    DWORD transmit(PcScHandle& card, DWORD protocol, const BYTE* send, DWORD sendLength, BYTE* receive,
                   DWORD& receiveLength) override;
    DWORD endTransaction(PcScHandle& card) override;
    DWORD listReaders(PcScHandle& context, const char* groups, char* buffer, DWORD& length) override;
    DWORD status(PcScHandle& card, char* readerName, DWORD& readerNameLength, DWORD& state, DWORD& protocol,
                 BYTE* atr, DWORD& atrLength) override;
    DWORD control(PcScHandle& card, DWORD controlCode, const void* input, DWORD inputLength, void* output,
                  DWORD outputLength, DWORD& bytesReturned) override;

    // The resolved exports, in this order.
    enum Function {
        fnEstablishContext,
        fnReleaseContext,
        fnConnect,
        fnDisconnect,
        fnReconnect,
        fnBeginTransaction,
        fnTransmit,
        fnEndTransaction,
        fnListReaders,
        fnStatus,
        fnGetStatusChange,
        fnControl,
        functionCount
    };
    enum Pci { pciT0, pciT1, pciRaw, pciCount };

private:
    // Sets every export pointer to null and unloads the library when one is loaded (under the lock).
    void dropLibrary();
    bool isLoadedLocked() const;
    // Under the lock: call(entry) with the export's entry (ScBaseDllEntries.h), or F_UNKNOWN_ERROR
    // without it.
    template <class Call>
    DWORD invoke(Function which, Call call);

    DynamicLibrary library;
    std::string libraryName;
    LPCRITICAL_SECTION lock = nullptr;
    FARPROC functions[functionCount] = {};
    const void* pcis[pciCount] = {};
};
