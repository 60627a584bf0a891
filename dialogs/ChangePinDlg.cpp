/*
 * Builds the PIN entry dialog from nested grids and decides after each change whether its input
 * may be confirmed. buildMiddle creates the rows and buildBottom the button bar; their controls
 * report to one shared forwarding handler that leads back to handle. From there a button click
 * goes to its own hook and anything else to checkEntries, which recomputes valid, usePinPad and
 * enteredValues and enables or disables the controls to match. show calls the two builders in that
 * order because the check at the end of buildBottom needs the rows, then runs the dialog modally.
 */
#include "dialogs/ChangePinDlg.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "gui/DlgFont.h"
#include "gui/FormRows.h"
#include "gui/GroupBoxAS.h"
#include "gui/Label.h"
#include "gui/MUIFixedValues.h"
#include "gui/MfcUIManageIcons.h"

#include <algorithm>

namespace {

// A lower limit only: buildMiddle widens the label column when a label needs more, while the field
// width below is fixed.
constexpr double labelColumnWidth = 9.0;
constexpr double editColumnWidth = 8.0;

// The result has no owner yet, so hand it straight to addRow or addCol.
SpaceItemXYHoldSize* space(double width, double height)
{
    return new SpaceItemXYHoldSize(width, height);
}

// The medium button size, widened to the expert button's text when that needs more.
DlgSize dialogButtonSize()
{
    DlgSize size = MUIFixedValues::getSingleton()->getButtonSizeMid();
    size.width = std::max(size.width, calcTextSize(UniString(getCardIfcMsg(SIP_CTAPI_BUTTON)), false, nullptr).width + 0.5);
    return size;
}

// The catalogue text itself is the format string and the PIN's name its single argument, so a text
// under these keys may hold at most one placeholder, for a wide string.
std::wstring withPinName(int dlgKey, const UniString& name)
{
    return wformat(getDlgMsg(dlgKey).c_str(), name.wstr().c_str());
}

// The label of a row's line: the PIN alone, or the new PIN and its confirmation.
int lineLabelKey(int lines, int line)
{
    return lines == 1 ? DLG_PINCHANGE_TP : line == 0 ? DLG_PINCHANGE_NP : DLG_PINCHANGE_NPB;
}

// checkEntries comes through here on each field change, so a control already in the wanted state
// is left alone instead of being set again.
template <class T>
void setEnabledIfChanged(T& item, bool enabled)
{
    if (item.isEnabled() != enabled)
        item.setEnabled(enabled);
}

} // namespace

// infoWidth only enters the row's total width; the info label is sized from its own text. Without
// a confirmation the loop never sets edits[1], which is why checkEntries tests the fields for
// null.
DlgRaster* ChvEditItem::buildRow(double labelWidth, double editWidth, double infoWidth, const DlgMargins& margins,
                                 DlgHandler* handler, CFont* rowFont)
{
    MUIFixedValues* fixed = MUIFixedValues::getSingleton();
    const double rowWidth = labelWidth + editWidth + infoWidth;
    rowRaster = new DlgRaster;
    rowRaster->margins = margins;
    rowRaster->addRow(space(rowWidth, 0));
    if (!headerText.wstr().empty()) {
        rowRaster->addRow(new FormattedLabel(headerText, rowWidth, false, false));
        rowRaster->addRow(space(0, 0.5));
    }
    const int lines = withConfirmation ? 2 : 1;
    for (int line = 0; line < lines; ++line) {
        int key = lineLabelKey(lines, line);
        RP<EditP05>& edit = edits[line];
        edit = new EditP05(L"", editWidth, fixed->getRowHeight());
        edit->multiLine = false;
        edit->vScroll = false;
        edit->hScroll = false;
        edit->clientEdge = true;
        edit->setAutoHScroll(true);
        edit->password = true;
        edit->changeHandler = handler;
        RP<DlgRaster> lineRow = buildLabelRow(labelWidth + editWidth, labelWidth, withPinName(key, pinInfo.name), edit);
        // The info text stands beside the entry field, and beside the confirmation only when
        // infoOnConfirmation is set. The row font needs both emphasiseInfo and a non-null rowFont;
        // otherwise the dialog font is used for measuring and drawing alike.
        if (!infoText.isEmpty() && (line == 0 || infoOnConfirmation)) {
            lineRow->addCol(space(0.5, 0));
            CFont* font = emphasiseInfo && rowFont ? rowFont : DlgFont::getSingleton()->getDialogFont();
            // Measured as one line (the measure of several lines traces its text), a character
            // at a time (the measure keeps the texts it measured).
            std::wstring shown(infoText.w_str(), static_cast<size_t>(infoText.length()));
            DlgSize infoSize = calcSecretTextSize(infoText, font);
            infoSize.width += 1.0;
            infoSize.height = edit->getSize().height;
            RP<Label> info(new Label(shown, infoSize));
            // shown is an ordinary string that does not wipe itself and may hold the transport
            // PIN, so it is overwritten as soon as the label has been built from it.
            std::fill(shown.begin(), shown.end(), L'\0');
            info->setFont(font);
            info->setSecret(true);
            info->setAlignment(2);
            if (emphasiseInfo)
                info->addStyle(WS_BORDER);
            lineRow->addCol(info.get());
        }
        rowRaster->addRow(lineRow.get());
    }
    return rowRaster.get();
}

ChangePinItem::~ChangePinItem() = default;

DlgHandler* ChangePinItem::itemHandler()
{
    // Made once and then shared: the middle part, the keypad hint and the button bar all attach
    // this same object.
    if (!handler)
        handler = new DlgCallHandlerIfc(this);
    return handler.get();
}

void ChangePinItem::handle(DlgItem* sender)
{
    if (sender == nullptr)
        return;
    // A button that was not built is null, as expertButton is in modes 0 and 1. It cannot match,
    // because sender is known to be non-null here.
    if (sender == cancelButton.get())
        onCancel();
    else if (sender == okButton.get())
        onOk();
    else if (sender == expertButton.get())
        onPinPad();
    else
        checkEntries();
}

// Accepts the keypad choice without looking at the fields. The next checkEntries resets both
// flags, so the choice lasts only if the dialog closes right away, as the override in ChangePinDlg
// makes it do.
void ChangePinItem::onPinPad()
{
    valid = true;
    usePinPad = true;
}

bool ChangePinItem::getEnteredValues(bool& usePinPadOut, ObjList<SecretUniString>& values) const
{
    values = enteredValues;
    // Gives the caller one element per row even if checkEntries has not yet sized enteredValues.
    values.setSize(editRows.count());
    usePinPadOut = usePinPad;
    return valid;
}

void ChangePinItem::checkEntries()
{
    // Before buildMiddle has run there is nothing to check, and both flags keep their values.
    if (!outerRaster)
        return;
    valid = false;
    usePinPad = false;
    const int n = editRows.count();
    enteredValues.setSize(n);
    // The check box is built only in mode 1, so isBuilt must be asked first. Once ticked, it makes
    // the input valid whatever the fields contain.
    if (pinPadCheck.isBuilt() && pinPadCheck.isChecked(0)) {
        usePinPad = true;
        valid = true;
    } else if (n == 0) {
        valid = true;
    } else {
        bool allPass = true;
        // Stops at the first row that fails. Rows after it keep whatever an earlier pass stored,
        // so enteredValues may be used only while valid is true.
        for (int i = 0; i < n && allPass; ++i) {
            ChvEditItem& row = editRows[i];
            SecretUniString entry;
            if (row.edits[0])
                row.edits[0]->getSecretText(entry);
            const int length = entry.length();
            // Both bounds are inclusive: with 6 and 8, an entry of 5 characters fails and one of 6
            // passes.
            allPass = length >= row.pinInfo.minLength && length <= row.pinInfo.maxLength;
            // Lengths are compared before contents, here and for the confirmation, because
            // std::equal reads length characters from both texts and would run past the end of a
            // shorter one.
            if (allPass && i == 0 && !expectedFirstValue.isEmpty())
                allPass = expectedFirstValue.length() == length &&
                          std::equal(entry.w_str(), entry.w_str() + length, expectedFirstValue.w_str());
            if (allPass && row.withConfirmation) {
                SecretUniString confirmation;
                if (row.edits[1])
                    row.edits[1]->getSecretText(confirmation);
                allPass = confirmation.length() == length &&
                          std::equal(entry.w_str(), entry.w_str() + length, confirmation.w_str());
            }
            if (allPass)
                enteredValues[i] = entry;
        }
        valid = allPass;
    }
    // Choosing the keypad locks every field; clearing the check box brings another pass through
    // here that unlocks them.
    for (int i = 0; i < n; ++i)
        for (RP<EditP05>& edit : editRows[i].edits)
            if (edit)
                setEnabledIfChanged(*edit, !usePinPad);
    if (okButton)
        setEnabledIfChanged(*okButton, valid);
}

DlgRaster* ChangePinItem::buildMiddle(int mode, bool withIntro, bool withGroupBox, double width,
                                      const DlgMargins& margins, CFont* rowFont)
{
    const double inner = width - margins.left - margins.right;
    DlgHandler* events = itemHandler();
    outerRaster = new DlgRaster;
    outerRaster->margins = margins;
    rowsRaster = new DlgRaster;
    if (withGroupBox) {
        outerRaster->addRow(groupBox.build(UniString(getCardIfcMsg(CHP_GRPLABEL)), inner));
        groupBox.getRaster()->addRow(rowsRaster.get());
    } else {
        outerRaster->addRow(rowsRaster.get());
    }
    // Row 0 is the transport PIN, so two rows mean one new PIN; any other count takes the plural
    // text.
    if (withIntro)
        rowsRaster->addRow(new FormattedLabel(UniString(getCardIfcMsg(editRows.count() == 2 ? CHP_LABEL_1PIN : CHP_LABEL_2PIN)),
                                              inner, false, false));
    // One label column for all rows, as wide as the widest label needs in the font in use
    // (and half a unit to its field).
    double labelWidth = labelColumnWidth;
    // Measured before any row is built, since buildRow needs the final width. A label 10.2 wide
    // gives 10.7; one 7 wide leaves the column at 9.0.
    for (int i = 0; i < editRows.count(); ++i) {
        const int lines = editRows[i].withConfirmation ? 2 : 1;
        for (int line = 0; line < lines; ++line)
            labelWidth = std::max(
                labelWidth, widthForText(UniString(withPinName(lineLabelKey(lines, line), editRows[i].pinInfo.name)), 0) + 0.5);
    }
    for (int i = 0; i < editRows.count(); ++i) {
        ChvEditItem& row = editRows[i];
        DlgMargins rowMargins{0, i == 0 && !withIntro ? 0.5 : 1.0, 0, 0};
        // The info column gets what is left, so each row fills inner exactly: with inner 29 and a
        // label column of 9, the field takes 8 and the info 12.
        rowsRaster->addRow(row.buildRow(labelWidth, editColumnWidth, inner - labelWidth - editColumnWidth,
                                        rowMargins, events, rowFont));
        // Both settings for row 0 must follow buildRow, which creates the field and masks it.
        if (i == 0)
            row.edits[0]->password = false;  // the transport PIN is typed in clear text
        if (i == 0)
            row.edits[0]->setSecret(true);  // ... a secret all the same: never traced, no copy left unwiped
    }
    if (mode == 1)
        outerRaster->addRow(buildPinPadHint(mode, inner, DlgMargins{0, 1.0, 0, 0.25}));
    else
        outerRaster->addRow(space(0, 0.5));
    // The closing text appears only when there is no intro. In mode 2 the expert button is created
    // here, beside that text, which is narrowed by the button and a gap of 0.5.
    if (!withIntro) {
        outerRaster->addRow(space(0, 0.5));
        const UniString closing(getCardIfcMsg(CHP_LABEL_FINSIH));
        if (mode == 2) {
            const DlgSize buttonSize{dialogButtonSize().width, MUIFixedValues::getSingleton()->getButtonSizeMid().height};
            RP<DlgRaster> line(new DlgRaster);
            line->addCol(new FormattedLabel(closing, inner - buttonSize.width - 0.5, false, false));
            line->addCol(space(0.5, 0));
            expertButton = new Button(getCardIfcMsg(SIP_CTAPI_BUTTON), buttonSize);
            expertButton->clickHandler = events;
            line->addCol(expertButton.get());
            outerRaster->addRow(line.get());
        } else {
            outerRaster->addRow(new FormattedLabel(closing, inner, false, false));
            outerRaster->addRow(space(0, 0.5));
        }
    }
    return outerRaster.get();
}

DlgRaster* ChangePinItem::buildPinPadHint(int mode, double width, const DlgMargins& margins)
{
    (void)mode;
    hintRaster = new DlgRaster;
    hintRaster->margins = margins;
    hintRaster->addRow(hintGroupBox.build(UniString(getDlgMsg(DLG_PININIT_DLL_HINT_TITLE)), width));
    hintGroupBox.getRaster()->addRow(new FormattedLabel(UniString(getDlgMsg(DLG_PININIT_DLL_HINT)), width, false, false));
    if (!pinPadCheck.isBuilt()) {
        pinPadCheck.addEntry(UniString(getDlgMsg(DLG_PININIT_SECURECHKBX)), false);
        pinPadCheck.ownerHandler = itemHandler();
        CheckRadioLayout layout;
        layout.width = width;
        hintGroupBox.getRaster()->addRow(pinPadCheck.build(layout));
    }
    return hintRaster.get();
}

DlgRaster* ChangePinItem::buildBottom(int mode, double width, bool withCancel, const DlgMargins& margins)
{
    const DlgSize size = dialogButtonSize();
    DlgHandler* events = itemHandler();
    buttonRaster = new DlgRaster;
    buttonRaster->margins = margins;
    const double w = width - margins.left - margins.right;
    cancelButton = new Button(getDlgMsg(DLG_BUTTON_CANCEL), size);
    cancelButton->clickHandler = events;
    if (mode == 3) {
        expertButton = new Button(getCardIfcMsg(SIP_CTAPI_BUTTON), size);
        expertButton->clickHandler = events;
    }
    okButton = new Button(getCardIfcMsg(SIP_OK_BUTTON), size);
    okButton->clickHandler = events;
    okButton->setDefault();
    // OK starts disabled and waits for the check at the end of this method.
    okButton->setEnabled(false);
    std::vector<Button*> placed;
    if (withCancel)
        placed.push_back(cancelButton.get());
    if (mode == 3)
        placed.push_back(expertButton.get());
    placed.push_back(okButton.get());
    const double bw = size.width;
    const size_t count = placed.size();
    // One button is pushed to the right edge, two go to opposite edges, three share the space
    // evenly. With w 29 and buttons 7 wide the gap is 22, 15 or 4; a negative gap becomes 0 below.
    const double gap = count == 1 ? w - bw : count == 2 ? w - 2 * bw : (w - 3 * bw) / 2;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 || count == 1)
            buttonRaster->addCol(space(std::max(gap, 0.0), 0));
        buttonRaster->addCol(placed[i]);
    }
    // Sets the first state of OK: enabled at once when there are no rows. This relies on
    // buildMiddle having run; otherwise the check returns early and OK stays disabled.
    checkEntries();
    return buttonRaster.get();
}

bool ChangePinDlg::show(int mode, bool withIntro, double width, CFont* rowFont)
{
    setTitle(UniString(getProgramName()).wstr());
    setScrollable(true);
    setPlainKeys(false);
    setCloseDisabled(false);
    setAreaFlags(false, false, false, false);
    setIcon(MfcUIManageIcons::getSingleton()->getDialogIcon());
    setMiddle(buildMiddle(mode, withIntro, true, width, DlgMargins{0.5, 0.5, 0.5, 0}, rowFont));
    setBottom(buildBottom(mode, width, true, DlgMargins{0.5, 0.5, 0.5, 0.5}));
    const bool confirmed = DoModalLeavingParent();
    // The transport PIN is no longer needed once the dialog has closed.
    expectedFirstValue.wipe();
    expectedFirstValue.resize(-1);
    for (int i = 0; i < editRows.count(); ++i)
        editRows[i].infoText.resize(-1);
    return confirmed;
}

void ChangePinDlg::onOk()
{
    EndDialog(IDOK);
}

void ChangePinDlg::onPinPad()
{
    // The base method sets the flags first, so they already record the keypad choice when the
    // modal loop ends.
    ChangePinItem::onPinPad();
    EndDialog(IDOK);
}

void ChangePinDlg::onCancel()
{
    EndDialog(0);
}

bool ChangePinDlg::canOk()
{
    return Dialog::canOk() && valid;
}
