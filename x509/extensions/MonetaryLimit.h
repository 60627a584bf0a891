// The monetary limit ("1 3 36 8 3 4"), also embedded in QCStatement: currency (a PrintableString,
// or the ISO 4217 code of a number), amount and exponent as decoded texts. The limit is
// amount times ten to the power exponent.
#pragma once

#include "x509/extensions/Extension.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One row of the ISO 4217 currency table: alphabetic code and numeric code.
struct Iso4217Currency {
    char code[4];
    std::int32_t number;
};

// The 181 currencies that a numeric currency is looked up in, withdrawn codes beside their
// successors; every number occurs once.
std::span<const Iso4217Currency> iso4217Currencies();

class MonetaryLimit : public Extension {
public:
    // Frame with "MonetaryLimit" and "1 3 36 8 3 4"; then the value is decoded.
    bool init(const ASN1Object& entry);
    // Reads MonetaryValue ::= SEQUENCE { currency CHOICE { PrintableString (SIZE (3)),
    // INTEGER (1..999) }, amount INTEGER, exponent INTEGER }; also called by QCStatement for a
    // QcLimitValue statement. The alphabetic code is three letters A to Z; an empty primitive
    // PrintableString (13 00), which CAs issued, is no currency given: `currency` empty. Throws
    // "Content Octets sind nicht ASN1", "Content Octets sind keine Sequence", "Sequence muss 3
    // Elemente beinhalten", "1. Element ist kein Printable String & kein Integer." (a
    // constructed string too), "Währung ist kein Code aus 3 Buchstaben" (another length, another
    // character), "Währung ist keine Nummer von 1 bis 999", "2. Element ist kein Integer" and
    // "3. Element ist kein Integer". Every INTEGER is read signed and only in its fewest octets
    // (integerText); a number not in the table is shown as "Iso4217CurrencyCode: <number>".
    bool setExtnValue(const ASN1Object& value) override;

    // Currency, amount, exponent and the limit amount × 10^exponent, each a catalog label, a
    // blank and the value. The limit is exact, truncated toward zero, and saturates at the
    // bounds of a signed 64-bit integer.
    void getText(bool& ok, std::vector<std::wstring>& lines) const;

    std::string currency;
    std::string amount;
    std::string exponent;
};
