// Wraps a plain narrow text to a width in layout units for a static label, measuring with the
// real font (calcTextSize), and reports the size the wrapped text needs.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/DlgItem.h"

#include <string>
#include <vector>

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
    // Lines never broken (a command the holder may paste into a shell): a line of the text that
    // is one of them is one word, however wide; the line grows wider instead.
    std::vector<std::string> wholeLines;

private:
    const char* traced(const std::string& s) const { return secret ? "(secret)" : s.c_str(); }
    // The beginning of a word too wide for the line that fills it: as many whole characters as
    // fit (one at least), cut after the last "/" among them where that fills half of them, so
    // that a long path breaks between its names.
    std::string widestBeginning(const std::string& word);
    // Whether the word is one of the lines kept whole (with its line break).
    bool isWholeLine(const std::string& word) const;
    // The narrow text as UniString; a secret's without the traced code-page conversion.
    UniString toUni(const std::string& s) const;

    CFont* font = nullptr;
    double width = 0.0;
    double scale = 0.0;
    std::string separator;
};
