// The window part of the Win32 shape: handles, messages, window styles, the standard
// control classes and their messages, and the user-interface functions the program's GUI
// code calls. Backed by Qt Widgets (see platform/README.md, "GUI"); no Qt header is
// visible here, so code above platform/gui includes this header only.
//
// Windows are records behind HWND handles. Every message goes through SendMessageW to the
// window's procedure: an attached CWnd's WindowProc first (AfxWnd.h), then the window
// class's own procedure (DefWindowProcW for plain windows, DefDlgProcW for dialogs, the
// control's procedure for "BUTTON", "EDIT" ...). Qt's events and signals are turned into
// the same messages (mouse, keyboard, focus, paint, size, timers, control notifications
// as WM_COMMAND and WM_NOTIFY to the parent).
#pragma once

#include "platform/Resources.h"
#include "platform/Win32Types.h"

#include <cstdint>

// ---- handles and basic types ----------------------------------------------------------

struct HWND__;
using HWND = HWND__*;
// The virtual destructor lets an object be deleted through an HGDIOBJ without knowing its kind,
// and makes dynamic_cast usable to find that kind.
struct HGDIOBJ__ {                     // base of every GDI object (fonts, bitmaps, brushes ...)
    virtual ~HGDIOBJ__() = default;
};
// The separate types make the compiler reject a bitmap where a font is expected. A specific handle
// converts to HGDIOBJ by itself; the way back, as for the result of SelectObject, needs a cast.
// These structures are complete here, so static_cast is enough.
struct HFONT__ : HGDIOBJ__ {};
struct HBITMAP__ : HGDIOBJ__ {};
struct HBRUSH__ : HGDIOBJ__ {};
struct HPEN__ : HGDIOBJ__ {};
struct HRGN__ : HGDIOBJ__ {};
using HGDIOBJ = HGDIOBJ__*;
using HFONT = HFONT__*;
using HBITMAP = HBITMAP__*;
using HBRUSH = HBRUSH__*;
using HPEN = HPEN__*;
using HRGN = HRGN__*;
// Not derived from HGDIOBJ__, so the compiler refuses a device context passed to DeleteObject or
// SelectObject as an object.
struct HDC__;
using HDC = HDC__*;
// Cursors use this same type, so an overload cannot tell an HICON from an HCURSOR.
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HMENU__;
using HMENU = HMENU__*;
struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using COLORREF = DWORD;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LPRECT = struct tagRECT*;
using ULONG_PTR = UINT_PTR;
using INT_PTR = LONG_PTR;
using LPCTSTR = LPCWSTR;
using LPTSTR = LPWSTR;
using LPINT = int*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// right and bottom lie just outside the area: left 10 and right 25 give a width of 15, pixels 10
// to 24. Qt's QRect::right() would be 24 for the same area, so converting between the two needs
// the one pixel difference. The tag name must stay, because LPRECT above is declared through it.
typedef struct tagRECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
} RECT;
using LPCRECT = const RECT*;
// Two of these have the layout of a RECT (left, top, right, bottom), which is why callers can pass
// a rectangle to MapWindowPoints as two points.
typedef struct tagPOINT {
    LONG x = 0;
    LONG y = 0;
} POINT, *LPPOINT;
typedef struct tagSIZE {
    LONG cx = 0;
    LONG cy = 0;
} SIZE, *LPSIZE;

typedef struct tagMSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
} MSG, *LPMSG;

// Comes first in the larger WM_NOTIFY structures, so a handler reads the header through lParam,
// checks code, and only then casts to the full type. code is unsigned; notification codes defined
// as negative numbers must be compared as UINT.
typedef struct tagNMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
} NMHDR, *LPNMHDR;

// The order is cy, cx, y, x, the reverse of the arguments of CreateWindowExW, so fill it by name
// rather than by position. style is signed: with WS_POPUP set it is negative, so test it by mask
// and not by size.
typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    LPCWSTR lpszName = nullptr;
    LPCWSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
} CREATESTRUCTW, *LPCREATESTRUCTW;
using CREATESTRUCT = CREATESTRUCTW;
using LPCREATESTRUCT = LPCREATESTRUCTW;

// Travels in lParam of WM_STYLECHANGING and WM_STYLECHANGED; wParam tells whether it is GWL_STYLE
// or GWL_EXSTYLE that changes.
typedef struct tagSTYLESTRUCT {
    DWORD styleOld = 0;
    DWORD styleNew = 0;
} STYLESTRUCT, *LPSTYLESTRUCT;

// Sent with WM_GETMINMAXINFO for the receiver to alter in place. In the size members x is a width
// and y a height.
typedef struct tagMINMAXINFO {
    POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
} MINMAXINFO;

// fMask names the members that a call reads or writes; the others are ignored. nMax is inclusive
// and the page takes part of the range, so the highest position a user can reach is nMax - nPage +
// 1: a range of 0 to 99 with a page of 10 ends at 90.
typedef struct tagSCROLLINFO {
    UINT cbSize = sizeof(tagSCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
} SCROLLINFO, *LPSCROLLINFO;
using LPCSCROLLINFO = const SCROLLINFO*;

// rcNormalPosition is the rectangle of the restored window, also while the window is minimized or
// maximized.
typedef struct tagWINDOWPLACEMENT {
    UINT length = sizeof(tagWINDOWPLACEMENT);
    UINT flags = 0;
    UINT showCmd = 0;
    POINT ptMinPosition, ptMaxPosition;
    RECT rcNormalPosition;
} WINDOWPLACEMENT;

// In-memory dialog template header; the variable part (menu, class, title, font, items)
// follows as 16-bit words. Packed as in a resource: 18 bytes.
#pragma pack(push, 2)
typedef struct {
    // No member has an initializer, so a local DLGTEMPLATE starts with indeterminate values. The
    // layout is 4 + 4 + 5 * 2 = 18 bytes; without the packing it would be padded to 20, and the
    // words that follow would be read two bytes too late.
    DWORD style;
    DWORD dwExtendedStyle;
    // The number of item records that follow the header.
    WORD cdit;
    // Position and size are in dialog units, which depend on the dialog's font, not in pixels.
    short x;
    short y;
    short cx;
    short cy;
} DLGTEMPLATE;
#pragma pack(pop)
using LPCDLGTEMPLATE = const DLGTEMPLATE*;
using LPCDLGTEMPLATEW = LPCDLGTEMPLATE;

// Each half is cut to 16 bits before joining, so a negative low part cannot fill the high one. The
// result passes through DWORD, which keeps the upper half of a 64-bit WPARAM zero.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(l))) | (static_cast<DWORD>(static_cast<WORD>(h))) << 16)))
// MAKELPARAM(-5, 10) gives 0x000AFFFB: the -5 becomes 0xFFFB and the 10 stays intact above it.
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(l))) | (static_cast<DWORD>(static_cast<WORD>(h))) << 16)))
#define MAKELRESULT(l, h) static_cast<LRESULT>(MAKELPARAM(l, h))
// The result is signed, so a high word of 0x8000 or more makes it negative, whereas MAKELPARAM on
// 64 bits stays positive.
#define MAKELONG(l, h) static_cast<LONG>(static_cast<DWORD>(static_cast<WORD>(l)) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16))
// The cast to short restores the sign. A low word of 0xFFFB is read as -5; LOWORD alone would give
// 65531. Coordinates do become negative, for instance on a captured mouse left of the window.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

// ---- messages ---------------------------------------------------------------------------

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
// With wParam 0 changes are no longer drawn, which avoids flicker while a list is filled. After
// switching drawing on again with 1, invalidate the window so that the changes appear.
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
// wParam is the buffer size with room for the null, while WM_GETTEXTLENGTH does not count the
// null. Allocate the length plus one.
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_CTLCOLOR 0x0019
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_CONTEXTMENU 0x007B
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_GETDLGCODE 0x0087
// WM_KEYFIRST and WM_KEYLAST are bounds for a message filter, as in PeekMessageW, not messages of
// their own. WM_KEYFIRST equals WM_KEYDOWN, so both cannot be cases of one switch; the same goes
// for WM_MOUSEFIRST and WM_MOUSEMOVE.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
// The low word of wParam is the control's id, the high word its notification code, and lParam the
// control's handle.
#define WM_COMMAND 0x0111
// Windows uses the low four bits of wParam itself, so compare wParam & 0xFFF0 with the SC_ values.
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
// The WM_CTLCOLOR family passes the device context in wParam and the control in lParam. The
// handler sets the colours on that context and returns a brush, which must outlive the call.
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
// The high word of wParam is the signed distance: one notch towards the user is -120, which
// arrives as 0xFF88 and needs a cast to short. In Win32 lParam holds screen coordinates here,
// while the button messages carry client ones.
#define WM_MOUSEWHEEL 0x020A
#define WM_XBUTTONDOWN 0x020B
#define WM_XBUTTONUP 0x020C
#define WM_XBUTTONDBLCLK 0x020D
#define WM_MOUSELAST 0x020D
// From here on numbers belong to the window class. The dialog class already uses the first two for
// DM_GETDEFID and DM_SETDEFID, so a dialog's private messages should start higher or at WM_APP.
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
// WM_SIZE
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
// mouse key state in wParam
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
// Fine wheels can send less than this per message. Add the distances up and act on each full 120,
// or small movements are lost.
#define WHEEL_DELTA 120
// WM_SETICON / WM_GETICON
#define ICON_SMALL 0
#define ICON_BIG 1

// ---- window styles ----------------------------------------------------------------------

#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
// This is WS_BORDER | WS_DLGFRAME, so a test for a title bar must compare with the whole value.
// style & WS_CAPTION alone is already non-zero for a window with just a border.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
// WS_GROUP and WS_TABSTOP have the same bits as WS_MINIMIZEBOX and WS_MAXIMIZEBOX. On a control
// they steer keyboard navigation, on a top-level window they mean the two buttons, so check which
// kind of window it is before reading them.
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_NOPARENTNOTIFY 0x00000004u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_TRANSPARENT 0x00000020u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_WINDOWEDGE 0x00000100u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_CONTEXTHELP 0x00000400u
// Marks a child window whose own children take part in the dialog's Tab order.
#define WS_EX_CONTROLPARENT 0x00010000u
#define WS_EX_STATICEDGE 0x00020000u
#define WS_EX_APPWINDOW 0x00040000u
// The window layer's own extended style (Win32 has none): a window whose text is a secret shown
// in clear (a transport PIN in an edit or a static). Its text passes between the caller's buffer
// and the widget with no copy of the layer's in between, as a password edit's does, is wiped
// where it lies when it changes or the window goes, and never names another control.
#define WS_EX_SECRET 0x00800000u

// The smallest int, used as a marker instead of a coordinate. Check for it before calculating with
// a position or size, since subtracting from it overflows.
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

// dialog styles
#define DS_ABSALIGN 0x01u
#define DS_SYSMODAL 0x02u
#define DS_3DLOOK 0x04u
#define DS_FIXEDSYS 0x08u
#define DS_NOFAILCREATE 0x10u
#define DS_LOCALEDIT 0x20u
// In a dialog template this bit tells whether the font's size and face name follow the title. A
// parser must check it, because reading absent fields shifts the start of the items.
#define DS_SETFONT 0x40u
#define DS_MODALFRAME 0x80u
#define DS_NOIDLEMSG 0x100u
#define DS_SETFOREGROUND 0x200u
#define DS_CONTROL 0x400u
#define DS_CENTER 0x800u
#define DS_CENTERMOUSE 0x1000u
#define DS_CONTEXTHELP 0x2000u
// Two bits, 0x40 and 0x08. Test for both, since DS_SETFONT alone is common.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// ---- standard control classes -----------------------------------------------------------
// Class names compare case-insensitively: "BUTTON", "STATIC", "EDIT", "COMBOBOX",
// "LISTBOX", "SCROLLBAR" and the common controls of CommCtrl.h. A null or empty class, or
// "AfxWnd", is a plain window; "#32770" (WC_DIALOG) is the dialog class.
#define WC_DIALOG L"#32770"

// buttons
#define BS_PUSHBUTTON 0x0u
// The button types up to BS_OWNERDRAW are numbers, not flags. Compare style & BS_TYPEMASK with the
// type: BS_AUTOCHECKBOX is 3 and would also pass a bit test for BS_DEFPUSHBUTTON (1) or
// BS_CHECKBOX (2).
#define BS_DEFPUSHBUTTON 0x1u
#define BS_CHECKBOX 0x2u
#define BS_AUTOCHECKBOX 0x3u
#define BS_RADIOBUTTON 0x4u
#define BS_3STATE 0x5u
#define BS_AUTO3STATE 0x6u
#define BS_GROUPBOX 0x7u
#define BS_USERBUTTON 0x8u
#define BS_AUTORADIOBUTTON 0x9u
#define BS_PUSHBOX 0xAu
#define BS_OWNERDRAW 0xBu
#define BS_TYPEMASK 0xFu
#define BS_LEFTTEXT 0x20u
#define BS_TEXT 0x0u
#define BS_ICON 0x40u
#define BS_BITMAP 0x80u
#define BS_LEFT 0x100u
#define BS_RIGHT 0x200u
// Both horizontal bits together, BS_LEFT | BS_RIGHT, so look for centring before left or right.
// BS_VCENTER combines BS_TOP and BS_BOTTOM in the same way.
#define BS_CENTER 0x300u
#define BS_TOP 0x400u
#define BS_BOTTOM 0x800u
#define BS_VCENTER 0xC00u
#define BS_PUSHLIKE 0x1000u
#define BS_MULTILINE 0x2000u
#define BS_NOTIFY 0x4000u
#define BS_FLAT 0x8000u
// Being zero, this code leaves the high word of WM_COMMAND's wParam empty, and wParam then equals
// the control's id.
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_HILITE 2
#define BN_UNHILITE 3
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
#define BM_GETCHECK 0x00F0
// Sets the mark without a BN_CLICKED to the parent in Win32, whereas BM_CLICK behaves like a real
// click and does notify.
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
// The low two bits are the check state. BM_GETSTATE adds the others, so a checked button with the
// focus gives 0x9; mask with 3 before comparing it with BST_CHECKED.
#define BST_UNCHECKED 0x0
#define BST_CHECKED 0x1
#define BST_INDETERMINATE 0x2
#define BST_PUSHED 0x4
#define BST_FOCUS 0x8

// statics
#define SS_LEFT 0x0u
// Like the button types, these are numbers to be compared after masking with SS_TYPEMASK. SS_ICON
// is 3, the bits of SS_CENTER and SS_RIGHT together.
#define SS_CENTER 0x1u
#define SS_RIGHT 0x2u
#define SS_ICON 0x3u
#define SS_BLACKRECT 0x4u
#define SS_GRAYRECT 0x5u
#define SS_WHITERECT 0x6u
#define SS_BLACKFRAME 0x7u
#define SS_SIMPLE 0xBu
#define SS_LEFTNOWORDWRAP 0xCu
#define SS_BITMAP 0xEu
#define SS_ETCHEDHORZ 0x10u
#define SS_TYPEMASK 0x1Fu
#define SS_NOPREFIX 0x80u
// In Win32 a static sends STN_CLICKED and STN_DBLCLK only with this style.
#define SS_NOTIFY 0x100u
#define SS_CENTERIMAGE 0x200u
#define SS_SUNKEN 0x1000u
#define SS_ENDELLIPSIS 0x4000u
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1

// edits
#define ES_LEFT 0x0u
#define ES_CENTER 0x1u
#define ES_RIGHT 0x2u
#define ES_MULTILINE 0x4u
#define ES_UPPERCASE 0x8u
#define ES_LOWERCASE 0x10u
#define ES_PASSWORD 0x20u
#define ES_AUTOVSCROLL 0x40u
#define ES_AUTOHSCROLL 0x80u
#define ES_NOHIDESEL 0x100u
#define ES_OEMCONVERT 0x400u
#define ES_READONLY 0x800u
// In a multi-line edit inside a dialog, Enter then starts a new line instead of pressing the
// default button.
#define ES_WANTRETURN 0x1000u
#define ES_NUMBER 0x2000u
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602
#define EN_LINK 0x070B
#define EM_GETSEL 0x00B0
// Start 0 and end -1 select the whole text; a start of -1 removes the selection.
#define EM_SETSEL 0x00B1
#define EM_GETRECT 0x00B2
#define EM_SETRECT 0x00B3
#define EM_SETRECTNP 0x00B4
#define EM_SCROLL 0x00B5
#define EM_LINESCROLL 0x00B6
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
// Gives the index of a line's first character; -1 asks for the line with the caret.
#define EM_LINEINDEX 0x00BB
// Takes the index of a character, not of a line. To get the length of line n, first turn n into an
// index with EM_LINEINDEX.
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
// The first word of the buffer must hold its size before the call. Win32 does not add a
// terminating null, so the caller ends the text at the returned length.
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_LINEFROMCHAR 0x00C9
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_SETMARGINS 0x00D3
#define EM_GETMARGINS 0x00D4
#define EM_GETLIMITTEXT 0x00D5

// combo boxes
#define CBS_SIMPLE 0x1u
#define CBS_DROPDOWN 0x2u
// 3 has the bits of both styles above, so compare the low two bits as a number. Only this kind has
// no edit field, and it is the one for which WindowsFocusStyle draws a mark around the shown
// entry.
#define CBS_DROPDOWNLIST 0x3u
#define CBS_OWNERDRAWFIXED 0x10u
#define CBS_AUTOHSCROLL 0x40u
#define CBS_SORT 0x100u
#define CBS_HASSTRINGS 0x200u
#define CBS_NOINTEGRALHEIGHT 0x400u
#define CB_OKAY 0
// Results must be kept signed to recognise the error. An item whose data is -1 cannot be told from
// a failed CB_GETITEMDATA.
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
// The message carries no buffer size. Ask CB_GETLBTEXTLEN first and allocate one character more
// for the null; LB_GETTEXT and LB_GETTEXTLEN work in the same way.
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
// Matches the beginning of an entry, CB_FINDSTRINGEXACT the whole one. The search starts after the
// index in wParam, so -1 searches from the first entry.
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
// An index of -1 clears the selection. In Win32 this sends no CBN_SELCHANGE, so the caller updates
// whatever depends on the selection itself.
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDCONTROLRECT 0x0152
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CBN_ERRSPACE (-1)
// Notification codes have a meaning only together with the kind of control: 3 is CBN_SETFOCUS from
// a combo box but LBN_SELCANCEL from a list box.
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// list boxes
#define LBS_NOTIFY 0x1u
#define LBS_SORT 0x2u
#define LBS_NOREDRAW 0x4u
#define LBS_MULTIPLESEL 0x8u
#define LBS_OWNERDRAWFIXED 0x10u
#define LBS_HASSTRINGS 0x40u
#define LBS_USETABSTOPS 0x80u
#define LBS_NOINTEGRALHEIGHT 0x100u
#define LBS_MULTICOLUMN 0x200u
#define LBS_WANTKEYBOARDINPUT 0x400u
#define LBS_EXTENDEDSEL 0x800u
#define LBS_DISABLENOSCROLL 0x1000u
#define LBS_NOSEL 0x4000u
// Includes WS_VSCROLL and WS_BORDER from the general window styles, and sorts the entries. Leave
// it out where the order of insertion matters.
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)
#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
// For lists with a single selection; with LBS_MULTIPLESEL or LBS_EXTENDEDSEL, LB_SETSEL is used
// instead.
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_GETHORIZONTALEXTENT 0x0193
#define LB_SETHORIZONTALEXTENT 0x0194
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
// As the high word of wParam this arrives as 0xFFFE, so cast that word to short before comparing.
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// scroll bars (window bars and the "SCROLLBAR" class)
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
#define SB_LINEUP 0
// The horizontal names share the values of the vertical ones. WM_HSCROLL or WM_VSCROLL tells the
// direction, so one handler can serve both.
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
// Sent repeatedly while the thumb is dragged, SB_THUMBPOSITION once when it is let go. The
// position in the message has 16 bits; for larger ranges read nTrackPos with GetScrollInfo.
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x1u
#define SIF_PAGE 0x2u
#define SIF_POS 0x4u
#define SIF_DISABLENOSCROLL 0x8u
#define SIF_TRACKPOS 0x10u
// 0x17, without SIF_DISABLENOSCROLL (0x8), which is an option for setting and not a member to
// transfer.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
#define ESB_ENABLE_BOTH 0
#define ESB_DISABLE_BOTH 3

// dialogs
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// Comes back in the high word of DM_GETDEFID's result when the dialog has a default button, with
// the button's id in the low word. Check it first, as a result of 0 means there is none.
#define DC_HASDEFID 0x534B
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#define DWLP_MSGRESULT 0
// Byte offsets of pointer-sized slots, hence the steps of 8. They go to the same index argument as
// the GWL_ values, which are negative and so cannot collide with them.
#define DWLP_DLGPROC 8
#define DWLP_USER 16

// These ids are both control ids in dialogs and results of MessageBoxW. A control with the id
// IDCANCEL is the one that Escape triggers, so do not give these numbers to unrelated controls.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// ShowWindow, SetWindowPos, RedrawWindow, GetWindow, Get/SetWindowLong
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
// Belongs to lParam of WM_SHOWWINDOW, not to ShowWindow, where 1 and 3 mean SW_SHOWNORMAL and
// SW_MAXIMIZE.
#define SW_PARENTCLOSING 1
#define SW_PARENTOPENING 3
// The SWP_NO flags switch parts off. With flags 0 a call moves, resizes, reorders and activates
// the window at once; with SWP_NOSIZE the width and height arguments are ignored.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOCOPYBITS 0x0100u
#define SWP_NOOWNERZORDER 0x0200u
#define SWP_NOSENDCHANGING 0x0400u
#define HWND_TOP (reinterpret_cast<HWND>(0))
// These four are markers for the insertAfter argument of SetWindowPos. They are not windows and
// must not be dereferenced or passed elsewhere as a handle.
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
#define RDW_INVALIDATE 0x0001u
#define RDW_INTERNALPAINT 0x0002u
#define RDW_ERASE 0x0004u
#define RDW_VALIDATE 0x0008u
#define RDW_NOINTERNALPAINT 0x0010u
#define RDW_NOERASE 0x0020u
#define RDW_NOCHILDREN 0x0040u
#define RDW_ALLCHILDREN 0x0080u
#define RDW_UPDATENOW 0x0100u
#define RDW_ERASENOW 0x0200u
#define RDW_FRAME 0x0400u
#define RDW_NOFRAME 0x0800u
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
// To store a pointer here use SetWindowLongPtrW. The SetWindowLongW form takes a LONG, which cuts
// a 64-bit pointer in half.
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC GWL_WNDPROC
#define GWLP_ID GWL_ID
#define GWLP_USERDATA GWL_USERDATA

// system metrics and parameters, system menu
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME 7
#define SM_CYFIXEDFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SPI_GETWORKAREA 0x0030
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120
#define MF_BYCOMMAND 0x0000u
// MF_ENABLED and MF_BYCOMMAND are zero and cannot be tested by AND; an item is enabled when
// neither MF_GRAYED nor MF_DISABLED is set.
#define MF_ENABLED 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_BYPOSITION 0x0400u

// virtual keys
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key. Letters and digits have no names in this list, since their key codes are the
// characters 'A' to 'Z' and '0' to '9' themselves.
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
// The function keys are consecutive, so those without a name can be calculated: VK_F1 + 9 is 0x79,
// VK_F10.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F10 0x79
#define VK_F12 0x7B

// message boxes
#define MB_OK 0x00000000u
// The type argument is made of fields of four bits: buttons, icon and default button. MB_YESNO |
// MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124. Mask each field with its MASK value and compare as a
// number, because MB_ICONEXCLAMATION (0x30) contains the bits of MB_ICONHAND and MB_ICONQUESTION.
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONMASK 0x000000F0u
#define MB_DEFMASK 0x00000F00u

// icons of the system (LoadIconW with a null instance)
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
// The number is carried in the pointer itself, so it must not be read as a string.
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_ERROR IDI_HAND
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_INFORMATION IDI_ASTERISK
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
// Cursor numbers overlap those of the icons: IDC_ARROW equals IDI_APPLICATION and IDC_WAIT equals
// IDI_QUESTION. The value alone does not tell which of the two is meant.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_WAIT MAKEINTRESOURCEW(32514)

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

// ---- functions --------------------------------------------------------------------------
// Every function must be called on the GUI thread (the thread that first used the GUI),
// except PostMessageW, and SendMessageW / InvalidateRect / SetWindowTextW, which another
// thread may call: they are then queued to the GUI thread in order and return 0 at once.

ATOM RegisterClassNameW(LPCWSTR className, WNDPROC proc);  // a class with its own procedure
// For a child window menuOrId carries the control's id, cast to HMENU. That id is what GetDlgItem
// looks for and what WM_COMMAND reports.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsChild(HWND parent, HWND window);
// From another thread the call is only queued, so its 0 is no answer. Do not use it there for
// messages that return a value or fill a buffer, and do not let lParam point to a local variable
// that ends with the caller.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The message is handled after the call has returned, so whatever lParam points to must live until
// then.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefDlgProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Used by a replacement procedure to hand a message to the one it replaced, whose address came
// from SetWindowLongPtrW with GWLP_WNDPROC.
LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongW(HWND window, int index, LONG value);
int GetClassNameW(HWND window, LPWSTR buffer, int size);
HWND GetParent(HWND window);
HWND SetParent(HWND window, HWND newParent);
HWND GetWindow(HWND window, UINT relation);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
HWND GetDesktopWindow();
HWND GetAncestorTop(HWND window);  // the top-level window that holds the window
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);  // returns whether it was disabled before
BOOL IsWindowEnabled(HWND window);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND window, LPRECT rect);  // screen coordinates
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
// A null window stands for the screen, so from null to a window converts screen to client
// coordinates.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// A null rectangle means the whole client area. This only marks it for painting; UpdateWindow asks
// for the painting at once.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL UpdateWindow(HWND window);
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR buffer, int size);
int GetWindowTextLengthW(HWND window);
// What a screen reader tells of a window beyond its name (the description Windows' dynamic
// annotation of a window sets): a status icon's state. Empty text removes it.
BOOL SetWindowAccessibleDescriptionW(HWND window, LPCWSTR description);
HWND SetFocus(HWND window);
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
BOOL IsDialogMessageW(HWND dialog, LPMSG message);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Setting a timer again with the same window and id replaces it instead of adding a second one.
// Without a proc the window gets WM_TIMER with the id in wParam.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);
int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND window, int bar, int* minPos, int* maxPos);
BOOL ShowScrollBar(HWND window, int bar, BOOL show);
BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows);
int GetSystemMetrics(int index);
BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID value, UINT winIni);
DWORD GetSysColor(int index);
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable);
// Mouse messages go to this window until ReleaseCapture, even outside its area. Each way out of a
// drag has to release it.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
// The top bit means that the key is down, so test for a negative result. The lowest bit is the
// toggle state, as for Caps Lock, and makes a plain test for non-zero wrong.
SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);
BOOL GetCursorPos(LPPOINT point);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);
// Because pending events run inside this call, handlers can be entered again and windows destroyed
// before it returns. Check handles with IsWindow before using them afterwards.
BOOL PeekMessageW(LPMSG message, HWND window, UINT first, UINT last, UINT remove);  // runs pending events
BOOL MessageBeep(UINT type);
DWORD GetMessagePos();
LONG GetMessageTime();
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// In Win32 the product is held in 64 bits and the quotient is rounded, not cut: MulDiv(10, 96, 72)
// is 13, where integer division gives 13.33 cut to 13, but MulDiv(11, 96, 72) is 15 instead of 14.
int MulDiv(int number, int numerator, int denominator);

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL IsRectEmpty(const RECT* rect);
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
// Points on the right or bottom edge are outside, so of two adjoining rectangles only one contains
// a point on their common border.
BOOL PtInRect(const RECT* rect, POINT point);
BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL CopyRect(LPRECT out, const RECT* in);

// The narrow forms the code uses, over the wide ones (narrow text is UTF-8).
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetWindowTextA(HWND window, LPCSTR text);
// size counts bytes, and UTF-8 can need more bytes than the text has UTF-16 units: an "ä" is one
// unit but two bytes. The result of GetWindowTextLengthW plus one is therefore not a sufficient
// size.
int GetWindowTextA(HWND window, LPSTR buffer, int size);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The short names stand for the wide forms whatever the build's settings are, so narrow text needs
// the A functions by name. As macros they also rename methods with the same name.
#define SendMessage SendMessageW
#define PostMessage PostMessageW
#define DefWindowProc DefWindowProcW
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define MessageBox MessageBoxW
#define GetWindowLong GetWindowLongW
#define SetWindowLong SetWindowLongW
#define GetWindowLongPtr GetWindowLongPtrW
#define SetWindowLongPtr SetWindowLongPtrW
#define SystemParametersInfo SystemParametersInfoW
#define IsDialogMessage IsDialogMessageW
#define CreateWindowEx CreateWindowExW
#define SetDlgItemText SetDlgItemTextW
#define GetDlgItemText GetDlgItemTextW
#define SendDlgItemMessage SendDlgItemMessageW
#define PeekMessage PeekMessageW
