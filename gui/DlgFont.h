// The one place that hands out fonts, and the measuring of texts in layout units.
#pragma once

#include "foundation/core/CleanUpSingleton.h"
#include "foundation/core/UniString.h"
#include "gui/DlgItem.h"
#include "platform/gui/AfxGdi.h"

#include <atomic>
#include <memory>

// Process-wide source of the dialog, fixed, semi-bold and bold fonts. Kinds of
// getFontOfKind: 2 fixed ("Courier New", 9 points), 3 ANSI_FIXED_FONT, 4 SYSTEM_FIXED_FONT,
// 5 semi-bold (the dialog font one unit higher, FW_SEMIBOLD), 6 bold (two units higher,
// FW_BOLD), any other the dialog font (DEFAULT_GUI_FONT).
class DlgFont : public CleanUpSingleton {
public:
    static DlgFont* getSingleton();
    void release() override;

    CFont* getFontOfKind(int kind);
    CFont* getDialogFont();
    CFont* getFixedFont();
    CFont* getAnsiFixedFont();
    CFont* getSystemFixedFont();
    CFont* getSemiBoldFont();
    CFont* getBoldFont();

private:
    DlgFont() = default;
    CFont* derived(std::unique_ptr<CFont>& slot, int extraHeight, int weight);
    static std::atomic<DlgFont*> instance;

    CFont* dialogFont = nullptr;
    CFont* ansiFixed = nullptr;
    CFont* systemFixed = nullptr;
    std::unique_ptr<CFont> fixed;
    std::unique_ptr<CFont> semiBold;
    std::unique_ptr<CFont> bold;
};

// Pixel extent of the text in the context's current font; (0, 0) without a context.
CSize calcTextExtent(const UniString& text, CDC* dc);
// Size in layout units of the text in the font (null: the dialog font): one line, or with
// multiLine one line per line feed of its narrow form plus one; the height is the font's
// tmHeight per line.
DlgSize calcTextSize(const UniString& text, bool multiLine, CFont* font);
// calcTextSize of one line for a secret text (a PIN shown in clear): measured a character at a
// time, so that no copy of the whole text goes into the text measure, which keeps what it
// measured. The width is the sum of the characters' widths (kerning aside, the text's own).
DlgSize calcSecretTextSize(const SecretUniString& text, CFont* font);
// (width, number of lines) of the text wrapped to the width (at least 1) by a hidden
// multi-line edit control in the font.
DlgSize calcWrappedSize(const UniString& text, double width, CFont* font);
// A fixed width for a text that must show in full: the width, or what the text needs in the
// font in use (null: the dialog font) when that is more (two pixels spare for the rounding of
// positions to pixels). The fixed layout widths are those of other fonts.
double widthForText(const UniString& text, double width, CFont* font = nullptr);
