/*
 * Keeps a two-letter code and a Windows language id in step through one small table that is
 * searched from either side. Setting a code fills in the id; starting from an id finds the code
 * and then goes through the same setter, which also rewrites the id to the one in the table. The
 * system default takes that second path.
 */
#include "foundation/text/LocalLanguage.h"

#include "foundation/core/ContextCpp.h"
#include "platform/Language.h"

namespace {

struct LanguageRow {
    const char* code;
    LANGID id;
};

// The only languages the program knows.
constexpr LanguageRow kLanguages[] = {
    {"DE", 0x0407},
    {"EN", 0x0409},
    {"NL", 0x0413},
    {"HU", 0x040E},
};

const LanguageRow* findCode(const std::string& code)
{
    for (const LanguageRow& row : kLanguages) {
        // An exact, case-sensitive match: "de" is not found.
        if (code == row.code)
            return &row;
    }
    return nullptr;
}

} // namespace

bool LocalLanguage::set2LetterIso639ID(const std::string& newCode)
{
    CTX_SCOPE("LocalLanguage::set2LetterIso639ID");
    if (findCode(newCode) == nullptr) {
        ctxError(ctx, "Bad Language-Code:%s", newCode.c_str());
        return false;
    }
    // Stored first because the conversion reads the member, not the argument.
    code = newCode;
    return TwoLetterIso639ToLangID();
}

bool LocalLanguage::TwoLetterIso639ToLangID()
{
    CTX_SCOPE("LocalLanguage::TwoLetterIso639ToLangID");
    const LanguageRow* row = findCode(code);
    if (row == nullptr) {
        ctxError(ctx, "bad langID=%s", code.c_str());
        return false;
    }
    langId = row->id;
    return true;
}

bool LocalLanguage::langID2Iso639()
{
    CTX_SCOPE("LocalLanguage::langID2Iso639");
    // Only the language part counts: Austrian German, 0x0C07, has primary language 7, matches DE
    // and ends as 0x0407.
    const WORD primary = PRIMARYLANGID(langId);
    for (const LanguageRow& row : kLanguages) {
        if (PRIMARYLANGID(row.id) == primary)
            return set2LetterIso639ID(row.code);
    }
    ctxError(ctx, "bad language-ID %d", static_cast<int>(primary));
    return false;
}

bool LocalLanguage::getSystemDefault()
{
    CTX_SCOPE("LocalLanguage::getSystemDefault");
    langId = GetSystemDefaultLangID();
    return langID2Iso639();
}
