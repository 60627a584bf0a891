/*
 * Builds the form for a time-stamp server and keeps its settings in members that mirror the
 * controls. updateStates writes the members into the controls, handle takes clicks back into the
 * members and adjusts what is enabled, and getValues reads the typed fields and copies the result
 * out. build creates the controls from the members and ends by running the first two once. Parts
 * of the form are optional, so the methods test for controls that were not created and then rely
 * on the members.
 */
#include "dialogs/TimeStampZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "dialogs/SettingsItems.h"
#include "foundation/core/ContextCpp.h"
#include "gui/DlgFont.h"
#include "gui/FormRows.h"
#include "gui/Label.h"
#include "gui/MUIFixedValues.h"

#include <algorithm>

namespace {

// The maker's name in the caption of the built-in-certificate button.
const wchar_t* const MAKER_NAME = L"Morvane";

// The caller keeps the returned reference in a member, while the grids get the bare pointer. The
// password flag is set here, before the field is placed in a grid.
RP<EditP05> makeField(const std::wstring& text, double width, double height, bool password)
{
    RP<EditP05> field(new EditP05(text, width, height));
    field->multiLine = false;
    field->hScroll = field->vScroll = true;
    field->clientEdge = true;
    field->password = password;
    return field;
}

// Whether the item's window exists now; an item stays "created" after its window is gone.
bool hasWindow(DlgItem* item)
{
    return item && item->getCWnd() && item->getCWnd()->m_hWnd;
}

}  // namespace

// The combo box is filled in this order, so a position in this table is also a position in the
// list. The number in front is what the settings store, the identifier supplies the displayed
// name.
const TimeStampZAN::HashAlgorithm TimeStampZAN::hashAlgorithms[HASH_ALGORITHM_COUNT] = {
    {0, "1 3 14 3 2 26"},          {1, "2 16 840 1 101 3 4 2 4"}, {2, "2 16 840 1 101 3 4 2 1"},
    {3, "2 16 840 1 101 3 4 2 2"}, {4, "2 16 840 1 101 3 4 2 3"},
};

TimeStampZAN::TimeStampZAN() = default;

// Gives null when the group has no item at that index. The cast relies on both groups being filled
// as check boxes.
CheckBox* TimeStampZAN::checkBoxOf(const SCRCheckRadioGroup& group, int index) const
{
    DlgItem* item = nullptr;
    if (!group.getEntryItem(index, item))
        return nullptr;
    return static_cast<CheckBox*>(item);
}

CheckBox* TimeStampZAN::getUseCheckBox() const { return checkBoxOf(useGroup, 0); }
// The indexes 0 and 1 follow the order in which build adds the two tunnel entries; changing that
// order means changing these too.
CheckBox* TimeStampZAN::getHttpCheckBox() const { return checkBoxOf(tunnelGroup, 0); }
CheckBox* TimeStampZAN::getSslCheckBox() const { return checkBoxOf(tunnelGroup, 1); }

// Without a check box the stored member answers, so callers need not know whether the form offers
// one. The three queries below work the same way.
bool TimeStampZAN::useChecked() const
{
    CheckBox* box = getUseCheckBox();
    return box ? box->isChecked() : useService;
}

bool TimeStampZAN::httpChecked() const
{
    CheckBox* box = getHttpCheckBox();
    return box ? box->isChecked() : httpTunnel;
}

bool TimeStampZAN::sslChecked() const
{
    CheckBox* box = getSslCheckBox();
    return box ? box->isChecked() : sslTunnel;
}

bool TimeStampZAN::userCertChecked() const
{
    return userCertButton ? userCertButton->isChecked() : userCertificate;
}

// Accepts null because the hash list and the certificate part exist only when build was asked for
// them.
void TimeStampZAN::enable(DlgItem* item, bool on)
{
    if (item)
        item->setEnabled(on);
}

void TimeStampZAN::enableTunnelGroup(bool on)
{
    enable(getHttpCheckBox(), on);
    enable(getSslCheckBox(), on);
}

void TimeStampZAN::readSecret(EditP05* field, SecretUniString& out)
{
    field->getSecretText(out);
}

void TimeStampZAN::writeSecret(EditP05* field, const SecretUniString& value)
{
    field->setSecretText(value);
}

DlgItem* TimeStampZAN::build(double width, bool withGroupBox, double marginLeft, double marginTop,
                             double marginRight, double marginBottom, bool withSslPart, bool offerUseCheckBoxIn,
                             bool withHashSelectionIn)
{
    CTX_SCOPE("TimeStampZAN::build");
    // A second call returns the existing grid and ignores its arguments. The grid stays owned by
    // rootGrid.
    if (rootGrid)
        return rootGrid.get();
    offerUseCheckBox = offerUseCheckBoxIn;
    withHashSelection = withHashSelectionIn;
    // Without the check box the service counts as used, so the enabling rules elsewhere need no
    // special case, and nothing has to be indented beneath a box.
    if (!offerUseCheckBox) {
        useService = true;
        indentation = 0;
    } else {
        indentation = 18.0 / dlgScale();
    }

    // Both groups get the handler before their entries are added and built, so that clicks on the
    // boxes reach handle.
    ownHandler = new DlgCallHandlerIfc(this);
    useGroup.ownerHandler = ownHandler;
    tunnelGroup.ownerHandler = ownHandler;

    MUIFixedValues* fixed = MUIFixedValues::getSingleton();
    const double rowHeight = fixed->getRowHeight();
    const UniString serverText = getDlgMsg(DLG_ONLINEPROPERTIES_TSP_MANUELL_SERVER);
    const UniString portText = getDlgMsg(DLG_ONLINEPROPERTIES_TSP_MANUELL_PORT);
    // Measured from the translated texts, so the labels fit in any language; the additions are
    // spare room.
    const double serverLabelWidth = calcTextSize(serverText, false, nullptr).width + 0.5;
    const double portLabelWidth = calcTextSize(portText, false, nullptr).width + 0.2;

    mainGrid = new DlgRaster;
    contentGrid = new DlgRaster;
    if (withGroupBox)
        contentGrid->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    rootGrid = new DlgRaster;
    rootGrid->margins = DlgMargins{marginLeft, marginTop, marginRight, marginBottom};
    groupBox = new GroupBoxAS(getDlgMsg(DLG_ONLINEPROPERTIES_TSP), nullptr, DlgSize{10, 10});

    const double inner = width - GroupBoxAS::horizontalFrame() - contentGrid->margins.left - contentGrid->margins.right;
    // What remains for the server field after the labels, the 0.5 gap and the port field of width
    // 7. With an inner width of 50, an indentation of 2 and labels of 6 and 3 it is 50 - 2 - 6 -
    // 0.5 - 3 - 7 = 31.5.
    const double serverWidth = inner - indentation - serverLabelWidth - 0.5 - portLabelWidth - 7;

    // The entry is added even if the box is not offered; in that case the group's grid is not
    // built into the form.
    useGroup.addEntry(getDlgMsg(DLG_ONLINEPROPERTIES_TSP_MANUELL), useService);
    tunnelGroup.addEntry(getDlgMsg(DLG_TSP_HTTP_CHECK), httpTunnel);
    tunnelGroup.addEntry(getDlgMsg(DLG_TSP_SSL_CHECK), sslTunnel);

    contentGrid->addRow(new FormattedLabel(getDlgMsg(DLG_ONLINEPROPERTIES_TSP_LABEL), inner - 0.2, false, false));
    if (offerUseCheckBox) {
        contentGrid->addRow(new SpaceItemXYHoldSize(0, 0.5));
        CheckRadioLayout layout;
        layout.width = inner;
        contentGrid->addRow(useGroup.build(layout));
    }
    contentGrid->addRow(mainGrid.get());

    // Server and port.
    RP<DlgRaster> serverRow(new DlgRaster);
    // The field texts come from the members, so values set before build appear at once.
    serverField = makeField(server.wstr(), serverWidth, rowHeight, false);
    portField = makeField(std::to_wstring(port), 7, rowHeight, false);
    serverRow->addCol(new Label(serverText.wstr(), DlgSize{serverLabelWidth, 1}));
    serverRow->addCol(serverField.get());
    serverRow->addCol(new SpaceItemXYHoldSize(0.5, 0));
    serverRow->addCol(new Label(portText.wstr(), DlgSize{portLabelWidth, 1}));
    serverRow->addCol(portField.get());
    mainGrid->addRow(serverRow.get());

    if (withHashSelection) {
        RP<DlgRaster> hashRow(new DlgRaster);
        hashRow->margins.top = 0.25;
        RP<Label> hashLabel(new Label(L"", DlgSize{0, 1}));
        hashCombo = new ComboBox(DlgSize{7, 2});
        for (const HashAlgorithm& algorithm : hashAlgorithms)
            hashCombo->addItem(getOidName(algorithm.oid));
        hashRow->addCol(hashLabel.get());
        // The spacer pushes the combo box to the right edge: an inner width of 50 and an
        // indentation of 2 leave 41. The lower limit of 0 keeps a narrow form from getting a
        // negative width.
        hashRow->addCol(new SpaceItemXYHoldSize(std::max(0.0, inner - indentation - 7), 0));
        hashRow->addCol(hashCombo.get());
        mainGrid->addRow(hashRow.get());
    }

    if (withSslPart) {
        const double fieldWidth = inner - indentation;
        // The group object makes the two buttons exclusive although they are placed in separate
        // grid rows.
        certGroup = new RadioButtonGroup;
        certGroup->handler = ownHandler;
        builtInCertButton = new RadioButton(
            certGroup.get(), wformat(getDlgMsg(DLG_ONLINEPROPERTIES_SSLCERT).c_str(), MAKER_NAME),
            DlgSize{fieldWidth, rowHeight}, false);
        userCertButton = new RadioButton(certGroup.get(), getDlgMsg(DLG_ONLINEPROPERTIES_SSLCERT_USER),
                                         DlgSize{fieldWidth, rowHeight}, false);
        builtInCertButton->clickHandler = ownHandler;
        userCertButton->clickHandler = ownHandler;

        fileOpen.setFilter(getDlgMsg(DLL_PFX_FILE_FILTER) + getDlgMsg(DLL_ALL_FILE_FILTER));

        CheckRadioLayout layout;
        layout.width = inner;
        mainGrid->addRow(tunnelGroup.build(layout));
        // Fields are inserted between the group's own boxes, so each row number counts the rows
        // inserted before it. The HTTP box is in row 0 and the SSL box in row 1; the user and
        // password rows at 1 and 2 move the SSL box to 3, and the built-in certificate button
        // follows at 4.
        DlgRaster* tunnelGrid = static_cast<DlgRaster*>(tunnelGroup.getEntriesGrid());

        httpUserField = makeField(httpUser.wstr(), fieldWidth, rowHeight, false);
        RP<DlgRaster> userRow = buildLabelRow4(fieldWidth, UniString(), httpUserField);
        userRow->margins = DlgMargins{indentation, 0.5, 0, 0};
        tunnelGrid->insertRowAt(1);
        tunnelGrid->setItem(0, 1, userRow.get());

        // Created empty; updateStates fills it later through the secret setter, so the password is
        // not passed as an ordinary string here.
        httpPasswordField = makeField(L"", fieldWidth, rowHeight, true);
        RP<DlgRaster> passwordRow = buildLabelRow4(fieldWidth, getDlgMsg(DLG_CIPHERPARAM_PASSWD), httpPasswordField);
        passwordRow->margins = DlgMargins{indentation, 0.5, 0, 0.5};
        tunnelGrid->insertRowAt(2);
        tunnelGrid->setItem(0, 2, passwordRow.get());

        tunnelGrid->insertRowAt(4);
        tunnelGrid->setItem(0, 4, builtInCertButton.get());

        DlgItem* fileItem = fileOpen.buildDefault(false, getDlgMsg(DLG_TSP_SSL_CERT), false, UniString(), inner,
                                                  indentation, 0, 0, 0, true);
        mainGrid->addRow(fileItem);

        // Read after the file chooser is built, so that the password field gets the same width as
        // its path field.
        const double pathWidth = fileOpen.getPathField()->getSize().width;
        pkcs12PasswordField = makeField(L"", pathWidth, rowHeight, true);
        RP<DlgRaster> pkcs12Row = buildLabelRow4(pathWidth, getDlgMsg(DLG_CIPHERPARAM_PASSWD), pkcs12PasswordField);
        pkcs12Row->margins = DlgMargins{indentation, 0.5, 0, 0};
        mainGrid->addRow(pkcs12Row.get());

        tunnelGrid->insertRowAt(7);
        tunnelGrid->setItem(0, 7, userCertButton.get());
    }

    // Indent the whole main grid.
    mainGrid->insertRowAt(0);
    // Done after the last row was added, so one new column shifts everything at once. The spacer
    // gives that column its width, which is 0 when no check box is offered.
    mainGrid->insertColAt(0);
    mainGrid->setItem(0, 0, new SpaceItemXYHoldSize(indentation, 0));

    if (withGroupBox) {
        // The frame is created in either case but joins the form only here.
        groupBox->setItem(contentGrid.get());
        rootGrid->addRow(groupBox.get());
    } else {
        rootGrid->addRow(contentGrid.get());
    }

    // updateStates fills the controls but does not enable or disable the tunnel boxes. Running
    // handle as if the use box had been clicked does that, and also limits the certificate
    // password to the choice of a user certificate.
    updateStates();
    if (CheckBox* box = getUseCheckBox())
        handle(box);
    return rootGrid.get();
}

// The members win: text typed since the last getValues is overwritten. Controls that do not exist
// are skipped.
void TimeStampZAN::updateStates()
{
    useGroup.setChecked(0, useService);
    tunnelGroup.setChecked(0, httpTunnel);
    tunnelGroup.setChecked(1, sslTunnel);

    if (serverField) {
        serverField->setText(server.wstr());
        serverField->setEnabled(useService);
    }
    if (portField) {
        portField->setText(std::to_wstring(port));
        portField->setEnabled(useService);
    }
    // A tunnel's fields need both the service and that tunnel switched on. With the service off
    // and SSL ticked, ssl is false and the fields are disabled, yet the tick stays and applies
    // again when the service is switched on.
    const bool ssl = useService && sslTunnel;
    const bool http = useService && httpTunnel;
    fileOpen.setEnabled(ssl);
    if (pkcs12PasswordField) {
        writeSecret(pkcs12PasswordField.get(), pkcs12Password);
        pkcs12PasswordField->setEnabled(ssl);
    }
    if (httpUserField) {
        httpUserField->setText(httpUser.wstr());
        httpUserField->setEnabled(http);
    }
    if (httpPasswordField) {
        writeSecret(httpPasswordField.get(), httpPassword);
        httpPasswordField->setEnabled(http);
    }
    enable(builtInCertButton.get(), ssl);
    enable(userCertButton.get(), ssl);
    // The group is created together with both buttons, so neither choice can be null here.
    if (certGroup)
        certGroup->select(userCertificate ? userCertButton.get() : builtInCertButton.get());
    if (withHashSelection && hashCombo) {
        // Goes through the setter, which brings an unknown number to a listed one and moves the
        // selection.
        setHashAlgorithm(hashAlgorithm);
        hashCombo->setEnabled(useService);
    }
}

void TimeStampZAN::handle(DlgItem* sender)
{
    // Needed before the comparisons: a control that was not created is null as well, so a null
    // sender would match it and run the wrong branch.
    if (!sender)
        return;
    if (sender == getUseCheckBox()) {
        // The radio choice is read first because the certificate password's state below depends on
        // it.
        userCertificate = userCertChecked();
        useService = useChecked();
        enableTunnelGroup(useService);
        enable(serverField.get(), useService);
        enable(portField.get(), useService);
        fileOpen.setEnabled(useService && sslTunnel);
        enable(pkcs12PasswordField.get(), useService && sslTunnel && userCertificate);
        enable(httpUserField.get(), useService && httpTunnel);
        enable(httpPasswordField.get(), useService && httpTunnel);
        if (withHashSelection)
            enable(hashCombo.get(), useService);
    } else if (sender == builtInCertButton.get() || sender == userCertButton.get()) {
        userCertificate = userCertChecked();
        // The file and its password matter only for a user certificate over SSL with the service
        // in use; if one of the three conditions is false, both are disabled.
        const bool on = useService && sslTunnel && userCertificate;
        fileOpen.setEnabled(on);
        enable(pkcs12PasswordField.get(), on);
    } else if (sender == getSslCheckBox()) {
        userCertificate = userCertChecked();
        sslTunnel = sslChecked();
        const bool on = useService && sslTunnel && userCertificate;
        fileOpen.setEnabled(on);
        enable(pkcs12PasswordField.get(), on);
        // The two certificate buttons depend on the service and SSL but not on which of them is
        // chosen, otherwise picking the built-in one would block the way back.
        enable(builtInCertButton.get(), useService && sslTunnel);
        enable(userCertButton.get(), useService && sslTunnel);
    } else if (sender == getHttpCheckBox()) {
        // The HTTP fields are independent of the SSL choice, so nothing else changes here.
        httpTunnel = httpChecked();
        enable(httpUserField.get(), useService && httpTunnel);
        enable(httpPasswordField.get(), useService && httpTunnel);
    }
}

// Ensures that the member holds a number from the table. A value such as 9 is set to 0 by the
// range test; 6 passes it but matches no row, so index 0 stays and the stored value is again 0.
// Works before the combo box exists.
void TimeStampZAN::setHashAlgorithm(int value)
{
    if (value < 0 || value > 7)
        value = 0;
    int index = 0;
    for (int i = 0; i < HASH_ALGORITHM_COUNT; ++i)
        if (hashAlgorithms[i].value == value) {
            index = i;
            break;
        }
    hashAlgorithm = hashAlgorithms[index].value;
    // Selects only on a difference, so setting the same value again leaves the control alone.
    if (hashCombo && hashCombo->getCurSel() != index)
        hashCombo->setCurSel(index);
}

// Finds the number by comparing the selected text with the name of each identifier, not by
// position. Without a combo box, or with a text that matches no name, the result is 0.
int TimeStampZAN::getHashAlgorithm()
{
    if (!hashCombo)
        return 0;
    const int selected = hashCombo->getCurSel();
    std::wstring text;
    // A living window is asked for the text itself; otherwise the entries stored in the item
    // serve, with the selection checked against their range.
    if (hasWindow(hashCombo.get())) {
        text = hashCombo->getLBText(selected);
    } else {
        const std::vector<std::wstring>& entries = hashCombo->storedEntries();
        if (selected >= 0 && static_cast<size_t>(selected) < entries.size())
            text = entries[static_cast<size_t>(selected)];
    }
    for (const HashAlgorithm& algorithm : hashAlgorithms)
        if (getOidName(algorithm.oid) == text)
            return algorithm.value;
    return 0;
}

// Each output is optional: a null pointer skips it. Before build the members are handed out as
// they are.
void TimeStampZAN::getValues(bool* use, UniString* serverOut, int* portOut, bool* httpTunnelOut,
                             bool* sslTunnelOut, UniString* certificateFile, SecretUniString* certificatePassword,
                             UniString* httpUserOut, SecretUniString* httpPasswordOut, bool* userCertificateOut,
                             int* hashAlgorithmOut)
{
    if (serverField) {
        // A form without the check box reports the service as used.
        useService = offerUseCheckBox ? useGroup.isChecked(0) : true;
        // Only while the windows exist: after the dialog closed, the values it captured stay.
        if (hasWindow(serverField.get())) {
            server = serverField->getText();
            // A text without a leading number gives port 0, and "443 " gives 443.
            port = portField ? leadingDecimal(portField->getText()) : 0;
            if (pkcs12PasswordField)
                readSecret(pkcs12PasswordField.get(), pkcs12Password);
            if (httpUserField)
                httpUser = httpUserField->getText();
            if (httpPasswordField)
                readSecret(httpPasswordField.get(), httpPassword);
            userCertificate = userCertChecked();
            // Without the hash selection the member keeps its number, whereas calling
            // getHashAlgorithm would replace it with 0.
            if (withHashSelection)
                hashAlgorithm = getHashAlgorithm();
        }
        // Read from the groups whether or not the windows still exist, unlike the typed fields
        // above.
        httpTunnel = tunnelGroup.isChecked(0);
        sslTunnel = tunnelGroup.isChecked(1);
    }
    if (use)
        *use = useService;
    if (serverOut)
        *serverOut = server;
    if (portOut)
        *portOut = port;
    if (httpTunnelOut)
        *httpTunnelOut = httpTunnel;
    if (sslTunnelOut)
        *sslTunnelOut = sslTunnel;
    // The path has no member of its own here; it comes directly from the file chooser.
    if (certificateFile)
        *certificateFile = fileOpen.getPath();
    if (certificatePassword)
        *certificatePassword = pkcs12Password;
    if (httpUserOut)
        *httpUserOut = httpUser;
    if (httpPasswordOut)
        *httpPasswordOut = httpPassword;
    if (userCertificateOut)
        *userCertificateOut = userCertificate;
    if (hashAlgorithmOut)
        *hashAlgorithmOut = hashAlgorithm;
}
