// A test fixture over a PKCS#15 reader on an in-memory card: the card, a reader created over
// it, and a frame-trace scope that keeps the errors of the test (errorText()).
//
//     TEST_F(Pkcs15ReaderTest, ...)
//     {
//         install(Pkcs15Fixture::sampleCard());
//         int count = 0;
//         ASSERT_TRUE(reader->getApplicationCount(count)) << errorText();
//     }
//
// `install` adds the files and makes the PKCS#15 AID select 3F00 5015; fill `card` directly
// for a card without that.
#pragma once

#include "cards/pkcs15/Pkcs15Ifc.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "support/ErrorText.h"
#include "support/pkcs15/MemoryFileReader.h"
#include "support/pkcs15/Pkcs15Fixtures.h"
#include "support/pkcs15/TraceCapture.h"

#include <gtest/gtest.h>

#include <vector>

class Pkcs15ReaderTest : public ::testing::Test {
protected:
    void install(const std::vector<Pkcs15Fixture::CardFile>& files) { Pkcs15Fixture::install(card, files); }
    // Forgets the errors recorded so far, so that a test can see that a call adds none.
    void clearErrors() { ctxSetError(ctx, nullptr); }

    TraceContextGuard guard{"Pkcs15ReaderTest"};
    TraceContext* ctx = guard.context();
    MemoryFileReader card;
    RP<Pkcs15Ifc> reader = createPkcs15Ifc(&card);
};
