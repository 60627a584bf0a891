// FadeStateItem: the activity band, a drawn window showing a horizontal colour band from
// colour1 to colour2 in its middle and back to colour1, rolled sideways by `step` pixels on
// every nextStep (wrapping around). The band is rendered into an off-screen buffer when the
// window's size changes.
#pragma once

#include "gui/MfcGuiWindow.h"

class FadeStateItem : public MfcGuiWindow {
public:
    FadeStateItem(bool framed, COLORREF colour1, COLORREF colour2, double width, double height);
    // Not framed, in the caption colours pushed apart by spreadColours.
    FadeStateItem(double width, double height);
    ~FadeStateItem() override;

    void setStep(int pixels) { step = pixels; }
    void setFramed(bool on) { framed = on; }
    // Advances the band and draws it at once.
    void nextStep();
    int getPhase() const { return phase; }
    COLORREF getColour1() const { return colour1; }
    COLORREF getColour2() const { return colour2; }
    // The rendered band (null before the first draw).
    CDC* getBandDC() const { return buffer.getDC(); }

    void onDraw(CDC* dc) override;
    virtual void drawBand(CDC* dc, int x, int y, int width, int height);
    void resize(double scale, bool repaint) override;
    void repaintItem() override;

    // Keeps two colours far enough apart to be told from each other (a distance of 300 over
    // the three components).
    static void spreadColours(COLORREF& a, COLORREF& b);

private:
    void setUp(double width, double height);
    void render(int width, int height);

    CPen highlightPen;
    CPen shadowPen;
    COLORREF colour1;
    COLORREF colour2;
    MemoryDCBuffer buffer;
    bool framed;
    int step = 1;
    int phase = 0;
    int bandWidth = 0;
    int bandHeight = 0;
};
