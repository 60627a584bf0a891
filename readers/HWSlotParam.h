// HWSlotParam: one configured reader (a PC/SC service entry or reader, a CT-API port, a
// PKCS#11 module), stored in lists of configured readers and inside every reader slot.
#pragma once

#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"

class HWSlotParam {
public:
    // Slot kinds, the values of `kind`.
    static constexpr int NO_KIND = -1;       // empty record, not yet configured
    static constexpr int PC_SC = 1;          // the PC/SC service, or one PC/SC reader
    static constexpr int CT_API = 2;         // one port of one CT-API library
    static constexpr int PKCS11 = 3;         // a PKCS#11 module, or one slot of it
    static constexpr int USER_DEFINED = 4;   // known to lookups and traces; never gets a slot

    // Kind -1, empty path, port 0, inactive.
    HWSlotParam() = default;
    // The given kind, path and port; active.
    HWSlotParam(int kind, const UniString& path, WORD port) : kind(kind), path(path), port(port), active(true) {}
    HWSlotParam(const HWSlotParam&) = default;
    HWSlotParam& operator=(const HWSlotParam&) = default;
    ~HWSlotParam() = default;

    int kind = NO_KIND;
    // CT_API: the library's path or file name; PKCS11: the module's path; a PC/SC slot: the
    // reader name as the service reports it; empty in the configured PC_SC entry.
    UniString path;
    // CT_API: the port handed to the library (also the terminal number); 0 otherwise.
    WORD port = 0;
    // Inactive entries are dropped by the card service before it configures readers; the
    // slot handler stores the flag without reading it.
    bool active = false;
};
