// Until when public-key and hash algorithms count as suitable for signatures, from fixed tables,
// and whether a signing or verification time lies after that; plus the algorithm-strength text
// of the certificate status.
//
//     bool signLate = false, veriLate = false;
//     UniString text = AlgorithmValidity::getAlgorithmStrengthText(
//         signLate, veriLate, L"RSA (2048 Bit)", "1 3 14 3 2 26", "", true, 2048,
//         "20100101000000Z", now, false, false, false);
//     // "RSA (2048 Bit) geeignet bis einschließlich 2015-12-31.\r\nSHA-1 geeignet bis ..."
//
// A time counts as unsuitable only when it lies strictly after a row's limit. Rows without a
// limit (RSA below 1024 bits, ECDSA below 192 bits, MD5, MD2) show an empty date and never
// raise a flag. Every operation is static and stateless; any thread may call them.
#pragma once

#include "foundation/core/UniString.h"

#include <string>

class Time;

// One row of a suitability table.
struct ValidityTime {
    std::string suitableUntil;    // "2007-12-31", shown to the user; may be empty
    std::string transitionUntil;  // end of a transition period, shown when not empty
    std::string limit;            // GeneralizedTime compared against; empty: no comparison
};

class AlgorithmValidity {
public:
    // Public-key algorithm codes.
    static constexpr int ENC_ALG_RSA = 0;
    static constexpr int ENC_ALG_ECDSA = 18;

    AlgorithmValidity() = delete;

    // The row of a key size. At-least lookup: the largest listed size the key reaches; exact
    // lookup: the listed size equal to it. Row 0 (no limit) when none fits. An encAlg other
    // than ENC_ALG_RSA or ENC_ALG_ECDSA starts a new error chain with "Invalid encAlg %i." and
    // gives false.
    static bool getKeyValidityTime(int encAlg, int keySize, bool atLeast, ValidityTime& out);
    // The row of a hash number (HashEnum: 0 SHA-1 ... 7 RIPEMD-160), from the second table when
    // secondTable is set. Another number starts a new error chain with "Invalid hash alg %i."
    // and gives false.
    static bool getHashValidityTime(int hashNumber, ValidityTime& out, bool secondTable);

    // Judging: date and transition texts of the row (at-least lookup for keys), and whether
    // the signing / verification time lies strictly after its limit. A failed lookup shows
    // "Unbekannt" (catalog) as date. Always true.
    static bool getKeyValidity(const Time& signingTime, const Time& verificationTime, bool rsa, int keySize,
                               UniString& date, UniString& transition, bool& signingTimeAfter,
                               bool& verificationTimeAfter);
    static bool getHashValidity(const Time& signingTime, const Time& verificationTime, int hashNumber,
                                UniString& date, UniString& transition, bool& signingTimeAfter,
                                bool& verificationTimeAfter, bool secondTable);

    // The same from time texts (Time::setTime forms). False when a text does not parse: the
    // key check inserts "Setting verification time invalid (%s)" or "Setting signing time
    // invalid (%s)" into the thread's error chain; the digest check leaves the time reader's
    // message, and also gives false for an OID getHashEnum does not know (digest or signature
    // algorithm OID). The outputs are then left as they were.
    static bool getSignatureAlgorithmValidity(const std::string& signingTime, const std::string& verificationTime,
                                              bool rsa, int keySize, UniString& date, UniString& transition,
                                              bool& signingTimeAfter, bool& verificationTimeAfter);
    static bool getDigestAlgorithmValidity(const std::string& signingTime, const std::string& verificationTime,
                                           const std::string& digestOid, UniString& date, UniString& transition,
                                           bool& signingTimeAfter, bool& verificationTimeAfter, bool secondTable);

    // The strength text: the key line ("<keyDescription> geeignet bis einschließlich <date>."),
    // the line of the first digest and, when it is not empty and differs from the first, the
    // line of the second digest; a non-empty transition adds "Übergangsfrist bis einschließlich
    // <date>." after its line. Lines are joined with "\r\n". A check that cannot be made (a
    // time text that does not parse, an unknown digest) shows "Unbekannt" and raises no flag.
    // The two flags are cleared first, then set by every check whose time lies after its
    // limit. noKeyLine leaves out the key line and the second digest line, noDigestLines both
    // digest lines; secondTable goes to the digest checks. `allChecksMade`, when given, tells
    // whether every check could be made.
    static UniString getAlgorithmStrengthText(bool& hasInvalidSignTimeAlgorithms, bool& hasInvalidVeriTimeAlgorithms,
                                              const UniString& keyDescription, const std::string& firstDigestOid,
                                              const std::string& secondDigestOid, bool rsa, int keySize,
                                              const std::string& signingTime, const std::string& verificationTime,
                                              bool noKeyLine, bool noDigestLines, bool secondTable,
                                              bool* allChecksMade = nullptr);
};
