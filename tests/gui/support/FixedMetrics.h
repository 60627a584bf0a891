// Every gui test runs with fixed text metrics: a character is 7 pixels wide (8 in a bold
// font) and a line is the font's height plus 2 pixels, so the dialog font (11 pixels) gives
// the layout scale 13.
#pragma once

#include "platform/gui/TextMeasure.h"

class FixedMetrics : public platform::gui::TextMeasure {
public:
    SIZE extent(const LOGFONTW& font, const std::wstring& text) override;
    TEXTMETRICW metrics(const LOGFONTW& font) override;
    static int lineHeight(const LOGFONTW& font);
};
