// Builders of the standard form rows, sized from the fixed layout values. Each returns the
// row's grid; items passed in as empty references are created and handed back through them.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgRaster.h"
#include "gui/EditP05.h"

// Flags of the button rows.
constexpr int BUTTONS_LEFT = 1;
constexpr int BUTTONS_RIGHT = 2;
constexpr int BUTTONS_CENTRED = 4;

// A label and an edit side by side (cells centred vertically). labelWidth < 0: an auto-sized
// label with -labelWidth extra width; > 0: a label of that width, or of what its text needs in
// the dialog font and half a unit when that is more; 0: an auto-sized label half a unit wider.
// The edit (single line, 20 x 2 when created here) fills the rest of the width.
RP<DlgRaster> buildLabelRow(double width, double labelWidth, const UniString& labelText, RP<EditP05>& edit,
                            double editHeight = 0, double labelHeight = 0);
// A label wrapped at the width above an edit of the full width.
RP<DlgRaster> buildLabelRow4(double width, const UniString& labelText, RP<EditP05>& edit, double editHeight = 0);
// One button left, right or centred in a row of the given width (button size 0 x 0: 9 x 1.8).
RP<DlgRaster> buildButtonRow(int flags, double width, DlgSize buttonSize, RP<DlgRaster>& row, RP<Button>& button);
// Two buttons with a gap between them, left, right, centred or (no flag) at both ends.
RP<DlgRaster> buildButtonPairRow(int flags, double width, double gap, DlgSize buttonSize, RP<DlgRaster>& row,
                                 RP<Button>& first, RP<Button>& second);
