// Capturing the two traces in a test.
//
// FrameTraceCapture writes the frame trace into a private file with the given options
// (default: every scope, lines without header) and hands back its lines; it puts "nothing
// traced" back when it ends. CardTraceCapture opens a card-trace scope with a listener that
// keeps its messages, for dumps that write to the card trace.
//
// lastError gives the text of the newest error on the calling thread (the test must be
// inside a frame-trace scope, or the chain is gone when the operation returns).
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/threads/CwlProtokoll.h"
#include "foundation/threads/CwlThInvocation.h"

#include <memory>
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

class CardTraceCapture {
public:
    CardTraceCapture();
    ~CardTraceCapture();
    CardTraceCapture(const CardTraceCapture&) = delete;
    CardTraceCapture& operator=(const CardTraceCapture&) = delete;

    CwlThInvocation* scope() { return invocation.get(); }
    std::vector<std::string> lines() const;

private:
    ByteBuffer buffer;
    CwlProtokollMem listener;
    std::unique_ptr<CwlThInvocation> invocation;
};

// The text of the calling thread's newest error, empty when there is none.
std::string lastError();
// The report of the calling thread's error chain, newest first.
std::string errorChainText();
