// The validity period of a certificate body: the notBefore and notAfter texts, each the one
// reading of its time (validityTimeText), and the time left until notAfter. Also the reader of
// such a limit text, which refuses every text that is no well-formed time.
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
    // GeneralizedTime; each text is its validityTimeText. Failures give false with one message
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

// The text of a validity limit, as the ASN.1 dump reads a time (the one reading of a value,
// x509/cert/Name.h): a UTCTime (17) or GeneralizedTime (18) in DER as its text with a four-digit
// year and "Z" ("19850101000000Z" for the UTCTime 850101000000Z: years from 70 are 19YY, the
// others 20YY), else the catalog's "(nicht lesbar)", which is no time to readValidityTime, so a
// period with such a limit holds no time (a time without its seconds, with an offset instead of
// "Z", a fraction ending in 0, a value of another type).
std::string validityTimeText(const ASN1Object& node);

// True for a time text of the form a time is read from (the texts Validity::parse leaves, and
// others): YYYYMMDDhhmmss with every field in range (the day within its month), an optional
// fraction of a second (a dot and digits), and then nothing, "Z", or an offset of "+hh", "-hh", "+hhmm" or "-hhmm" (hh 00-23, mm 00-59).
bool isValidityTimeText(const std::string& text);
// Reads such a text into `out`. A text of any other form records "Time is wrong (%s)." in the
// error chain and gives false with `out` unchanged; it is never read as some other time.
bool readValidityTime(TraceContext* caller, const std::string& text, Time& out);
