#include "catalogs/RelativeLibraryText.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "platform/Locations.h"
#include "platform/Refusals.h"
#include "platform/TextConv.h"

std::wstring relativeLibraryPathText(const std::string& path)
{
    if (path != "~" && path.rfind("~/", 0) != 0)
        return getDlgMsg(DLG_CTAPI_RELATIVE_PATH);
    // "~/x.so" and "~//x.so" alike: the rest after the home folder, without a doubled slash.
    const std::size_t rest = path.find_first_not_of('/', 1);
    std::string home = platform::homeDir();
    if (!home.empty() && home.back() == '/')
        home.pop_back();  // the root as the home folder
    const std::string full = rest == std::string::npos ? (home.empty() ? "/" : home) : home + "/" + path.substr(rest);
    std::wstring text = getDlgMsg(DLG_CTAPI_TILDE_PATH);
    if (const std::size_t at = text.find(L"%s"); at != std::wstring::npos)
        text.replace(at, 2, platform::utf8ToWide(platform::shownPath(full)));
    return text;
}
