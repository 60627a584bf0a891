// A test fixture over an in-memory card with an application at 3F00 5015: a frame-trace scope
// that keeps the errors of the test, the card, and the file reader of the application.
#pragma once

#include "cards/pkcs15/FileReader.h"
#include "cards/pkcs15/Path.h"
#include "foundation/core/ContextCpp.h"
#include "support/Bytes.h"
#include "support/pkcs15/MemoryFileReader.h"
#include "support/pkcs15/TraceCapture.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

class ApplicationCardTest : public ::testing::Test {
protected:
    // The directory file at the path (relative to the application) read as `Entry` would.
    template <class Entry, class Set>
    RP<Set> enumerateAt(const char* hexPath)
    {
        Entry entry(&reader);
        entry.setPath(new Pkcs15::Path(fromHex(hexPath)));
        RP<Set> out;
        EXPECT_TRUE(entry.enumerate(ctx, out)) << errorText();
        return out;
    }

    TraceContextGuard guard{"ApplicationCardTest"};
    TraceContext* ctx = guard.context();
    MemoryFileReader card;
    ByteBuffer applicationPath = fromHex("5015");
    Pkcs15::ApplicationFileReader reader{&card, &applicationPath};
};
