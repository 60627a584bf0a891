/*
 * Checks the mapping between two-letter language codes and numeric language ids in both
 * directions, and the choice of a default language from the locale variables. A LocalLanguage
 * holds a code and an id, so the tests set one side, convert, and read the other. Failed calls
 * return false and leave a message, which errorText reads from the ctx that CTX_SCOPE supplies.
 */
#include "foundation/text/LocalLanguage.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "platform/Language.h"

#include "support/EnvOverride.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Clears the locale variables for one test and restores them afterwards.
class LocaleEnvironment {
public:
    void set(const char* name, const char* value) { ::setenv(name, value, 1); }

private:
    // LC_ALL and LC_MESSAGES outrank LANG, so a value inherited from the developer's shell would
    // decide the cases that set LANG alone.
    EnvOverride all{"LC_ALL", std::nullopt};
    EnvOverride messages{"LC_MESSAGES", std::nullopt};
    EnvOverride lang{"LANG", std::nullopt};
};

} // namespace

TEST(LocalLanguage, CodesMapToLanguageIds)
{
    const struct {
        const char* code;
        LANGID id;
    } cases[] = {{"DE", 0x0407}, {"EN", 0x0409}, {"NL", 0x0413}, {"HU", 0x040E}};
    for (const auto& c : cases) {
        LocalLanguage lang;
        ASSERT_TRUE(lang.set2LetterIso639ID(c.code)) << c.code;
        EXPECT_EQ(lang.getLangID(), c.id) << c.code;
        EXPECT_EQ(lang.get2LetterIso639ID(), c.code);

        // Any sublanguage of the id maps back to the code.
        LocalLanguage back;
        // The primary language sits in the low ten bits. For DE, 0x0407 becomes 0x0807, an id the
        // table does not hold, so the lookup has to ignore the sublanguage.
        back.setLangID(MAKELANGID(PRIMARYLANGID(c.id), 2));
        ASSERT_TRUE(back.langID2Iso639()) << c.code;
        EXPECT_EQ(back.get2LetterIso639ID(), c.code);
    }
}

TEST(LocalLanguage, RejectsUnknownCodesAndLanguages)
{
    CTX_SCOPE("LocalLanguageTest");
    LocalLanguage lang;
    ASSERT_TRUE(lang.set2LetterIso639ID("NL"));
    // Codes are case-sensitive and exactly two letters long; "FR" is well formed but not
    // supported.
    for (const char* bad : {"de", "FR", "D", "DEU", ""}) {
        EXPECT_FALSE(lang.set2LetterIso639ID(bad)) << bad;
        EXPECT_EQ(errorText(ctx), std::string("Bad Language-Code:") + bad);
    }
    EXPECT_EQ(lang.get2LetterIso639ID(), "NL");  // unchanged
    EXPECT_EQ(lang.getLangID(), 0x0413);

    lang.setLangID(0x040C);  // French
    EXPECT_FALSE(lang.langID2Iso639());
    // The message shows the primary language alone: 0x040C without its sublanguage bits is 0x0C,
    // which is 12.
    EXPECT_EQ(errorText(ctx), "bad language-ID 12");
    EXPECT_EQ(lang.get2LetterIso639ID(), "NL");

    LocalLanguage fresh;  // no code stored
    EXPECT_FALSE(fresh.TwoLetterIso639ToLangID());
    // The message ends at the equals sign because the stored code is empty.
    EXPECT_EQ(errorText(ctx), "bad langID=");
}

TEST(LocalLanguage, SystemDefaultFromLocaleEnvironment)
{
    CTX_SCOPE("LocalLanguageTest");
    LocaleEnvironment env;
    const struct {
        const char* variable;
        const char* value;
        const char* code;  // null: the language is not one of ours
    } cases[] = {
        {"LANG", "de_DE.UTF-8", "DE"},
        {"LANG", "de_AT.UTF-8", "DE"},
        {"LANG", "nl_BE", "NL"},
        {"LANG", "hu_HU.UTF-8@euro", "HU"},
        {"LANG", "C.UTF-8", "EN"},
        {"LANG", "POSIX", "EN"},
        {"LANG", "en_GB.UTF-8", "EN"},
        {"LANG", "fr_FR.UTF-8", nullptr},
        {"LANG", "xx_YY", nullptr},
    };
    for (const auto& c : cases) {
        env.set(c.variable, c.value);
        LocalLanguage lang;
        if (c.code) {
            EXPECT_TRUE(lang.getSystemDefault()) << c.value;
            EXPECT_EQ(lang.get2LetterIso639ID(), c.code) << c.value;
        } else {
            EXPECT_FALSE(lang.getSystemDefault()) << c.value;
            // Only the start is compared, since the number that follows depends on the language.
            EXPECT_EQ(errorText(ctx).rfind("bad language-ID ", 0), 0u) << c.value;
        }
    }

    // LC_ALL wins over LC_MESSAGES, which wins over LANG.
    env.set("LANG", "de_DE.UTF-8");
    env.set("LC_MESSAGES", "hu_HU.UTF-8");
    // The variables are read at the time of the call, so Hungarian from LC_MESSAGES now hides the
    // German LANG.
    EXPECT_EQ(GetSystemDefaultLangID(), 0x040E);
    env.set("LC_ALL", "fr_FR.UTF-8");
    LocalLanguage french;
    EXPECT_FALSE(french.getSystemDefault());
    EXPECT_EQ(errorText(ctx), "bad language-ID 12");
}
