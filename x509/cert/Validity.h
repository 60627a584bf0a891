// The validity period of a certificate body: the notBefore and notAfter texts with four-digit
// years, the century rule for UTCTime years, and the time left until notAfter. Also the reader
// of such a limit text, which refuses every text that is no well-formed time.
//
//     Validity validity;
//     if (!validity.parse(ctx, *body[off + 3]))   // its message is in the error chain
//         throw CertParseError();
//     validity.notAfter;                          // "20290101000000Z"
//     validity.getRemainingHours();               // negative once expired
#pragma once

#include "foundation/core/ContextCpp.h"

#include <string>

class ASN1Object;
class Time;

class Validity {
public:
    // Reads SEQUENCE { notBefore, notAfter }. At least one of the two must be a UTCTime or
    // GeneralizedTime; each text is its content octets one character per octet, a UTCTime
    // text with its century put in front (addCentury). Failures give false with one message
    // in the caller's scope ("Validity keine SEQUENCE", "Validity falsche Anzahl von Childs
    // (%d)", "Validity Falsche Object Typen (%s/%s)") and leave both texts as they were.
    // Throws nothing.
    bool parse(TraceContext* caller, const ASN1Object& node);

    // Minutes from now (the platform clock) until notAfter, negative once it has passed; 0
    // when notAfter is no readable time (readValidityTime).
    double getRemainingMinutes() const;
    double getRemainingHours() const { return getRemainingMinutes() / 60.0; }

    void clear();

    std::string notBefore;
    std::string notAfter;
};

// Puts the century in front of a UTCTime text: "19" when it starts with '9', "20" otherwise
// (00-89 are 2000-2089, unlike RFC 5280's 50/49 split). An empty text becomes "20".
void addCentury(std::string& time);

// True for a time text of the form that Validity::parse leaves: YYYYMMDDhhmmss with every field
// in range (the day within its month), an optional fraction of a second (a dot and digits), and
// then nothing, "Z", or an offset of "+hh", "-hh", "+hhmm" or "-hhmm" (hh 00-23, mm 00-59).
bool isValidityTimeText(const std::string& text);
// Reads such a text into `out`. A text of any other form records "Time is wrong (%s)." in the
// error chain and gives false with `out` unchanged; it is never read as some other time.
bool readValidityTime(TraceContext* caller, const std::string& text, Time& out);
