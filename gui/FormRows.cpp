/*
 * Assembles label, edit and button rows as grids of items. An item or row that comes in empty is
 * created and stored in the caller's reference, while one that exists is used as it is. The
 * builders then compute the space that is left and either give it to the edit or fill it with
 * fixed spacers, so the order in which cells are added matters.
 */
#include "gui/FormRows.h"

#include "gui/DlgFont.h"
#include "gui/GroupBoxAS.h"
#include "gui/Label.h"
#include "gui/MUIFixedValues.h"

#include <algorithm>

namespace {

// A single-line edit with a sunken edge and automatic horizontal scrolling.
RP<EditP05> singleLineEdit(double width, double height, bool noScrolling)
{
    RP<EditP05> edit(new EditP05(L"", width, height));
    edit->multiLine = false;
    if (noScrolling)
        edit->vScroll = edit->hScroll = false;
    edit->clientEdge = true;
    edit->setAutoHScroll(true);
    return edit;
}

void prepareButtons(DlgSize& size, RP<DlgRaster>& row, std::initializer_list<RP<Button>*> buttons)
{
    // Only a size of 0 x 0 selects the standard one. It applies to buttons created here; a button
    // passed in keeps its own size, which is why the builders ask the button for its width.
    if (size.width == 0 && size.height == 0)
        size = MUIFixedValues::getSingleton()->getButtonSizeMid();
    if (!row)
        row = new DlgRaster;
    for (RP<Button>* button : buttons)
        if (!*button)
            *button = new Button(L"", size);
}

void addSpace(DlgRaster& row, double width)
{
    // This spacer ignores setSize, so a grid cannot stretch or shrink the gap.
    row.addCol(new SpaceItemXYHoldSize(width, 0));
}

} // namespace

RP<DlgRaster> buildLabelRow(double width, double labelWidth, const UniString& labelText, RP<EditP05>& edit,
                            double editHeight, double labelHeight)
{
    MUIFixedValues* fixed = MUIFixedValues::getSingleton();
    RP<DlgRaster> row(new DlgRaster(fixed->getLabelRowAlignment(), false, false));
    if (!edit)
        edit = singleLineEdit(20, 2, true);
    // A label never touches its field: half a unit between them at least.
    const double gap = 0.5;
    if (labelWidth < 0)
        row->addCol(new AutoSizeLabel(labelText, labelHeight, -labelWidth));
    else if (labelWidth > 0)
        row->addCol(new Label(labelText.wstr(), DlgSize{std::max(labelWidth, widthForText(labelText, 0) + gap),
                                                        labelHeight == 0 ? 1.0 : labelHeight}));
    else
        row->addCol(new AutoSizeLabel(labelText, labelHeight, gap));
    if (editHeight == 0)
        editHeight = fixed->getRowHeight();
    // Measured after the label and before the edit is added, so the row's width is the label's
    // alone: in a row of 40 with a label of 10, the edit gets 30.
    edit->setSize(DlgSize{width - row->getSize().width, editHeight});
    row->addCol(edit.get());
    return row;
}

RP<DlgRaster> buildLabelRow4(double width, const UniString& labelText, RP<EditP05>& edit, double editHeight)
{
    MUIFixedValues* fixed = MUIFixedValues::getSingleton();
    RP<DlgRaster> column(new DlgRaster(fixed->getLabelColumnAlignment(), false, false));
    if (editHeight == 0)
        editHeight = fixed->getRowHeight();
    // The height counts only for an edit created here; one passed in keeps the size it has.
    if (!edit)
        edit = singleLineEdit(width, editHeight, false);
    column->addRow(new FormattedLabel(labelText, width, false, false));
    column->addRow(new SpaceItemXYHoldSize(0, 0.2));
    column->addRow(edit.get());
    return column;
}

RP<DlgRaster> buildButtonRow(int flags, double width, DlgSize buttonSize, RP<DlgRaster>& row, RP<Button>& button)
{
    prepareButtons(buttonSize, row, {&button});
    double room = width - button->getSize().width;
    // In a row of 30 a button of 9 leaves 21: a spacer of 21 puts it right, one of 10.5 in the
    // centre. Without a flag the button is centred, and BUTTONS_LEFT wins over the others.
    if (!(flags & BUTTONS_LEFT))
        addSpace(*row, (flags & BUTTONS_RIGHT) ? room : room / 2);
    row->addCol(button.get());
    return row;
}

RP<DlgRaster> buildButtonPairRow(int flags, double width, double gap, DlgSize buttonSize, RP<DlgRaster>& row,
                                 RP<Button>& first, RP<Button>& second)
{
    prepareButtons(buttonSize, row, {&first, &second});
    double buttons = first->getSize().width + second->getSize().width;
    if (flags & (BUTTONS_LEFT | BUTTONS_RIGHT | BUTTONS_CENTRED)) {
        // With width 40, two buttons of 9 and a gap of 2, the leading spacer is 20 for right and
        // 10 for centred.
        if (!(flags & BUTTONS_LEFT))
            addSpace(*row, (flags & BUTTONS_RIGHT) ? width - buttons - gap : (width - buttons - gap) / 2);
        row->addCol(first.get());
        addSpace(*row, gap);
        row->addCol(second.get());
    } else {
        row->addCol(first.get());
        // At both ends, the space between the buttons is all that is left, 22 in the same example,
        // and `gap` plays no part.
        addSpace(*row, width - buttons);
        row->addCol(second.get());
    }
    return row;
}
