// TcosNullPin: the null PIN of the TCOS cards, six bytes that stand for the old PIN when a PIN
// in its delivery state is initialised (TCOS 2 CHANGE REFERENCE DATA, plain and under a
// session key; TCOS 3.0 PIN initialisation). The card operating system defines the value, so
// it is a setting rather than a constant of the program:
//
//   [TCOS]
//   NullPin = 00 00 00 00 00 00
//
// in the program's INI file (readProgramIni, the file of the trace configuration): twelve hex
// digits, blanks between the bytes allowed. Without the entry, or without an INI file, the
// null PIN is six 00 bytes. An entry that is not exactly six bytes is refused (traced as
// "null PIN setting refused", without the value) and the default applies. The setting is read
// once per process, at the first use.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

class TcosNullPin {
public:
    static constexpr int length = 6;
    static constexpr const char* iniSection = "TCOS";
    static constexpr const char* iniKey = "NullPin";

    // The null PIN (a copy in a wiping buffer).
    static SecretByteVec value();
    // Twelve hex digits, optionally separated by blanks, into six bytes; false otherwise.
    static bool parse(const std::string& text, SecretByteVec& out);
    // Tests: the next value() reads the setting again.
    static void reloadForTests();
};
