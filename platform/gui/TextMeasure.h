// The one way text is measured. Every text extent and font metric of the GUI layer
// (GetTextExtentPoint32W, GetTextMetricsW, DrawTextW with DT_CALCRECT, the wrapping of
// multi-line edits, the tab control's height, message box layout) asks the process-wide
// TextMeasure. The default measures with Qt's font metrics; a layout test installs a
// FixedTextMeasure so that its expectations do not depend on the fonts of the machine.
#pragma once

#include "platform/gui/WinGdi.h"

#include <string>

namespace platform::gui {

class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // Pixel size of one line of text in the font (line breaks are not interpreted).
    virtual SIZE extent(const LOGFONTW& font, const std::wstring& text) = 0;
    // Metrics of the font; tmHeight is the height of a line (what extent gives as cy).
    virtual TEXTMETRICW metrics(const LOGFONTW& font) = 0;
};

// The measure in use (Qt's unless a test installed another one).
TextMeasure& textMeasure();
// Installs a measure for the whole process; null restores Qt's. Returns the previous one
// (not owned). GUI thread only.
TextMeasure* setTextMeasure(TextMeasure* measure);

// Every character (UTF-16 unit) is charWidth pixels wide, every line lineHeight pixels high,
// whatever the font; a bold font (weight above 500) adds boldExtra pixels per character.
class FixedTextMeasure : public TextMeasure {
public:
    FixedTextMeasure(int charWidth, int lineHeight, int boldExtra = 0)
        : charWidth(charWidth), lineHeight(lineHeight), boldExtra(boldExtra) {}
    SIZE extent(const LOGFONTW& font, const std::wstring& text) override;
    TEXTMETRICW metrics(const LOGFONTW& font) override;

    int charWidth;
    int lineHeight;
    int boldExtra;
};

// Installs a measure for the life of the object and restores the previous one after it.
class ScopedTextMeasure {
public:
    explicit ScopedTextMeasure(TextMeasure* measure) : previous(setTextMeasure(measure)) {}
    ~ScopedTextMeasure() { setTextMeasure(previous); }
    ScopedTextMeasure(const ScopedTextMeasure&) = delete;
    ScopedTextMeasure& operator=(const ScopedTextMeasure&) = delete;

private:
    TextMeasure* previous;
};

} // namespace platform::gui
