#include "catalogs/RefusalTexts.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "platform/DynLib.h"
#include "platform/TextConv.h"

#include <algorithm>
#include <iterator>

namespace {

// The catalog's text with its "%s" filled in turn by the values.
std::wstring filled(int key, const std::vector<std::string>& values)
{
    std::wstring text = getDlgMsg(key);
    std::size_t at = 0;
    for (const std::string& value : values) {
        at = text.find(L"%s", at);
        if (at == std::wstring::npos)
            break;
        const std::wstring unit = platform::utf8ToWide(value);
        text.replace(at, 2, unit);
        at += unit.size();
    }
    return text;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The number after `prefix` in the reason ("writable by user 1001 ..." gives "1001").
std::string numberAfter(const std::string& reason, const std::string& prefix)
{
    const std::size_t end = reason.find(' ', prefix.size());
    return reason.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
}

int lostKey(platform::RefusedContent lost)
{
    switch (lost) {
    case platform::RefusedContent::settings: return DLG_REFUSED_LOST_SETTINGS;
    case platform::RefusedContent::columnWidths: return DLG_REFUSED_LOST_WIDTHS;
    case platform::RefusedContent::readerConfiguration: return DLG_REFUSED_LOST_READERS;
    case platform::RefusedContent::readerChanges: return DLG_REFUSED_LOST_READER_CHANGES;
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

// The place of a content's text among those of one path.
int lostOrder(int key)
{
    static const int order[] = {DLG_REFUSED_LOST_READERS, DLG_REFUSED_LOST_READER_CHANGES, DLG_REFUSED_LOST_SETTINGS,
                                DLG_REFUSED_LOST_WIDTHS,  DLG_REFUSED_LOST_TRACE,          DLG_REFUSED_LOST_LIBRARY};
    return static_cast<int>(std::find(std::begin(order), std::end(order), key) - std::begin(order));
}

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
    // A folder on the way: "directory <path> <reason>" (a library's), "folder <path> <reason>".
    std::string at = path;
    std::string reason = why;
    if (!platform::splitPlacedReason(why, "directory", at, reason))
        platform::splitPlacedReason(why, "folder", at, reason);
    // The command suggested names the path as one word a shell takes as it is.
    const std::string word = platform::shellWord(at);
    const std::string groupWrite = "writable by its group";
    if (startsWith(reason, "owned by user "))
        return filled(DLG_REFUSED_OWNER, {reason.substr(14)});
    if (reason == "writable by others" || reason == "open to others")
        return filled(DLG_REFUSED_WRITABLE_BY_OTHERS, {word});
    if (startsWith(reason, groupWrite)) {
        const int key = endsWith(reason, "does not know") ? DLG_REFUSED_GROUP_UNKNOWN
                        : endsWith(reason, "does not list") ? DLG_REFUSED_GROUP_UNLISTED
                                                            : DLG_REFUSED_WRITABLE_BY_GROUP;
        return filled(key, {word});
    }
    if (startsWith(reason, "writable by user ")) {
        const std::string user = numberAfter(reason, "writable by user ");
        return filled(DLG_REFUSED_ACL_USER, {user, user, word});
    }
    if (startsWith(reason, "writable by group ")) {
        const std::string group = numberAfter(reason, "writable by group ");
        return filled(DLG_REFUSED_ACL_GROUP, {group, group, word});
    }
    if (startsWith(reason, "a symbolic link"))
        return getDlgMsg(DLG_REFUSED_LINK);
    if (reason == "not a folder" || reason == "not a regular file")
        return getDlgMsg(DLG_REFUSED_KIND);
    if (reason == "a file with a second name")
        return getDlgMsg(DLG_REFUSED_SECOND_NAME);
    if (startsWith(reason, "larger than "))
        return getDlgMsg(DLG_REFUSED_TOO_LARGE);
    return filled(DLG_REFUSED_OTHER, {platform::shownPath(why)});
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
        text += L"\n\n" + platform::utf8ToWide(platform::shownPath(path));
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
        // What applies meanwhile in a fixed order: the reader configuration's defaults first.
        std::sort(lost.begin(), lost.end(), [](int a, int b) { return lostOrder(a) < lostOrder(b); });
        for (const int key : lost)
            text += L"\n" + getDlgMsg(key);
    }
    return text;
}
