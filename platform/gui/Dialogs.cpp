// Message boxes, the common file dialogs, the folder browser and the special folders.
#include "platform/gui/internal/Core.h"

#include "platform/Language.h"
#include "platform/Locations.h"
#include "platform/TextConv.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/SignalClose.h"
#include "platform/gui/TextMeasure.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QMimeDatabase>

#include <algorithm>
#include <filesystem>
#include <set>

using namespace platform::gui;
using namespace platform::gui::detail;

namespace platform::gui::test {
void recordMessageBox(const MessageBoxRecord& record);
std::optional<std::optional<std::wstring>> takeFileDialogAnswer(const FileDialogRequest& request);
bool fileDialogsShownOffscreen();
} // namespace platform::gui::test

namespace {

// A path the dialogs hold as wide text, as the file system's bytes. Built from the wide text
// itself, std::filesystem::path would convert it through the C++ global locale, "C" whatever
// the holder's language, and throw on the first character beyond ASCII.
std::filesystem::path filePath(const std::wstring& wide)
{
    return std::filesystem::path(platform::wideToUtf8(wide));
}

bool offscreen()
{
    return QGuiApplication::platformName() == QStringLiteral("offscreen");
}

// Whether Qt's own dialog shows for a common dialog that found no test answer: on a screen, and
// offscreen only for a test of the dialog itself.
bool showsQtDialog()
{
    return !offscreen() || test::fileDialogsShownOffscreen();
}

// Runs Qt's own dialog modally over the owner's top-level window, which is disabled meanwhile as
// for a dialog of ours: the owner's controls refuse input, the dialog (a window of its own,
// though a Qt child of the owner's widget, so that it stays above it) takes it. Whether the
// dialog was accepted.
bool runQtDialog(QDialog& dialog, HWND owner)
{
    HWND top = owner ? GetAncestorTop(owner) : nullptr;
    WindowRec* r = rec(top);
    if (r && r->widget)
        dialog.setParent(r->widget.data(), dialog.windowFlags() | Qt::Dialog);
    const bool wasEnabled = top && IsWindowEnabled(top);
    if (top)
        EnableWindow(top, FALSE);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (top && wasEnabled && IsWindow(top))
        EnableWindow(top, TRUE);
    return accepted;
}

// The icons and the type column of Qt's file dialog judged by a file's name and kind alone.
// Qt's own provider reads a file's first bytes where its name leaves the type open (a file with
// no extension), and the desktop theme's icon lookup may as well: the dialog would open and
// close every file of the folder it lists, whatever the name filter shows. Closing any
// descriptor of a file lets go of the POSIX record lock this process holds on it, and the note
// of a driver's first call (platform/DriverNotes.h) is live only while its lock holds: a dialog
// listing the notes folder during such a call would make a second start take that driver for
// one that ended the program. So no file is opened for its icon or type here.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isDir())
            return icon(QAbstractFileIconProvider::Folder);
        return icon(QAbstractFileIconProvider::File);
    }
    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);  // folders and the like, by kind
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }
};

// Qt's file dialog as every common dialog of this layer shows it: Qt's own (not the desktop's,
// which runs code and reads files of its own), listing files by name and kind only (see
// NameOnlyIconProvider).
class ProgramFileDialog : public QFileDialog {
public:
    explicit ProgramFileDialog(const QString& title) : QFileDialog(nullptr, title)
    {
        setOption(QFileDialog::DontUseNativeDialog, true);
        // Before the first events are turned: the dialog lists its first folder only then.
        // One provider for every dialog, never destroyed: a dialog's model may ask it while it
        // goes.
        static NameOnlyIconProvider* const names = new NameOnlyIconProvider;
        setIconProvider(names);
    }
};

struct ButtonSpec {
    int id;
    const wchar_t* english;
    const wchar_t* german;
};

const ButtonSpec buttonTexts[] = {
    {IDOK, L"OK", L"OK"},
    {IDCANCEL, L"Cancel", L"Abbrechen"},
    {IDABORT, L"&Abort", L"&Abbrechen"},
    {IDRETRY, L"&Retry", L"&Wiederholen"},
    {IDIGNORE, L"&Ignore", L"&Ignorieren"},
    {IDYES, L"&Yes", L"&Ja"},
    {IDNO, L"&No", L"&Nein"},
    {IDTRYAGAIN, L"&Try Again", L"&Erneut versuchen"},
    {IDCONTINUE, L"&Continue", L"&Weiter"},
};

bool germanTexts()
{
    return PRIMARYLANGID(GetSystemDefaultLangID()) == 0x07;
}

std::wstring buttonText(int id)
{
    for (const ButtonSpec& b : buttonTexts)
        if (b.id == id)
            return germanTexts() ? b.german : b.english;
    return std::wstring();
}

// A box's icon and its kind, which names the icon for a screen reader.
struct IconSpec {
    UINT type;
    LPCWSTR icon;
    const wchar_t* english;
    const wchar_t* german;
};

const IconSpec iconSpecs[] = {
    {MB_ICONHAND, IDI_ERROR, L"Error", L"Fehler"},
    {MB_ICONQUESTION, IDI_QUESTION, L"Question", L"Frage"},
    {MB_ICONEXCLAMATION, IDI_WARNING, L"Warning", L"Warnung"},
    {MB_ICONASTERISK, IDI_INFORMATION, L"Information", L"Information"},
};

const IconSpec& iconOf(UINT type)
{
    for (const IconSpec& i : iconSpecs)
        if ((type & MB_ICONMASK) == i.type)
            return i;
    return iconSpecs[3];
}

std::vector<int> buttonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
    }
}

LRESULT messageBoxProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        int id = LOWORD(wParam);
        if (id == IDCANCEL && !GetDlgItem(h, IDCANCEL)) {
            // Esc or the close box: only a box with an OK button alone ends with it
            if (GetDlgItem(h, IDOK) && !GetDlgItem(h, IDNO) && !GetDlgItem(h, IDRETRY))
                EndDialog(h, IDOK);
            // Ending unattended, the other boxes take their answer that does nothing.
            else if (platform::gui::terminationRequested())
                EndDialog(h, GetDlgItem(h, IDNO) ? IDNO : IDABORT);
            return 0;
        }
        if (GetDlgItem(h, id))
            EndDialog(h, id);
        return 0;
    }
    return DefDlgProcW(h, message, wParam, lParam);
}

// The text as a box shows it at `width` pixels: a word wider than that (a long path) is broken
// after the last "/" that fits where that fills at least half the line, else after the last
// character that fits, so that it is neither cut nor wider than the box; the blanks stay the
// label's to break at.
std::wstring brokenForBox(const LOGFONTW& font, const std::wstring& body, int width)
{
    TextMeasure& measure = textMeasure();
    const auto fits = [&](const std::wstring& s) { return measure.extent(font, s).cx <= width; };
    std::wstring shown;
    size_t at = 0;
    while (at < body.size()) {
        const size_t end = body.find_first_of(L" \n", at);
        std::wstring word = body.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        while (!fits(word)) {
            size_t low = 1;  // the longest beginning that fits, at least one character
            size_t high = word.size() - 1;
            while (low < high) {
                const size_t middle = (low + high + 1) / 2;
                if (fits(word.substr(0, middle)))
                    low = middle;
                else
                    high = middle - 1;
            }
            size_t cut = low;
            const size_t slash = word.rfind(L'/', cut - 1);
            if (slash != std::wstring::npos && slash > 0 && slash + 1 >= cut / 2)
                cut = slash + 1;
            shown += word.substr(0, cut) + L'\n';
            word.erase(0, cut);
        }
        shown += word;
        if (end == std::wstring::npos)
            break;
        shown += body[end];
        at = end + 1;
    }
    return shown;
}

} // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    ensureApplication();
    std::wstring body = text ? text : L"";
    // Without a caption, the system's own for an error, in its language as the buttons' texts.
    std::wstring title = caption ? caption : germanTexts() ? L"Fehler" : L"Error";
    HWND top = owner ? GetAncestorTop(owner) : GetActiveWindow();
    std::vector<int> buttons = buttonsOf(type);
    bool hasIcon = (type & MB_ICONMASK) != 0;
    // layout in pixels: the text 420 wide, or, where that would make the box taller than 60% of
    // the work area (a long path), as wide as 80% of it
    int margin = 12;
    int iconSize = hasIcon ? 32 : 0;
    int textX = margin + (hasIcon ? iconSize + margin : 0);
    RECT work{0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const LOGFONTW textFont = logfontOf(defaultGuiFont());
    HDC dc = GetDC(nullptr);
    std::wstring shown;
    RECT textRect{};
    for (const int wrapWidth : {420, std::max(420, (work.right - work.left) * 4 / 5 - textX - margin)}) {
        shown = brokenForBox(textFont, body, wrapWidth);
        textRect = RECT{0, 0, wrapWidth, 0};
        DrawTextW(dc, shown.c_str(), -1, &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        if (textRect.bottom - textRect.top <= (work.bottom - work.top) * 3 / 5)
            break;
    }
    ReleaseDC(nullptr, dc);
    int textW = std::max<int>(textRect.right - textRect.left, 60);
    int textH = std::max<int>(textRect.bottom - textRect.top, iconSize);
    int buttonW = 80;
    int buttonH = 24;
    int buttonsW = static_cast<int>(buttons.size()) * buttonW + (static_cast<int>(buttons.size()) - 1) * 8;
    int width = std::max(textX + textW + margin, buttonsW + 2 * margin);
    int height = margin + textH + margin + buttonH + margin;
    HWND box = CreateWindowExW(0, WC_DIALOG, title.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0,
                               width, height, top, nullptr, nullptr, nullptr);
    if (!box)
        return 0;
    SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(messageBoxProc));
    HFONT font = defaultGuiFont();
    if (hasIcon) {
        const IconSpec& kind = iconOf(type);
        HWND icon = CreateWindowExW(0, L"STATIC", germanTexts() ? kind.german : kind.english,
                                    WS_CHILD | WS_VISIBLE | SS_ICON, margin, margin, iconSize, iconSize, box,
                                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(0xFFFF)), nullptr, nullptr);
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, kind.icon)), 0);
    }
    HWND label = CreateWindowExW(0, L"STATIC", shown.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, textX, margin,
                                 textW, textH, box, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(0xFFFF)), nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    int defIndex = static_cast<int>((type & MB_DEFMASK) >> 8);
    if (defIndex >= static_cast<int>(buttons.size()))
        defIndex = 0;
    int x = (width - buttonsW) / 2;
    HWND defButton = nullptr;
    for (size_t i = 0; i < buttons.size(); ++i) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (static_cast<int>(i) == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND b = CreateWindowExW(0, L"BUTTON", buttonText(buttons[i]).c_str(), style, x, height - margin - buttonH, buttonW,
                                 buttonH, box, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(buttons[i])), nullptr, nullptr);
        SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (static_cast<int>(i) == defIndex)
            defButton = b;
        x += buttonW + 8;
    }
    SendMessageW(box, DM_SETDEFID, static_cast<WPARAM>(buttons[static_cast<size_t>(defIndex)]), 0);
    if (!GetDlgItem(box, IDCANCEL) && buttons.size() > 1)
        EnableMenuItem(GetSystemMenu(box, FALSE), SC_CLOSE, MF_GRAYED);
    // centre on the owner or the work area
    RECT area;
    if (top && IsWindowVisible(top))
        GetWindowRect(top, &area);
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    SetWindowPos(box, nullptr, area.left + ((area.right - area.left) - width) / 2, area.top + ((area.bottom - area.top) - height) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    if (defButton)
        SetFocus(defButton);
    bool hasCancel = GetDlgItem(box, IDCANCEL) != nullptr;
    int result = static_cast<int>(runModal(rec(box), rec(top)));
    if (IsWindow(box))
        DestroyWindow(box);
    if (result <= 0 || (result == IDCANCEL && !hasCancel))
        result = hasCancel ? IDCANCEL : buttons.front();
    test::MessageBoxRecord record;
    record.owner = owner;
    record.text = body;
    record.caption = title;
    record.type = type;
    record.result = result;
    test::recordMessageBox(record);
    return result;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    std::wstring t = platform::utf8ToWide(text ? text : "");
    std::wstring c = platform::utf8ToWide(caption ? caption : "");
    return MessageBoxW(owner, t.c_str(), caption ? c.c_str() : nullptr, type);
}

// ---- file dialogs ------------------------------------------------------------------------------

namespace {

DWORD lastCommonDialogError = 0;

std::vector<std::pair<std::wstring, std::wstring>> parseFilters(LPCWSTR filter)
{
    std::vector<std::pair<std::wstring, std::wstring>> out;
    if (!filter)
        return out;
    const wchar_t* p = filter;
    while (*p) {
        std::wstring name = p;
        p += name.size() + 1;
        std::wstring patterns = p;
        p += patterns.size() + 1;
        out.emplace_back(name, patterns);
    }
    return out;
}

// A filter as the dialog lists it: its name and its patterns in parentheses, from which Qt
// takes the patterns. A name that already ends in a list of patterns (the usual
// "Text files (*.txt)") loses it for the real one, so no pattern shows twice.
std::wstring shownFilter(const std::wstring& name, const std::wstring& patterns)
{
    std::wstring shown = name;
    if (!shown.empty() && shown.back() == L')') {
        const size_t open = shown.rfind(L'(');
        if (open != std::wstring::npos) {
            const std::wstring inside = shown.substr(open + 1, shown.size() - open - 2);
            if (inside.find_first_of(L"*?") != std::wstring::npos) {
                shown.erase(open);
                while (!shown.empty() && shown.back() == L' ')
                    shown.pop_back();
            }
        }
    }
    std::wstring list = patterns;
    std::replace(list.begin(), list.end(), L';', L' ');
    return shown.empty() ? L"(" + list + L")" : shown + L" (" + list + L")";
}

// A chosen path as the program may take it: whole, or refused when the system does not take it.
platform::gui::DialogAnswer answerFor(const std::optional<std::wstring>& chosen)
{
    using Outcome = platform::gui::DialogAnswer::Outcome;
    platform::gui::DialogAnswer answer;
    if (!chosen)
        return answer;
    answer.path = *chosen;
    answer.outcome =
        platform::pathWithinSystemLimits(platform::wideToUtf8(*chosen)) ? Outcome::chosen : Outcome::beyondSystemLimit;
    return answer;
}

// A dialog's answer into the caller's buffer of `size` units, as the system gives it: true with
// the path there, false with the reason in lastCommonDialogError (0 after a cancel).
bool copyAnswer(const platform::gui::DialogAnswer& answer, LPWSTR buffer, size_t size)
{
    using Outcome = platform::gui::DialogAnswer::Outcome;
    if (answer.outcome == Outcome::cancelled)
        return false;
    if (answer.outcome == Outcome::beyondSystemLimit) {
        lastCommonDialogError = FNERR_INVALIDFILENAME;
        return false;
    }
    if (answer.path.size() + 1 > size) {
        lastCommonDialogError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::copy(answer.path.begin(), answer.path.end(), buffer);
    buffer[answer.path.size()] = 0;
    return true;
}

std::set<LPITEMIDLIST>& liveItemLists()
{
    static auto& lists = *new std::set<LPITEMIDLIST>;
    return lists;
}

struct FolderBrowseState {
    std::wstring selection;
};

LRESULT folderProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == BFFM_SETSELECTIONW && wParam) {
        auto* state = reinterpret_cast<FolderBrowseState*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (state && lParam)
            state->selection = reinterpret_cast<LPCWSTR>(lParam);
        return TRUE;
    }
    if (message == BFFM_ENABLEOK || message == BFFM_SETSTATUSTEXTW)
        return 0;
    return DefDlgProcW(h, message, wParam, lParam);
}

} // namespace

struct _ITEMIDLIST {
    std::wstring path;
};

platform::gui::DialogAnswer platform::gui::chooseFile(OPENFILENAMEW& ofn, bool save)
{
    ensureApplication();
    lastCommonDialogError = 0;
    test::FileDialogRequest request;
    request.kind = save ? test::FileDialogRequest::Save : test::FileDialogRequest::Open;
    request.owner = ofn.hwndOwner;
    request.title = ofn.lpstrTitle ? ofn.lpstrTitle : L"";
    request.initialDirectory = ofn.lpstrInitialDir ? ofn.lpstrInitialDir : L"";
    request.initialFile = ofn.lpstrFile ? ofn.lpstrFile : L"";
    request.filters = parseFilters(ofn.lpstrFilter);
    for (const auto& [name, patterns] : request.filters)
        request.shownFilters.push_back(shownFilter(name, patterns));
    request.filterIndex = ofn.nFilterIndex ? static_cast<int>(ofn.nFilterIndex) : 1;
    request.flags = ofn.Flags;
    request.defaultExtension = ofn.lpstrDefExt ? ofn.lpstrDefExt : L"";
    std::optional<std::wstring> chosen;
    if (auto answer = test::takeFileDialogAnswer(request)) {
        chosen = *answer;
    } else if (showsQtDialog()) {
        ProgramFileDialog dialog(toQ(request.title));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(ofn.Flags & OFN_OVERWRITEPROMPT));
        QStringList filters;
        for (const std::wstring& f : request.shownFilters)
            filters << toQ(f);
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters.value(request.filterIndex - 1));
        }
        if (!request.initialDirectory.empty())
            dialog.setDirectory(toQ(request.initialDirectory));
        if (!request.initialFile.empty())
            dialog.selectFile(toQ(request.initialFile));
        if (!request.defaultExtension.empty())
            dialog.setDefaultSuffix(toQ(request.defaultExtension));
        if (runQtDialog(dialog, ofn.hwndOwner) && !dialog.selectedFiles().isEmpty()) {
            chosen = fromQ(dialog.selectedFiles().first());
            int index = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
            if (index >= 0)
                ofn.nFilterIndex = static_cast<DWORD>(index + 1);
        }
    }
    if (!chosen)
        return {};
    // As the system does, the chosen filter's 1-based index comes back (the first when the
    // caller asked for none and no other was chosen).
    if (ofn.nFilterIndex == 0 && !request.filters.empty())
        ofn.nFilterIndex = 1;
    std::wstring path = *chosen;
    if (save && !request.defaultExtension.empty() && filePath(path).extension().empty())
        path += L"." + request.defaultExtension;
    const DialogAnswer answer = answerFor(path);
    if (answer.outcome != DialogAnswer::Outcome::chosen)
        return answer;
    size_t slash = path.find_last_of(L"/\\");
    ofn.nFileOffset = static_cast<WORD>(slash == std::wstring::npos ? 0 : slash + 1);
    size_t dot = path.find_last_of(L'.');
    ofn.nFileExtension = static_cast<WORD>(dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) ? 0 : dot + 1);
    if (ofn.lpstrFileTitle && ofn.nMaxFileTitle) {
        std::wstring name = path.substr(ofn.nFileOffset);
        size_t n = std::min<size_t>(name.size(), ofn.nMaxFileTitle - 1);
        std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), ofn.lpstrFileTitle);
        ofn.lpstrFileTitle[n] = 0;
    }
    return answer;
}

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn)
{
    lastCommonDialogError = 0;
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
        return FALSE;
    return copyAnswer(platform::gui::chooseFile(*ofn, false), ofn->lpstrFile, ofn->nMaxFile);
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn)
{
    lastCommonDialogError = 0;
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
        return FALSE;
    return copyAnswer(platform::gui::chooseFile(*ofn, true), ofn->lpstrFile, ofn->nMaxFile);
}

DWORD CommDlgExtendedError()
{
    return lastCommonDialogError;
}

platform::gui::DialogAnswer platform::gui::chooseFolder(BROWSEINFOW& info)
{
    ensureApplication();
    FolderBrowseState state;
    HWND browser = CreateWindowExW(0, WC_DIALOG, info.lpszTitle, WS_POPUP, 0, 0, 1, 1, info.hwndOwner, nullptr, nullptr, nullptr);
    if (browser) {
        SetWindowLongPtrW(browser, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
        SetWindowLongPtrW(browser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(folderProc));
        if (info.lpfn)
            info.lpfn(browser, BFFM_INITIALIZED, 0, info.lParam);
    }
    test::FileDialogRequest request;
    request.kind = test::FileDialogRequest::Folder;
    request.owner = info.hwndOwner;
    request.title = info.lpszTitle ? info.lpszTitle : L"";
    request.initialDirectory = state.selection;
    request.flags = info.ulFlags;
    std::optional<std::wstring> chosen;
    if (auto answer = test::takeFileDialogAnswer(request)) {
        chosen = *answer;
    } else if (showsQtDialog()) {
        ProgramFileDialog dialog(toQ(request.title));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (!state.selection.empty())
            dialog.setDirectory(toQ(state.selection));
        if (runQtDialog(dialog, info.hwndOwner) && !dialog.selectedFiles().isEmpty())
            chosen = fromQ(dialog.selectedFiles().first());
    }
    if (browser && IsWindow(browser))
        DestroyWindow(browser);
    const DialogAnswer answer = answerFor(chosen);
    if (answer.outcome == DialogAnswer::Outcome::chosen && info.pszDisplayName) {
        // A name of at most NAME_MAX bytes, so fewer units than the buffer's MAX_PATH.
        std::wstring name = platform::utf8ToWide(filePath(answer.path).filename().string());
        size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), info.pszDisplayName);
        info.pszDisplayName[n] = 0;
    }
    return answer;
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info)
{
    if (!info)
        return nullptr;
    const platform::gui::DialogAnswer answer = platform::gui::chooseFolder(*info);
    if (answer.outcome != platform::gui::DialogAnswer::Outcome::chosen)
        return nullptr;
    auto* list = new _ITEMIDLIST;
    list->path = answer.path;
    liveItemLists().insert(list);
    return list;
}

BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path)
{
    if (!list || !path || !liveItemLists().count(const_cast<LPITEMIDLIST>(list)))
        return FALSE;
    if (list->path.size() >= MAX_PATH)
        return FALSE;
    std::copy(list->path.begin(), list->path.end(), path);
    path[list->path.size()] = 0;
    return TRUE;
}

void CoTaskMemFree(LPVOID memory)
{
    auto* list = static_cast<LPITEMIDLIST>(memory);
    if (liveItemLists().erase(list))
        delete list;
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create)
{
    if (!path)
        return FALSE;
    std::string dir;
    switch (csidl & 0xFF) {
    case CSIDL_APPDATA: dir = platform::userDataDir(); break;
    case CSIDL_COMMON_APPDATA:
    case CSIDL_LOCAL_APPDATA: dir = platform::commonDataDir(); break;
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: {
        std::string desktop = platform::homeDir() + "/Desktop";
        dir = std::filesystem::is_directory(desktop) ? desktop : platform::homeDir();
        break;
    }
    case CSIDL_PERSONAL: dir = platform::homeDir(); break;
    default: return FALSE;
    }
    if ((create || (csidl & CSIDL_FLAG_CREATE)) && !std::filesystem::is_directory(dir))
        platform::makeDirectories(dir, 0700);
    std::wstring wide = platform::utf8ToWide(dir);
    if (wide.size() >= MAX_PATH)
        return FALSE;
    std::copy(wide.begin(), wide.end(), path);
    path[wide.size()] = 0;
    return TRUE;
}
