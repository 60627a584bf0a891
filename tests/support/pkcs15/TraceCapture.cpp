/*
 * Answers queries about a captured trace by whole-line comparison, fetching the lines anew each
 * time and dropping one trailing CR from each.
 */
#include "support/pkcs15/TraceCapture.h"

#include <algorithm>

// dir is declared before capture, so it exists when the path is formed and outlives the capture.
FrameTraceCapture::FrameTraceCapture(const char* options) : capture(dir / "trace.txt", options) {}

std::vector<std::string> FrameTraceCapture::lines() const
{
    std::vector<std::string> result = capture.lines();
    for (std::string& line : result)
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    return result;
}

bool FrameTraceCapture::hasLine(const std::string& text) const
{
    return countLines(text) > 0;
}

int FrameTraceCapture::countLines(const std::string& text) const
{
    const std::vector<std::string> all = lines();
    return static_cast<int>(std::count(all.begin(), all.end(), text));
}
