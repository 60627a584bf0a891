// Display line lists and the helpers the certificate display models share.
//
// A display line list is what the certificate viewer shows for one entry of its contents list:
// one wide text per line, an empty text being an empty line. The viewer joins the lines, each
// followed by "\r\n".
//
//     DisplayLines lines = splitHexLines("30 82 01 0A ...");   // 16 octets per line
//     lines.push_back(formatDisplayDate("20250315143000Z"));    // "2025-03-15, 14:30:00 Uhr"
#pragma once

#include <string>
#include <vector>

class AlgorithmIdentifier;
class ObjectIdentifier;

using DisplayLines = std::vector<std::wstring>;

// A time text that starts with the 14 digits YYYYMMDDhhmmss as "YYYY-MM-DD, hh:mm:ss Uhr" (the
// hour word from the catalog); whatever follows the 14 digits (a "Z", an offset) is not shown.
// A text that does not start with 14 digits is outside data the model cannot lay out: it is
// shown as it stands, widened.
std::wstring formatDisplayDate(const std::string& timeText);

// Hex pairs separated by single blanks ("30 82 01", with or without a blank at the end), as
// lines of 16 pairs each, without a blank at the end of a line. An empty text gives one empty
// line; a count that is a positive multiple of 16 gives no empty line after the last.
DisplayLines splitHexLines(const std::string& hexText);

// The display name of an identifier, or its OID text widened when the name is empty.
std::wstring displayNameOf(const ObjectIdentifier& oid);

// The first line of an algorithm: its display name, else its OID text.
std::wstring algorithmNameLine(const AlgorithmIdentifier& algorithm);
// The parameter line: "Parameter: " followed by every parameter text, each followed by a tab;
// empty for an algorithm without parameters.
std::wstring algorithmParameterLine(const AlgorithmIdentifier& algorithm);

// "Zertifikatssignatur des Ausstellers:", an empty line, then the hex text split into lines
// of 16 octets (splitHexLines).
DisplayLines signatureDisplayLines(const std::string& hexText);
// "Gültig von: " and "Gültig bis: ", each followed by its date laid out by formatDisplayDate.
DisplayLines validityDisplayLines(const std::string& notBefore, const std::string& notAfter);
