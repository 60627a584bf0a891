#include "platform/DynLib.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

TEST(DynLib, LoadsResolvesAndFrees)
{
    HMODULE lib = LoadLibraryA(PALVORIN_TESTLIB);
    ASSERT_NE(lib, nullptr) << platform::lastLoaderError();
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(lib, "palvorin_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    EXPECT_EQ(GetProcAddress(lib, "no_such_symbol"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(platform::lastLoaderError().find("no_such_symbol"), std::string::npos);
    EXPECT_TRUE(FreeLibrary(lib));
}

TEST(DynLib, MissingLibraryGivesItsError)
{
    EXPECT_EQ(LoadLibraryA("NoSuchReaderLib.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(platform::lastLoaderError().find("nosuchreaderlib.so"), std::string::npos);
    EXPECT_EQ(LoadLibraryA(""), nullptr);

    // Asking a library that was never loaded does not repeat an older failure's text.
    EXPECT_EQ(GetProcAddress(nullptr, "palvorin_test_answer"), nullptr);
    EXPECT_EQ(platform::lastLoaderError(), "no library loaded");
}

TEST(DynLib, DllNamesMapToSharedObjects)
{
    const auto names = platform::libraryCandidates("WinSCard.dll");
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "libwinscard.so");
    EXPECT_EQ(names[1], "WinSCard.so");
    EXPECT_EQ(platform::libraryCandidates("/opt/x/lib.so"), std::vector<std::string>{"/opt/x/lib.so"});
}
