/*
 * Binds the program to a PC/SC library loaded at run time. Loading fills one table with function
 * addresses and one with protocol control structures; each operation then converts its arguments
 * to pcsc-lite's wider types, goes through invoke, which looks up the entry and calls it under the
 * lock, and converts the results back. Until loadDll has succeeded in finding a function, its
 * operation answers F_UNKNOWN_ERROR. The tables and the library handle are shared state guarded by
 * one lock, which is held for the whole library call, so unloading cannot overtake a call in
 * progress.
 */
#include "readers/pcsc/ScBaseDll.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/threads/CwlThInvocation.h"
#include "foundation/threads/ThreadKQ04.h"
#include "readers/pcsc/PcScCodes.h"
#include "readers/pcsc/ScBaseDllEntries.h"

#include <cstdlib>
#include <inttypes.h>
#include <limits>
#include <stdint.h>
#include <type_traits>

// pcsc-lite's declarations, in a namespace of their own: their DWORD, LONG and BYTE are not the
// program's. Only the types and constants are used; the functions are reached through the loaded
// library and called by ScBaseDllEntries, through pointers of their own types.
namespace pcsclite {
#include <PCSC/winscard.h>
#include <PCSC/reader.h>
} // namespace pcsclite

namespace {

// The library writes handles straight into a PcScHandle cell, so a type of another width would
// overrun the cell or leave part of it stale.
static_assert(std::is_same_v<pcsclite::SCARDCONTEXT, PcScHandle::Value>, "PcScHandle must hold pcsc-lite's context");
static_assert(std::is_same_v<pcsclite::SCARDHANDLE, PcScHandle::Value>, "PcScHandle must hold pcsc-lite's card handle");
static_assert(PcSc::CTL_GET_FEATURE_REQUEST == CM_IOCTL_GET_FEATURE_REQUEST);
// T=0 and T=1 bits pass through the protocol conversions untouched, which is right only while both
// sides agree on them. Raw differs and is translated.
static_assert(PcSc::PROTOCOL_T0 == SCARD_PROTOCOL_T0 && PcSc::PROTOCOL_T1 == SCARD_PROTOCOL_T1);
static_assert(PcSc::SCOPE_USER == SCARD_SCOPE_USER && PcSc::LEAVE_CARD == SCARD_LEAVE_CARD);
static_assert(static_cast<DWORD>(SCARD_F_UNKNOWN_ERROR) == PcSc::F_UNKNOWN_ERROR);

using LibDword = pcsclite::DWORD;
using LibLong = pcsclite::LONG;
static_assert(std::is_same_v<LibDword, unsigned long> && std::is_same_v<LibLong, long>,
              "ScBaseDllEntries passes pcsc-lite's DWORD and LONG as unsigned long and long");

// The exported names, in the order of ScBaseDll::Function (pcsc-lite has no "A" variants).
const char* const functionNames[ScBaseDll::functionCount] = {
    "SCardEstablishContext", "SCardReleaseContext", "SCardConnect",     "SCardDisconnect",
    "SCardReconnect",        "SCardBeginTransaction", "SCardTransmit",  "SCardEndTransaction",
    "SCardListReaders",      "SCardStatus",         "SCardGetStatusChange", "SCardControl",
};
// Order matters: transmit picks a structure by the index pciT0, pciT1 or pciRaw.
const char* const pciNames[ScBaseDll::pciCount] = {"g_rgSCardT0Pci", "g_rgSCardT1Pci", "g_rgSCardRawPci"};

// A result code as the 32-bit number the program compares.
DWORD resultCode(LibLong rc)
{
    // LONG has 64 bits here, so a code may arrive sign-extended: 0xFFFFFFFF8010001D and 0x8010001D
    // both become 0x8010001D.
    return static_cast<DWORD>(static_cast<unsigned long>(rc) & 0xFFFFFFFFul);
}

// A length or value from the library, cut to the program's 32 bits.
DWORD narrow(LibDword value)
{
    // Saturates instead of wrapping: 0x100000000 gives 0xFFFFFFFF, not a misleading 0.
    return value > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max() : static_cast<DWORD>(value);
}

// Protocol masks: the program's raw bit (0x10000) is pcsc-lite's 4, in both directions.
LibDword protocolsToLibrary(DWORD protocols)
{
    // The raw bit is taken out first and added back in the library's position: 0x10003 (T=0, T=1,
    // raw) becomes 7.
    LibDword out = protocols & ~PcSc::PROTOCOL_RAW;
    if (protocols & PcSc::PROTOCOL_RAW)
        out |= SCARD_PROTOCOL_RAW;
    return out;
}

DWORD protocolsFromLibrary(LibDword protocols)
{
    DWORD out = narrow(protocols & ~static_cast<LibDword>(SCARD_PROTOCOL_RAW));
    if (protocols & SCARD_PROTOCOL_RAW)
        out |= PcSc::PROTOCOL_RAW;
    return out;
}

} // namespace

// An explicit name wins over the environment variable, which wins over the default. A variable set
// to an empty string counts as not set.
std::string ScBaseDll::chooseLibraryName(const std::string& requested)
{
    if (!requested.empty())
        return requested;
    const char* setting = std::getenv(libraryNameVariable);
    if (setting != nullptr && *setting != '\0')
        return setting;
    return defaultLibraryName;
}

DWORD ScBaseDll::stateFromMask(unsigned long mask)
{
    static_assert(SCARD_UNKNOWN == 0x0001 && SCARD_ABSENT == 0x0002 && SCARD_PRESENT == 0x0004 &&
                  SCARD_SWALLOWED == 0x0008 && SCARD_POWERED == 0x0010 && SCARD_NEGOTIABLE == 0x0020 &&
                  SCARD_SPECIFIC == 0x0040);
    // The library reports a mask in which several bits can be set; the highest one decides.
    // Present, powered and negotiable together (0x34) give 5. Bit 0 is not tested, since it and an
    // empty mask both end as STATE_UNKNOWN.
    for (DWORD bit = PcSc::STATE_SPECIFIC; bit > 0; --bit)
        if (mask & (1ul << bit))
            return bit;
    return PcSc::STATE_UNKNOWN;
}

// Settles the library name once, so later changes of the environment have no effect on this
// object. Nothing is loaded here.
ScBaseDll::ScBaseDll(const std::string& name) : libraryName(chooseLibraryName(name))
{
    createCriticalSection(lock);
}

ScBaseDll::~ScBaseDll()
{
    enterCriticalSection(lock);
    dropLibrary();
    leaveCriticalSection(lock);
    enterCriticalSection(lock);
    leaveCriticalSection(lock);
    deleteCriticalSection(lock);
}

// Runs one library call under the lock and reduces its result to 32 bits. When the entry is
// missing, the callable does not run, so the caller's output variables keep the values they were
// given beforehand.
template <class Call>
DWORD ScBaseDll::invoke(Function which, Call call)
{
    platform::CriticalSectionLock guard(lock);
    const FARPROC entry = functions[which];
    if (entry == nullptr)
        return PcSc::F_UNKNOWN_ERROR;
    return resultCode(call(entry));
}

// Expects the lock to be held. The addresses point into the library, so they are cleared along
// with closing it; a later call then finds null instead of a dangling pointer.
void ScBaseDll::dropLibrary()
{
    for (FARPROC& f : functions)
        f = nullptr;
    for (const void*& p : pcis)
        p = nullptr;
    if (library.isOpen())
        library.close();
}

// Expects the lock to be held. It judges the library as a whole, whereas invoke looks only at its
// own entry: with an incomplete library this is false, yet the functions that were found can still
// be called.
bool ScBaseDll::isLoadedLocked() const
{
    if (!library.isOpen())
        return false;
    for (int i = 0; i < functionCount; ++i)
        if (i != fnControl && functions[i] == nullptr)
            return false;
    for (const void* p : pcis)
        if (p == nullptr)
            return false;
    return true;
}

bool ScBaseDll::isLoaded()
{
    platform::CriticalSectionLock guard(lock);
    return isLoadedLocked();
}

bool ScBaseDll::loadDll()
{
    CwlThInvocation inv("ScBaseDll::loadDll");
    platform::CriticalSectionLock guard(lock);
    // Dropping first means that a failed open leaves empty tables, not those of the previous
    // library.
    dropLibrary();
    traceMessage(&inv, "try to open %s", libraryName.c_str());
    if (library.open(libraryName)) {
        // A library without one of the exports is still a library (SCardControl is optional), so
        // the loader's record of a failed look-up is not left on the thread's error chain.
        CTX_SCOPE("ScBaseDll::loadDll");
        // The extra reference keeps the earlier error record alive while failed look-ups may
        // replace it on the thread; it is given back once the record is restored.
        ErrorInfo* before = ctxGetError(ctx);
        if (before != nullptr)
            before->addRef();
        for (int i = 0; i < functionCount; ++i)
            functions[i] = library.getProcAddress(functionNames[i]);
        // These exports are data, not functions, so the address found is kept as a plain pointer
        // for transmit to pass on.
        for (int i = 0; i < pciCount; ++i)
            pcis[i] = reinterpret_cast<const void*>(library.getProcAddress(pciNames[i]));
        ctxSetError(ctx, before);
        if (before != nullptr)
            before->releaseRef();
        if (inv.isActive()) {
            std::string fileName;
            library.getFileName(fileName);
            traceMessage(&inv, "winscard.dll : (%s)", fileName.c_str());
        }
    } else {
        traceMessage(&inv, "failed");
    }
    return isLoadedLocked();
}

void ScBaseDll::unloadDll()
{
    platform::CriticalSectionLock guard(lock);
    dropLibrary();
}

DWORD ScBaseDll::establishContext(const void* reserved1, const void* reserved2, PcScHandle& context)
{
    return invoke(fnEstablishContext, [&](FARPROC entry) {
        return ScBaseDllEntries::establishContext(entry, SCARD_SCOPE_USER, reserved1, reserved2, context.cellAddress());
    });
}

// The handle keeps its value after the call, whatever the result; clearing it is up to the caller.
// The same holds for disconnect.
DWORD ScBaseDll::releaseContext(PcScHandle& context)
{
    return invoke(fnReleaseContext,
                  [&](FARPROC entry) { return ScBaseDllEntries::releaseContext(entry, context.get()); });
}

DWORD ScBaseDll::connect(PcScHandle& context, const char* readerName, DWORD shareMode, DWORD preferredProtocols,
                         PcScHandle& card, DWORD& activeProtocol)
{
    // The library writes a 64-bit value, so it gets a local variable; writing through the caller's
    // 32-bit DWORD would overwrite its neighbour. Starting from the caller's value gives T=0, T=1
    // or raw back unchanged when no call is made.
    LibDword active = protocolsToLibrary(activeProtocol);
    const DWORD rc = invoke(fnConnect, [&](FARPROC entry) {
        return ScBaseDllEntries::connect(entry, context.get(), readerName, LibDword(shareMode),
                                         protocolsToLibrary(preferredProtocols), card.cellAddress(), &active);
    });
    activeProtocol = protocolsFromLibrary(active);
    return rc;
}

DWORD ScBaseDll::disconnect(PcScHandle& card)
{
    return invoke(fnDisconnect,
                  [&](FARPROC entry) { return ScBaseDllEntries::disconnect(entry, card.get(), SCARD_LEAVE_CARD); });
}

// Only the protocols are translated; share mode and initialization reach the library with the
// numbers passed in.
DWORD ScBaseDll::reconnect(PcScHandle& card, DWORD shareMode, DWORD preferredProtocols, DWORD initialization,
                           DWORD& activeProtocol)
{
    LibDword active = protocolsToLibrary(activeProtocol);
    const DWORD rc = invoke(fnReconnect, [&](FARPROC entry) {
        return ScBaseDllEntries::reconnect(entry, card.get(), LibDword(shareMode),
                                           protocolsToLibrary(preferredProtocols), LibDword(initialization), &active);
    });
    activeProtocol = protocolsFromLibrary(active);
    return rc;
}

DWORD ScBaseDll::beginTransaction(PcScHandle& card)
{
    return invoke(fnBeginTransaction,
                  [&](FARPROC entry) { return ScBaseDllEntries::beginTransaction(entry, card.get()); });
}

DWORD ScBaseDll::transmit(PcScHandle& card, DWORD protocol, const BYTE* send, DWORD sendLength, BYTE* receive,
                          DWORD& receiveLength)
{
    // Taken before the structure is chosen, so that the library cannot be unloaded between that
    // choice and the call. invoke enters the same lock again on this thread, so the lock has to be
    // re-entrant.
    platform::CriticalSectionLock guard(lock);
    const void* pci = nullptr;
    if (protocol == PcSc::PROTOCOL_T0)
        pci = pcis[pciT0];
    else if (protocol == PcSc::PROTOCOL_T1)
        pci = pcis[pciT1];
    else if (protocol == PcSc::PROTOCOL_RAW)
        pci = pcis[pciRaw];
    // Protocol 0 or a combination such as T=0 with T=1 matches no structure and ends here, with
    // receiveLength untouched.
    if (pci == nullptr)
        return PcSc::F_UNKNOWN_ERROR;
    LibDword length = receiveLength;
    const DWORD rc = invoke(fnTransmit, [&](FARPROC entry) {
        return ScBaseDllEntries::transmit(entry, card.get(), pci, send, LibDword(sendLength), receive, &length);
    });
    receiveLength = narrow(length);
    return rc;
}

DWORD ScBaseDll::endTransaction(PcScHandle& card)
{
    return invoke(fnEndTransaction,
                  [&](FARPROC entry) { return ScBaseDllEntries::endTransaction(entry, card.get(), SCARD_LEAVE_CARD); });
}

DWORD ScBaseDll::listReaders(PcScHandle& context, const char* groups, char* buffer, DWORD& length)
{
    // On entry the length is the buffer's capacity, on return what the library reported, so a
    // caller must set it again before reusing the same buffer.
    LibDword libLength = length;
    const DWORD rc = invoke(fnListReaders, [&](FARPROC entry) {
        return ScBaseDllEntries::listReaders(entry, context.get(), groups, buffer, &libLength);
    });
    length = narrow(libLength);
    return rc;
}

DWORD ScBaseDll::status(PcScHandle& card, char* readerName, DWORD& readerNameLength, DWORD& state, DWORD& protocol,
                        BYTE* atr, DWORD& atrLength)
{
    LibDword nameLength = readerNameLength;
    // Starting at 0 makes the state STATE_UNKNOWN when the library writes none.
    LibDword stateMask = 0;
    LibDword active = protocolsToLibrary(protocol);
    LibDword libAtrLength = atrLength;
    const DWORD rc =
        invoke(fnStatus, [&](FARPROC entry) {
        return ScBaseDllEntries::status(entry, card.get(), readerName, &nameLength, &stateMask, &active, atr,
                                        &libAtrLength);
    });
    readerNameLength = narrow(nameLength);
    state = stateFromMask(stateMask);
    protocol = protocolsFromLibrary(active);
    atrLength = narrow(libAtrLength);
    return rc;
}

// SCardControl may be absent from a library that counts as loaded; the result is then
// F_UNKNOWN_ERROR and bytesReturned keeps the caller's value.
DWORD ScBaseDll::control(PcScHandle& card, DWORD controlCode, const void* input, DWORD inputLength, void* output,
                         DWORD outputLength, DWORD& bytesReturned)
{
    LibDword returned = bytesReturned;
    const DWORD rc = invoke(fnControl, [&](FARPROC entry) {
        return ScBaseDllEntries::control(entry, card.get(), LibDword(controlCode), input, LibDword(inputLength), output,
                                         LibDword(outputLength), &returned);
    });
    bytesReturned = narrow(returned);
    return rc;
}
