/*
 * Checks that a last error holding a Win32 code is never mistaken for an errno value of the same
 * displayed number, first with a table of clashing pairs, then with codes that equal their errno
 * and with errno stored as the last error.
 */
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

// Win32 codes and errno values share the last error but never a number: each prints its own
// text (32 is a sharing violation, not EPIPE's "Broken pipe").
TEST(LastError, Win32CodesAndErrnoValuesKeepTheirOwnTexts)
{
    const struct {
        DWORD win32;
        // What errorNumber gives, not the constant's own value: ERROR_SHARING_VIOLATION shows 32
        // yet must differ from EPIPE, which is 32 on Linux.
        int shownAs;
        const char* text;
        int errnoOfTheSameNumber;
    } cases[] = {
        {ERROR_SHARING_VIOLATION, 32, "The process cannot access the file because it is being used by another process.",
         EPIPE},
        {ERROR_INSUFFICIENT_BUFFER, 122, "The data area passed to a system call is too small.", EDQUOT},
        {ERROR_MOD_NOT_FOUND, 126, "The specified module could not be found.", ENOKEY},
        {ERROR_PROC_NOT_FOUND, 127, "The specified procedure could not be found.", EKEYEXPIRED},
        {ERROR_PATH_NOT_FOUND, 3, "The system cannot find the path specified.", ESRCH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownAs);
        EXPECT_EQ(platform::systemErrorText(c.win32), c.text);
        EXPECT_EQ(platform::errorNumber(c.win32), c.shownAs);
        // Unless the errno really has the displayed number, the row holds no clash and the checks
        // below prove nothing, so the test stops.
        ASSERT_EQ(c.errnoOfTheSameNumber, c.shownAs);
        const std::string errnoText = platform::systemErrorText(static_cast<DWORD>(c.errnoOfTheSameNumber));
        EXPECT_NE(errnoText, c.text);
        EXPECT_EQ(errnoText, std::string(strerror(c.errnoOfTheSameNumber)));
        EXPECT_NE(c.win32, static_cast<DWORD>(c.errnoOfTheSameNumber));
    }
    // The codes with an errno counterpart are that value.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ENOENT);
    EXPECT_EQ(ERROR_ACCESS_DENIED, EACCES);
    EXPECT_EQ(platform::systemErrorText(ERROR_FILE_NOT_FOUND), std::string(strerror(ENOENT)));
    EXPECT_EQ(platform::errorNumber(ERROR_FILE_NOT_FOUND), ENOENT);

    errno = EPIPE;
    EXPECT_EQ(platform::setLastErrorFromErrno(), static_cast<DWORD>(EPIPE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EPIPE));
    // A sharing violation also displays as 32, so the stored values are compared.
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}
