/*
 * Lays out two groups of three radio buttons, each with its server fields under the middle button,
 * and keeps the choices in plain members. build creates the items from those members and has to
 * run before the apply methods, which use the items without a null test. While the page is open,
 * handle copies radio and check box clicks into the members at once, and the apply methods then
 * lock or unlock the dependent fields. The text fields get no handler here, so getValues fetches
 * their contents when it is asked.
 */
#include "dialogs/OnlineCertificateZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "dialogs/SettingsItems.h"
#include "foundation/core/ContextCpp.h"
#include "gui/DlgFont.h"
#include "gui/MUIFixedValues.h"

#include <algorithm>

// Items are filled from the members, so a second build shows the values stored so far rather than
// the defaults. The items are created first and put into rows afterwards, because the widths must
// be known before any field is made.
DlgItem* OnlineCertificateZAN::build(double width, bool withGroupBox, double marginLeft, double marginTop,
                                     double marginRight, double marginBottom)
{
    CTX_SCOPE("OnlineCertificateZAN::build");
    ownHandler = new DlgCallHandlerIfc(this);

    const double indent = 18 / dlgScale();
    const double h1 = MUIFixedValues::getSingleton()->getSmallHeight();

    const UniString ldapServerCaption = getDlgMsg(DLG_ONLINEPROPERTIES_LDAP_AUTO_SERVER);
    const UniString ocspServerCaption = getDlgMsg(DLG_ONLINEPROPERTIES_OCSP_AUTO_SERVER);
    const UniString portCaption = getDlgMsg(DLG_ONLINEPROPERTIES_OCSP_AUTO_PORT);
    // The wider of the two captions sets the label width for both groups, so the LDAP and OCSP
    // server fields start at the same position.
    const double labelWidth = std::max(calcTextSize(ldapServerCaption, false, nullptr).width,
                                       calcTextSize(ocspServerCaption, false, nullptr).width) +
                              0.5;
    const double portLabelWidth = calcTextSize(portCaption, false, nullptr).width + 0.2;

    rootGrid = new DlgRaster;
    rootGrid->margins = DlgMargins{marginLeft, marginTop, marginRight, marginBottom};
    ldapGrid = new DlgRaster;
    ldapGrid->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    ocspGrid = new DlgRaster;
    ocspGrid->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    contentColumn = new DlgRaster;
    if (withGroupBox)
        contentColumn->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    groupBox = new GroupBoxAS(getDlgMsg(DLG_ONLINEPROPERTIES_CERTIFICATE_REQUEST), nullptr, DlgSize{10, 10});

    const double frame = GroupBoxAS::horizontalFrame();
    // Widths are worked out from the outside in. With width 60, a frame of 1 and margins of 0.5 on
    // each side, inner is 60 - 1 - 1 = 58 and groupInner is 58 - 1 - 1 = 56.
    const double inner = width - frame - contentColumn->margins.left - contentColumn->margins.right;
    const double groupInner = inner - frame - ldapGrid->margins.left - ldapGrid->margins.right;
    // The server field takes what the OCSP row leaves over; the 0.5 is the gap before the port
    // label and the 4 is the port field's width. With groupInner 56, indent 2, labelWidth 12 and
    // portLabelWidth 4 it gets 33.5. Change these numbers together with the row built below, or
    // the row no longer fits the group.
    const double editWidth = groupInner - indent - labelWidth - 0.5 - portLabelWidth - 4;

    ldapGroupBox = new GroupBoxAS(getDlgMsg(DLG_ONLINEPROPERTIES_LDAP), ldapGrid.get(), DlgSize{10, 10});
    ldapRadioGroup = new RadioButtonGroup;
    ldapRadioGroup->handler = ownHandler;
    // The texts must stay in LookupMode order, since the loop index is the array slot, the text
    // index and the mode value at once.
    const int ldapTexts[] = {DLG_ONLINEPROPERTIES_LDAP_EINZEL, DLG_ONLINEPROPERTIES_LDAP_AUTO,
                             DLG_ONLINEPROPERTIES_LDAP_KEIN};
    for (size_t mode = 0; mode < ldapRadios.size(); ++mode)
        ldapRadios[mode] = new RadioButton(ldapRadioGroup.get(), getDlgMsg(ldapTexts[mode]), DlgSize{groupInner, h1},
                                           static_cast<int>(mode) == ldapMode);
    ldapServerEdit = makeSingleLineEdit(ldapServer.wstr(), editWidth, 1.5);

    hintLabel = new FormattedLabel(getDlgMsg(DLG_ONLINEPROPERTIES_CERTIFICATE_REQUEST_HINT), inner, false, false);

    ocspGroupBox = new GroupBoxAS(getDlgMsg(DLG_ONLINEPROPERTIES_OCSP), ocspGrid.get(), DlgSize{10, 10});
    ocspRadioGroup = new RadioButtonGroup;
    ocspRadioGroup->handler = ownHandler;
    const int ocspTexts[] = {DLG_ONLINEPROPERTIES_OCSP_EINZEL, DLG_ONLINEPROPERTIES_OCSP_AUTO,
                             DLG_ONLINEPROPERTIES_OCSP_KEIN};
    for (size_t mode = 0; mode < ocspRadios.size(); ++mode)
        ocspRadios[mode] = new RadioButton(ocspRadioGroup.get(), getDlgMsg(ocspTexts[mode]), DlgSize{groupInner, h1},
                                           static_cast<int>(mode) == ocspMode);
    tunnellingCheckBox = new CheckBox(getDlgMsg(DLG_ONLINEPROPERTIES_OCSP_AUTO_TUNELLING),
                                      DlgSize{groupInner - indent, h1});
    tunnellingCheckBox->clickHandler = ownHandler;
    ocspServerEdit = makeSingleLineEdit(ocspServer.wstr(), editWidth, 1.5);
    ocspPortEdit = makeSingleLineEdit(std::to_wstring(ocspPort), 4, 1.5);

    contentColumn->addRow(new SpaceItemXYHoldSize(inner, 0));
    contentColumn->addRow(hintLabel.get());
    contentColumn->addRow(new SpaceItemXYHoldSize(0, 0.5));
    contentColumn->addRow(ldapGroupBox.get());
    contentColumn->addRow(new SpaceItemXYHoldSize(0, 0.5));
    contentColumn->addRow(ocspGroupBox.get());

    // This row has no height; it holds the grid at the full group width even when the texts are
    // shorter.
    ldapGrid->addRow(new SpaceItemXYHoldSize(groupInner, 0));
    ldapGrid->addRow(ldapRadios[ASK_EVERY_TIME].get());
    ldapGrid->addRow(ldapRadios[USE_ENTERED_SERVER].get());
    // The entry row is placed directly below the radio button it belongs to, which is why the
    // three buttons are not added in a loop.
    ldapGrid->addRow(makeItemRow({new SpaceItemXYHoldSize(indent, 0),
                                  new Label(ldapServerCaption.wstr(), DlgSize{labelWidth, 1}), ldapServerEdit.get()}));
    ldapGrid->addRow(ldapRadios[NO_LOOKUP].get());

    ocspGrid->addRow(new SpaceItemXYHoldSize(groupInner, 0));
    ocspGrid->addRow(ocspRadios[ASK_EVERY_TIME].get());
    ocspGrid->addRow(ocspRadios[USE_ENTERED_SERVER].get());
    ocspGrid->addRow(makeItemRow({new SpaceItemXYHoldSize(indent, 0),
                                  new Label(ocspServerCaption.wstr(), DlgSize{labelWidth, 1}), ocspServerEdit.get(),
                                  new SpaceItemXYHoldSize(0.5, 0),
                                  new Label(portCaption.wstr(), DlgSize{portLabelWidth, 1}), ocspPortEdit.get()}));
    ocspGrid->addRow(makeItemRow({new SpaceItemXYHoldSize(indent, 0), tunnellingCheckBox.get()}));
    ocspGrid->addRow(ocspRadios[NO_LOOKUP].get());

    // A radio button starts enabled only when it is created selected; all of these are choices.
    for (size_t mode = 0; mode < ldapRadios.size(); ++mode) {
        ldapRadios[mode]->setEnabled(true);
        ocspRadios[mode]->setEnabled(true);
    }
    ldapRadioGroup->select(ldapRadios[static_cast<size_t>(ldapMode)].get());
    ocspRadioGroup->select(ocspRadios[static_cast<size_t>(ocspMode)].get());
    // handle calls the apply methods only on a change of mode, so the starting state of the fields
    // has to be set here.
    applyLdapMode();
    applyOcspMode();
    tunnellingCheckBox->setChecked(tunnelling);

    if (withGroupBox) {
        // The group box was created without content and is attached only in this branch; otherwise
        // the column goes straight into the root grid.
        groupBox->setItem(contentColumn.get());
        rootGrid->addRow(groupBox.get());
    } else {
        rootGrid->addRow(contentColumn.get());
    }
    return rootGrid.get();
}

void OnlineCertificateZAN::applyLdapMode()
{
    // Read-only leaves the typed server in the field, so switching modes back and forth does not
    // lose it, and getValues returns it in every mode.
    ldapServerEdit->setReadOnly(ldapMode != USE_ENTERED_SERVER);
}

void OnlineCertificateZAN::applyOcspMode()
{
    // Server, port and tunnelling count only for an entered server, so all three follow the same
    // condition.
    const bool entered = ocspMode == USE_ENTERED_SERVER;
    ocspServerEdit->setReadOnly(!entered);
    ocspPortEdit->setReadOnly(!entered);
    tunnellingCheckBox->setEnabled(entered);
}

void OnlineCertificateZAN::getValues(int* ldapModeOut, UniString* ldapServerOut, int* ocspModeOut,
                                     UniString* ocspServerOut, int* ocspPortOut, bool* tunnellingOut)
{
    CTX_SCOPE("OnlineCertificateZAN::getValues");
    RadioButton* first = ldapRadios[ASK_EVERY_TIME].get();
    // One radio button stands for the whole page. If the page was never built, or its window was
    // not created or is already gone, the fields are not read and the members keep their last
    // values. The modes and the tunnelling switch need no reading, because handle keeps them
    // current.
    if (first && first->getCWnd() && first->getCWnd()->m_hWnd) {
        ldapServer = ldapServerEdit->getText();
        ocspServer = ocspServerEdit->getText();
        ocspPort = leadingDecimal(ocspPortEdit->getText());
    }
    // Each output is optional; a null pointer skips that value.
    if (ldapModeOut)
        *ldapModeOut = ldapMode;
    if (ldapServerOut)
        *ldapServerOut = ldapServer;
    if (ocspModeOut)
        *ocspModeOut = ocspMode;
    if (ocspServerOut)
        *ocspServerOut = ocspServer;
    if (ocspPortOut)
        *ocspPortOut = ocspPort;
    if (tunnellingOut)
        *tunnellingOut = tunnelling;
}

void OnlineCertificateZAN::handle(DlgItem* sender)
{
    if (!sender || !rootGrid)
        return;
    CTX_SCOPE("OnlineCertificateZAN::handle");
    const int oldLdapMode = ldapMode;
    const int oldOcspMode = ocspMode;
    for (size_t mode = 0; mode < ldapRadios.size(); ++mode) {
        // sender is not null here, so a slot that is still empty cannot match. A click on the
        // check box matches no radio button and leaves both modes as they were.
        if (sender == ldapRadios[mode].get())
            ldapMode = static_cast<int>(mode);
        if (sender == ocspRadios[mode].get())
            ocspMode = static_cast<int>(mode);
    }
    // build sets rootGrid well before it creates the check box, so the test at the top does not
    // cover this pointer.
    if (tunnellingCheckBox)
        tunnelling = tunnellingCheckBox->isChecked();
    if (ldapMode != oldLdapMode)
        applyLdapMode();
    if (ocspMode != oldOcspMode)
        applyOcspMode();
}
