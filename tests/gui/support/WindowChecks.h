// What every window's tests check and keep of it: a window's text, the window grabbed as PNG
// into the build folder, the English catalog for a scope, and that every text is shown in full
// and no two controls overlap. Library palvorin_test_support_gui (tests/gui/support/CMakeLists.txt);
// include as "support/WindowChecks.h".
#pragma once

#include "platform/gui/WinUser.h"

#include <string>

namespace platform::gui {
class TextMeasure;
}

namespace guitest {

// The window's whole text, as GetWindowTextW gives it.
std::wstring windowText(HWND window);

// Grabs the window as PNG into <build dir>/screenshots/<area>/<name>.png (folders made as
// needed) and returns that path; a failed grab is a non-fatal test failure.
std::string saveScreenshot(HWND window, const std::string& area, const std::string& name);

// The English catalog for the life of the object, the German one again after it. Build the
// window inside the scope: texts are read from the catalog when items are created.
class EnglishCatalog {
public:
    EnglishCatalog();
    ~EnglishCatalog();
    EnglishCatalog(const EnglishCatalog&) = delete;
    EnglishCatalog& operator=(const EnglishCatalog&) = delete;
};

// The real fonts' text measure (Qt's) for the life of the object, with the layout scale
// measured again in it; the measure in use before (the tests' fixed metrics) after it. Build
// the window inside the scope: this is what a user sees, and where texts get clipped.
class RealFonts {
public:
    RealFonts();
    ~RealFonts();
    RealFonts(const RealFonts&) = delete;
    RealFonts& operator=(const RealFonts&) = delete;

private:
    platform::gui::TextMeasure* previous;
};

// Walks the window's visible children and adds a non-fatal failure, naming the control and
// its text, for each static text, button, check box, radio button, group-box title, tab or
// list header not shown in full: measured with the control's font through the text measure
// in use, wider than the room the control's style leaves it, or (wrapping texts) taller than
// it. Also for each two visible controls that overlap (a group box or tab control may hold
// controls, not cut through them).
void expectAllTextsFit(HWND window);

// Adds a non-fatal failure when the window is wider or taller than the screen's work area.
void expectWithinTheWorkArea(HWND window);

// Adds a non-fatal failure, naming the list and the cell, for each cell text of the window's
// visible list views that the list does not show in full where it stands: cut by the column
// or the list's edges, or scrolled out of sight (the checks of expectAllTextsFit, applied to
// list cells). Also when the window shows no list cell at all.
void expectListCellsShown(HWND window);

// On the window as drawn, adds a non-fatal failure for each property sheet whose shown page
// leaves a blank band in the tab control's display area below it (more than the tab control's
// own bottom margin), and for each list header that stops short of its list's right edge.
void expectNoBlankBands(HWND window);

} // namespace guitest
