// PalvorinLogoWin: the drawn logo bar. It shows the program's logo (bitmap resource 131,
// app/resources/palvorin_logo.png) on white, optionally with a line of text at the left, and
// paints through an off-screen buffer that is rendered again only when the window's size changes.
// The main window puts it at the top with the program name; the information page shows it
// without text. GUI thread only.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/MfcGuiWindow.h"

class PalvorinLogoWin : public MfcGuiWindow {
public:
    static constexpr UINT LOGO_BITMAP_ID = 131;

    explicit PalvorinLogoWin(bool showText);
    ~PalvorinLogoWin() override;

    // Replaces the text; shown by the next rendering (the first paint, or one after a resize).
    void setText(const UniString& text) { this->text = text; }
    const UniString& getText() const { return text; }
    // The bitmap's size in layout units (pixels divided by the dialog scale); 0 without bitmap.
    double getBitmapHeight();
    double getBitmapWidth();

    void onDraw(CDC* dc) override;
    // Draws the whole window (its client size) into the buffer, made compatible with dc.
    void render(CDC* dc, MemoryDCBuffer& into);

    // The buffer the paints copy from (for tests: what the window shows).
    MemoryDCBuffer& getBuffer() { return buffer; }
    int getRenderCount() const { return renderCount; }

private:
    CSize bitmapSize() const;

    UniString text;
    CBitmap bitmap;
    MemoryDCBuffer buffer;
    bool showText;
    int renderCount = 0;
};
