// The common file dialogs and the shell's folder browser in the Win32 shape, and the
// shell's special folders. The dialogs run modally on the GUI thread (Qt's own file dialog,
// not the desktop's); tests answer them through GuiTest.h instead.
#pragma once

#include "platform/gui/WinUser.h"

#include <string>

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_ALLOWMULTISELECT 0x00000200u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_CREATEPROMPT 0x00002000u
#define OFN_NOREADONLYRETURN 0x00008000u
#define OFN_EXPLORER 0x00080000u
#define OFN_ENABLESIZING 0x00800000u
#define OFN_DONTADDTORECENT 0x02000000u

typedef struct tagOFNW {
    DWORD lStructSize = sizeof(tagOFNW);
    HWND hwndOwner = nullptr;
    HINSTANCE hInstance = nullptr;
    LPCWSTR lpstrFilter = nullptr;     // pairs "Name\0pattern;pattern\0", ended by an empty name
    LPWSTR lpstrCustomFilter = nullptr;
    DWORD nMaxCustFilter = 0;
    DWORD nFilterIndex = 0;            // 1-based; 0 takes the first
    LPWSTR lpstrFile = nullptr;        // in: initial file name; out: the chosen path
    DWORD nMaxFile = 0;
    LPWSTR lpstrFileTitle = nullptr;
    DWORD nMaxFileTitle = 0;
    LPCWSTR lpstrInitialDir = nullptr;
    LPCWSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    LPCWSTR lpstrDefExt = nullptr;
    LPARAM lCustData = 0;
    void* lpfnHook = nullptr;
    LPCWSTR lpTemplateName = nullptr;
} OPENFILENAMEW, *LPOPENFILENAMEW;
using OPENFILENAME = OPENFILENAMEW;

// True when the user chose a file; the path is in lpstrFile. False after a cancel, and when the
// path cannot be given: CommDlgExtendedError() then says why, FNERR_BUFFERTOOSMALL for a path
// longer than nMaxFile, FNERR_INVALIDFILENAME for one the system does not take
// (platform::pathWithinSystemLimits); 0 after a cancel. The program's own callers take the
// path whole through platform::gui::chooseFile below.
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
DWORD CommDlgExtendedError();
#define FNERR_INVALIDFILENAME 0x3002u
#define FNERR_BUFFERTOOSMALL 0x3003u

// Folder browser. The returned item list holds the chosen path; free it with CoTaskMemFree.
struct _ITEMIDLIST;
using LPITEMIDLIST = _ITEMIDLIST*;
using PIDLIST_ABSOLUTE = LPITEMIDLIST;
using LPCITEMIDLIST = const _ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND window, UINT message, LPARAM lParam, LPARAM data);

#define BIF_RETURNONLYFSDIRS 0x00000001u
#define BIF_DONTGOBELOWDOMAIN 0x00000002u
#define BIF_STATUSTEXT 0x00000004u
#define BIF_EDITBOX 0x00000010u
#define BIF_VALIDATE 0x00000020u
#define BIF_NEWDIALOGSTYLE 0x00000040u
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)
#define BIF_NONEWFOLDERBUTTON 0x00000200u
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_ENABLEOK (WM_USER + 101)
#define BFFM_SETSELECTIONW (WM_USER + 103)
#define BFFM_SETSTATUSTEXTW (WM_USER + 104)

typedef struct _browseinfoW {
    HWND hwndOwner = nullptr;
    LPCITEMIDLIST pidlRoot = nullptr;
    LPWSTR pszDisplayName = nullptr;   // MAX_PATH units: the chosen folder's name
    LPCWSTR lpszTitle = nullptr;
    UINT ulFlags = 0;
    BFFCALLBACK lpfn = nullptr;        // called with BFFM_INITIALIZED; may send BFFM_SETSELECTIONW
    LPARAM lParam = 0;
    int iImage = 0;
} BROWSEINFOW, *LPBROWSEINFOW;

// Null after a cancel, and for a folder whose path the system does not take.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info);
// The list's path into `path`, which holds MAX_PATH units; false for a longer path (the
// program's own callers take it whole through platform::gui::chooseFolder below).
BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path);
void CoTaskMemFree(LPVOID memory);

// Special folders: CSIDL_APPDATA is the user data directory ($XDG_CONFIG_HOME),
// CSIDL_COMMON_APPDATA and CSIDL_LOCAL_APPDATA the common data directory ($XDG_DATA_HOME),
// CSIDL_DESKTOPDIRECTORY ~/Desktop (the home directory when that does not exist),
// CSIDL_PERSONAL the home directory.
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_CREATE 0x8000
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);

namespace platform::gui {

// A common dialog's answer whole, whatever the path's length: the road of the program's own
// callers, who hold no buffer of a fixed size. A path the system does not take
// (platform::pathWithinSystemLimits: 4,095 bytes, 255 for a name) is no choice: it comes back as
// beyondSystemLimit, with the path, for the caller to tell the holder; never as a cancel.
struct DialogAnswer {
    enum class Outcome { chosen, cancelled, beyondSystemLimit };
    Outcome outcome = Outcome::cancelled;
    std::wstring path;  // the chosen path, or the one the system does not take
};

// The open (save false) or save dialog, asked as GetOpenFileNameW and GetSaveFileNameW ask it:
// lpstrFile, when given, holds the initial file name, and nMaxFile is not used; nFilterIndex,
// nFileOffset and nFileExtension come back as there.
DialogAnswer chooseFile(OPENFILENAMEW& ofn, bool save);
// The folder browser, asked as SHBrowseForFolderW asks it; pszDisplayName, when given, gets the
// chosen folder's name.
DialogAnswer chooseFolder(BROWSEINFOW& info);

} // namespace platform::gui

#define GetOpenFileName GetOpenFileNameW
#define GetSaveFileName GetSaveFileNameW
#define SHBrowseForFolder SHBrowseForFolderW
#define SHGetPathFromIDList SHGetPathFromIDListW
