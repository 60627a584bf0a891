/*
 * Asks for a PIN in a password field and accepts it only when its length is within given limits.
 * Each change of the field goes through the handler to handleEdit, which copies the text into
 * value and has proofCouldVerify recompute valid. The dialog class adds the buttons, ties OK to
 * valid and reads the field once more on closing. showPinVerifyDialog wraps it all in one call and
 * returns a PIN only if that last check passed.
 */
#include "dialogs/PinInputZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "gui/FormRows.h"
#include "gui/GroupBoxAS.h"
#include "gui/Label.h"
#include "gui/MUIFixedValues.h"
#include "gui/MfcUIManageIcons.h"

#include <algorithm>

void PinInputZAN::PinInputHandler::handle(DlgItem* sender)
{
    owner->handleEdit(sender);
}

void PinInputZAN::proofCouldVerify()
{
    CTX_SCOPE("PinInputZAN::proofCouldVerify");
    int length = value.length();
    // Both limits are included: with 4 and 8, lengths 4 and 8 pass while 3 and 9 fail.
    valid = minLength <= length && length <= maxLength;
}

void PinInputZAN::handleEdit(DlgItem* sender)
{
    if (!pinEdit || sender != pinEdit.get())
        return;
    pinEdit->getSecretText(value);
    proofCouldVerify();
}

bool PinInputZAN::getPin(SecretUniString& pin) const
{
    // On failure pin is left untouched, so the caller has to check the result.
    if (!valid || !pinEdit)
        return false;
    pin = value;
    return true;
}

ItemColAS* PinInputZAN::build(double width, const DlgMargins& margins, const UniString& groupTitle,
                              const UniString& text, const UniString& prompt, int minimum, int maximum)
{
    // A second call returns the existing tree and ignores its arguments, including new length
    // limits.
    if (root)
        return root.get();
    minLength = minimum;
    maxLength = maximum;
    double inner = width - margins.left - margins.right;
    handler = new PinInputHandler(this);

    root = new ItemColAS;
    root->margins = margins;
    DlgRaster* rows = nullptr;
    // An empty title means no group box; the rows then go into a plain grid.
    if (!groupTitle.wstr().empty()) {
        root->add(group.build(groupTitle, inner));
        rows = group.getRaster();
    } else {
        grid = new DlgRaster;
        root->add(grid.get());
        rows = grid.get();
    }

    pinEdit = new EditP05(L"", 7, 1.8);
    pinEdit->password = true;
    pinEdit->multiLine = false;
    pinEdit->vScroll = pinEdit->hScroll = false;
    pinEdit->setAutoHScroll(true);
    pinEdit->changeHandler = handler.get();

    rows->addRow(new SpaceItemXYHoldSize(0, 0.5));
    rows->addRow(new FormattedLabel(text, inner, false, false));
    rows->addRow(new SpaceItemXYHoldSize(0, 0.4));
    rows->addRow(buildLabelRow(inner, 0, prompt, pinEdit).get());
    rows->addRow(new SpaceItemXYHoldSize(0, 0.4));

    // Sets valid for the value held before any typing, so an empty value fails when the minimum is
    // above 0.
    proofCouldVerify();
    return root.get();
}

void DlgPinVerifyI::proofCouldVerify()
{
    PinInputZAN::proofCouldVerify();
    okEnabled = valid;
    // okButton is null until run creates it, after the content is built. setEnabled is skipped
    // when the state already matches.
    if (okButton && okButton->isEnabled() != valid)
        okButton->setEnabled(valid);
}

void DlgPinVerifyI::onClose(bool cancelled)
{
    // Take the field's last text while its window still exists.
    if (pinEdit && pinEdit->getCWnd() && pinEdit->getCWnd()->m_hWnd)
        handleEdit(pinEdit.get());
    Dialog::onClose(cancelled);
}

bool DlgPinVerifyI::run(const UniString& okText, const UniString& title, const UniString& groupTitle,
                        const UniString& text, const UniString& prompt, SecretUniString& pin, int minimum, int maximum,
                        double width)
{
    setScrollable(true);
    setTitle(title.wstr());
    setAreaFlags(false, false, false, false);

    middleColumn = new ItemColAS;
    middleColumn->add(build(width, DlgMargins{0.5, 0.5, 0.5, 0}, groupTitle, text, prompt, minimum, maximum));
    setMiddle(middleColumn.get());

    DlgSize buttonSize = MUIFixedValues::getSingleton()->getButtonSize();
    buttonRow = new ItemRowAS;
    buttonRow->margins = DlgMargins{0.5, 1.0, 0, 0.5};
    okButton = new OkButton(okText.wstr().empty() ? getDlgMsg(DLG_BUTTON_OK) : okText.wstr(), buttonSize);
    cancelButton = new CancelButton(getDlgMsg(DLG_BUTTON_CANCEL), buttonSize);
    okEnabled = false;
    okButton->setEnabled(false);
    buttonRow->add(okButton.get());
    // With width 40 and buttons 8 wide the gap is 23. Together with the left margin of 0.5 the row
    // ends at 39.5, leaving 0.5 free on the right.
    buttonRow->add(new SpaceItemXYHoldSize(width - 2 * buttonSize.width - 1, 0));
    buttonRow->add(cancelButton.get());
    setBottom(buttonRow.get());

    setIcon(MfcUIManageIcons::getSingleton()->getDialogIcon());
    bool ok = DoModalLeavingParent();
    if (ok)
        getPin(pin);
    return ok;
}

bool showPinVerifyDialog(const UniString& okText, const UniString& title, const UniString& groupTitle,
                         const UniString& text, const UniString& prompt, SecretUniString& pin, int minimum, int maximum,
                         double width)
{
    // Emptied first, so a cancelled dialog cannot leave an earlier PIN with the caller.
    pin.resize(-1);
    // A width of 0 selects the standard dialog width.
    if (width == 0)
        width = MUIFixedValues::getSingleton()->getDialogWidth();
    DlgPinVerifyI dialog;
    SecretUniString entered;
    if (!dialog.run(okText, title, groupTitle, text, prompt, entered, minimum, maximum, width))
        return false;
    // Closing with OK is not enough: getPin also requires that the text read on closing had a
    // permitted length.
    if (!dialog.getPin(pin)) {
        pin.resize(-1);
        return false;
    }
    return true;
}
