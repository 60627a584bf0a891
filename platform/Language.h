// The system's default language in the Win32 shape, taken from the locale environment.
#pragma once

#include "platform/Win32Types.h"

#include <string>

// The language id of the locale named by LC_ALL, LC_MESSAGES or LANG (the first that is set
// and not empty). "C", "POSIX" or no setting at all mean US English (0x0409); a language the
// table does not know gives its neutral id 0 (LANG_NEUTRAL).
LANGID GetSystemDefaultLangID();
// GetUserDefaultLangID is the same here: there is one locale environment.
LANGID GetUserDefaultLangID();

namespace platform {

// The language id of one locale name such as "de_DE.UTF-8", "en_GB", "nl" or "hu_HU@euro".
LANGID localeNameToLangID(const std::string& locale);

} // namespace platform
