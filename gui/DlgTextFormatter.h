// Wraps a plain narrow text to a width in layout units for a static label, measuring with the
// real font (calcTextSize), and reports the size the wrapped text needs.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/DlgItem.h"

#include <string>

class DlgTextFormatter {
public:
    explicit DlgTextFormatter(const std::string& separator);

    // Replaces the text with the wrapped text; returns (width, height) in layout units: the
    // widest line (or the given width with fixedWidth) and one "W" height per line.
    DlgSize widthAdjustment(UniString& text, double width, CFont* font, double scale, bool fixedWidth);
    std::string getNextLine(const std::string& input, bool& endsWithNewLine);
    std::string getNextWord(const std::string& input, bool& endsWithNewLine);
    std::string removeLeadingNonPrintableChars(const std::string& s);
    double calculateWidth(const std::string& s);
    int countLineBreaks(const std::string& s);

    bool secret = false;  // the text is a secret's: no trace line shows it

private:
    const char* traced(const std::string& s) const { return secret ? "(secret)" : s.c_str(); }
    // The narrow text as UniString; a secret's without the traced code-page conversion.
    UniString toUni(const std::string& s) const;

    CFont* font = nullptr;
    double width = 0.0;
    double scale = 0.0;
    std::string separator;
};
