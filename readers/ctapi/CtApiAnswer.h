// The checks a CT-API slot applies to its terminal's CT-BCS answers (each answer ends with its
// status word SW1 SW2). The answers come from a library outside the program: every operation
// takes any byte string, reads only inside it, and reports a failure under the caller's
// card-trace scope.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

#include <string>

class CwlInvocation;

class CtApiAnswer {
public:
    // Which status words an evaluation accepts besides 90 00.
    static constexpr int KIND_STRICT = 0;  // 90 00 only
    static constexpr int KIND_STATUS = 2;  // also 91 00
    static constexpr int KIND_RESET = 3;   // also 90 01 and 91 00

    // At least `minimum` bytes (never fewer than 2) ending in an accepted status word. Else
    // reports under codeName "failed (response to short)" (fewer than 2 bytes), "failed
    // (response to short) with %X %X (%s)" or "failed with %X %X (%s)", and answers false.
    static bool evaluate(CwlInvocation* scope, const char* codeName, int minimum, int kind, const ByteBuffer& answer);

    // The answer to a reset of the reader or of the terminal: anything but a bare status word
    // other than 90 00 and 91 00.
    static bool resetAccepted(const ByteBuffer& answer);

    // The terminal's name from its answer to the name request (data object 46): the printable
    // bytes after the 15 identification bytes; else the first run of more than one printable
    // byte (the answer is traced); else "CT-API".
    static std::string terminalName(CwlInvocation* scope, const ByteBuffer& answer);

    // The functional units (data object 81): 0x50 a key pad, 0x40 a display. False, with
    // "invalid response tag %X" under "CERR_I_CTAPI_GET_READER_INFO", when the answer does not
    // start with a whole object of tag 81; both flags are false then.
    static bool functionalUnits(CwlInvocation* scope, const ByteBuffer& answer, bool& keypad, bool& display);

    // The status byte of card slot iccNumber (0 = the first): a 3-byte answer is the first
    // slot's byte; a longer one holds data object 80 with one byte per slot. Failures go under
    // "CERR_I_CTAPI_GET_STATUS_ICC" ("icc absent", "invalid response", "icc n absent"); status
    // is 0 then.
    static bool iccStatus(CwlInvocation* scope, const ByteBuffer& answer, WORD iccNumber, BYTE& status);
};
