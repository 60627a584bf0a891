// Records the card trace of the calling thread for the life of the object: every scope opened
// on this thread meanwhile writes its lines into a memory protocol (without indentation, with
// the scope names).
//
//     CardTraceCapture trace;
//     controll.addSlot(path, true, true);
//     EXPECT_TRUE(trace.hasLine("module: PKCS11_MODULE_ID_UNKNOWN"));
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/threads/CwlProtokoll.h"
#include "foundation/threads/CwlThInvocation.h"

#include <string>
#include <vector>

class CardTraceCapture {
public:
    CardTraceCapture();
    ~CardTraceCapture();
    CardTraceCapture(const CardTraceCapture&) = delete;
    CardTraceCapture& operator=(const CardTraceCapture&) = delete;

    // The whole text so far.
    std::string text() const;
    std::vector<std::string> lines() const;
    // How often a line equal to `line` was written.
    int count(const std::string& line) const;
    bool hasLine(const std::string& line) const { return count(line) > 0; }
    // Whether any line contains `part`.
    bool contains(const std::string& part) const;
    void clear() { protocol.clear(); }

private:
    CwlThInvocation holder;
    ByteBuffer buffer;
    CwlProtokollMem protocol;
};
