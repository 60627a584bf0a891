/*
 * Hands out the dialog fonts and measures texts in layout units. Stock fonts are wrapped and kept
 * as plain pointers, while fonts created here belong to the singleton and die with it. The
 * measuring functions select a font into a window DC, take pixels from it and divide them by
 * dlgScale, which itself measures the dialog font obtained here. Wrapped text is the exception: an
 * edit control breaks it and its lines are counted.
 */
#include "gui/DlgFont.h"

#include "platform/gui/AfxCtrls.h"

#include <cmath>

std::atomic<DlgFont*> DlgFont::instance{nullptr};

DlgFont* DlgFont::getSingleton()
{
    return instanceIn(instance, [] { return new DlgFont; });
}

void DlgFont::release()
{
    // The pointer is taken out before the delete, so a repeated release finds null and deletes
    // nothing. Font pointers from getFixedFont, getSemiBoldFont and getBoldFont end here.
    DlgFont* self = instance.exchange(nullptr);
    delete self;
}

CFont* DlgFont::getFontOfKind(int kind)
{
    switch (kind) {
    case 2: return getFixedFont();
    case 3: return getAnsiFixedFont();
    case 4: return getSystemFixedFont();
    case 5: return getSemiBoldFont();
    case 6: return getBoldFont();
    default: return getDialogFont();
    }
}

CFont* DlgFont::getDialogFont()
{
    if (!dialogFont)
        dialogFont = CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    return dialogFont;
}

CFont* DlgFont::getAnsiFixedFont()
{
    if (!ansiFixed)
        ansiFixed = CFont::FromHandle(static_cast<HFONT>(::GetStockObject(ANSI_FIXED_FONT)));
    return ansiFixed;
}

CFont* DlgFont::getSystemFixedFont()
{
    if (!systemFixed)
        systemFixed = CFont::FromHandle(static_cast<HFONT>(::GetStockObject(SYSTEM_FIXED_FONT)));
    return systemFixed;
}

CFont* DlgFont::getFixedFont()
{
    if (!fixed) {
        fixed = std::make_unique<CFont>();
        // The size is in tenths of a point, so 90 means 9 points.
        fixed->CreatePointFont(90, L"Courier New");
    }
    return fixed.get();
}

// Fills the slot on the first call and returns the same font afterwards; height and weight
// therefore count only once per slot.
CFont* DlgFont::derived(std::unique_ptr<CFont>& slot, int extraHeight, int weight)
{
    if (slot)
        return slot.get();
    slot = std::make_unique<CFont>();
    LOGFONTW lf{};
    if (getDialogFont()->GetLogFont(&lf) == static_cast<int>(sizeof(LOGFONTW))) {
        // A negative lfHeight gives the character height and a positive one the cell height, so
        // growing means moving away from zero: with extraHeight 2, -11 becomes -13 and 16 becomes
        // 18.
        if (lf.lfHeight < 0)
            lf.lfHeight -= extraHeight;
        else
            lf.lfHeight += extraHeight;
        lf.lfWeight = weight;
    } else {
        lf = LOGFONTW{};
        // Without a readable dialog font the height comes from the layout unit: at a scale of 13,
        // semi-bold gets 13 and bold 14.
        lf.lfHeight = static_cast<LONG>(dlgScale()) + (extraHeight - 1);
        lf.lfWeight = weight;
        lf.lfCharSet = ANSI_CHARSET;
        lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
        lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        lf.lfQuality = DEFAULT_QUALITY;
        wcscpy(lf.lfFaceName, L"Arial");
    }
    slot->CreateFontIndirect(&lf);
    return slot.get();
}

CFont* DlgFont::getSemiBoldFont()
{
    return derived(semiBold, 1, FW_SEMIBOLD);
}

CFont* DlgFont::getBoldFont()
{
    return derived(bold, 2, FW_BOLD);
}

CSize calcTextExtent(const UniString& text, CDC* dc)
{
    if (!dc)
        return CSize(0, 0);
    return dc->GetTextExtent(text.wstr());
}

DlgSize calcTextSize(const UniString& text, bool multiLine, CFont* font)
{
    double scale = dlgScale();
    CWindowDC screen(nullptr);
    CFont* old = screen.SelectObject(font ? font : DlgFont::getSingleton()->getDialogFont());
    DlgSize result;
    int lines = 1;
    if (!multiLine) {
        result.width = calcTextExtent(text, &screen).cx / scale;
    } else {
        std::string narrow = text.getAnsiString();
        size_t start = 0;
        long widest = 0;
        lines = 0;
        while (true) {
            // Each line feed closes a piece and the rest counts as one more, even when empty:
            // "ab\ncd\n" gives three lines, and an empty text one.
            size_t end = narrow.find('\n', start);
            std::string piece = narrow.substr(start, end == std::string::npos ? std::string::npos : end - start);
            widest = std::max<long>(widest, calcTextExtent(UniString(piece), &screen).cx);
            ++lines;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        result.width = widest / scale;
    }
    TEXTMETRICW tm;
    screen.GetTextMetrics(&tm);
    result.height = (tm.tmHeight / scale) * lines;
    screen.SelectObject(old);
    return result;
}

DlgSize calcSecretTextSize(const SecretUniString& text, CFont* font)
{
    // The empty text supplies the height of one line without the secret entering that call.
    DlgSize size = calcTextSize(UniString(), false, font);
    CWindowDC screen(nullptr);
    CFont* old = screen.SelectObject(font ? font : DlgFont::getSingleton()->getDialogFont());
    long width = 0;
    for (int i = 0; i < text.length(); ++i)
        width += screen.GetTextExtent(std::wstring(1, text.w_str()[i])).cx;
    screen.SelectObject(old);
    size.width = width / dlgScale();
    return size;
}

DlgSize calcWrappedSize(const UniString& text, double width, CFont* font)
{
    static CEdit* edit = nullptr;
    // The control is kept between calls and built anew once its window is gone.
    if (!edit || !::IsWindow(edit->m_hWnd)) {
        delete edit;
        edit = new CEdit;
        edit->CreateEx(0, L"EDIT", L"", WS_CHILD | ES_MULTILINE, 0, 0, 0, 0, ::GetDesktopWindow(), nullptr);
    }
    if (width < 1)
        width = 1;
    edit->SetFont(font ? font : DlgFont::getSingleton()->getDialogFont(), FALSE);
    edit->SetWindowText(text.wstr());
    // At a scale of 13, a width of 10.5 units gives 136 pixels. Font, text and rectangle must all
    // be set before the lines are counted.
    CRect format(0, 0, static_cast<int>(std::trunc(dlgScale() * width)), 20000);
    edit->SetRect(&format);
    DlgSize result;
    result.width = width;
    result.height = edit->GetLineCount();
    return result;
}

double widthForText(const UniString& text, double width, CFont* font)
{
    if (text.isEmpty())
        return width;
    // The widest line decides: 130 pixels at a scale of 13 need about 10.15 units, so a width of 8
    // grows to that and 12 stays.
    const double needed = calcTextSize(text, true, font).width + 2.0 / dlgScale();
    return needed > width ? needed : width;
}
