// WinAnimateState: the second busy animation of the progress dialog, a sunken bar of cells in
// which a block runs to the right end and back (20 phases: 11 cells).
#pragma once

#include "gui/MfcGuiWindow.h"

class WinAnimateState : public MfcGuiWindow {
public:
    WinAnimateState();
    ~WinAnimateState() override;

    void onDraw(CDC* dc) override;
    // Draws the current phase at once, then advances it.
    void nextStep();
    int getPhase() const { return phase; }
    // Renders phase `p` over the rectangle (also what onDraw does with the current phase).
    void render(CDC* dc, const RECT& rect, int p);
    // The cell the block fills at phase p.
    int activeCell(int p) const;

private:
    void drawNow(CDC* dc);

    CPen highlightPen;
    CPen innerHighlightPen;
    CPen shadowPen;
    CPen darkShadowPen;
    CBrush blockBrush;
    CBrush backgroundBrush;
    int phase = 0;
    int phaseCount = 20;
};
