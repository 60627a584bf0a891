/*
 * Shows the system's file and folder choosers and turns their answers into a path and a success
 * flag. The option fields become OFN flags, run fills the dialog structure and remembers the
 * filter text and the chosen filter, and doModalSave uses both to complete a missing extension. A
 * path beyond the system's limit is reported in a message box and then returned like a cancelled
 * choice, with an empty path.
 */
#include "gui/DlgFileSave.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/files/File.h"
#include "gui/Dialog.h"
#include "platform/Locations.h"
#include "platform/Refusals.h"
#include "platform/TextConv.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/CommDlg.h"

#include <vector>

namespace {

// Pairs an option field with its flag. Both toFlags and fromFlags walk this table, so a new option
// needs one row here to work in both directions.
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
    // "Text|*.txt|All|*.*|" gives four fields: the closing bar adds no empty one, but an empty
    // field between two bars is kept, so names and patterns stay paired.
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

// A path a dialog gave that the system does not take (platform::pathWithinSystemLimits): the
// holder is told, naming it, rather than left to think the choice was cancelled.
void tellPathBeyondSystemLimit(const std::wstring& path, HWND owner)
{
    const std::wstring text = platform::utf8ToWide(platform::shownPath(platform::wideToUtf8(path))) + L"\n" +
                              getDlgMsg(DLG_PATH_BEYOND_SYSTEM_LIMIT);
    MessageBoxW(owner, text.c_str(), nullptr, MB_OK);
}

// Prefers the top dialog, so that the chooser is modal to it, and falls back to the main window.
// Null means a chooser without owner.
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

// Replaces all the table's options: overwritePrompt goes off and fileMustExist comes on. Clearing
// save also stops doModalSave from completing extensions.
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
    // Options whose flag is absent are switched off, not left as they were.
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
    // If the filter lacks its closing bar, this NUL ends the last pattern and the string's own
    // terminator ends the list.
    text.push_back(L'\0');
    return text;
}

} // namespace

UniString DlgFileSave::filterForDialog(const UniString& filter)
{
    return UniString(dialogFilterText(filter.wstr()));
}

// Works on the filter of the last run, with index counted from 0. Index 1 reads field 3, the
// second pattern. Only what follows the last dot counts, so "*.txt;*.doc" gives "doc" and "*.*"
// gives "*". On false, out is unchanged.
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
    // Kept in a local because the structure holds only a pointer to it, which must stay valid
    // until chooseFile returns.
    const std::wstring dialogFilter = dialogFilterText(filter.wstr());
    OPENFILENAMEW ofn;
    CWnd* owner = ownerWindow();
    ofn.hwndOwner = owner ? owner->m_hWnd : nullptr;
    ofn.hInstance = AfxGetInstanceHandle();
    ofn.lpstrFilter = dialogFilter.c_str();
    ofn.nFilterIndex = 0;
    if (!initialDirectory.wstr().empty())
        ofn.lpstrInitialDir = initialDirectory.wstr().c_str();
    ofn.lpstrTitle = L"";
    if (!defaultExtension.wstr().empty())
        ofn.lpstrDefExt = defaultExtension.wstr().c_str();
    ofn.Flags = toFlags();
    // The path whole, whatever its length: no buffer of the caller's bounds it.
    const platform::gui::DialogAnswer answer = platform::gui::chooseFile(ofn, forSave);
    // The dialog counts filters from 1: the second one, 2, becomes index 1. A 0 becomes -1, which
    // getFilterExtension refuses.
    chosenFilter = static_cast<int>(ofn.nFilterIndex) - 1;
    const bool chosen = answer.outcome == platform::gui::DialogAnswer::Outcome::chosen;
    if (answer.outcome == platform::gui::DialogAnswer::Outcome::beyondSystemLimit)
        tellPathBeyondSystemLimit(answer.path, ofn.hwndOwner);
    // The caller's path is overwritten in every case, so a cancelled dialog leaves it empty.
    path = chosen ? UniString(answer.path) : UniString();
    return chosen;
}

bool DlgFileSave::doModal(const UniString& filter, UniString& path, const UniString& defaultExtension)
{
    return run(filter, path, defaultExtension, false);
}

bool DlgFileSave::doModalSave(const UniString& filter, UniString& path, const UniString& defaultExtension)
{
    bool ok = run(filter, path, defaultExtension, true);
    // From here on the path is not empty, which completed.back() below relies on.
    if (!ok || !save || path.wstr().empty())
        return ok;
    UniString extension;
    // A pattern such as "*.*" names no real extension, so the path stays as typed.
    if (!getFilterExtension(chosenFilter, extension) || extension.wstr().empty() || extension.wstr()[0] == L'*')
        return ok;
    std::string own = File::fileExtension(path.getAnsiString(), true);
    if (UniString(own).wstr() == extension.wstr())
        return ok;
    // The extension is appended, never exchanged: with "*.txt" chosen, "report.doc" becomes
    // "report.doc.txt". A path that ends in a dot gets no second one.
    std::wstring completed = path.wstr();
    if (completed.back() != L'.')
        completed += L'.';
    completed += extension.wstr();
    // The extension may take the path beyond what the system takes: told, as the dialog's own.
    if (!platform::pathWithinSystemLimits(platform::wideToUtf8(completed))) {
        CWnd* owner = ownerWindow();
        tellPathBeyondSystemLimit(completed, owner ? owner->m_hWnd : nullptr);
        // Emptied so that the refused path cannot be used by a caller that ignores the result.
        path = UniString();
        return false;
    }
    path = UniString(completed);
    return ok;
}

// ---- DlgSelectFolderSH ----

namespace {

// Browse callback that preselects the start folder once the dialog is ready. TRUE says that data
// is a path string and not an item list; it is the lParam set in open.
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
    // The start folder whole, living as long as the dialog.
    const std::wstring start = startFolder.wstr();
    std::vector<wchar_t> displayName(MAX_PATH, L'\0');  // a folder's name: at most NAME_MAX bytes
    BROWSEINFOW info;
    // Without a usable parent the main window is the owner; the stack of open dialogs is not
    // asked.
    CWnd* owner = parent && parent->m_hWnd ? parent : AfxGetMainWnd();
    info.hwndOwner = owner ? owner->m_hWnd : nullptr;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName.data();
    info.lpszTitle = prompt.wstr().c_str();
    info.ulFlags = (editBox ? BIF_EDITBOX : 0u) | (newDialogStyle ? BIF_NEWDIALOGSTYLE : 0u);
    // With no start folder the callback is left out, and the dialog opens at its own default.
    if (!start.empty()) {
        info.lpfn = &selectStartFolder;
        info.lParam = reinterpret_cast<LPARAM>(start.c_str());
    }
    const platform::gui::DialogAnswer answer = platform::gui::chooseFolder(info);
    if (answer.outcome == platform::gui::DialogAnswer::Outcome::chosen) {
        path = UniString(answer.path);
        return true;
    }
    if (answer.outcome == platform::gui::DialogAnswer::Outcome::beyondSystemLimit)
        tellPathBeyondSystemLimit(answer.path, info.hwndOwner);
    path = UniString();
    return false;
}
