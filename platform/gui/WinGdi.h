// The drawing part of the Win32 shape: device contexts, fonts, bitmaps, brushes, pens,
// regions and icons. A device context draws with Qt's painter: on a window during its
// WM_PAINT (BeginPaint), on the bitmap selected into a memory context, or on a scratch
// image (a screen or client context outside painting, good for measuring; what is drawn
// there is dropped, and releasing a window's context asks the window to repaint).
//
// Text is measured through the one interface of TextMeasure.h, which tests can replace
// to fix the metrics of every font.
#pragma once

#include "platform/gui/WinUser.h"

// Counted in WCHAR units with the terminating null included, so a face name has at most 31
// characters.
#define LF_FACESIZE 32

// The default initializers make a plain local LOGFONTW start as all zeros, which leaves each
// property to the font mapper's default. Code sets only the fields it needs and passes the
// structure to CreateFontIndirectW. The same structure is the key by which TextMeasure measures,
// so text drawn and text measured must use the same values.
typedef struct tagLOGFONTW {
    LONG lfHeight = 0;        // < 0: character height in pixels; > 0: cell height
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    WCHAR lfFaceName[LF_FACESIZE] = {};
} LOGFONTW, *LPLOGFONTW;
using LOGFONT = LOGFONTW;

// By Win32's rules tmHeight is tmAscent plus tmDescent. tmInternalLeading lies inside that height
// and tmExternalLeading outside it. With ascent 13, descent 3 and internal leading 3, the cell is
// 16 pixels high and the characters 13, which corresponds to an lfHeight of 16 or of -13.
typedef struct tagTEXTMETRICW {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    LONG tmDigitizedAspectX = 96;
    LONG tmDigitizedAspectY = 96;
    WCHAR tmFirstChar = 0x20;
    WCHAR tmLastChar = 0xFFFC;
    WCHAR tmDefaultChar = 0x1F;
    WCHAR tmBreakChar = 0x20;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
} TEXTMETRICW, *LPTEXTMETRICW;
using TEXTMETRIC = TEXTMETRICW;

// The defaults describe a 32-bit, single-plane image. bmWidthBytes is the length of one row in
// bytes, not pixels: a row 10 pixels wide takes 40 bytes at 32 bits per pixel.
typedef struct tagBITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 32;
    LPVOID bmBits = nullptr;
} BITMAP;

typedef struct tagLOGBRUSH {
    UINT lbStyle = 0;
    COLORREF lbColor = 0;
    ULONG_PTR lbHatch = 0;
} LOGBRUSH;

// The width is a POINT by Win32's layout, but only its x counts; y is unused.
typedef struct tagLOGPEN {
    UINT lopnStyle = 0;
    POINT lopnWidth;
    COLORREF lopnColor = 0;
} LOGPEN;

// In Win32 the two bitmaps that GetIconInfo fills in belong to the caller, who deletes them with
// DeleteObject. CreateIconIndirect reads the same structure in the other direction.
typedef struct _ICONINFO {
    BOOL fIcon = TRUE;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    HBITMAP hbmMask = nullptr;
    HBITMAP hbmColor = nullptr;
} ICONINFO, *PICONINFO;

// Filled by BeginPaint and handed back unchanged to EndPaint, so one instance must live through
// the whole paint handler. rcPaint is the part that needs drawing.
typedef struct tagPAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
    BOOL fRestore = FALSE;
    BOOL fIncUpdate = FALSE;
    BYTE rgbReserved[32] = {};
} PAINTSTRUCT, *LPPAINTSTRUCT;

// Red sits in the lowest byte, so RGB(255, 128, 0) is 0x000080FF. Qt's QRgb has red and blue the
// other way round, and a raw value must not be passed between the two. The BYTE casts keep an
// oversized component out of its neighbours: 300 becomes 44 instead of spilling into green.
#define RGB(r, g, b) (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c) & 0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))
// RGB leaves the top byte zero, so no colour it builds equals this value. Compare with it before
// splitting a result into components, because each of the three Get macros would return 255 and
// the error would pass for white.
#define CLR_INVALID 0xFFFFFFFFu

// system colours (GetSysColor)
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
// The 3D names are aliases of the button colours. A switch that lists both names of a pair does
// not compile, because the case labels are equal.
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28

// fonts
#define FW_DONTCARE 0
// lfWeight is a number, not a set of flags, so compare it by size. FixedTextMeasure treats a
// weight above 500 as bold: FW_MEDIUM gets no extra width, FW_SEMIBOLD does.
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
// The pitch takes the low two bits of lfPitchAndFamily and the FF_ family the high four, so the
// two are combined with OR: FIXED_PITCH | FF_MODERN is 0x31. Mask out one part before comparing
// it.
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

// stock objects (GetStockObject)
#define WHITE_BRUSH 0
// Brushes, pens and fonts share one numbering, so the index alone tells GetStockObject which kind
// to return. The caller casts the HGDIOBJ to the matching handle type.
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// pens and brushes
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

// text output
#define TRANSPARENT 1
// Modes for SetBkMode. With OPAQUE the text's background is filled with the SetBkColor colour,
// with TRANSPARENT it is left as it was. These are plain macros, so the two words cannot serve as
// identifiers in code that includes this header.
#define OPAQUE 2
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE (24) contains that of TA_BOTTOM (8).
// Mask the whole field and compare: (align & TA_CENTER) == TA_CENTER means centred, while a test
// of align & TA_RIGHT alone is also true for centred text.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define DT_TOP 0x00000000u
// DT_LEFT and DT_TOP are zero, so they cannot be tested with AND; they hold when the other
// alignment bits are absent. In Win32, DT_VCENTER and DT_BOTTOM take effect only together with
// DT_SINGLELINE.
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_EXPANDTABS 0x00000040u
// In Win32 this flag turns bits 8 to 15 of the format into the tab width. Those are the bits of
// DT_NOCLIP, DT_CALCRECT, DT_NOPREFIX and others up to DT_END_ELLIPSIS, so they cannot be combined
// with it.
#define DT_TABSTOP 0x00000080u
#define DT_NOCLIP 0x00000100u
#define DT_EXTERNALLEADING 0x00000200u
// Measures instead of drawing: DrawTextW adjusts the caller's rectangle to the text. Pass a copy
// if the original rectangle is still needed.
#define DT_CALCRECT 0x00000400u
#define DT_NOPREFIX 0x00000800u
#define DT_INTERNAL 0x00001000u
#define DT_EDITCONTROL 0x00002000u
#define DT_PATH_ELLIPSIS 0x00004000u
#define DT_END_ELLIPSIS 0x00008000u
#define DT_WORD_ELLIPSIS 0x00040000u
#define ETO_OPAQUE 0x0002u
#define ETO_CLIPPED 0x0004u

// raster operations, stretching
#define SRCCOPY 0x00CC0020u
// SRCAND and SRCPAINT together draw a masked image. The mask first blackens the shape's pixels in
// the destination, then OR puts the image there, which must itself be black outside the shape.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define NOTSRCCOPY 0x00330008u
#define PATCOPY 0x00F00021u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// regions
#define RGN_ERROR 0
// NULLREGION means that the call worked and the region is empty; only RGN_ERROR (0) is a failure.
// The RGN_ modes from RGN_AND on are a separate numbering for CombineRgn, even though the values
// overlap.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// device capabilities
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
// Used to turn point sizes into lfHeight: 9 points at 96 dots per inch are 9 * 96 / 72 = 12
// pixels, written as -12 because a negative height means the character height.
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// DrawIconEx
#define DI_MASK 0x0001u
#define DI_IMAGE 0x0002u
// The two parts together: DI_MASK | DI_IMAGE.
#define DI_NORMAL 0x0003u
#define DI_COMPAT 0x0004u
#define DI_DEFAULTSIZE 0x0008u

// LoadImage
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000u
#define LR_MONOCHROME 0x00000001u
// With this flag the name given to LoadImageW is a file path, not a resource name.
#define LR_LOADFROMFILE 0x00000010u
#define LR_LOADTRANSPARENT 0x00000020u
#define LR_DEFAULTSIZE 0x00000040u
#define LR_CREATEDIBSECTION 0x00002000u
#define LR_SHARED 0x00008000u

// Resource types of icons and bitmaps in the program's resource table (platform/Resources.h):
// an icon is registered under the type "ICON" with the bytes of an .ico or .png file, a
// bitmap under "BITMAP" with the bytes of a .bmp or .png file.
#define RT_ICON_NAME "ICON"
#define RT_BITMAP_NAME "BITMAP"

// device contexts
HDC GetDC(HWND window);               // a client context; null window: the screen
HDC GetWindowDC(HWND window);
// Pairs with GetDC and GetWindowDC, while DeleteDC pairs with CreateCompatibleDC. Since releasing
// a window's context asks for a repaint, a paint handler should measure on the context from
// BeginPaint; otherwise each paint would request the next.
int ReleaseDC(HWND window, HDC dc);
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int SaveDC(HDC dc);
// Takes the number that SaveDC returned. In Win32, -1 stands for the state saved last.
BOOL RestoreDC(HDC dc, int saved);
// Returns the object that was selected before. Keep it and select it again before deleting your
// own object, so that the context is not left with a deleted one.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
int GetDeviceCaps(HDC dc, int index);
HWND WindowFromDC(HDC dc);

// objects
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ object);
// The kind of object decides which structure is written, so out and size must match it: a font
// handle needs a LOGFONTW, a bitmap handle a BITMAP.
int GetObjectW(HGDIOBJ object, int size, LPVOID out);  // LOGFONTW, BITMAP, LOGBRUSH, LOGPEN
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH GetSysColorBrush(int index);
HPEN CreatePen(int style, int width, COLORREF colour);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
// The destination must be an existing region, for example from CreateRectRgn(0, 0, 0, 0); its old
// content is replaced. RGN_DIFF takes b away from a, so the order of the two matters.
int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode);
BOOL PtInRegion(HRGN region, int x, int y);
int GetRgnBox(HRGN region, LPRECT rect);

// state
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC dc, LPPOINT origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old);

// clipping
int GetClipBox(HDC dc, LPRECT rect);
// This can only narrow the clip area. To widen it again, restore a state saved with SaveDC, or
// select a null region with SelectClipRgn.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int SelectClipRgn(HDC dc, HRGN region);

// text
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
// A count of -1 means that the text ends at its null. In Win32 the result is the height of the
// text.
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);

// shapes and fills
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
// The right and bottom edges are excluded: from 10 to 20 the shape covers pixels 10 to 19.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
// Polygon joins the last point to the first and fills the inside; Polyline does neither.
BOOL Polygon(HDC dc, const POINT* points, int count);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);

// bitmaps
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);

// icons and images; HINSTANCE is ignored: there is one module. An icon resource is the
// bytes of an .ico or .png file under the type "ICON" (RT_ICON_NAME); LoadIconW with a null
// instance gives the system icons (IDI_...).
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
HICON CopyIcon(HICON icon);
BOOL DestroyIcon(HICON icon);
BOOL GetIconInfo(HICON icon, PICONINFO info);
HICON CreateIconIndirect(PICONINFO info);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);
HINSTANCE GetModuleHandleW(LPCWSTR name);

// Each value joins one bit for the outer line (1 raised, 2 sunken) with one for the inner line (4
// raised, 8 sunken). EDGE_ETCHED is therefore 2 | 4, sunken outside and raised inside.
#define EDGE_RAISED 0x0005u
#define EDGE_SUNKEN 0x000Au
#define EDGE_ETCHED 0x0006u
#define EDGE_BUMP 0x0009u
#define BF_LEFT 0x0001u
#define BF_TOP 0x0002u
#define BF_RIGHT 0x0004u
#define BF_BOTTOM 0x0008u
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
// Object kinds for GetCurrentObject. They are not flags.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_FONT 6
#define OBJ_BITMAP 7

// These macros replace the bare word wherever it occurs, including a method of the same name in a
// class. The declaration and its callers must both see this header, or one of them keeps the
// unsuffixed name and linking fails.
#define GetObject GetObjectW
#define LoadIcon LoadIconW
#define LoadImage LoadImageW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextMetrics GetTextMetricsW
#define TextOut TextOutW
#define DrawText DrawTextW
#define CreateFontIndirect CreateFontIndirectW
#define GetModuleHandle GetModuleHandleW
