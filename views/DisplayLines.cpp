/*
 * Formats certificate fields as wide text: dates, hex dumps broken into lines, and algorithms with
 * their parameters. The functions keep no state; signatureDisplayLines builds on splitHexLines and
 * validityDisplayLines on formatDisplayDate, each adding its labels from the message catalogue.
 */
#include "views/DisplayLines.h"

#include "asn1/ObjectIdentifier.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "x509/cert/AlgorithmIdentifier.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr int BYTES_PER_LINE = 16;
constexpr std::size_t DATE_DIGITS = 14;

bool startsWithDateDigits(const std::string& text)
{
    // The length test has to come first: it keeps the iterator range inside the string.
    return text.size() >= DATE_DIGITS &&
           std::all_of(text.begin(), text.begin() + DATE_DIGITS,
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

// "20240131235959Z" becomes "2024-01-31, 23:59:59 " plus the hour word; anything after the 14
// digits is dropped. Only digits are checked, not ranges. A text with fewer leading digits, such
// as "240131235959Z", is returned unchanged.
std::wstring formatDisplayDate(const std::string& timeText)
{
    if (!startsWithDateDigits(timeText))
        return string2wstring(timeText);
    const std::string date = timeText.substr(0, 4) + "-" + timeText.substr(4, 2) + "-" + timeText.substr(6, 2) +
                             ", " + timeText.substr(8, 2) + ":" + timeText.substr(10, 2) + ":" +
                             timeText.substr(12, 2) + " ";
    return string2wstring(date) + getCertMsg(CE_IFC_HOUR);
}

DisplayLines splitHexLines(const std::string& hexText)
{
    DisplayLines lines;
    // Expects two digits and one separator per octet. Adding 1 makes the last separator optional:
    // lengths 8 and 9 both give 3 octets.
    const std::size_t count = (hexText.size() + 1) / 3;
    std::wstring line;
    for (std::size_t i = 0; i < count; ++i) {
        line += string2wstring(hexText.substr(3 * i, 2));
        if ((i + 1) % BYTES_PER_LINE == 0) {
            lines.push_back(line);
            line.clear();
        } else {
            line += L' ';
        }
    }
    // Adds the unfinished last line without its trailing blank: 17 octets give a second line with
    // one octet, while 16 were already stored in the loop. Empty input yields one empty line, so
    // the result is never an empty list.
    if (count == 0 || count % BYTES_PER_LINE != 0) {
        if (!line.empty())
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::wstring displayNameOf(const ObjectIdentifier& oid)
{
    return oid.name.empty() ? string2wstring(oid.oid) : oid.name;
}

std::wstring algorithmNameLine(const AlgorithmIdentifier& algorithm)
{
    return displayNameOf(algorithm.algorithm);
}

std::wstring algorithmParameterLine(const AlgorithmIdentifier& algorithm)
{
    if (algorithm.parameters.empty())
        return std::wstring();
    std::wstring line = getCertMsg(CE_IFC_PARAM);
    for (const std::string& parameter : algorithm.parameters)
        line += string2wstring(parameter) + L'\t';
    return line;
}

DisplayLines signatureDisplayLines(const std::string& hexText)
{
    DisplayLines lines{getCertMsg(CE_IFC_SIGN), L""};
    const DisplayLines hexLines = splitHexLines(hexText);
    lines.insert(lines.end(), hexLines.begin(), hexLines.end());
    return lines;
}

DisplayLines validityDisplayLines(const std::string& notBefore, const std::string& notAfter)
{
    return {getCertMsg(CE_IFC_VAL_PRE) + formatDisplayDate(notBefore),
            getCertMsg(CE_IFC_VAL_POST) + formatDisplayDate(notAfter)};
}
