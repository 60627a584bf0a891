#include "catalogs/RefusalTexts.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "platform/DynLib.h"
#include "platform/TextConv.h"

#include <algorithm>

namespace {

std::wstring filled(int key, const std::string& value)
{
    std::wstring text = getDlgMsg(key);
    const std::size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, platform::utf8ToWide(value));
    return text;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

int lostKey(platform::RefusedContent lost)
{
    switch (lost) {
    case platform::RefusedContent::settings: return DLG_REFUSED_LOST_SETTINGS;
    case platform::RefusedContent::columnWidths: return DLG_REFUSED_LOST_WIDTHS;
    case platform::RefusedContent::readerConfiguration: return DLG_REFUSED_LOST_READERS;
    case platform::RefusedContent::traceConfiguration: return DLG_REFUSED_LOST_TRACE;
    case platform::RefusedContent::readerLibrary: return DLG_REFUSED_LOST_LIBRARY;
    }
    return DLG_REFUSED_LOST_SETTINGS;
}

// Why a reader's library was not loaded (platform/DynLib.h), in the words the reader dialog
// uses for the same reason.
struct LibraryReason {
    const char* why;
    std::wstring (*text)(int);
    int key;
};
const LibraryReason LIBRARY_REASONS[] = {
    {platform::libraryNotFoundReason, getCardIfcMsg, CARDIFC_PIFC_ERROR_DLL_NOT_FOUND},
    {platform::libraryRelativeReason, getDlgMsg, DLG_CTAPI_RELATIVE_PATH},
    {platform::libraryNotReadableReason, getDlgMsg, DLG_EXECUTE_ERROR_ACCESSDENIED},
    {platform::libraryNotLoadableReason, getCardIfcMsg, CARDIFC_PIFC_ERROR_DLL_INIT_FAILED},
    {platform::libraryWithoutCtApiReason, getDlgMsg, DLG_CTAPI_NO_FUNCTIONS},
};

} // namespace

std::wstring refusalReasonText(const std::string& path, const std::string& why)
{
    for (const LibraryReason& library : LIBRARY_REASONS)
        if (why == library.why) {
            std::wstring text = getDlgMsg(DLG_REFUSED_OTHER);
            if (const std::size_t at = text.find(L"%s"); at != std::wstring::npos)
                text.replace(at, 2, library.text(library.key));
            return text;
        }
    // A library's folder: "directory <path> <reason>".
    std::string at = path;
    std::string reason = why;
    if (startsWith(why, "directory /")) {
        for (const char* kind : {" owned by user ", " writable by others", " writable by its group", " cannot be read"}) {
            const std::size_t found = why.rfind(kind);
            if (found != std::string::npos && found > 10) {
                at = why.substr(10, found - 10);
                reason = why.substr(found + 1);
                break;
            }
        }
    }
    if (startsWith(reason, "owned by user "))
        return filled(DLG_REFUSED_OWNER, reason.substr(14));
    if (reason == "writable by others" || reason == "open to others")
        return filled(DLG_REFUSED_WRITABLE_BY_OTHERS, at);
    if (reason == "writable by its group")
        return filled(DLG_REFUSED_WRITABLE_BY_GROUP, at);
    if (startsWith(reason, "a symbolic link"))
        return getDlgMsg(DLG_REFUSED_LINK);
    if (reason == "not a folder" || reason == "not a regular file")
        return getDlgMsg(DLG_REFUSED_KIND);
    if (startsWith(reason, "larger than "))
        return getDlgMsg(DLG_REFUSED_TOO_LARGE);
    return filled(DLG_REFUSED_OTHER, why);
}

std::wstring refusalsText(const std::vector<platform::Refusal>& refusals)
{
    if (refusals.empty())
        return {};
    std::vector<std::string> paths;
    for (const platform::Refusal& refusal : refusals)
        if (std::find(paths.begin(), paths.end(), refusal.path) == paths.end())
            paths.push_back(refusal.path);
    std::wstring text = getDlgMsg(DLG_REFUSED_INTRO);
    for (const std::string& path : paths) {
        text += L"\n\n" + platform::utf8ToWide(path);
        std::vector<std::string> reasons;
        std::vector<int> lost;
        for (const platform::Refusal& refusal : refusals) {
            if (refusal.path != path)
                continue;
            if (std::find(reasons.begin(), reasons.end(), refusal.why) == reasons.end()) {
                reasons.push_back(refusal.why);
                text += L"\n" + refusalReasonText(path, refusal.why);
            }
            if (const int key = lostKey(refusal.lost); std::find(lost.begin(), lost.end(), key) == lost.end())
                lost.push_back(key);
        }
        for (const int key : lost)
            text += L"\n" + getDlgMsg(key);
    }
    return text;
}
