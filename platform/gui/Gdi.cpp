// GDI objects, device contexts and drawing over QPainter; fonts over QFont; the text
// measure; icons, bitmaps and image lists over QImage.
#include "platform/gui/internal/Core.h"

#include "platform/LockedFiles.h"
#include "platform/Resources.h"
#include "platform/TextConv.h"
#include "platform/gui/TextMeasure.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <cwchar>
#include <set>

#include <fcntl.h>
#include <unistd.h>

// Empty base of DcImpl, so that a device context handle is simply a pointer to the context's base
// part.
struct HDC__ {};
// Made by iconFromImage(), which brings the image to premultiplied ARGB.
struct HICON__ {
    QImage image;
    // A shared icon belongs to a cache, and DestroyIcon leaves it alone.
    bool shared = false;
    QPoint hotspot;
};
// Each image in the list is cx by cy: ImageList_Add cuts to that size, ImageList_ReplaceIcon
// scales to it and ImageList_SetImageCount fills up with blanks of it.
struct HIMAGELIST__ {
    int cx = 16;
    int cy = 16;
    std::vector<QImage> images;
};

namespace platform::gui::detail {

// Holds only the description of the font; a QFont is built from it when text is measured or drawn.
struct FontObj : HFONT__ {
    LOGFONTW lf;
    bool stock = false;
};
// With null set the brush paints nothing in FillRect and in the filled shapes, whatever its
// colour.
struct BrushObj : HBRUSH__ {
    COLORREF colour = 0;
    bool null = false;
    bool stock = false;
};
struct PenObj : HPEN__ {
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
    bool stock = false;
};
struct BitmapObj : HBITMAP__ {
    QImage image;
};
// The coordinates are free of any context's origin; SelectClipRgn adds the origin when the region
// becomes a clip.
struct RgnObj : HRGN__ {
    QRegion region;
};

// The part of a context that SaveDC copies and RestoreDC brings back. The objects are borrowed
// pointers. A null brush or pen stands for the default, which the shapes take as the white brush
// and the black pen.
struct DcState {
    FontObj* font = nullptr;
    BrushObj* brush = nullptr;
    PenObj* pen = nullptr;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = TA_TOP | TA_LEFT;
    QPoint current;
    // Offset from the caller's coordinates to device pixels; painterOf() hands it to the painter.
    QPoint origin;
    // Kept in device pixels with the origin already added, so moving the origin later does not
    // move the clip.
    QRegion clip;
    // Tells "no clip" apart from an empty clip, which lets nothing through.
    bool clipped = false;
};

// One context of three kinds. Paint draws with a painter lent by the window layer, Memory draws
// into the selected bitmap, and Scratch draws into an image of its own that is dropped on release.
struct DcImpl : HDC__ {
    enum Kind { Paint, Memory, Scratch } kind = Scratch;
    QPainter* painter = nullptr;     // borrowed (paint) or owned
    bool ownsPainter = false;
    WindowRec* window = nullptr;
    // Compared through liveSerial() before the window pointer is used, since the window may have
    // gone while the context lived on.
    std::uint64_t windowSerial = 0;
    BitmapObj* bitmap = nullptr;     // selected into a memory context
    // The context's own 1 x 1 bitmap, selected from the start and again when the selected one is
    // deleted. DeleteDC frees it.
    BitmapObj* defaultBitmap = nullptr;
    QImage scratch;
    QRect bounds;                    // the drawable area in device pixels
    DcState state;
    std::vector<DcState> saved;
};

} // namespace platform::gui::detail

namespace platform::gui::detail {

namespace {

// The contexts of all three kinds, so that DeleteObject can find those still using an object. The
// set is allocated once and not destroyed, so it stays usable while static objects are torn down
// at exit.
std::set<DcImpl*>& liveDcs()
{
    static auto& dcs = *new std::set<DcImpl*>;
    return dcs;
}

// The objects that DeleteObject may free. Stock objects and system colour brushes are not entered
// here and therefore survive it.
std::set<void*>& liveObjects()
{
    static auto& objects = *new std::set<void*>;
    return objects;
}

template <class T>
T* track(T* object)
{
    // The address of the base part is stored, because that is the address DeleteObject later
    // receives and looks up.
    liveObjects().insert(static_cast<HGDIOBJ__*>(object));
    return object;
}

// A negative height asks for the character height in pixels. At most LF_FACESIZE - 1 characters of
// the name are copied, which leaves the last place for the terminator.
LOGFONTW makeLogfont(int height, int weight, const wchar_t* face, BYTE pitch)
{
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfPitchAndFamily = pitch;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// Makes each stock font on first request and then gives the same object again. An index without a
// case of its own, DEFAULT_GUI_FONT included, gets the dialog font.
FontObj* stockFont(int index)
{
    static auto& fonts = *new std::map<int, FontObj*>;
    // A reference to the map's slot: a new index starts as null there, and the assignment below
    // fills the cache.
    FontObj*& f = fonts[index];
    if (!f) {
        f = new FontObj;
        f->stock = true;
        switch (index) {
        case ANSI_FIXED_FONT: f->lf = makeLogfont(-12, FW_NORMAL, L"Courier", FIXED_PITCH | FF_MODERN); break;
        case SYSTEM_FIXED_FONT:
        case OEM_FIXED_FONT: f->lf = makeLogfont(-13, FW_NORMAL, L"Fixedsys", FIXED_PITCH | FF_MODERN); break;
        case SYSTEM_FONT: f->lf = makeLogfont(-13, FW_BOLD, L"System", VARIABLE_PITCH | FF_SWISS); break;
        case ANSI_VAR_FONT: f->lf = makeLogfont(-11, FW_NORMAL, L"MS Sans Serif", VARIABLE_PITCH | FF_SWISS); break;
        default: f->lf = makeLogfont(-11, FW_NORMAL, L"MS Shell Dlg", VARIABLE_PITCH | FF_SWISS); break;
        }
    }
    return f;
}

BrushObj* stockBrush(int index)
{
    static auto& brushes = *new std::map<int, BrushObj*>;
    BrushObj*& b = brushes[index];
    if (!b) {
        b = new BrushObj;
        b->stock = true;
        switch (index) {
        case WHITE_BRUSH: b->colour = RGB(255, 255, 255); break;
        case LTGRAY_BRUSH: b->colour = RGB(192, 192, 192); break;
        case GRAY_BRUSH: b->colour = RGB(128, 128, 128); break;
        case DKGRAY_BRUSH: b->colour = RGB(64, 64, 64); break;
        case BLACK_BRUSH: b->colour = RGB(0, 0, 0); break;
        // Reached for NULL_BRUSH, and for any index not listed above.
        default: b->null = true; break;
        }
    }
    return b;
}

PenObj* stockPen(int index)
{
    static auto& pens = *new std::map<int, PenObj*>;
    PenObj*& p = pens[index];
    if (!p) {
        p = new PenObj;
        p->stock = true;
        // The null pen gets black as well, but its style keeps it from drawing.
        p->colour = index == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0);
        p->style = index == NULL_PEN ? PS_NULL : PS_SOLID;
    }
    return p;
}

// Maps well-known Windows faces to the DejaVu families, ignoring case. An unknown name is passed
// on unchanged and left to Qt's own font matching.
QString localFamily(const std::wstring& face, BYTE pitchAndFamily)
{
    std::wstring f = upper(face);
    if (f.empty() || f == L"MS SHELL DLG" || f == L"MS SHELL DLG 2" || f == L"MS SANS SERIF" || f == L"TAHOMA" ||
        f == L"ARIAL" || f == L"SEGOE UI" || f == L"MICROSOFT SANS SERIF" || f == L"SYSTEM" || f == L"VERDANA")
        return (pitchAndFamily & 3) == FIXED_PITCH ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans");
    if (f == L"COURIER NEW" || f == L"COURIER" || f == L"LUCIDA CONSOLE" || f == L"FIXEDSYS" || f == L"TERMINAL" ||
        f == L"CONSOLAS")
        return QStringLiteral("DejaVu Sans Mono");
    if (f == L"TIMES NEW ROMAN" || f == L"TIMES")
        return QStringLiteral("DejaVu Serif");
    return toQ(face);
}

// An unchecked cast: the handle must come from this layer. Null stays null, and callers test for
// that.
DcImpl* dcOf(HDC dc)
{
    return static_cast<DcImpl*>(dc);
}

// A null font means the default dialog font, so the result is never null.
FontObj* fontOf(HFONT font)
{
    return font ? static_cast<FontObj*>(font) : stockFont(DEFAULT_GUI_FONT);
}

void beginPainter(DcImpl* d, QPaintDevice* device)
{
    d->painter = new QPainter(device);
    d->ownsPainter = true;
    d->painter->setRenderHint(QPainter::TextAntialiasing, true);
}

// Ends and deletes only a painter the context owns; a lent one is merely forgotten. It has to run
// before the image under the painter is replaced or freed, because a QPainter must not outlive its
// device.
void endPainter(DcImpl* d)
{
    if (d->ownsPainter && d->painter) {
        d->painter->end();
        delete d->painter;
    }
    d->painter = nullptr;
    d->ownsPainter = false;
}

// Passes the clip of the state on to the painter. The clip functions and RestoreDC call it after
// changing the state, and SelectObject after starting a new painter, which begins without a clip.
void applyClip(DcImpl* d)
{
    if (!d->painter)
        return;
    if (d->state.clipped)
        d->painter->setClipRegion(d->state.clip);
    else
        d->painter->setClipping(false);
}

// The way to the painter for the drawing functions. The transform is set anew from the origin on
// each call, replacing the previous one, so a changed origin needs no other step to take effect.
// Null without a context or painter.
QPainter* painterOf(HDC dc)
{
    DcImpl* d = dcOf(dc);
    if (!d || !d->painter)
        return nullptr;
    d->painter->setWorldTransform(QTransform::fromTranslate(d->state.origin.x(), d->state.origin.y()));
    return d->painter;
}

QPen qpen(const DcImpl* d)
{
    const PenObj* p = d->state.pen ? d->state.pen : stockPen(BLACK_PEN);
    if (p->style == PS_NULL)
        return QPen(Qt::NoPen);
    QPen pen(qcolor(p->colour));
    // GDI draws a pen of width 0 one pixel wide, so smaller widths are raised to 1.
    pen.setWidth(std::max(p->width, 1));
    switch (p->style) {
    case PS_DASH: pen.setStyle(Qt::DashLine); break;
    case PS_DOT: pen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
    default: break;
    }
    // Qt's defaults are bevelled joins and square caps. The mitre keeps the corners of rectangles
    // sharp, and the flat cap stops a line at its end point.
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// No brush and the null brush both give a brush that fills nothing.
QBrush qbrush(const BrushObj* b)
{
    if (!b || b->null)
        return QBrush(Qt::NoBrush);
    return QBrush(qcolor(b->colour));
}

QRect qrect(const RECT* r)
{
    // The right and bottom of a RECT lie just outside it, so the size is the plain difference.
    // Left 10 and right 30 give a width of 20, and QRect::right() is then 29, the last column
    // inside.
    return QRect(r->left, r->top, r->right - r->left, r->bottom - r->top);
}

} // namespace

QColor qcolor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Drops the alpha value, for which a COLORREF has no use.
COLORREF colorref(const QColor& c)
{
    return RGB(c.red(), c.green(), c.blue());
}

QFont qfontOfLogfont(const LOGFONTW& lf)
{
    QFont f(localFamily(lf.lfFaceName, lf.lfPitchAndFamily));
    int h = lf.lfHeight;
    // A negative height is the character height and is used as it is, a positive one is the cell
    // height, of which four fifths are taken, and 0 means 11 pixels. So -13 gives 13, 20 gives 16
    // and 1 gives 1.
    int pixels = h < 0 ? -h : h > 0 ? std::max(1, h * 4 / 5) : 11;
    f.setPixelSize(std::max(pixels, 1));
    // Weight 0 leaves the choice to the system, so the QFont keeps its default. Other weights are
    // held within the range 100 to 900; 1000 becomes 900.
    if (lf.lfWeight > 0)
        f.setWeight(static_cast<QFont::Weight>(std::clamp<int>(lf.lfWeight, 100, 900)));
    f.setItalic(lf.lfItalic);
    f.setUnderline(lf.lfUnderline);
    f.setStrikeOut(lf.lfStrikeOut);
    // The low two bits are the pitch and the high four the family; either one is enough to ask for
    // a monospaced font.
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN) {
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    }
    return f;
}

QFont qfontOf(HFONT font)
{
    return qfontOfLogfont(fontOf(font)->lf);
}

LOGFONTW logfontOf(HFONT font)
{
    return fontOf(font)->lf;
}

HFONT defaultGuiFont()
{
    return stockFont(DEFAULT_GUI_FONT);
}

// The painter stays the caller's: ownsPainter keeps its default of false, so the context never
// ends or deletes it. The window's serial is noted with the pointer, and the window's font becomes
// the current one.
DcImpl* newPaintDc(WindowRec* r, QPainter* painter, const QRect& update)
{
    auto* d = new DcImpl;
    liveDcs().insert(d);
    d->kind = DcImpl::Paint;
    d->painter = painter;
    d->window = r;
    d->windowSerial = r->serial;
    d->bounds = update;
    d->state.font = fontOf(r->font);
    return d;
}

// A paint context whose coordinates start at the given origin; the bounds are in device pixels and
// are not shifted by it.
DcImpl* newPainterDc(WindowRec* r, QPainter* painter, QPoint origin, const QRect& bounds)
{
    DcImpl* d = newPaintDc(r, painter, bounds);
    d->state.origin = origin;
    return d;
}

// Frees the context only. Taking it out of the live set first keeps DeleteObject from walking over
// a freed one.
void deletePaintDc(DcImpl* dc)
{
    liveDcs().erase(dc);
    delete dc;
}

HDC hdcOf(DcImpl* dc)
{
    return dc;
}

// The pointer leads into the icon and is valid only as long as the icon lives.
const QImage* iconImage(HICON icon)
{
    return icon ? &icon->image : nullptr;
}

// Brings the image to the one format that the other icon functions can count on.
HICON iconFromImage(const QImage& image, bool shared)
{
    auto* i = new HICON__;
    i->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    i->shared = shared;
    return i;
}

QImage* bitmapImage(HBITMAP bitmap)
{
    return bitmap ? &static_cast<BitmapObj*>(bitmap)->image : nullptr;
}

// ---- the text measure -------------------------------------------------------------------------

namespace {

// Measures with Qt, once per font and text: the layout asks for the same texts in the same few
// fonts again and again while it builds and sizes its windows, and every QFont made anew goes
// through the font database and every width through the text shaper.
class QtTextMeasure : public TextMeasure {
public:
    SIZE extent(const LOGFONTW& font, const std::wstring& text) override
    {
        // One lock guards both the fonts and their widths; measured() counts on the caller holding
        // it.
        std::lock_guard<std::mutex> guard(lock);
        Measured& m = measured(font);
        auto known = m.widths.find(text);
        if (known == m.widths.end()) {
            // The widths of one font are bounded: texts of the card and the protocol pass by too.
            if (m.widths.size() >= MAX_WIDTHS)
                m.widths.clear();
            // The whole pixels the text covers: its advance with the fractions the layout adds up.
            const auto width = static_cast<LONG>(std::ceil(m.metricsF.horizontalAdvance(toQ(text))));
            known = m.widths.emplace(text, width).first;
        }
        SIZE s;
        // The height comes from the font alone, so an empty text still has the height of a line.
        s.cx = known->second;
        s.cy = m.metrics.height();
        return s;
    }
    TEXTMETRICW metrics(const LOGFONTW& font) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const Measured& measuredFont = measured(font);
        const QFontMetrics& m = measuredFont.metrics;
        TEXTMETRICW tm;
        tm.tmHeight = m.height();
        tm.tmAscent = m.ascent();
        tm.tmDescent = m.descent();
        // The part of the line height above the nominal size: a height of 15 at 11 pixels gives 4.
        // It is kept from going negative for fonts lower than their pixel size.
        tm.tmInternalLeading = std::max(0, m.height() - measuredFont.font.pixelSize());
        tm.tmExternalLeading = m.leading();
        tm.tmAveCharWidth = m.averageCharWidth();
        tm.tmMaxCharWidth = m.maxWidth();
        // Weight 0 means unspecified and is reported as normal.
        tm.tmWeight = font.lfWeight ? font.lfWeight : FW_NORMAL;
        tm.tmItalic = font.lfItalic;
        tm.tmUnderlined = font.lfUnderline;
        tm.tmStruckOut = font.lfStrikeOut;
        tm.tmPitchAndFamily = font.lfPitchAndFamily;
        tm.tmCharSet = font.lfCharSet;
        return tm;
    }

private:
    // Limit for each font. When it is reached all widths of that font are dropped and gathered
    // again.
    static constexpr size_t MAX_WIDTHS = 4096;

    // One font with both kinds of metrics: whole pixels for the line figures, fractions for adding
    // up text widths.
    struct Measured {
        explicit Measured(const QFont& f) : font(f), metrics(f), metricsF(f) {}
        QFont font;
        QFontMetrics metrics;
        QFontMetricsF metricsF;
        std::unordered_map<std::wstring, LONG> widths;
    };
    // What qfontOfLogfont reads of a LOGFONT (the face name up to its end).
    using Key = std::tuple<LONG, LONG, BYTE, BYTE, BYTE, BYTE, std::wstring>;

    // Finds or makes the entry for a font. Two LOGFONTs that differ only in fields outside the key
    // share an entry, so a field newly read by qfontOfLogfont must be added to the key too, or
    // wrong widths would come from the cache.
    Measured& measured(const LOGFONTW& font)
    {
        // Bounded by the array, so a name that fills it without a terminator is not read past its
        // end.
        const size_t faceLength = wcsnlen(font.lfFaceName, LF_FACESIZE);
        Key key{font.lfHeight,    font.lfWeight,        font.lfItalic,
                font.lfUnderline, font.lfStrikeOut,     font.lfPitchAndFamily,
                std::wstring(font.lfFaceName, faceLength)};
        auto it = fonts.find(key);
        if (it == fonts.end())
            it = fonts.emplace(std::move(key), std::make_unique<Measured>(qfontOfLogfont(font))).first;
        return *it->second;
    }

    std::mutex lock;
    std::map<Key, std::unique_ptr<Measured>> fonts;
};

QtTextMeasure& qtMeasure()
{
    static QtTextMeasure m;
    return m;
}

// Null stands for the Qt measure. The pointer is borrowed and must stay valid until another one is
// set.
TextMeasure* installedMeasure = nullptr;

} // namespace

} // namespace platform::gui::detail

namespace platform::gui {

TextMeasure& textMeasure()
{
    return detail::installedMeasure ? *detail::installedMeasure : detail::qtMeasure();
}

// Gives back the previous measure so that the caller can put it back; null returns to the Qt
// measure.
TextMeasure* setTextMeasure(TextMeasure* measure)
{
    TextMeasure* old = detail::installedMeasure;
    detail::installedMeasure = measure;
    return old;
}

// Width is the number of characters times a fixed width. With charWidth 6 and boldExtra 1, four
// characters take 24 pixels at weight 400 and 28 at weight 700.
SIZE FixedTextMeasure::extent(const LOGFONTW& font, const std::wstring& text)
{
    SIZE s;
    int perChar = charWidth + (font.lfWeight > 500 ? boldExtra : 0);
    s.cx = static_cast<LONG>(text.size()) * perChar;
    s.cy = lineHeight;
    return s;
}

TEXTMETRICW FixedTextMeasure::metrics(const LOGFONTW& font)
{
    TEXTMETRICW tm;
    tm.tmHeight = lineHeight;
    tm.tmAscent = lineHeight * 4 / 5;
    // Taken as the rest, so ascent and descent always add up to the line height: 13 splits into 10
    // and 3.
    tm.tmDescent = lineHeight - tm.tmAscent;
    tm.tmAveCharWidth = charWidth;
    tm.tmMaxCharWidth = charWidth + boldExtra;
    tm.tmWeight = font.lfWeight ? font.lfWeight : FW_NORMAL;
    return tm;
}

} // namespace platform::gui

using namespace platform::gui;
using namespace platform::gui::detail;

// ---- device contexts ---------------------------------------------------------------------------

HDC GetDC(HWND window)
{
    ensureApplication();
    auto* d = new DcImpl;
    liveDcs().insert(d);
    d->kind = DcImpl::Scratch;
    WindowRec* r = rec(window);
    QSize size(1, 1);
    if (r && r->widget) {
        d->window = r;
        d->windowSerial = r->serial;
        d->state.font = fontOf(r->font);
        // An image of width or height 0 is a null image that cannot be painted on, so each side is
        // at least 1.
        size = r->widget->size().expandedTo(QSize(1, 1));
    } else {
        d->state.font = fontOf(nullptr);
    }
    d->scratch = QImage(size, QImage::Format_ARGB32_Premultiplied);
    d->scratch.fill(Qt::white);
    d->bounds = QRect(QPoint(0, 0), size);
    beginPainter(d, &d->scratch);
    return d;
}

HDC GetWindowDC(HWND window)
{
    // Makes no difference between the client area and the whole window.
    return GetDC(window);
}

int ReleaseDC(HWND, HDC dc)
{
    DcImpl* d = dcOf(dc);
    // Only contexts from GetDC are freed here; the window layer frees paint contexts and DeleteDC
    // frees memory contexts.
    if (!d || d->kind != DcImpl::Scratch)
        return 0;
    // The window may have been destroyed since GetDC, so its serial is checked before the pointer
    // is followed.
    if (d->window && liveSerial(d->window, d->windowSerial) && d->window->widget)
        d->window->widget->update();  // what was drawn outside painting comes with the next WM_PAINT
    // The painter has to finish before the image it draws on goes away with the context.
    endPainter(d);
    liveDcs().erase(d);
    delete d;
    return 1;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint)
{
    WindowRec* r = rec(window);
    if (!r)
        return nullptr;
    // While the window layer is painting, the record carries the paint context, and that one is
    // used. At other times a scratch context takes its place, which EndPaint then releases.
    HDC dc = r->paintDc ? hdcOf(r->paintDc) : GetDC(window);
    if (paint) {
        *paint = PAINTSTRUCT();
        paint->hdc = dc;
        DcImpl* d = dcOf(dc);
        paint->rcPaint.left = d->bounds.left();
        paint->rcPaint.top = d->bounds.top();
        // Left plus width, because QRect::right() is the last column inside while a RECT wants the
        // one after it.
        paint->rcPaint.right = d->bounds.left() + d->bounds.width();
        paint->rcPaint.bottom = d->bounds.top() + d->bounds.height();
    }
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    WindowRec* r = rec(window);
    // Releases the context only if it is not the window's current paint context, which belongs to
    // the window layer.
    if (paint && paint->hdc && (!r || !r->paintDc || hdcOf(r->paintDc) != paint->hdc))
        ReleaseDC(window, paint->hdc);
    return TRUE;
}

namespace {
// Lets DeleteDC check a handle by its address alone, without reading from it.
std::set<HDC>& liveMemoryDcs()
{
    static auto& dcs = *new std::set<HDC>;
    return dcs;
}
} // namespace

HDC CreateCompatibleDC(HDC dc)
{
    ensureApplication();
    auto* d = new DcImpl;
    liveMemoryDcs().insert(d);
    liveDcs().insert(d);
    d->kind = DcImpl::Memory;
    // The new context starts with the font of the given one; its brush, pen and colours start at
    // the defaults.
    d->state.font = dc && dcOf(dc)->state.font ? dcOf(dc)->state.font : fontOf(nullptr);
    // Not entered in the live objects, so DeleteObject leaves it alone even if a caller got hold
    // of it through SelectObject.
    d->defaultBitmap = new BitmapObj;
    d->defaultBitmap->image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    d->defaultBitmap->image.fill(Qt::black);
    d->bitmap = d->defaultBitmap;
    d->bounds = QRect(0, 0, 1, 1);
    beginPainter(d, &d->bitmap->image);
    return d;
}

BOOL DeleteDC(HDC dc)
{
    // A handle that was already deleted, or that is no memory context, is not in the set and is
    // turned away here.
    if (!liveMemoryDcs().erase(dc))
        return FALSE;
    DcImpl* d = dcOf(dc);
    endPainter(d);
    liveDcs().erase(d);
    // Only the context's own bitmap is freed. A bitmap the caller selected stays the caller's to
    // delete.
    delete d->defaultBitmap;
    delete d;
    return TRUE;
}

// Returns the depth after saving, so the first saved state has number 1. The selected bitmap is
// not part of the state and is not saved.
int SaveDC(HDC dc)
{
    DcImpl* d = dcOf(dc);
    if (!d)
        return 0;
    d->saved.push_back(d->state);
    return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved)
{
    DcImpl* d = dcOf(dc);
    if (!d || d->saved.empty())
        return FALSE;
    // A negative number counts back from the top, a positive one names a level. With three saved
    // states -1 gives index 2 and 1 gives index 0. Both 0 and -4 wrap around to a huge index,
    // which the check below refuses.
    size_t index = saved < 0 ? d->saved.size() - static_cast<size_t>(-saved) : static_cast<size_t>(saved) - 1;
    if (index >= d->saved.size())
        return FALSE;
    d->state = d->saved[index];
    // The restored state and those saved after it are dropped; restoring level 2 of 3 leaves one.
    d->saved.resize(index);
    applyClip(d);
    return TRUE;
}

// Finds the kind of the object by its dynamic type, puts it into the state and returns the one it
// replaces, so that the caller can select that back later. A null object changes nothing.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    DcImpl* d = dcOf(dc);
    if (!d || !object)
        return nullptr;
    if (auto* f = dynamic_cast<FontObj*>(object)) {
        HGDIOBJ old = d->state.font;
        d->state.font = f;
        return old;
    }
    if (auto* b = dynamic_cast<BrushObj*>(object)) {
        // With no brush chosen yet the white stock brush is returned instead of null, since null
        // could not be selected back. The pen below does the same with the black one.
        HGDIOBJ old = d->state.brush ? d->state.brush : stockBrush(WHITE_BRUSH);
        d->state.brush = b;
        return old;
    }
    if (auto* p = dynamic_cast<PenObj*>(object)) {
        HGDIOBJ old = d->state.pen ? d->state.pen : stockPen(BLACK_PEN);
        d->state.pen = p;
        return old;
    }
    if (auto* bm = dynamic_cast<BitmapObj*>(object)) {
        // Only a memory context draws into a bitmap; the other kinds refuse it.
        if (d->kind != DcImpl::Memory)
            return nullptr;
        HGDIOBJ old = d->bitmap;
        // The old painter must end before the image under it changes. The new one is started last,
        // once the bitmap has its final image.
        endPainter(d);
        d->bitmap = bm;
        if (bm->image.isNull())
            bm->image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        // Changes the caller's bitmap itself to a format that is kept here for painting; the two
        // 32-bit formats pass as they are.
        if (bm->image.format() != QImage::Format_ARGB32_Premultiplied && bm->image.format() != QImage::Format_RGB32)
            bm->image = bm->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        d->bounds = bm->image.rect();
        beginPainter(d, &bm->image);
        // The new painter knows nothing of the clip in the state.
        applyClip(d);
        return old;
    }
    if (auto* rg = dynamic_cast<RgnObj*>(object)) {
        SelectClipRgn(dc, rg);
        // For a region the result is a code and not an object, so it must not be selected back or
        // deleted.
        return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(SIMPLEREGION));
    }
    return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    DcImpl* d = dcOf(dc);
    if (!d)
        return nullptr;
    switch (type) {
    case OBJ_FONT: return d->state.font;
    case OBJ_BRUSH: return d->state.brush;
    case OBJ_PEN: return d->state.pen;
    case OBJ_BITMAP: return d->bitmap;
    default: return nullptr;
    }
}

int GetDeviceCaps(HDC, int index)
{
    ensureApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    switch (index) {
    // Reports a fixed 96 dots per inch whatever the screen, so sizes computed from it stay the
    // same everywhere.
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    // The fixed size is used when Qt has no primary screen.
    case HORZRES: return screen ? screen->geometry().width() : 1024;
    case VERTRES: return screen ? screen->geometry().height() : 768;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    default: return 0;
    }
}

HWND WindowFromDC(HDC dc)
{
    DcImpl* d = dcOf(dc);
    // Null for memory contexts, for scratch contexts made without a window and once the window has
    // gone.
    return d && d->window && liveSerial(d->window, d->windowSerial) ? handle(d->window) : nullptr;
}

// ---- objects -----------------------------------------------------------------------------------------

HGDIOBJ GetStockObject(int index)
{
    // Sorts the index by kind, so that the default branches of the makers are reached only by
    // values listed here.
    switch (index) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH: return stockBrush(index);
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN: return stockPen(index);
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT:
    case DEFAULT_GUI_FONT: return stockFont(index);
    default: return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object)
{
    if (!object)
        return FALSE;
    // The address is looked up before anything is read from it, which is what makes a second
    // delete of the same handle harmless.
    auto& live = liveObjects();
    auto it = live.find(object);
    if (it == live.end())
        return TRUE;  // stock objects and objects already gone are left alone
    live.erase(it);
    // A context that still uses the object falls back to its defaults (GDI would refuse to
    // delete a selected object and leak it; neither a crash nor a leak is wanted here).
    auto forget = [object](DcState& st) {
        if (st.font == object)
            st.font = fontOf(nullptr);
        if (st.brush == object)
            st.brush = nullptr;
        if (st.pen == object)
            st.pen = nullptr;
    };
    for (DcImpl* d : liveDcs()) {
        forget(d->state);
        // The saved states are searched as well, or RestoreDC would bring a freed object back into
        // use.
        for (DcState& st : d->saved)
            forget(st);
        if (d->kind == DcImpl::Memory && d->bitmap == object) {
            // The painter is still drawing on the bitmap that is about to be freed. It is ended
            // first, and the context goes on with its own 1 x 1 bitmap.
            endPainter(d);
            d->bitmap = d->defaultBitmap;
            d->bounds = d->bitmap->image.rect();
            beginPainter(d, &d->bitmap->image);
        }
    }
    // Deletes through the base type, so HGDIOBJ__ needs a virtual destructor for the image, region
    // or font data to be freed.
    delete object;
    return TRUE;
}

// Returns the size of the structure for the object's kind, and fills it only if the buffer is
// large enough. A call with a null buffer thus asks for the size needed. Regions and null give 0.
int GetObjectW(HGDIOBJ object, int size, LPVOID out)
{
    if (auto* f = dynamic_cast<FontObj*>(object)) {
        if (out && size >= static_cast<int>(sizeof(LOGFONTW)))
            *static_cast<LOGFONTW*>(out) = f->lf;
        return sizeof(LOGFONTW);
    }
    if (auto* b = dynamic_cast<BitmapObj*>(object)) {
        if (out && size >= static_cast<int>(sizeof(BITMAP))) {
            BITMAP bm;
            bm.bmWidth = b->image.width();
            bm.bmHeight = b->image.height();
            bm.bmWidthBytes = static_cast<LONG>(b->image.bytesPerLine());
            bm.bmBitsPixel = static_cast<WORD>(b->image.depth());
            *static_cast<BITMAP*>(out) = bm;
        }
        return sizeof(BITMAP);
    }
    if (auto* br = dynamic_cast<BrushObj*>(object)) {
        if (out && size >= static_cast<int>(sizeof(LOGBRUSH))) {
            LOGBRUSH lb;
            lb.lbStyle = br->null ? BS_NULL : BS_SOLID;
            lb.lbColor = br->colour;
            *static_cast<LOGBRUSH*>(out) = lb;
        }
        return sizeof(LOGBRUSH);
    }
    if (auto* p = dynamic_cast<PenObj*>(object)) {
        if (out && size >= static_cast<int>(sizeof(LOGPEN))) {
            LOGPEN lp;
            lp.lopnStyle = static_cast<UINT>(p->style);
            lp.lopnWidth.x = p->width;
            lp.lopnColor = p->colour;
            *static_cast<LOGPEN*>(out) = lp;
        }
        return sizeof(LOGPEN);
    }
    return 0;
}

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font)
        return nullptr;
    auto* f = track(new FontObj);
    // The description is copied, so the caller's structure need not outlive the call.
    f->lf = *font;
    return f;
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR faceName)
{
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // Without a name the face stays as LOGFONTW starts out.
    if (faceName)
        wcsncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    auto* b = track(new BrushObj);
    b->colour = colour;
    return b;
}

// One brush for each system colour, with the colour read once on the first request. It is not
// tracked, so DeleteObject leaves it to the next caller.
HBRUSH GetSysColorBrush(int index)
{
    static auto& brushes = *new std::map<int, BrushObj*>;
    BrushObj*& b = brushes[index];
    if (!b) {
        b = new BrushObj;
        b->stock = true;
        b->colour = GetSysColor(index);
    }
    return b;
}

HPEN CreatePen(int style, int width, COLORREF colour)
{
    auto* p = track(new PenObj);
    p->style = style;
    p->width = width;
    p->colour = colour;
    return p;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    auto* b = track(new BitmapObj);
    // Sizes below 1 are raised to 1, because a null image could not be painted on.
    b->image = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    b->image.fill(Qt::black);
    return b;
}

HBITMAP CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits)
{
    auto* b = track(new BitmapObj);
    b->image = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    b->image.fill(Qt::black);
    if (bits && bitsPerPixel == 32)
        for (int y = 0; y < height; ++y)
            std::memcpy(b->image.scanLine(y), static_cast<const BYTE*>(bits) + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
                        static_cast<size_t>(width) * 4);
    return b;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto* r = track(new RgnObj);
    // A right edge left of the left one, or a bottom above the top, gives an empty region.
    r->region = QRegion(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
    return r;
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode)
{
    auto* d = static_cast<RgnObj*>(destination);
    auto* ra = static_cast<RgnObj*>(a);
    auto* rb = static_cast<RgnObj*>(b);
    if (!d || !ra)
        return RGN_ERROR;
    // Built apart from the destination, so the destination may also be one of the two sources.
    QRegion result;
    switch (mode) {
    // A missing second region counts as empty: the intersection is then empty, and the other modes
    // give the first region unchanged.
    case RGN_AND: result = rb ? ra->region.intersected(rb->region) : QRegion(); break;
    case RGN_OR: result = rb ? ra->region.united(rb->region) : ra->region; break;
    case RGN_XOR: result = rb ? ra->region.xored(rb->region) : ra->region; break;
    case RGN_DIFF: result = rb ? ra->region.subtracted(rb->region) : ra->region; break;
    case RGN_COPY: result = ra->region; break;
    default: return RGN_ERROR;
    }
    d->region = result;
    return result.isEmpty() ? NULLREGION : result.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    auto* r = static_cast<RgnObj*>(region);
    // The right and bottom edges do not belong to the region: one from 0 to 10 contains 9 but not
    // 10.
    return r && r->region.contains(QPoint(x, y));
}

int GetRgnBox(HRGN region, LPRECT rect)
{
    auto* r = static_cast<RgnObj*>(region);
    if (!r || !rect)
        return RGN_ERROR;
    QRect b = r->region.boundingRect();
    rect->left = b.left();
    rect->top = b.top();
    // Turns Qt's box back into a RECT, whose right and bottom lie one past the last pixel.
    rect->right = b.left() + b.width();
    rect->bottom = b.top() + b.height();
    return r->region.isEmpty() ? NULLREGION : SIMPLEREGION;
}

// ---- state -----------------------------------------------------------------------------------------

namespace {

// Sets one field of a context's state and gives its old value (`fail` without a context).
template <class T>
T exchangeState(HDC dc, T DcState::*field, T value, T fail)
{
    DcImpl* d = dcOf(dc);
    if (!d)
        return fail;
    T old = d->state.*field;
    d->state.*field = value;
    return old;
}

template <class T>
T readState(HDC dc, T DcState::*field, T fail)
{
    // The reading counterpart of exchangeState, with the same answer for a missing context.
    DcImpl* d = dcOf(dc);
    return d ? d->state.*field : fail;
}

} // namespace

COLORREF SetTextColor(HDC dc, COLORREF colour)
{
    // The colour only goes into the state; the text functions read it from there each time they
    // draw. The same holds for the background colour, the mode and the alignment below.
    return exchangeState<COLORREF>(dc, &DcState::textColour, colour, CLR_INVALID);
}

COLORREF GetTextColor(HDC dc)
{
    return readState<COLORREF>(dc, &DcState::textColour, CLR_INVALID);
}

COLORREF SetBkColor(HDC dc, COLORREF colour)
{
    return exchangeState<COLORREF>(dc, &DcState::bkColour, colour, CLR_INVALID);
}

COLORREF GetBkColor(HDC dc)
{
    return readState<COLORREF>(dc, &DcState::bkColour, CLR_INVALID);
}

int SetBkMode(HDC dc, int mode)
{
    return exchangeState(dc, &DcState::bkMode, mode, 0);
}

int GetBkMode(HDC dc)
{
    return readState(dc, &DcState::bkMode, 0);
}

UINT SetTextAlign(HDC dc, UINT align)
{
    return exchangeState<UINT>(dc, &DcState::textAlign, align, 0u);
}

UINT GetTextAlign(HDC dc)
{
    return readState<UINT>(dc, &DcState::textAlign, 0u);
}

int SetStretchBltMode(HDC, int)
{
    // No mode is kept, so the answer is the same on each call.
    return COLORONCOLOR;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old)
{
    DcImpl* d = dcOf(dc);
    if (!d)
        return FALSE;
    if (old) {
        old->x = d->state.origin.x();
        old->y = d->state.origin.y();
    }
    // Takes effect with the next drawing call through painterOf(). A clip already set stays where
    // it is on the device.
    d->state.origin = QPoint(x, y);
    return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, LPPOINT origin)
{
    DcImpl* d = dcOf(dc);
    if (!d || !origin)
        return FALSE;
    origin->x = d->state.origin.x();
    origin->y = d->state.origin.y();
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old)
{
    DcImpl* d = dcOf(dc);
    if (!d)
        return FALSE;
    // Moves relative to the present origin: from (10, 5) by (-3, 2) to (7, 7). The old origin is
    // reported by the function called.
    return SetViewportOrgEx(dc, d->state.origin.x() + dx, d->state.origin.y() + dy, old);
}

// ---- clipping ---------------------------------------------------------------------------------------

int GetClipBox(HDC dc, LPRECT rect)
{
    DcImpl* d = dcOf(dc);
    if (!d || !rect)
        return RGN_ERROR;
    QRect b = d->bounds;
    if (d->state.clipped)
        b = d->state.clip.boundingRect().intersected(b);
    // Back from device pixels to the caller's coordinates. Bounds from 0 to 100 with an origin of
    // 10 are reported as -10 to 90.
    b.translate(-d->state.origin);
    rect->left = b.left();
    rect->top = b.top();
    rect->right = b.left() + b.width();
    rect->bottom = b.top() + b.height();
    return b.isEmpty() ? NULLREGION : SIMPLEREGION;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    DcImpl* d = dcOf(dc);
    if (!d)
        return RGN_ERROR;
    QRegion r(QRect(left, top, right - left, bottom - top).translated(d->state.origin));
    // The rectangle is first moved to device pixels like the clip. The first clip is cut to the
    // bounds; later ones can only make it smaller.
    d->state.clip = d->state.clipped ? d->state.clip.intersected(r) : r.intersected(QRegion(d->bounds));
    d->state.clipped = true;
    applyClip(d);
    return d->state.clip.isEmpty() ? NULLREGION : COMPLEXREGION;
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom)
{
    DcImpl* d = dcOf(dc);
    if (!d)
        return RGN_ERROR;
    // Without a clip there is nothing to subtract from, so the whole drawable area is taken as the
    // start.
    QRegion base = d->state.clipped ? d->state.clip : QRegion(d->bounds);
    d->state.clip = base.subtracted(QRegion(QRect(left, top, right - left, bottom - top).translated(d->state.origin)));
    d->state.clipped = true;
    applyClip(d);
    return d->state.clip.isEmpty() ? NULLREGION : COMPLEXREGION;
}

int SelectClipRgn(HDC dc, HRGN region)
{
    DcImpl* d = dcOf(dc);
    if (!d)
        return RGN_ERROR;
    if (!region) {
        // A null region lifts the clip altogether, unlike an empty one, which hides everything.
        d->state.clipped = false;
        d->state.clip = QRegion();
    } else {
        // The clip is a moved copy, so the caller may delete the region right after this call.
        d->state.clip = static_cast<RgnObj*>(region)->region.translated(d->state.origin);
        d->state.clipped = true;
    }
    applyClip(d);
    return d->state.clipped && d->state.clip.isEmpty() ? NULLREGION : SIMPLEREGION;
}

// ---- text -------------------------------------------------------------------------------------------

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size)
{
    DcImpl* d = dcOf(dc);
    if (!d || !size)
        return FALSE;
    // A null text is measured as empty, and a negative count is taken as 0. The result comes from
    // the installed text measure, so a fixed measure set in its place is honoured here.
    std::wstring s = text ? std::wstring(text, static_cast<size_t>(std::max(count, 0))) : std::wstring();
    *size = textMeasure().extent(fontOf(d->state.font)->lf, s);
    return TRUE;
}

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics)
{
    DcImpl* d = dcOf(dc);
    if (!d || !metrics)
        return FALSE;
    *metrics = textMeasure().metrics(fontOf(d->state.font)->lf);
    return TRUE;
}

namespace {

// Draws one line of text. The reference point is turned into a left edge and a baseline by the
// alignment flags, then the background is filled, then the text drawn. With an opaque rectangle
// that area is filled in place of the box behind the text.
void drawTextAt(DcImpl* d, int x, int y, const QString& text, const RECT* opaqueRect)
{
    QPainter* p = painterOf(d);
    if (!p)
        return;
    QFont font = qfontOfLogfont(fontOf(d->state.font)->lf);
    p->setFont(font);
    QFontMetrics m(font);
    int width = m.horizontalAdvance(text);
    UINT align = d->state.textAlign;
    // Centring contains the bit of right alignment, so it is compared in full and tested first;
    // otherwise centred text would be taken for right-aligned. Baseline and bottom below are told
    // apart in the same way.
    if ((align & TA_CENTER) == TA_CENTER)
        x -= width / 2;
    else if (align & TA_RIGHT)
        x -= width;
    // By default y is the top of the text, while Qt draws from the baseline: y 20 with an ascent
    // of 12 gives 32.
    int baseline = y + m.ascent();
    if ((align & TA_BASELINE) == TA_BASELINE)
        baseline = y;
    else if (align & TA_BOTTOM)
        baseline = y - m.descent();
    if (opaqueRect)
        p->fillRect(qrect(opaqueRect), qcolor(d->state.bkColour));
    else if (d->state.bkMode == OPAQUE)
        p->fillRect(QRect(x, baseline - m.ascent(), width, m.height()), qcolor(d->state.bkColour));
    p->setPen(qcolor(d->state.textColour));
    p->drawText(QPoint(x, baseline), text);
}

} // namespace

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count)
{
    DcImpl* d = dcOf(dc);
    if (!d || !text)
        return FALSE;
    drawTextAt(d, x, y, toQ(std::wstring(text, static_cast<size_t>(std::max(count, 0)))), nullptr);
    return TRUE;
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT*)
{
    DcImpl* d = dcOf(dc);
    if (!d)
        return FALSE;
    QPainter* p = painterOf(d);
    if (p && rect && (options & ETO_CLIPPED)) {
        // Saved so that the extra clip applies to this text only. It is set after painterOf(), and
        // so in the caller's coordinates.
        p->save();
        p->setClipRect(qrect(rect), Qt::IntersectClip);
    }
    // Without text but with ETO_OPAQUE this only fills the rectangle with the background colour.
    drawTextAt(d, x, y, text ? toQ(std::wstring(text, count)) : QString(), (options & ETO_OPAQUE) ? rect : nullptr);
    if (p && rect && (options & ETO_CLIPPED))
        p->restore();
    return TRUE;
}

// Works in two stages: break the text into lines with the text measure, then either report the
// size or draw the lines. Returns the height of all lines, also when the context has no painter.
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format)
{
    DcImpl* d = dcOf(dc);
    if (!d || !rect)
        return 0;
    // A negative count means that the text ends at its terminator.
    std::wstring s = text ? (count < 0 ? std::wstring(text) : std::wstring(text, static_cast<size_t>(count))) : std::wstring();
    // Done before measuring and wrapping, so that both work on the text as mnemonicText leaves it.
    if (!(format & DT_NOPREFIX)) {
        QString q = mnemonicText(s, true);
        s = fromQ(q);
    }
    const LOGFONTW& lf = fontOf(d->state.font)->lf;
    TextMeasure& measure = textMeasure();
    int lineHeight = measure.metrics(lf).tmHeight;
    // lines: split at line feeds unless single-line; wrap at blanks with DT_WORDBREAK
    std::vector<std::wstring> lines;
    if (format & DT_SINGLELINE) {
        std::wstring one;
        for (wchar_t c : s)
            if (c != L'\r' && c != L'\n')
                one.push_back(c);
        lines.push_back(one);
    } else {
        std::wstring cur;
        // Adds one paragraph to the lines, wrapped greedily if asked. With room for seven
        // characters "one two three" fits up to "one two"; adding "three" would be too wide, so it
        // starts the next line.
        auto flush = [&](const std::wstring& para) {
            if (!(format & DT_WORDBREAK)) {
                lines.push_back(para);
                return;
            }
            int width = rect->right - rect->left;
            std::wstring line;
            size_t i = 0;
            while (i < para.size()) {
                size_t j = para.find(L' ', i);
                // The word takes its following blank with it, so joining words restores the
                // spacing.
                std::wstring word = para.substr(i, j == std::wstring::npos ? std::wstring::npos : j - i + 1);
                std::wstring trial = line + word;
                std::wstring trimmed = trial;
                // Blanks at the end do not count for the width, or a word that just fits would be
                // moved down.
                while (!trimmed.empty() && trimmed.back() == L' ')
                    trimmed.pop_back();
                // A word wider than the rectangle is not broken: on an empty line it is accepted
                // at any width.
                if (!line.empty() && measure.extent(lf, trimmed).cx > width) {
                    while (!line.empty() && line.back() == L' ')
                        line.pop_back();
                    lines.push_back(line);
                    line = word;
                } else {
                    line = trial;
                }
                i = j == std::wstring::npos ? para.size() : j + 1;
            }
            while (!line.empty() && line.back() == L' ')
                line.pop_back();
            lines.push_back(line);
        };
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == L'\r')
                continue;
            if (s[i] == L'\n') {
                flush(cur);
                cur.clear();
            } else {
                cur.push_back(s[i]);
            }
        }
        // The last paragraph has no line feed to end it. Empty text therefore gives one empty
        // line, and text ending in a line feed has an empty line at its end.
        flush(cur);
    }
    int maxWidth = 0;
    for (const std::wstring& l : lines)
        maxWidth = std::max<int>(maxWidth, measure.extent(lf, l).cx);
    int height = lineHeight * static_cast<int>(lines.size());
    // Only measures: right and bottom are set from the longest line and the height, left and top
    // stay, and nothing is drawn. Two lines of 13 pixels give a height of 26.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + maxWidth;
        rect->bottom = rect->top + height;
        return height;
    }
    QPainter* p = painterOf(d);
    if (!p)
        return height;
    QFont font = qfontOfLogfont(lf);
    p->setFont(font);
    p->setPen(qcolor(d->state.textColour));
    QRect box = qrect(rect);
    // Text is cut at the rectangle unless DT_NOCLIP is given. The save here pairs with the restore
    // at the end under the same condition.
    if (!(format & DT_NOCLIP)) {
        p->save();
        p->setClipRect(box, Qt::IntersectClip);
    }
    int y = box.top();
    if (format & DT_SINGLELINE) {
        // Vertical placing applies to single lines only. In a box from 10 with height 30, a line
        // of 14 starts at 18 when centred and at 26 at the bottom; the + 1 makes up for
        // QRect::bottom() being the last row inside.
        if (format & DT_VCENTER)
            y = box.top() + (box.height() - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = box.bottom() + 1 - lineHeight;
    }
    QFontMetrics m(font);
    for (const std::wstring& l : lines) {
        QString q = toQ(l);
        // Each line is shortened on its own, before its width is taken for the alignment.
        if (format & DT_END_ELLIPSIS)
            q = m.elidedText(q, Qt::ElideRight, box.width());
        int w = m.horizontalAdvance(q);
        int x = box.left();
        if (format & DT_CENTER)
            x = box.left() + (box.width() - w) / 2;
        else if (format & DT_RIGHT)
            x = box.right() + 1 - w;
        if (d->state.bkMode == OPAQUE)
            p->fillRect(QRect(x, y, w, lineHeight), qcolor(d->state.bkColour));
        // Here y is the top of the line, and drawText wants the baseline.
        p->drawText(QPoint(x, y + m.ascent()), q);
        y += lineHeight;
    }
    if (!(format & DT_NOCLIP))
        p->restore();
    return height;
}

// ---- shapes ------------------------------------------------------------------------------------------

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    DcImpl* d = dcOf(dc);
    QPainter* p = painterOf(dc);
    if (!d || !p || !rect)
        return 0;
    auto* b = static_cast<BrushObj*>(brush);
    // Without a brush, or with the null brush, nothing is painted, yet the call counts as done.
    if (b && !b->null)
        p->fillRect(qrect(rect), qcolor(b->colour));
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    QPainter* p = painterOf(dc);
    if (!p || !rect || !brush)
        return 0;
    auto* b = static_cast<BrushObj*>(brush);
    QRect r = qrect(rect);
    QColor c = qcolor(b->colour);
    // Four strips one pixel thick, all inside the rectangle: for left 10 and right 30 the right
    // strip is column 29.
    p->fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    p->fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    p->fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
    return 1;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush)
{
    QPainter* p = painterOf(dc);
    auto* r = static_cast<RgnObj*>(region);
    auto* b = static_cast<BrushObj*>(brush);
    if (!p || !r || !b)
        return FALSE;
    // A QRegion is a set of rectangles that do not overlap, so filling them one by one covers it
    // exactly.
    for (const QRect& part : r->region)
        p->fillRect(part, qcolor(b->colour));
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    DcImpl* d = dcOf(dc);
    QPainter* p = painterOf(dc);
    // A painter is only found through a valid context, so d needs no check of its own. The shapes
    // below rely on this too.
    if (!p)
        return FALSE;
    p->setPen(qpen(d));
    p->setBrush(qbrush(d->state.brush ? d->state.brush : stockBrush(WHITE_BRUSH)));
    // One less in each direction, because QPainter's outline goes one pixel beyond the size given.
    // For left 10 and right 30 the width 19 covers columns 10 to 29, as GDI does with its
    // exclusive right edge.
    p->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    DcImpl* d = dcOf(dc);
    QPainter* p = painterOf(dc);
    if (!p)
        return FALSE;
    p->setPen(qpen(d));
    p->setBrush(qbrush(d->state.brush ? d->state.brush : stockBrush(WHITE_BRUSH)));
    p->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
    return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height)
{
    DcImpl* d = dcOf(dc);
    QPainter* p = painterOf(dc);
    if (!p)
        return FALSE;
    p->setPen(qpen(d));
    p->setBrush(qbrush(d->state.brush ? d->state.brush : stockBrush(WHITE_BRUSH)));
    // GDI gives the full width and height of the corner ellipse and Qt wants the radii, hence the
    // halves: 8 becomes 4.
    p->drawRoundedRect(QRect(left, top, right - left - 1, bottom - top - 1), width / 2.0, height / 2.0);
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old)
{
    DcImpl* d = dcOf(dc);
    if (!d)
        return FALSE;
    if (old) {
        old->x = d->state.current.x();
        old->y = d->state.current.y();
    }
    // The position is part of the state, so SaveDC and RestoreDC carry it along. It is kept
    // without the origin.
    d->state.current = QPoint(x, y);
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y)
{
    DcImpl* d = dcOf(dc);
    QPainter* p = painterOf(dc);
    if (!p)
        return FALSE;
    QPen pen = qpen(d);
    p->setPen(pen);
    QPoint from = d->state.current;
    QPoint to(x, y);
    // GDI leaves out the end point
    if (from != to) {
        QPointF dir = QPointF(to - from);
        double len = std::sqrt(dir.x() * dir.x() + dir.y() * dir.y());
        // Pulls the end back by one unit along the line. From (0, 0) to (10, 0) the length is 10
        // and the end becomes (9, 0); the shift by a half then runs the line through pixel
        // centres, from 0.5 to 9.5.
        QPointF end = QPointF(to) - dir / len;
        if (pen.style() != Qt::NoPen)
            p->drawLine(QPointF(from) + QPointF(0.5, 0.5), end + QPointF(0.5, 0.5));
    }
    // The position moves on even if the null pen drew nothing.
    d->state.current = to;
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count)
{
    if (count < 2)
        return FALSE;
    POINT old;
    // LineTo moves the current position, so the old one is kept here and put back after the last
    // segment.
    MoveToEx(dc, points[0].x, points[0].y, &old);
    for (int i = 1; i < count; ++i)
        LineTo(dc, points[i].x, points[i].y);
    MoveToEx(dc, old.x, old.y, nullptr);
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count)
{
    DcImpl* d = dcOf(dc);
    QPainter* p = painterOf(dc);
    if (!p || count < 2)
        return FALSE;
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(points[i].x, points[i].y);
    p->setPen(qpen(d));
    p->setBrush(qbrush(d->state.brush ? d->state.brush : stockBrush(WHITE_BRUSH)));
    // Joins the last point to the first by itself and fills the inside with the brush.
    p->drawPolygon(poly);
    return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour)
{
    QPainter* p = painterOf(dc);
    if (!p)
        return CLR_INVALID;
    p->fillRect(QRect(x, y, 1, 1), qcolor(colour));
    return colour;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    DcImpl* d = dcOf(dc);
    if (!d)
        return CLR_INVALID;
    // Pixels can be read only where the context has an image; a paint context draws through a lent
    // painter and gives CLR_INVALID.
    const QImage* image = d->kind == DcImpl::Memory ? &d->bitmap->image : d->kind == DcImpl::Scratch ? &d->scratch : nullptr;
    // The image is addressed in device pixels, so the origin is added by hand, which the painter
    // does for drawing.
    QPoint pt = QPoint(x, y) + d->state.origin;
    if (!image || !image->rect().contains(pt))
        return CLR_INVALID;
    return colorref(image->pixelColor(pt));
}

BOOL DrawFocusRect(HDC dc, const RECT* rect)
{
    QPainter* p = painterOf(dc);
    if (!p || !rect)
        return FALSE;
    QPen pen(Qt::black);
    pen.setStyle(Qt::DotLine);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // Made one smaller so that the dotted outline stays inside the rectangle.
    p->drawRect(qrect(rect).adjusted(0, 0, -1, -1));
    return TRUE;
}

BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags)
{
    QPainter* p = painterOf(dc);
    if (!p || !rect)
        return FALSE;
    // Sunken only if a bit of 0xA is set and none of 0x5: 0x2 is drawn sunken, while the mixture
    // 0x6 is drawn raised.
    bool sunken = (edge & 0xA) != 0 && (edge & 0x5) == 0;
    QColor light = qcolor(GetSysColor(COLOR_BTNHIGHLIGHT));
    QColor dark = qcolor(GetSysColor(COLOR_BTNSHADOW));
    // The light seems to come from the top left, so a sunken edge is dark there and light at the
    // bottom right.
    QColor tl = sunken ? dark : light;
    QColor br = sunken ? light : dark;
    QRect r = qrect(rect);
    if (flags & BF_TOP)
        p->fillRect(QRect(r.left(), r.top(), r.width(), 1), tl);
    if (flags & BF_LEFT)
        p->fillRect(QRect(r.left(), r.top(), 1, r.height()), tl);
    // Drawn after top and left, so these two sides win the corners they share with them.
    if (flags & BF_BOTTOM)
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
    if (flags & BF_RIGHT)
        p->fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
    return TRUE;
}

// ---- bitmaps ----------------------------------------------------------------------------------------

namespace {

// Finds the pixels to copy from. For a paint context the widget is rendered anew into the caller's
// image, which must live as long as the returned pointer is used. Null when the window has gone.
const QImage* sourceImage(DcImpl* s, QImage& grabbed)
{
    if (s->kind == DcImpl::Memory)
        return &s->bitmap->image;
    if (s->kind == DcImpl::Scratch)
        return &s->scratch;
    if (s->window && liveSerial(s->window, s->windowSerial) && s->window->widget) {
        grabbed = s->window->widget->grab().toImage();
        return &grabbed;
    }
    return nullptr;
}

} // namespace

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop)
{
    // A copy without scaling is a stretch whose two sizes are the same.
    return StretchBlt(destination, x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop)
{
    DcImpl* d = dcOf(destination);
    QPainter* p = painterOf(destination);
    if (!d || !p)
        return FALSE;
    // These two need no source, so they are handled before the source handle is looked at and it
    // may be null.
    if (rop == BLACKNESS || rop == WHITENESS) {
        p->fillRect(QRect(x, y, width, height), rop == BLACKNESS ? Qt::black : Qt::white);
        return TRUE;
    }
    DcImpl* s = dcOf(source);
    if (!s)
        return FALSE;
    QImage grabbed;
    const QImage* image = sourceImage(s, grabbed);
    if (!image)
        return FALSE;
    // The source's own origin is added here, because the image is read directly and not through a
    // painter.
    QRect from(sx + s->state.origin.x(), sy + s->state.origin.y(), sw, sh);
    // Source and target can be the same image, as when content is scrolled inside one bitmap. The
    // part is then copied out first, so that the painter does not read pixels it has already
    // overwritten.
    if ((d->bitmap && image == &d->bitmap->image) || (d->kind == DcImpl::Scratch && image == &d->scratch)) {
        QImage copy = image->copy(from);
        p->drawImage(QRect(x, y, width, height), copy);
    } else {
        p->drawImage(QRect(x, y, width, height), *image, from);
    }
    return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    DcImpl* d = dcOf(dc);
    QPainter* p = painterOf(dc);
    if (!d || !p)
        return FALSE;
    // The two fixed operations set their own colour; otherwise the selected brush gives it, or
    // white when none is selected.
    QColor c = rop == BLACKNESS ? QColor(Qt::black)
             : rop == WHITENESS ? QColor(Qt::white)
                                : qcolor(d->state.brush ? d->state.brush->colour : RGB(255, 255, 255));
    p->fillRect(QRect(x, y, width, height), c);
    return TRUE;
}

// ---- icons and images -------------------------------------------------------------------------------

namespace {

// Reads an image that may hold several sizes and picks the one that suits the wanted size, scaling
// it if need be. Undecodable bytes give a null image, which callers must check for.
QImage readImage(const QByteArray& bytes, int cx, int cy)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage best;
    // A reader that cannot tell its number of images answers 0; one attempt is made in any case.
    int count = std::max(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage image = reader.read();
        if (image.isNull())
            continue;
        if (best.isNull())
            best = image;
        bool exact = cx > 0 && cy > 0 && image.width() == cx && image.height() == cy;
        // Takes wider images as long as the best is still narrower than wanted. Of 16, 32 and 48
        // for a wanted 24 it goes from 16 to 32 and stays there, which is then scaled down.
        // Without a wanted width the widest wins.
        bool better = image.width() > best.width() && (cx <= 0 || best.width() < cx);
        if (exact) {
            best = image;
            break;
        }
        if (better)
            best = image;
    }
    if (!best.isNull() && cx > 0 && cy > 0 && best.size() != QSize(cx, cy))
        best = best.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return best.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QByteArray resourceBytes(LPCWSTR name, const char* type)
{
    std::wstring typeName;
    // The type names are plain narrow strings, so widening them character by character is enough.
    for (const char* c = type; *c; ++c)
        typeName.push_back(static_cast<wchar_t>(*c));
    HRSRC found = FindResourceW(nullptr, name, typeName.c_str());
    if (!found)
        return QByteArray();
    const void* data = LockResource(LoadResource(nullptr, found));
    DWORD size = SizeofResource(nullptr, found);
    // Copies the data, so the result does not depend on the resource staying loaded. A resource
    // that is not found gives an empty array.
    return QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size));
}

HICON systemIcon(LPCWSTR name, int size)
{
    static auto& icons = *new std::map<std::uintptr_t, HICON>;
    auto id = reinterpret_cast<std::uintptr_t>(name);
    // One cache entry for each icon and size: id 32513 at size 32 has the key 32513032. Sizes
    // below 1000 keep the ids apart.
    HICON& icon = icons[id * 1000 + static_cast<std::uintptr_t>(size)];
    if (!icon) {
        ensureApplication();
        QStyle::StandardPixmap which = QStyle::SP_DesktopIcon;
        switch (id) {
        case 32513: which = QStyle::SP_MessageBoxCritical; break;
        case 32514: which = QStyle::SP_MessageBoxQuestion; break;
        case 32515: which = QStyle::SP_MessageBoxWarning; break;
        case 32516: which = QStyle::SP_MessageBoxInformation; break;
        default: which = QStyle::SP_ComputerIcon; break;
        }
        QImage image = QApplication::style()->standardIcon(which).pixmap(size, size).toImage();
        // A style without this icon yields an empty picture, so a transparent one of the right
        // size takes its place.
        if (image.isNull()) {
            image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }
        // A pixmap may come out smaller than asked for, hence the scaling. The icon is marked
        // shared, as the cache goes on holding it after a caller's DestroyIcon.
        icon = iconFromImage(image.scaled(size, size), true);
    }
    return icon;
}

} // namespace

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    // Small integers passed as a name are ids, and without an instance those from 32512 up mean
    // the system's own icons. The rest is looked up as a resource.
    if (!instance && IS_INTRESOURCE(name) && reinterpret_cast<std::uintptr_t>(name) >= 32512)
        return systemIcon(name, GetSystemMetrics(SM_CXICON));
    return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

// Finds the bytes in a file or a resource, decodes them and wraps the result as a bitmap or an
// icon. A missing source, empty data and an unreadable image all give null.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags)
{
    ensureApplication();
    if ((flags & LR_DEFAULTSIZE) && cx == 0)
        cx = GetSystemMetrics(type == IMAGE_ICON ? SM_CXICON : SM_CXICON);
    if ((flags & LR_DEFAULTSIZE) && cy == 0)
        cy = GetSystemMetrics(SM_CYICON);
    // Decided before any resource is searched. Without a size the icon is 32 pixels.
    if (!instance && IS_INTRESOURCE(name) && reinterpret_cast<std::uintptr_t>(name) >= 32512 && type == IMAGE_ICON)
        return systemIcon(name, cx > 0 ? cx : 32);
    QByteArray bytes;
    if (flags & LR_LOADFROMFILE) {
        // Opened as every file named by a path is (platform/LockedFiles.h), then read by Qt.
        const std::string path = platform::wideToUtf8(std::wstring_view(name));
        const int fd = platform::openFileAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        QFile file;
        // With AutoCloseHandle the QFile closes the descriptor once it has taken it over. If that
        // fails the descriptor is still ours and is closed below.
        if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            bytes = file.readAll();
        else if (fd >= 0)
            ::close(fd);
    } else {
        bytes = resourceBytes(name, type == IMAGE_BITMAP ? RT_BITMAP_NAME : RT_ICON_NAME);
    }
    if (bytes.isEmpty())
        return nullptr;
    if (type == IMAGE_BITMAP) {
        QImage image = readImage(bytes, cx, cy);
        if (image.isNull())
            return nullptr;
        // Tracked, so the caller frees it with DeleteObject.
        auto* b = track(new BitmapObj);
        b->image = image;
        // The handle type loses the object's type, so the pointer is first turned into the base
        // pointer that the other functions expect to get back.
        return static_cast<HGDIOBJ>(b);
    }
    if (flags & LR_SHARED) {
        static auto& shared = *new std::map<std::tuple<std::uintptr_t, int, int>, HICON>;
        // One icon for each name and size, with the number itself as key for an id and a hash for
        // a text name. If decoding fails the slot stays null, and the next call tries again.
        HICON& icon = shared[{IS_INTRESOURCE(name) ? reinterpret_cast<std::uintptr_t>(name) : std::hash<std::wstring>()(name), cx, cy}];
        if (!icon) {
            QImage image = readImage(bytes, cx, cy);
            if (image.isNull())
                return nullptr;
            icon = iconFromImage(image, true);
        }
        return icon;
    }
    QImage image = readImage(bytes, cx, cy);
    // Not shared: this icon belongs to the caller until DestroyIcon.
    return image.isNull() ? nullptr : iconFromImage(image, false);
}

HICON CopyIcon(HICON icon)
{
    // The copy is never shared, even if the original is, so the caller must destroy it.
    return icon ? iconFromImage(icon->image, false) : nullptr;
}

BOOL DestroyIcon(HICON icon)
{
    if (!icon)
        return FALSE;
    // A shared icon stays in its cache and the call still reports success.
    if (!icon->shared)
        delete icon;
    return TRUE;
}

BOOL GetIconInfo(HICON icon, PICONINFO info)
{
    if (!icon || !info)
        return FALSE;
    *info = ICONINFO();
    // Both bitmaps are new and tracked; the caller has to delete them with DeleteObject.
    auto* colour = track(new BitmapObj);
    colour->image = icon->image;
    auto* mask = track(new BitmapObj);
    mask->image = QImage(icon->image.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < icon->image.height(); ++y)
        for (int x = 0; x < icon->image.width(); ++x)
            mask->image.setPixelColor(x, y, qAlpha(icon->image.pixel(x, y)) ? Qt::black : Qt::white);
    info->fIcon = TRUE;
    info->hbmColor = colour;
    info->hbmMask = mask;
    // The middle of the image: 16 for a width of 32.
    info->xHotspot = static_cast<DWORD>(icon->image.width() / 2);
    info->yHotspot = static_cast<DWORD>(icon->image.height() / 2);
    return TRUE;
}

HICON CreateIconIndirect(PICONINFO info)
{
    if (!info || !info->hbmColor)
        return nullptr;
    // The icon gets an image of its own, so the caller may delete the bitmaps afterwards.
    return iconFromImage(static_cast<BitmapObj*>(info->hbmColor)->image, false);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    // The zero sizes together with DI_DEFAULTSIZE make DrawIconEx take the system's icon size.
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags)
{
    QPainter* p = painterOf(dc);
    if (!p || !icon)
        return FALSE;
    // A given size comes first, then the system's size if asked for, then the image's own. Width
    // and height are settled independently.
    int w = cx > 0 ? cx : (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : icon->image.width();
    int h = cy > 0 ? cy : (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : icon->image.height();
    p->drawImage(QRect(x, y, w, h), icon->image);
    return TRUE;
}

HINSTANCE GetModuleHandleW(LPCWSTR)
{
    // Its address serves as a handle that is not null and is the same on each call.
    static int self;
    return &self;
}

// ---- image lists -------------------------------------------------------------------------------------

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int)
{
    auto* l = new HIMAGELIST__;
    l->cx = cx;
    l->cy = cy;
    return l;
}

BOOL ImageList_Destroy(HIMAGELIST list)
{
    delete list;
    // Deleting null does nothing, and only the pointer is compared afterwards, not what it pointed
    // to.
    return list != nullptr;
}

int ImageList_GetImageCount(HIMAGELIST list)
{
    return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count)
{
    if (!list)
        return FALSE;
    QImage blank(list->cx, list->cy, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    // A smaller count cuts off the end of the list; a larger one adds transparent images.
    list->images.resize(count, blank);
    return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP)
{
    if (!list || !image)
        return -1;
    const QImage& strip = static_cast<BitmapObj*>(image)->image;
    int first = static_cast<int>(list->images.size());
    // Cuts the strip into images from left to right. With a width of 16, a strip of 48 gives three
    // and one of 40 gives two, the last 8 columns being left out. The index of the first new image
    // is returned.
    for (int x = 0; x + list->cx <= strip.width(); x += list->cx)
        list->images.push_back(strip.copy(x, 0, list->cx, list->cy));
    return first;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon)
{
    if (!list || !icon)
        return -1;
    // An icon of another size is scaled without keeping its proportions, since the list holds one
    // size only.
    QImage image = icon->image.size() == QSize(list->cx, list->cy)
                       ? icon->image
                       : icon->image.scaled(list->cx, list->cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A negative index appends and returns the new index; otherwise the index must already exist.
    if (index < 0) {
        list->images.push_back(image);
        return static_cast<int>(list->images.size()) - 1;
    }
    if (index >= static_cast<int>(list->images.size()))
        return -1;
    list->images[static_cast<size_t>(index)] = image;
    return index;
}

BOOL ImageList_Remove(HIMAGELIST list, int index)
{
    if (!list)
        return FALSE;
    // A negative index empties the list.
    if (index < 0) {
        list->images.clear();
        return TRUE;
    }
    if (index >= static_cast<int>(list->images.size()))
        return FALSE;
    // The images behind it move down by one, so indices a caller has kept for them change.
    list->images.erase(list->images.begin() + index);
    return TRUE;
}

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT)
{
    if (!list || index < 0 || index >= static_cast<int>(list->images.size()))
        return nullptr;
    // The icon is a copy that belongs to the caller and does not follow later changes of the list.
    return iconFromImage(list->images[static_cast<size_t>(index)], false);
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy)
{
    if (!list)
        return FALSE;
    if (cx)
        *cx = list->cx;
    if (cy)
        *cy = list->cy;
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT)
{
    QPainter* p = painterOf(dc);
    if (!p || !list || index < 0 || index >= static_cast<int>(list->images.size()))
        return FALSE;
    // Drawn at the list's own size, with transparency taken from the image's alpha.
    p->drawImage(QPoint(x, y), list->images[static_cast<size_t>(index)]);
    return TRUE;
}

namespace platform::gui::detail {
// Lends a pointer into the list. Adding, removing or resizing may move the images, so it must not
// be kept across such calls.
const QImage* imageListImage(HIMAGELIST list, int index)
{
    if (!list || index < 0 || index >= static_cast<int>(list->images.size()))
        return nullptr;
    return &list->images[static_cast<size_t>(index)];
}
} // namespace platform::gui::detail
