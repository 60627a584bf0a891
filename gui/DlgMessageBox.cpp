/*
 * Builds and runs message boxes from a kind, a text and optional details. The showInfo,
 * showWarning and ask wrappers set title, message and kind, then call doModal, which assembles the
 * item grids, runs a local Dialog and keeps its result code. While it runs, clicks come back
 * through handle, which folds the details in or out, and handleNum, which ends the box. Both rely
 * on members that are valid only during that run.
 */
#include "gui/DlgMessageBox.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ProductName.h"
#include "gui/Dialog.h"
#include "gui/DlgFont.h"
#include "gui/DlgRaster.h"
#include "gui/GroupBoxAS.h"
#include "gui/Label.h"
#include "gui/MfcUIManageIcons.h"
#include "gui/OVLabel.h"

#include <algorithm>

namespace {

// The dialog texts of each kind's buttons (0 is "&OK" in the first place, none elsewhere) and
// its large icon (0 none, 4 check mark, 5 warning triangle).
struct BoxKind {
    int textIds[3];
    int icon;
};
// Indexed by kind. A text's place, not its meaning, picks the button: Retry is the OkButton in row
// 6 but the CancelButton in row 7, where Cancel is the third button and ends the box with 3.
constexpr BoxKind BOX_KINDS[8] = {
    {{DLG_BUTTON_OK, 0, 0}, 0},
    {{DLG_BUTTON_OK, 0, 0}, 4},
    {{DLG_BUTTON_OK, 0, 0}, 5},
    {{DLG_BUTTON_YES, DLG_BUTTON_NO, 0}, 5},
    {{DLG_BUTTON_YES, DLG_BUTTON_NO, 0}, 0},
    {{DLG_BUTTON_OK, DLG_BUTTON_CANCEL, 0}, 0},
    {{DLG_BUTTON_RETRY, DLG_BUTTON_CANCEL, 0}, 0},
    {{DLG_BUTTON_OK, DLG_BUTTON_RETRY, DLG_BUTTON_CANCEL}, 0},
};

// Texts must fill the places from the front, because doModal takes the first count buttons: row 3
// gives 2, row 7 gives 3.
int buttonCount(const BoxKind& kind)
{
    return 1 + (kind.textIds[1] != 0 ? 1 : 0) + (kind.textIds[2] != 0 ? 1 : 0);
}

} // namespace

DlgMessageBox::~DlgMessageBox() = default;

bool DlgMessageBox::doModal()
{
    // Kinds out of range take the nearest row: -1 becomes 0 and 9 becomes 7.
    const BoxKind& boxKind = BOX_KINDS[std::clamp(kind, 0, 7)];
    Dialog box;
    // The handlers reach the box through this pointer to a local object, so it must be cleared
    // before the method returns.
    dialog = &box;
    box.setScrollable(true);
    if (maxWidth != 0 || maxHeight != 0)
        box.setMaxSize(maxWidth, maxHeight);
    std::wstring fullTitle = title.wstr();
    if (titlePrefix)
        fullTitle = ProductName::getInstance()->getWideName() + L" | " + fullTitle;
    box.setTitle(fullTitle);
    // Details ask for a message at least 25 units wide unless detailWidth names another width.
    double minTextWidth = detailText.wstr().empty() ? 0.0 : (detailWidth == 0 ? 25.0 : detailWidth);

    MfcUIManageIcons* icons = MfcUIManageIcons::getSingleton();
    box.setIcon(icons->getDialogIcon());
    HICON largeIcon = boxKind.icon == 4 ? icons->getIcon4() : boxKind.icon == 5 ? icons->getIcon5() : nullptr;

    // buttons: one size for all, 6 x 1.8 at least, as large as the largest label
    int count = buttonCount(boxKind);
    std::wstring labels[3];
    DlgSize buttonSize{6.0, 1.8};
    for (int i = 0; i < 3; ++i) {
        labels[i] = buttonLabels[i].wstr();
        // A label set by the caller wins over the kind's text.
        if (labels[i].empty() && i < count)
            labels[i] = getDlgMsg(boxKind.textIds[i]);
        if (i < count) {
            // With a widest label of 8.2 units, every button becomes 8.2 wide; labels beyond count
            // do not matter.
            DlgSize s = calcTextSize(labels[i], false, nullptr);
            buttonSize.width = std::max(buttonSize.width, s.width);
            buttonSize.height = std::max(buttonSize.height, s.height);
        }
    }
    // All three buttons are made, but only the first count of them enter the grid below.
    RP<Button> buttons[3] = {RP<Button>(new OkButton(labels[0], buttonSize)),
                             RP<Button>(new CancelButton(labels[1], buttonSize)),
                             RP<Button>(new IdButton(labels[2], 3, buttonSize))};
    buttons[2]->clickHandler = new DlgCallHandlerNumIfc(this, 3);

    // the message; one that would run wider than a long line wraps at it instead of being cut
    // by the screen
    constexpr double longestLine = 40.0;
    RP<DlgItem> messageItem;
    double wrapWidth = textWidth;
    if (!formattedText && textWidth == 0) {
        // This label also serves as a trial measurement: at 35 units it stays, at 48 wrapWidth
        // becomes 40 and a wrapping label replaces it below. The formatted branch does the same.
        messageItem = new Label(message.wstr(), 0, 1.0, nullptr);  // sized to the text, 1 unit wider
        if (messageItem->getSize().width > longestLine)
            wrapWidth = longestLine;
    } else if (formattedText && textWidth == 0) {
        RP<OVLabel> label(new OVLabel(1, L"", 1.0, 0.0));
        label->setText(message.wstr());
        messageItem = label.get();
        if (messageItem->getSize().width > longestLine)
            wrapWidth = longestLine;
    }
    if (wrapWidth != 0 && !formattedText) {
        std::vector<std::string> whole;
        for (const std::wstring& line : wholeLines)
            whole.push_back(UniString(line).getAnsiString());
        messageItem = new FormattedLabel(message, wrapWidth, false, false, false, whole);
        // A message that would stand taller than 60% of the screen at a long line (a long path)
        // wraps at a line as wide as 80% of it instead, so that the box and its buttons show.
        if (wrapWidth == longestLine) {
            // These values stand if the system call fails to fill in the work area.
            RECT work{0, 0, 1024, 768};
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            const double scale = dlgScale();
            // For a work area of 1920 x 1040 at a scale of 13, wide is about 110 units and the
            // height limit 48. A textWidth of exactly 40 from the caller comes through here too.
            const double wide = (work.right - work.left) * 0.8 / scale - 8.0;  // less the icon and the margins
            if (scale > 0 && wide > longestLine && messageItem->getSize().height > (work.bottom - work.top) * 0.6 / scale)
                messageItem = new FormattedLabel(message, wide, false, false, false, whole);
        }
    } else if (wrapWidth != 0) {
        RP<OVLabel> label(new OVLabel(2, L"", wrapWidth, 0.5));
        label->setText(message.wstr());
        messageItem = label.get();
    }
    // A wrapped formatted label keeps its size; other messages are widened, for example from 12 to
    // 25 units when there are details.
    if (!(formattedText && wrapWidth != 0)) {
        DlgSize s = messageItem->getSize();
        if (s.width < minTextWidth) {
            s.width = minTextWidth;
            messageItem->setSize(s);
        }
    }

    RP<DlgRaster> messageGrid(new DlgRaster(0, false, false));
    messageGrid->margins = DlgMargins{1.0, 1.0, 1.0, 1.0};
    if (largeIcon) {
        RP<Icon> icon(new Icon(0, 32));
        icon->setIcon(largeIcon, false);
        // named by the kind of message it marks, not by the message beside it
        icon->setAccessibleName(getDlgMsg(boxKind.icon == 4 ? DLG_DEFAULT_INFO_TITLE : DLG_DEFAULT_WARN_TITLE));
        messageGrid->addCol(icon.get());
        messageGrid->addCol(new SpaceItemXYHoldSize(2.0, 2.0));
    }
    messageGrid->addCol(messageItem.get());

    RP<DlgRaster> buttonGrid(new DlgRaster(0x88, false, false));
    buttonGrid->margins = DlgMargins{2.0, 0.5, 2.0, 0.5};
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            buttonGrid->addCol(new SpaceItemXYHoldSize(1.0, 1.0));
        buttonGrid->addCol(buttons[i].get());
    }

    RP<DlgRaster> mainGrid(new DlgRaster(0x88, false, false));
    mainGrid->margins = DlgMargins{0.3, 0.3, 0.3, 0.3};
    mainGrid->addRow(messageGrid.get());
    mainGrid->addRow(buttonGrid.get());

    if (!detailText.wstr().empty()) {
        RP<DlgRaster> details(new DlgRaster(0, false, false));
        details->margins = DlgMargins{1.0, 0, 1.0, 0};
        // Measured before the details row goes in, so that the switch fits the width the box
        // already has: a grid of 31.6 units leaves 31.6 - 0.6 - 2.0 = 29.
        double width = mainGrid->getSize().width - mainGrid->margins.left - mainGrid->margins.right -
                       details->margins.left - details->margins.right;
        std::wstring switchLabel = detailLabel.wstr().empty() ? getDlgMsg(DLG_BUTTON_DETAIL_DESCR) : detailLabel.wstr();
        detailSwitch = new CheckBox(switchLabel, DlgSize{width, 1.8});
        detailSwitch->clickHandler = new DlgCallHandlerIfc(this);
        // The field starts hidden with no size and takes up room only once the switch is checked.
        detailField = new EditP05(detailText.wstr(), 0, 0);
        detailField->multiLine = true;
        detailField->vScroll = true;
        detailField->hScroll = true;
        detailField->clientEdge = true;
        detailField->setReadOnly(true);
        detailField->setVisible(false);
        details->addRow(detailSwitch.get());
        details->addRow(detailField.get());
        // The details go between the message in row 0 and the buttons, which move down.
        mainGrid->insertRowAt(1);
        mainGrid->setItem(0, 1, details.get(), 0);
    }

    box.setMiddle(mainGrid.get());
    box.DoModalLeavingParent();
    // The code must be read while the local box still exists. Clearing the members afterwards
    // makes late calls of the handlers do nothing and leaves no old items to a second run.
    resultCode = box.getResult();
    dialog = nullptr;
    detailSwitch = nullptr;
    detailField = nullptr;
    // The third button's 3 comes out as false, just like a cancel; a caller that must tell them
    // apart needs the result code.
    return resultCode == 1;
}

void DlgMessageBox::handle(DlgItem* sender)
{
    if (!sender || sender != detailSwitch.get() || !detailField || !dialog)
        return;
    if (detailSwitch->isChecked()) {
        detailField->setSize(DlgSize{detailSwitch->getSize().width, 20.0});
        detailField->setVisible(true);
    } else {
        // Hiding alone would leave the space taken; the zero size lets the new layout close it.
        detailField->setSize(DlgSize{0, 0});
        detailField->setVisible(false);
    }
    // The new layout reads the sizes just set, so it has to follow them, and the redraw has to
    // follow the layout.
    dialog->CalculateDialogSizes();
    dialog->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void DlgMessageBox::handleNum(DlgItem* sender, int number)
{
    if (sender && dialog)
        dialog->EndDialog(number);
}

// Title, message and kind are overwritten on each call; other settings, such as details or labels,
// stay as the caller left them.
bool DlgInfoBox::showInfo(const UniString& text)
{
    title = getDlgMsg(DLG_DEFAULT_INFO_TITLE);
    message = text;
    kind = 0;
    return doModal();
}

bool DlgWarnBox::showWarning(const UniString& text)
{
    title = getDlgMsg(DLG_DEFAULT_WARN_TITLE);
    message = text;
    // Kind 2 has the single OK button of kind 0 but adds the warning triangle.
    kind = 2;
    return doModal();
}

bool DlgYesNoBox::ask(const UniString& boxTitle, const UniString& text, bool withIcon)
{
    title = boxTitle;
    message = text;
    // Both kinds offer Yes and No and differ only in the warning triangle. Yes has the OkButton's
    // place, No the CancelButton's.
    kind = withIcon ? 3 : 4;
    return doModal();
}
