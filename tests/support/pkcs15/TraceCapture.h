// Capturing the frame trace in a test (the card trace: support/CardTraceRecorder.h).
//
// FrameTraceCapture writes the frame trace into a private file with the given options
// (default: every scope, lines without header) and hands back its lines; it puts "nothing
// traced" back when it ends. (The shared TraceCapture in a scratch directory of its own.)
#pragma once

#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

#include <string>
#include <vector>

class FrameTraceCapture {
public:
    explicit FrameTraceCapture(const char* options = "nohdr all");

    // The lines, without line ends (a CR before the LF included).
    std::vector<std::string> lines() const;
    // Whether some line equals the text.
    bool hasLine(const std::string& text) const;
    int countLines(const std::string& text) const;

private:
    ScratchDir dir;
    TraceCapture capture;
};
