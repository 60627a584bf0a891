#include "gui/DlgFileSave.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/files/File.h"
#include "gui/Dialog.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/CommDlg.h"

#include <vector>

namespace {

struct FlagBit {
    bool DlgFileSave::*option;
    DWORD flag;
};
constexpr FlagBit FLAG_BITS[] = {
    {&DlgFileSave::explorer, OFN_EXPLORER},         {&DlgFileSave::hideReadOnly, OFN_HIDEREADONLY},
    {&DlgFileSave::pathMustExist, OFN_PATHMUSTEXIST}, {&DlgFileSave::fileMustExist, OFN_FILEMUSTEXIST},
    {&DlgFileSave::enableSizing, OFN_ENABLESIZING}, {&DlgFileSave::overwritePrompt, OFN_OVERWRITEPROMPT},
};

// The fields of a filter text ("name|pattern|name|pattern|").
std::vector<std::wstring> filterFields(const std::wstring& filter)
{
    std::vector<std::wstring> fields;
    size_t start = 0;
    while (start < filter.size()) {
        size_t bar = filter.find(L'|', start);
        if (bar == std::wstring::npos) {
            fields.push_back(filter.substr(start));
            break;
        }
        fields.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    return fields;
}

CWnd* ownerWindow()
{
    CWnd* top = DlgContextHandler::getDefaultContext()->getTopMost();
    if (top && top->m_hWnd && ::IsWindow(top->m_hWnd))
        return top;
    CWnd* main = AfxGetMainWnd();
    return main && main->m_hWnd ? main : nullptr;
}

} // namespace

DlgFileSave::DlgFileSave()
{
    CTX_SCOPE("DlgFileSave::DlgFileSave");
    fromFlags(OFN_ENABLESIZING | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    save = true;
}

void DlgFileSave::initForOpen()
{
    fromFlags(OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
    save = false;
}

DWORD DlgFileSave::toFlags() const
{
    DWORD flags = 0;
    for (const FlagBit& bit : FLAG_BITS)
        if (this->*bit.option)
            flags |= bit.flag;
    return flags;
}

void DlgFileSave::fromFlags(DWORD flags)
{
    for (const FlagBit& bit : FLAG_BITS)
        this->*bit.option = (flags & bit.flag) != 0;
}

namespace {

// Every "|" becomes a NUL; one more NUL ends the list with an empty name.
std::wstring dialogFilterText(const std::wstring& filter)
{
    std::wstring text = filter;
    for (wchar_t& c : text)
        if (c == L'|')
            c = L'\0';
    text.push_back(L'\0');
    return text;
}

} // namespace

UniString DlgFileSave::filterForDialog(const UniString& filter)
{
    return UniString(dialogFilterText(filter.wstr()));
}

bool DlgFileSave::getFilterExtension(int index, UniString& out) const
{
    if (index < 0)
        return false;
    std::vector<std::wstring> fields = filterFields(lastFilter.wstr());
    size_t patternIndex = static_cast<size_t>(index) * 2 + 1;
    if (patternIndex >= fields.size())
        return false;
    const std::wstring& pattern = fields[patternIndex];
    size_t dot = pattern.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    out = UniString(pattern.substr(dot + 1));
    return true;
}

bool DlgFileSave::run(const UniString& filter, UniString& path, const UniString& defaultExtension, bool forSave)
{
    lastFilter = filter;
    chosenFilter = -1;
    const std::wstring dialogFilter = dialogFilterText(filter.wstr());
    std::vector<wchar_t> buffer(MAX_PATH, L'\0');
    OPENFILENAMEW ofn;
    CWnd* owner = ownerWindow();
    ofn.hwndOwner = owner ? owner->m_hWnd : nullptr;
    ofn.hInstance = AfxGetInstanceHandle();
    ofn.lpstrFilter = dialogFilter.c_str();
    ofn.nFilterIndex = 0;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = MAX_PATH;
    if (!initialDirectory.wstr().empty())
        ofn.lpstrInitialDir = initialDirectory.wstr().c_str();
    ofn.lpstrTitle = L"";
    if (!defaultExtension.wstr().empty())
        ofn.lpstrDefExt = defaultExtension.wstr().c_str();
    ofn.Flags = toFlags();
    BOOL ok = forSave ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    path = UniString(std::wstring(buffer.data()));
    if (!ok)
        path = UniString();
    chosenFilter = static_cast<int>(ofn.nFilterIndex) - 1;
    return ok != FALSE;
}

bool DlgFileSave::doModal(const UniString& filter, UniString& path, const UniString& defaultExtension)
{
    return run(filter, path, defaultExtension, false);
}

bool DlgFileSave::doModalSave(const UniString& filter, UniString& path, const UniString& defaultExtension)
{
    bool ok = run(filter, path, defaultExtension, true);
    if (!ok || !save || path.wstr().empty())
        return ok;
    UniString extension;
    if (!getFilterExtension(chosenFilter, extension) || extension.wstr().empty() || extension.wstr()[0] == L'*')
        return ok;
    std::string own = File::fileExtension(path.getAnsiString(), true);
    if (UniString(own).wstr() == extension.wstr())
        return ok;
    std::wstring completed = path.wstr();
    if (completed.back() != L'.')
        completed += L'.';
    completed += extension.wstr();
    path = UniString(completed);
    return ok;
}

// ---- DlgSelectFolderSH ----

namespace {

int selectStartFolder(HWND window, UINT message, LPARAM, LPARAM data)
{
    if (message == BFFM_INITIALIZED)
        ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

} // namespace

DlgSelectFolderSH::DlgSelectFolderSH() : prompt(L"Choose a folder") {}

bool DlgSelectFolderSH::open(UniString& path, CWnd* parent)
{
    CTX_SCOPE("DlgSelectFolderSH::open");
    std::vector<wchar_t> start(MAX_PATH, L'\0');
    std::wstring given = startFolder.wstr().substr(0, MAX_PATH - 1);
    std::copy(given.begin(), given.end(), start.begin());
    std::vector<wchar_t> displayName(MAX_PATH, L'\0');
    BROWSEINFOW info;
    CWnd* owner = parent && parent->m_hWnd ? parent : AfxGetMainWnd();
    info.hwndOwner = owner ? owner->m_hWnd : nullptr;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName.data();
    info.lpszTitle = prompt.wstr().c_str();
    info.ulFlags = (editBox ? BIF_EDITBOX : 0u) | (newDialogStyle ? BIF_NEWDIALOGSTYLE : 0u);
    if (!given.empty()) {
        info.lpfn = &selectStartFolder;
        info.lParam = reinterpret_cast<LPARAM>(start.data());
    }
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (list) {
        std::vector<wchar_t> chosen(MAX_PATH, L'\0');
        bool ok = SHGetPathFromIDListW(list, chosen.data()) != FALSE;
        CoTaskMemFree(list);
        if (ok) {
            path = UniString(std::wstring(chosen.data()));
            return true;
        }
    }
    path = UniString();
    return false;
}
