// The MFC-shaped drawing classes and the control classes over their messages.
#include "platform/gui/AfxCtrls.h"

#include "platform/Resources.h"
#include "platform/ThreadObject.h"
#include "platform/gui/internal/Core.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>

using namespace platform::gui::detail;

namespace {

// Gives a borrowed handle a wrapper object, so that the SelectObject overloads can return the
// previously selected object as a pointer. Each T has its own map keyed by handle value, so asking
// twice for the same handle and type gives the same pointer. A null handle gives null and makes no
// entry.
template <class T>
T* gdiWrapper(HGDIOBJ object)
{
    if (!object)
        return nullptr;
    // The map is allocated once and never freed, so pointers handed out earlier stay good even
    // while static destructors run. The wrappers sit behind unique_ptr, so a growing map does not
    // move them.
    static auto& wrappers = *new std::map<HGDIOBJ, std::unique_ptr<T>>;
    auto& w = wrappers[object];
    if (!w) {
        w = std::make_unique<T>();
        w->m_hObject = object;
        w->Attach(object);
    }
    // Set on a hit as well, because a caller may have emptied the wrapper through Detach or
    // DeleteObject, and the same handle value can come back later for a newer object.
    w->m_hObject = object;
    return w.get();
}

} // namespace

// ---- GDI objects ----

CGdiObject::~CGdiObject()
{
    // A wrapper's own destructor runs before this one and has already emptied m_hObject, so
    // DeleteObject then finds nothing to delete.
    DeleteObject();
}

// Takes over the handle, which the destructor will later delete. A handle already held is
// overwritten and not deleted, so the object should be empty beforehand.
BOOL CGdiObject::Attach(HGDIOBJ object)
{
    m_hObject = object;
    return object != nullptr;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // Detaching first leaves m_hObject null whatever ::DeleteObject returns, so a second call or
    // the destructor cannot delete the same handle again.
    HGDIOBJ h = Detach();
    return ::DeleteObject(h);
}

BOOL CGdiObject::CreateStockObject(int index)
{
    m_hObject = ::GetStockObject(index);
    return m_hObject != nullptr;
}

namespace {
// Wrappers are never deleted with their handles: they only name them.
struct FontWrapper : CFont {
    // Runs before ~CGdiObject and empties m_hObject, so destroying the wrapper leaves the font
    // itself alive. The bitmap, brush, pen and stock wrappers rely on the same order.
    ~FontWrapper() override { Detach(); }
};
struct BitmapWrapper : CBitmap {
    ~BitmapWrapper() override { Detach(); }
};
struct BrushWrapper : CBrush {
    ~BrushWrapper() override { Detach(); }
};
struct PenWrapper : CPen {
    ~PenWrapper() override { Detach(); }
};
struct StockWrapper : CGdiObject {
    ~StockWrapper() override { Detach(); }
};
} // namespace

CFont* CFont::FromHandle(HFONT font)
{
    return gdiWrapper<FontWrapper>(font);
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* font)
{
    // The old font goes first, so a failed creation leaves this object empty rather than holding
    // its previous font. The old font should no longer be selected into a context at this point.
    // The other creation functions that begin with DeleteObject follow the same pattern.
    DeleteObject();
    m_hObject = ::CreateFontIndirectW(font);
    return m_hObject != nullptr;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, LPCWSTR faceName)
{
    DeleteObject();
    m_hObject = ::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                              outPrecision, clipPrecision, quality, pitchAndFamily, faceName);
    return m_hObject != nullptr;
}

// The context argument is ignored, so the result does not follow a device's resolution.
BOOL CFont::CreatePointFont(int pointSize, LPCWSTR faceName, CDC*)
{
    LOGFONTW lf;
    // An inch has 72 points, or 720 tenths, and 96 pixels. A pointSize of 90 gives 90 * 96 / 720 =
    // 12; 80 gives 10.67, which MulDiv rounds to 11. The minus sign asks for the character height
    // rather than the cell height.
    lf.lfHeight = -MulDiv(pointSize, 96, 720);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    if (faceName)
        std::wcsncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    DeleteObject();
    m_hObject = ::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height);
    return m_hObject != nullptr;
}

BOOL CBitmap::LoadBitmap(UINT resourceId)
{
    DeleteObject();
    // The resource is looked up by number in the main executable's module. Width and height of 0
    // without LR_DEFAULTSIZE ask for the resource's own size.
    m_hObject = static_cast<HGDIOBJ>(static_cast<HBITMAP>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 0, 0, 0)));
    return m_hObject != nullptr;
}

// The size in pixels from the BITMAP description, not the separate dimensions that GDI's
// GetBitmapDimensionEx reports.
CSize CBitmap::GetBitmapDimension() const
{
    BITMAP bm;
    GetBitmap(&bm);
    return CSize(bm.bmWidth, bm.bmHeight);
}

BOOL CBrush::CreateSolidBrush(COLORREF colour)
{
    DeleteObject();
    m_hObject = ::CreateSolidBrush(colour);
    return m_hObject != nullptr;
}

BOOL CBrush::CreateSysColorBrush(int index)
{
    DeleteObject();
    m_hObject = ::GetSysColorBrush(index);
    return m_hObject != nullptr;
}

BOOL CPen::CreatePen(int style, int width, COLORREF colour)
{
    DeleteObject();
    m_hObject = ::CreatePen(style, width, colour);
    return m_hObject != nullptr;
}

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom)
{
    DeleteObject();
    m_hObject = ::CreateRectRgn(left, top, right, bottom);
    return m_hObject != nullptr;
}

// A null rect returns FALSE before CreateRectRgn is reached, so the region already held survives.
BOOL CRgn::CreateRectRgnIndirect(LPCRECT rect)
{
    return rect && CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// Writes the result into the region this object already holds, so one must have been created
// first, for instance an empty one with CreateRectRgn(0, 0, 0, 0). With RGN_COPY just a is read
// and b may be null. The result is the kind of region, with ERROR on failure, not a BOOL.
int CRgn::CombineRgn(CRgn* a, CRgn* b, int mode)
{
    return ::CombineRgn(static_cast<HRGN>(m_hObject), a ? static_cast<HRGN>(a->m_hObject) : nullptr,
                        b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
}

// ---- device contexts ----

namespace {
struct DcWrapper : CDC {
    // The context is borrowed, so the handle is cleared before ~CDC would pass it to ::DeleteDC.
    ~DcWrapper() override { m_hDC = nullptr; }
};
// Per thread, reached by painting and by a window destroyed in a static destructor
// (platform/ThreadObject.h).
thread_local platform::ThreadObject<std::array<std::unique_ptr<DcWrapper>, 16>> dcWrappers;
// Counts the wrappers made on this thread; modulo 16 it picks the slot to reuse, oldest first. The
// first sixteen fill slots 0 to 15 and the seventeenth replaces slot 0.
thread_local size_t nextDcWrapper = 0;
} // namespace

CDC::~CDC()
{
    if (m_hDC)
        ::DeleteDC(m_hDC);  // a memory context made by CreateCompatibleDC; others are refused
}

CDC* CDC::FromHandle(HDC dc)
{
    if (!dc)
        return nullptr;
    // Looking for the handle first lets nested calls for one context share a single CDC and keeps
    // them from using up slots.
    for (auto& w : *dcWrappers)
        if (w && w->m_hDC == dc)
            return w.get();
    auto& slot = (*dcWrappers)[nextDcWrapper++ % dcWrappers->size()];
    // This destroys the wrapper that was in the slot, so a pointer returned for it earlier
    // dangles. Callers should use the result at once and not store it.
    slot = std::make_unique<DcWrapper>();
    slot->m_hDC = dc;
    return slot.get();
}

BOOL CDC::Attach(HDC dc)
{
    m_hDC = dc;
    return dc != nullptr;
}

HDC CDC::Detach()
{
    HDC h = m_hDC;
    m_hDC = nullptr;
    return h;
}

// Makes a memory context that this object owns. It should hold no context yet, because m_hDC is
// overwritten. With a null dc the new context is compatible with the screen.
BOOL CDC::CreateCompatibleDC(CDC* dc)
{
    m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    return m_hDC != nullptr;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    BOOL ok = ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    return ok;
}

// Returns the font that was selected before, for the caller to select again when done. The pointer
// is a wrapper from CFont::FromHandle, not the CFont object the caller may have selected earlier,
// though both hold the same handle. The bitmap, brush and pen overloads do likewise.
CFont* CDC::SelectObject(CFont* font)
{
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font ? font->m_hObject : nullptr)));
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    return gdiWrapper<BitmapWrapper>(::SelectObject(m_hDC, bitmap ? bitmap->m_hObject : nullptr));
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    return gdiWrapper<BrushWrapper>(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr));
}

CPen* CDC::SelectObject(CPen* pen)
{
    return gdiWrapper<PenWrapper>(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr));
}

// The index may name a pen, brush or font, so the previous object comes back as a plain
// CGdiObject. To restore it, pass its m_hObject to the HGDIOBJ overload of SelectObject.
CGdiObject* CDC::SelectStockObject(int index)
{
    return gdiWrapper<StockWrapper>(::SelectObject(m_hDC, ::GetStockObject(index)));
}

CFont* CDC::GetCurrentFont() const
{
    return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
}

CPoint CDC::SetViewportOrg(int x, int y)
{
    POINT old;
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return CPoint(old);
}

CPoint CDC::GetViewportOrg() const
{
    POINT p;
    ::GetViewportOrgEx(m_hDC, &p);
    return CPoint(p);
}

CSize CDC::GetTextExtent(LPCWSTR text, int count) const
{
    SIZE s;
    ::GetTextExtentPoint32W(m_hDC, text, count, &s);
    return CSize(s);
}

// Uses a temporary brush, so the context's selected brush and background colour stay as they were.
// The right and bottom edges of rect are not painted.
void CDC::FillSolidRect(LPCRECT rect, COLORREF colour)
{
    HBRUSH b = ::CreateSolidBrush(colour);
    ::FillRect(m_hDC, rect, b);
    ::DeleteObject(b);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour)
{
    // Turns a size into corners: x 10, y 20, cx 30, cy 5 becomes the rectangle 10, 20, 40, 25.
    CRect r(x, y, x + cx, y + cy);
    FillSolidRect(&r, colour);
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT old;
    ::MoveToEx(m_hDC, x, y, &old);
    return CPoint(old);
}

// Draws a one-pixel frame just inside rect as four thin fills. For a rect of 0, 0, 10, 8 the top
// strip covers x 0 to 8, the left strip y 0 to 6, the right strip is column 9 and the bottom strip
// is row 7.
void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight)
{
    int x = rect->left;
    int y = rect->top;
    int cx = rect->right - rect->left;
    int cy = rect->bottom - rect->top;
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    // The right and bottom strips run the full length, so the top right and bottom left corners
    // take the bottomRight colour. The top and left strips stop one pixel short to leave them
    // free.
    FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
    FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr)
{
    // BeginPaint also marks the update region as painted. m_ps must stay intact until the
    // destructor hands it to EndPaint.
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    // EndPaint has already given the context back; clearing the handle keeps ~CDC from deleting it
    // too. CClientDC and CWindowDC do the same after ReleaseDC.
    m_hDC = nullptr;
}

CClientDC::CClientDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr)
{
    // A null window passes a null handle, for which GetDC returns a context for the whole screen.
    m_hDC = ::GetDC(m_hWnd);
}

CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}

CWindowDC::CWindowDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr)
{
    m_hDC = ::GetWindowDC(m_hWnd);
}

CWindowDC::~CWindowDC()
{
    ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}

CImageList::~CImageList()
{
    DeleteImageList();
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow)
{
    DeleteImageList();
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
}

BOOL CImageList::DeleteImageList()
{
    if (!m_hImageList)
        return FALSE;
    ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    return TRUE;
}

// The list will be destroyed with this object unless Detach is called first. A list already held
// is overwritten, not destroyed.
BOOL CImageList::Attach(HIMAGELIST list)
{
    m_hImageList = list;
    return list != nullptr;
}

HIMAGELIST CImageList::Detach()
{
    HIMAGELIST l = m_hImageList;
    m_hImageList = nullptr;
    return l;
}

// Returns the index of the first image added, or -1 on failure. The pixels are copied into the
// list, so the caller keeps both bitmaps.
int CImageList::Add(CBitmap* bitmap, CBitmap* mask)
{
    return ImageList_Add(m_hImageList, bitmap ? static_cast<HBITMAP>(*bitmap) : nullptr,
                         mask ? static_cast<HBITMAP>(*mask) : nullptr);
}

// ---- controls ----

BOOL CButton::Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"BUTTON", caption, style, rect, parent, id);
}

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"STATIC", text, style, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"EDIT", nullptr, style, rect, parent, id);
}

void CEdit::SetSel(int start, int end, BOOL noScroll)
{
    // A start of 0 with an end of -1 selects the whole text, and a start of -1 removes the
    // selection.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll)
        SendMessage(EM_SCROLLCARET);
}

void CEdit::GetSel(int& start, int& end) const
{
    DWORD s = 0;
    DWORD e = 0;
    // The positions are read through pointers because the message's return value packs them into
    // 16 bits each, which is too small for long texts.
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"COMBOBOX", nullptr, style, rect, parent, id);
}

std::wstring CComboBox::GetLBText(int index) const
{
    int n = GetLBTextLen(index);
    // A bad index makes the length negative, which must be caught before it is converted to
    // size_t.
    if (n < 0)
        return std::wstring();
    // The control also writes a terminator: for a length of 5 the buffer holds 6 characters and is
    // cut back to 5 afterwards.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    GetLBText(index, text.data());
    text.resize(static_cast<size_t>(n));
    return text;
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"LISTBOX", nullptr, style, rect, parent, id);
}

std::wstring CListBox::GetText(int index) const
{
    int n = GetTextLen(index);
    if (n < 0)
        return std::wstring();
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    // LB_GETTEXT takes no buffer size, which is why the length is asked for first.
    SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(n));
    return text;
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(WC_LISTVIEWW, nullptr, style, rect, parent, id);
}

int CListCtrl::InsertColumn(int column, LPCWSTR heading, int format, int width, int subItem)
{
    LVCOLUMNW c;
    // A width or subItem of -1 means not given: its flag is left out, so the control ignores the
    // field even though it is filled in below.
    c.mask = LVCF_FMT | LVCF_TEXT | (width != -1 ? LVCF_WIDTH : 0) | (subItem != -1 ? LVCF_SUBITEM : 0);
    c.fmt = format;
    c.pszText = const_cast<LPWSTR>(heading);
    c.cx = width;
    c.iSubItem = subItem;
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int item, LPCWSTR text)
{
    LVITEMW it;
    it.mask = LVIF_TEXT;
    it.iItem = item;
    it.pszText = const_cast<LPWSTR>(text);
    return InsertItem(&it);
}

int CListCtrl::InsertItem(int item, LPCWSTR text, int image)
{
    LVITEMW it;
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = item;
    it.pszText = const_cast<LPWSTR>(text);
    it.iImage = image;
    return InsertItem(&it);
}

// The row travels in wParam and the message itself implies text, so neither iItem nor mask is
// needed. The row must already exist; InsertItem makes it.
BOOL CListCtrl::SetItemText(int item, int subItem, LPCWSTR text)
{
    LVITEMW it;
    it.iSubItem = subItem;
    it.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

// Reads into a fixed buffer of 4096 characters, so a longer text is cut to 4095 plus the
// terminator.
std::wstring CListCtrl::GetItemText(int item, int subItem) const
{
    std::wstring buffer(4096, L'\0');
    LVITEMW it;
    it.iSubItem = subItem;
    it.pszText = buffer.data();
    it.cchTextMax = static_cast<int>(buffer.size());
    int n = static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
    // The message returns the number of characters copied, which becomes the string's length; a
    // negative result gives an empty string.
    buffer.resize(static_cast<size_t>(std::max(n, 0)));
    return buffer;
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data)
{
    LVITEMW it;
    it.mask = LVIF_PARAM;
    it.iItem = item;
    it.lParam = static_cast<LPARAM>(data);
    return SetItem(&it);
}

// A result of 0 can mean either a failed lookup or a stored value of 0.
DWORD_PTR CListCtrl::GetItemData(int item) const
{
    LVITEMW it;
    it.mask = LVIF_PARAM;
    it.iItem = item;
    return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
}

// Changes just the bits set in mask: state 0 with mask LVIS_SELECTED deselects the row. An item of
// -1 applies the change to every row.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    LVITEMW it;
    it.state = state;
    it.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

BOOL CListCtrl::GetSubItemRect(int item, int subItem, int area, CRect& rect) const
{
    // The rectangle carries input as well: top holds the column and left the LVIR_ code for the
    // wanted part, and the control then overwrites both with the result.
    rect.top = subItem;
    rect.left = area;
    return static_cast<BOOL>(SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&rect)));
}

BOOL CListCtrl::GetItemRect(int item, LPRECT rect, UINT code) const
{
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}

// The point is in the list's client coordinates. Returns -1 when no item is there; flags, which
// may be null, tells what was hit.
int CListCtrl::HitTest(CPoint point, UINT* flags) const
{
    LVHITTESTINFO info;
    info.pt = point;
    int item = static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    if (flags)
        *flags = info.flags;
    return item;
}

CImageList* CListCtrl::SetImageList(CImageList* list, int type)
{
    SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(type), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
    // The previous list is not reported, so this result cannot be used to restore it.
    return nullptr;
}

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(WC_TREEVIEWW, nullptr, style, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCTW ins;
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = const_cast<LPWSTR>(text);
    return InsertItem(&ins);
}

// The tree shows selectedImage while the node is selected, so a caller wanting one unchanging icon
// passes the same index twice.
HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCTW ins;
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = const_cast<LPWSTR>(text);
    ins.item.iImage = image;
    ins.item.iSelectedImage = selectedImage;
    return InsertItem(&ins);
}

std::wstring CTreeCtrl::GetItemText(HTREEITEM item) const
{
    std::wstring buffer(4096, L'\0');
    TVITEMW it;
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buffer.data();
    it.cchTextMax = static_cast<int>(buffer.size());
    if (!GetItem(&it))
        return std::wstring();
    // TVM_GETITEM reports success and not a length, so the string is rebuilt up to its terminator
    // to drop the unused rest of the buffer.
    return std::wstring(buffer.c_str());
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCWSTR text)
{
    TVITEMW it;
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = const_cast<LPWSTR>(text);
    return SetItem(&it);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const
{
    TVITEMW it;
    it.mask = TVIF_PARAM;
    it.hItem = item;
    return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data)
{
    TVITEMW it;
    it.mask = TVIF_PARAM;
    it.hItem = item;
    it.lParam = static_cast<LPARAM>(data);
    return SetItem(&it);
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int type)
{
    SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(type), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
    return nullptr;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const
{
    *reinterpret_cast<HTREEITEM*>(rect) = item;
    // The message reads the item handle from the start of the rectangle and then overwrites it
    // with the result. It returns FALSE when the item is not visible, for example under a
    // collapsed parent.
    return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect)));
}

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const
{
    TVHITTESTINFO info;
    info.pt = point;
    auto item = reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    if (flags)
        *flags = info.flags;
    return item;
}

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(WC_TABCONTROLW, nullptr, style, rect, parent, id);
}

LONG CTabCtrl::InsertItem(int item, LPCWSTR text)
{
    TCITEMW it;
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<LPWSTR>(text);
    return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    // The size of 0 by 0 is enough because a tooltip sizes and places itself when it appears.
    return CreateEx(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr,
                    nullptr, nullptr);
}

namespace {
// Describes a tool in one of two forms. With id 0 and no rect the whole window is the tool,
// identified by its handle; otherwise the tool is an area within the window, identified by id.
// Adding, deleting and updating must build the same hwnd and uId, since the tooltip finds tools by
// that pair. An area therefore needs a nonzero id: DelTool and UpdateTipText pass no rect, and id
// 0 would select the whole-window form.
TOOLINFOW toolInfo(CWnd* window, LPCRECT rect, UINT_PTR id)
{
    TOOLINFOW ti;
    if (id == 0 && !rect) {
        HWND parent = ::GetParent(window->m_hWnd);
        // A window without a parent stands in as its own owner.
        ti.hwnd = parent ? parent : window->m_hWnd;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.uId = reinterpret_cast<UINT_PTR>(window->m_hWnd);
    } else {
        ti.hwnd = window->m_hWnd;
        ti.uId = id;
        // Subclassing lets the tooltip see the window's mouse messages itself, without the program
        // relaying them.
        ti.uFlags = TTF_SUBCLASS;
        if (rect)
            ti.rect = *rect;
    }
    return ti;
}
} // namespace

BOOL CToolTipCtrl::AddTool(CWnd* window, LPCWSTR text, LPCRECT rect, UINT_PTR id)
{
    // toolInfo reads window->m_hWnd without checking, so null is stopped here, and a window not
    // yet created cannot be a tool.
    if (!window || !window->m_hWnd)
        return FALSE;
    TOOLINFOW ti = toolInfo(window, rect, id);
    ti.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* window, UINT_PTR id)
{
    if (!window)
        return;
    TOOLINFOW ti = toolInfo(window, nullptr, id);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* window, UINT_PTR id)
{
    if (!window)
        return;
    TOOLINFOW ti = toolInfo(window, nullptr, id);
    ti.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(PROGRESS_CLASSW, nullptr, style, rect, parent, id);
}
