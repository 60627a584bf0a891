// PC/SC values as the program's interfaces carry them: the Windows values, whatever the PC/SC
// library underneath uses (the binding, ScBaseDll, translates). Result codes are 32-bit numbers.
//
// The names drop the "SCARD_" prefix so that they never meet pcsc-lite's macros of the same
// meaning in the binding's source file.
#pragma once

#include "platform/Win32Types.h"

namespace PcSc {

// Result codes.
inline constexpr DWORD S_SUCCESS = 0x00000000;
inline constexpr DWORD E_INVALID_HANDLE = 0x80100003;
inline constexpr DWORD E_INSUFFICIENT_BUFFER = 0x80100008;
inline constexpr DWORD E_UNKNOWN_READER = 0x80100009;
inline constexpr DWORD E_TIMEOUT = 0x8010000A;
inline constexpr DWORD E_SHARING_VIOLATION = 0x8010000B;
inline constexpr DWORD E_NO_SMARTCARD = 0x8010000C;
inline constexpr DWORD E_PROTO_MISMATCH = 0x8010000F;
inline constexpr DWORD F_UNKNOWN_ERROR = 0x80100014;
inline constexpr DWORD E_NOT_TRANSACTED = 0x80100016;
inline constexpr DWORD E_READER_UNAVAILABLE = 0x80100017;
inline constexpr DWORD E_NO_SERVICE = 0x8010001D;
inline constexpr DWORD E_SERVICE_STOPPED = 0x8010001E;
inline constexpr DWORD E_NO_READERS_AVAILABLE = 0x8010002E;
inline constexpr DWORD W_RESET_CARD = 0x80100068;
inline constexpr DWORD W_REMOVED_CARD = 0x80100069;
// The facility bits every PC/SC result code carries.
inline constexpr DWORD FACILITY = 0x80100000;
// The system's code for a request the device does not support (never comes from pcsc-lite).
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;

// Protocols (SCARD_PROTOCOL_RAW is 0x10000 here; pcsc-lite calls it 4).
inline constexpr DWORD PROTOCOL_UNDEFINED = 0;
inline constexpr DWORD PROTOCOL_T0 = 1;
inline constexpr DWORD PROTOCOL_T1 = 2;
inline constexpr DWORD PROTOCOL_RAW = 0x00010000;

// Reader states as SCardStatus gives them on Windows (pcsc-lite's bit mask is mapped to these).
inline constexpr DWORD STATE_UNKNOWN = 0;
inline constexpr DWORD STATE_ABSENT = 1;
inline constexpr DWORD STATE_PRESENT = 2;
inline constexpr DWORD STATE_SWALLOWED = 3;
inline constexpr DWORD STATE_POWERED = 4;
inline constexpr DWORD STATE_NEGOTIABLE = 5;
inline constexpr DWORD STATE_SPECIFIC = 6;

inline constexpr DWORD SCOPE_USER = 0;
inline constexpr DWORD SHARE_EXCLUSIVE = 1;
inline constexpr DWORD SHARE_SHARED = 2;
inline constexpr DWORD LEAVE_CARD = 0;
inline constexpr DWORD RESET_CARD = 1;

// SCARD_CTL_CODE(code) of pcsc-lite, and the part-10 GET_FEATURE_REQUEST, SCARD_CTL_CODE(3400).
constexpr DWORD ctlCode(DWORD code) { return 0x42000000u + code; }
inline constexpr DWORD CTL_GET_FEATURE_REQUEST = ctlCode(3400);
static_assert(CTL_GET_FEATURE_REQUEST == 0x42000D48);

} // namespace PcSc
