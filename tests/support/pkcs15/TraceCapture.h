// Capturing the frame trace in a test (the card trace: support/CardTraceRecorder.h).
//
// FrameTraceCapture writes the frame trace into a private file with the given options
// (default: every scope, lines without header) and hands back its lines; it puts "nothing
// traced" back when it ends.
//
// lastError gives the text of the newest error on the calling thread (the test must be
// inside a frame-trace scope, or the chain is gone when the operation returns).
#pragma once

#include <string>
#include <vector>

class FrameTraceCapture {
public:
    explicit FrameTraceCapture(const char* options = "nohdr all");
    ~FrameTraceCapture();
    FrameTraceCapture(const FrameTraceCapture&) = delete;
    FrameTraceCapture& operator=(const FrameTraceCapture&) = delete;

    std::vector<std::string> lines() const;
    // Whether some line equals the text.
    bool hasLine(const std::string& text) const;
    int countLines(const std::string& text) const;

private:
    std::string dir;
    std::string path;
};

// The text of the calling thread's newest error, empty when there is none.
std::string lastError();