#include "support/FixedMetrics.h"

#include "gui/DlgItem.h"

#include <gtest/gtest.h>

#include <cstdlib>

int FixedMetrics::lineHeight(const LOGFONTW& font)
{
    int h = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight > 0 ? font.lfHeight : 11;
    return h + 2;
}

SIZE FixedMetrics::extent(const LOGFONTW& font, const std::wstring& text)
{
    SIZE s;
    s.cx = static_cast<LONG>(text.size()) * (font.lfWeight > 500 ? 8 : 7);
    s.cy = lineHeight(font);
    return s;
}

TEXTMETRICW FixedMetrics::metrics(const LOGFONTW& font)
{
    TEXTMETRICW tm;
    tm.tmHeight = lineHeight(font);
    tm.tmAscent = tm.tmHeight - 3;
    tm.tmDescent = 3;
    tm.tmAveCharWidth = 7;
    tm.tmMaxCharWidth = 8;
    tm.tmWeight = font.lfWeight;
    return tm;
}

namespace {

class FixedMetricsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        platform::gui::setTextMeasure(&metrics);
        resetDlgScale();
    }
    void TearDown() override { platform::gui::setTextMeasure(nullptr); }

private:
    FixedMetrics metrics;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new FixedMetricsEnvironment);

} // namespace
