// The MFC-shaped drawing classes: CGdiObject with CFont, CBitmap, CBrush, CPen and CRgn;
// CDC with CPaintDC, CClientDC and CWindowDC; CImageList.
#pragma once

#include "platform/gui/AfxWnd.h"

// Owns at most one GDI handle and deletes it on destruction. The derived classes add typed
// creation and conversion. Objects that merely borrow a handle are made by deriving again and
// detaching in the destructor, which is why the destructor is virtual.
class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    // Copying is barred because two objects holding one handle would both delete it.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    // Null means empty. The creation functions write it directly, and whatever it holds at
    // destruction is deleted, so code that sets it by hand passes on ownership.
    HGDIOBJ m_hObject = nullptr;
    // Lets the object stand where a GDI call expects a handle. Ownership stays here, so the handle
    // is good only as long as this object keeps it.
    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);
    // Hands the handle to the caller, who must then delete it, and leaves this object empty.
    HGDIOBJ Detach();
    // Deletes the object (stock objects are left alone) and detaches it.
    BOOL DeleteObject();
    // Returns the number of bytes stored, or 0 on failure. With a null out it returns the size
    // needed.
    int GetObject(int size, LPVOID out) const { return ::GetObjectW(m_hObject, size, out); }
    BOOL CreateStockObject(int index);
};

class CFont : public CGdiObject {
public:
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT font);  // a wrapper that lives as long as the process
    BOOL CreateFontIndirect(const LOGFONTW* font);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, LPCWSTR faceName);
    // pointSize in tenths of a point, as MFC's (90 = 9 points), at 96 pixels per inch.
    BOOL CreatePointFont(int pointSize, LPCWSTR faceName, CDC* dc = nullptr);
    // Returns 0 on failure, so check the result before using the structure.
    int GetLogFont(LOGFONTW* out) const { return ::GetObjectW(m_hObject, sizeof(LOGFONTW), out); }
};

class CBitmap : public CGdiObject {
public:
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    BOOL LoadBitmap(UINT resourceId);  // a "BITMAP" resource (platform/Resources.h)
    int GetBitmap(BITMAP* out) const { return ::GetObjectW(m_hObject, sizeof(BITMAP), out); }
    CSize GetBitmapDimension() const;
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // A constructor cannot report failure; test m_hObject when it matters. It is explicit so that
    // a plain colour number does not silently turn into a brush.
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    BOOL CreateSolidBrush(COLORREF colour);
    BOOL CreateSysColorBrush(int index);
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // As with the brush, a failed creation shows only as a null m_hObject.
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    BOOL CreatePen(int style, int width, COLORREF colour);
};

// The region must have been created before CombineRgn or PtInRegion is used, since both work on
// the handle held here.
class CRgn : public CGdiObject {
public:
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    BOOL CreateRectRgn(int left, int top, int right, int bottom);
    BOOL CreateRectRgnIndirect(LPCRECT rect);
    int CombineRgn(CRgn* a, CRgn* b, int mode);
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(static_cast<HRGN>(m_hObject), x, y); }
};

// Puts member functions over one HDC. The base destructor calls ::DeleteDC, which suits memory
// contexts; a derived class that gets its context another way must give it back itself and clear
// m_hDC first.
class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // Set by the derived constructors, Attach and CreateCompatibleDC. A context attached here is
    // deleted on destruction unless Detach is called before.
    HDC m_hDC = nullptr;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    static CDC* FromHandle(HDC dc);  // a wrapper that lives until the next call on this thread
    BOOL Attach(HDC dc);
    HDC Detach();
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    CFont* SelectObject(CFont* font);
    CBitmap* SelectObject(CBitmap* bitmap);
    CBrush* SelectObject(CBrush* brush);
    CPen* SelectObject(CPen* pen);
    // Takes and returns raw handles without making a wrapper. Pass an object's m_hObject here, not
    // the object's address.
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    CGdiObject* SelectStockObject(int index);
    CFont* GetCurrentFont() const;
    // Returns a number to hand to RestoreDC, or 0 on failure. RestoreDC also accepts -1 for the
    // most recent save, and brings back selected objects, colours and clipping together.
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

    COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    UINT SetTextAlign(UINT align) { return ::SetTextAlign(m_hDC, align); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    CPoint SetViewportOrg(int x, int y);
    CPoint GetViewportOrg() const;
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
    // Can only shrink the clipping area. To widen it again, restore a saved state or select a null
    // region.
    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    int IntersectClipRect(LPCRECT rect) { return ::IntersectClipRect(m_hDC, rect->left, rect->top, rect->right, rect->bottom); }
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    int ExcludeClipRect(LPCRECT rect) { return ::ExcludeClipRect(m_hDC, rect->left, rect->top, rect->right, rect->bottom); }
    // GDI copies the region, so the CRgn may be changed or destroyed afterwards. A null region
    // removes the clipping.
    int SelectClipRgn(CRgn* region) { return ::SelectClipRgn(m_hDC, region ? static_cast<HRGN>(region->m_hObject) : nullptr); }

    CSize GetTextExtent(LPCWSTR text, int count) const;
    // The length comes from the string, so no terminator is searched for.
    CSize GetTextExtent(const std::wstring& text) const { return GetTextExtent(text.c_str(), static_cast<int>(text.size())); }
    BOOL GetTextMetrics(LPTEXTMETRICW metrics) const { return ::GetTextMetricsW(m_hDC, metrics); }
    BOOL TextOut(int x, int y, LPCWSTR text, int count) { return ::TextOutW(m_hDC, x, y, text, count); }
    BOOL TextOut(int x, int y, const std::wstring& text) { return TextOut(x, y, text.c_str(), static_cast<int>(text.size())); }
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCWSTR text, UINT count, LPINT dx)
    {
        return ::ExtTextOutW(m_hDC, x, y, options, rect, text, count, dx);
    }
    // A count of -1 means the text ends at its terminator. With DT_CALCRECT nothing is drawn and
    // rect is changed to the size the text needs.
    int DrawText(LPCWSTR text, int count, LPRECT rect, UINT format) { return ::DrawTextW(m_hDC, text, count, rect, format); }
    int DrawText(const std::wstring& text, LPRECT rect, UINT format)
    {
        return ::DrawTextW(m_hDC, text.c_str(), static_cast<int>(text.size()), rect, format);
    }

    void FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    void FillSolidRect(LPCRECT rect, COLORREF colour);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF colour);
    void FrameRect(LPCRECT rect, CBrush* brush) { ::FrameRect(m_hDC, rect, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    // Unlike FillRect, this dereferences both pointers, so neither may be null.
    BOOL FillRgn(CRgn* region, CBrush* brush) { return ::FillRgn(m_hDC, *region, *brush); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    // The outline is drawn with the selected pen and the inside filled with the selected brush, so
    // both must be chosen beforehand.
    BOOL Rectangle(LPCRECT rect) { return ::Rectangle(m_hDC, rect->left, rect->top, rect->right, rect->bottom); }
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    CPoint MoveTo(int x, int y);
    // Starts at the position set by MoveTo or the previous LineTo and leaves the end pixel itself
    // undrawn.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL Polyline(const POINT* points, int count) { return ::Polyline(m_hDC, points, count); }
    BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
    COLORREF SetPixel(int x, int y, COLORREF colour) { return ::SetPixel(m_hDC, x, y, colour); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    void Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight);
    void DrawFocusRect(LPCRECT rect) { ::DrawFocusRect(m_hDC, rect); }
    BOOL DrawEdge(LPRECT rect, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rect, edge, flags); }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    // The source may be null for raster operations that read no source, such as PATCOPY.
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop)
    {
        return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh, DWORD rop)
    {
        return ::StretchBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy, sw, sh, rop);
    }
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop) { return ::PatBlt(m_hDC, x, y, width, height, rop); }
};

// The context of a WM_PAINT (BeginPaint / EndPaint).
class CPaintDC : public CDC {
public:
    // Meant for use while handling WM_PAINT, once per message, since BeginPaint clears the update
    // region.
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;
    // Open to callers so that rcPaint can limit drawing to the area that needs it. EndPaint reads
    // the same structure, so it should not be altered.
    PAINTSTRUCT m_ps;

protected:
    // Taken at construction, so the destructor ends painting on the same window even if the CWnd
    // has since changed its handle.
    HWND m_hWnd;
};

// A context on the client area outside WM_PAINT (GetDC / ReleaseDC); good for measuring.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* window);
    ~CClientDC() override;

protected:
    // Kept because ReleaseDC needs the window the context was obtained for.
    HWND m_hWnd;
};

// A context on the whole window; of no window: the screen (used for measuring text).
class CWindowDC : public CDC {
public:
    explicit CWindowDC(CWnd* window);
    ~CWindowDC() override;

protected:
    HWND m_hWnd;
};

// Owns at most one image list and destroys it on destruction. Attach and Detach move ownership in
// and out, and copying is barred so that a list is not destroyed twice.
class CImageList {
public:
    CImageList() = default;
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    BOOL DeleteImageList();
    BOOL Attach(HIMAGELIST list);
    HIMAGELIST Detach();
    // Returns the new image's index, or -1 on failure. The list keeps its own copy, so the caller
    // still has to destroy the icon.
    int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
    int Add(CBitmap* bitmap, CBitmap* mask);
    // An index of -1 appends the icon instead of replacing one.
    int Replace(int index, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, index, icon); }
    // Later images move down by one, so stored indexes above this one go stale. An index of -1
    // removes all images.
    BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    BOOL SetImageCount(UINT count) { return ImageList_SetImageCount(m_hImageList, count); }
    // Makes a new icon on each call, which the caller must free with DestroyIcon.
    HICON ExtractIcon(int index) { return ImageList_GetIcon(m_hImageList, index, ILD_NORMAL); }
    // The dc is dereferenced without a check and must not be null.
    BOOL Draw(CDC* dc, int index, POINT point, UINT style)
    {
        return ImageList_Draw(m_hImageList, index, dc->m_hDC, point.x, point.y, style);
    }
};
