// The program's languages: the two-letter codes that the settings file stores ("DE", "EN",
// "NL", "HU") and their Windows language ids, with the system's default language.
//
//     LocalLanguage lang;
//     if (!lang.getSystemDefault())
//         lang.set2LetterIso639ID("EN");
//     settings.put("lng", lang.get2LetterIso639ID());
#pragma once

#include "foundation/core/RP.h"
#include "platform/Win32Types.h"

#include <string>

class LocalLanguage : public RPData {
public:
    LocalLanguage() = default;

    // Accepts exactly "DE", "EN", "NL" or "HU" and sets the language id from it; any other
    // code records "Bad Language-Code:%s" and changes nothing.
    bool set2LetterIso639ID(const std::string& code);
    std::string get2LetterIso639ID() const { return code; }

    // Sets the language id from the stored code; another code records "bad langID=%s".
    bool TwoLetterIso639ToLangID();
    // Sets the code from the primary language of the stored id; another language records
    // "bad language-ID %d" with the primary language number.
    bool langID2Iso639();
    // The system's default language (GetSystemDefaultLangID), then langID2Iso639.
    bool getSystemDefault();

    LANGID getLangID() const { return langId; }
    void setLangID(LANGID id) { langId = id; }

private:
    LANGID langId = 0;
    std::string code;
};
