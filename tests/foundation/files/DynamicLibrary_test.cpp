/*
 * Loads the test library named by PALVORIN_TESTLIB, calls a function found in it, and checks the
 * results and error texts of DynamicLibrary. CTX_SCOPE must come first in each test, since
 * errorText reads failures from its ctx.
 */
#include "foundation/files/DynamicLibrary.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

TEST(DynamicLibrary, LoadsResolvesAndCloses)
{
    CTX_SCOPE("DynamicLibraryTest");
    DynamicLibrary lib;
    ASSERT_TRUE(lib.open(PALVORIN_TESTLIB)) << errorText(ctx);
    auto answer = reinterpret_cast<int (*)()>(lib.getProcAddress("palvorin_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    std::string fileName;
    ASSERT_TRUE(lib.getFileName(fileName)) << errorText(ctx);
    EXPECT_EQ(fileName, PALVORIN_TESTLIB);

    EXPECT_EQ(lib.getProcAddress("no_such_symbol"), nullptr);
    const std::string missing = errorText(ctx);
    EXPECT_TRUE(startsWith(missing, "GetProcAddress(no_such_symbol) failed, errno=127/"
                                    "The specified procedure could not be found."))
        << missing;
    // The prefix holds the symbol at offsets 15 to 28, so a search from 30 finds only a second
    // mention.
    EXPECT_NE(missing.find("no_such_symbol", 30), std::string::npos) << missing;  // the loader's text

    EXPECT_TRUE(lib.close());
    EXPECT_FALSE(lib.isOpen());
    EXPECT_FALSE(lib.close());
    EXPECT_EQ(errorText(ctx), "not open");
}

TEST(DynamicLibrary, FailuresAreReported)
{
    CTX_SCOPE("DynamicLibraryTest");
    DynamicLibrary lib;
    // A preset value shows that a failed getFileName leaves its output alone.
    std::string fileName = "unchanged";
    EXPECT_FALSE(lib.getFileName(fileName));
    EXPECT_EQ(errorText(ctx), "No library loaded");
    EXPECT_EQ(fileName, "unchanged");
    EXPECT_EQ(lib.getProcAddress("palvorin_test_answer"), nullptr);

    EXPECT_FALSE(lib.open("NoSuchReaderLib.dll"));
    const std::string text = errorText(ctx);
    EXPECT_TRUE(startsWith(text, "LoadLibrary(NoSuchReaderLib.dll) failed; errno=126; "
                                 "error=The specified module could not be found."))
        << text;
    // The requested NoSuchReaderLib.dll turns up here lower-cased and ending in .so, so the detail
    // names the file looked for on this platform.
    EXPECT_NE(text.find("nosuchreaderlib.so"), std::string::npos) << text;
    EXPECT_FALSE(lib.isOpen());
}
