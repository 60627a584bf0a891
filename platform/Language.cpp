/*
 * Turns a POSIX locale name into a Windows language id by a first-match scan of a fixed table, and
 * applies this to the locale environment. The environment is read on each call and nothing is
 * cached.
 */
#include "platform/Language.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// ISO 639-1 language, ISO 3166 territory ("" for any) and the Windows language id.
// The first row of a language without a territory is its default sublanguage.
struct LocaleRow {
    const char* language;
    const char* territory;
    LANGID id;
};

// Order matters: an empty territory matches any, so that row must come after the specific rows of
// its language. With {"de", ""} first, de_AT would give 0x0407 instead of 0x0C07.
constexpr LocaleRow kLocaleTable[] = {
    {"de", "AT", 0x0C07}, {"de", "CH", 0x0807}, {"de", "LU", 0x1007}, {"de", "LI", 0x1407},
    {"de", "", 0x0407},
    {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409},
    {"en", "IE", 0x1809}, {"en", "", 0x0409},
    {"nl", "BE", 0x0813}, {"nl", "", 0x0413},
    {"hu", "", 0x040E},
    {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "", 0x040C},
    {"it", "CH", 0x0810}, {"it", "", 0x0410},
    {"es", "", 0x0C0A},
    {"pt", "BR", 0x0416}, {"pt", "", 0x0816},
    {"da", "", 0x0406}, {"sv", "", 0x041D}, {"nb", "", 0x0414}, {"no", "", 0x0414},
    {"fi", "", 0x040B}, {"pl", "", 0x0415}, {"cs", "", 0x0405}, {"sk", "", 0x041B},
    {"sl", "", 0x0424}, {"hr", "", 0x041A}, {"ro", "", 0x0418}, {"bg", "", 0x0402},
    {"el", "", 0x0408}, {"tr", "", 0x041F}, {"ru", "", 0x0419}, {"uk", "", 0x0422},
    {"ja", "", 0x0411}, {"zh", "", 0x0804}, {"ko", "", 0x0412},
};

constexpr LANGID kUsEnglish = 0x0409;

} // namespace

namespace platform {

LANGID localeNameToLangID(const std::string& locale)
{
    // language[_territory][.codeset][@modifier]
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    // The codeset is already cut off, so "C.UTF-8" counts as "C". The test runs before
    // lower-casing and is case-sensitive.
    if (name.empty() || name == "C" || name == "POSIX")
        return kUsEnglish;
    // Without a separator, substr up to npos takes the whole name as the language and the
    // territory stays empty.
    const std::size_t sep = name.find_first_of("_-");
    std::string language = name.substr(0, sep);
    std::string territory = sep == std::string::npos ? std::string() : name.substr(sep + 1);
    for (char& c : language)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : territory)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    for (const LocaleRow& row : kLocaleTable) {
        // "pt_AO" fails the BR row and falls through to the open one, 0x0816.
        if (language == row.language && (row.territory[0] == '\0' || territory == row.territory))
            return row.id;
    }
    return 0;
}

} // namespace platform

LANGID GetSystemDefaultLangID()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first variable with a value decides: if its language is not in the table, the result
        // is 0 and later variables are not tried.
        if (value != nullptr && *value != '\0')
            return platform::localeNameToLangID(value);
    }
    return kUsEnglish;
}

LANGID GetUserDefaultLangID()
{
    return GetSystemDefaultLangID();
}
