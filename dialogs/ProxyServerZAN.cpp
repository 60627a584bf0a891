/*
 * Lays out the proxy settings controls and keeps them in step with a set of stored values. build
 * creates the controls from the current members, so setValues works before it (values wait in the
 * members) and after it (values also go into the fields). While the page is in use, handle takes
 * over changes of the switch, the radio buttons and the authentication box, and updateStates
 * derives from them which controls accept input. The text fields are copied into the members only
 * when getValues runs while their windows exist. A non-null serverEdit is the sign that the page
 * has been built.
 */
#include "dialogs/ProxyServerZAN.h"

#include "dialogs/SettingsItems.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "gui/DlgFont.h"
#include "gui/Label.h"
#include "gui/MUIFixedValues.h"

#include <algorithm>
#include <initializer_list>

namespace {

std::wstring portText(int port)
{
    return std::to_wstring(port);
}

}  // namespace

DlgItem* ProxyServerZAN::build(double width, bool withGroupBox, double marginLeft, double marginTop,
                               double marginRight, double marginBottom)
{
    CTX_SCOPE("ProxyServerZAN::build");
    if (introCaption.wstr().empty())
        introCaption = getDlgMsg(DLG_ONLINEPROPERTIES_PROXY_LABEL);
    if (proxySwitchCaption.wstr().empty())
        proxySwitchCaption = getDlgMsg(DLG_TCTRUSTCENTER_CONNECT_PROXI);
    if (typeCaption.wstr().empty())
        typeCaption = getLngMsg(LNG_TYPE);
    if (authCaption.wstr().empty())
        authCaption = getLngMsg(LNG_AUTH);
    // The colon is added to the catalog text only; a caption set by the owner is shown exactly as
    // given.
    if (userCaption.wstr().empty())
        userCaption = getLngMsg(LNG_USER) + L":";
    if (passwordCaption.wstr().empty())
        passwordCaption = getLngMsg(LNG_PWD) + L":";

    // One handler object serves the switch, the port field, the radio group and the authentication
    // box, so it must exist before they are wired; handle tells them apart by the sender.
    ownHandler = new DlgCallHandlerIfc(this);

    const MUIFixedValues* fixed = MUIFixedValues::getSingleton();
    const double scale = dlgScale();
    const double h1 = fixed->getSmallHeight();
    const double h2 = fixed->getRowHeight();
    const double indent = 18 / scale;

    const UniString serverCaption = getDlgMsg(DLG_ONLINEPROPERTIES_OCSP_AUTO_SERVER);
    const UniString portCaption = getDlgMsg(DLG_ONLINEPROPERTIES_OCSP_AUTO_PORT);
    // The widest of the five left-hand captions sets one common label width, which lines up the
    // controls beside them. The port caption is measured separately because it stands further
    // right, in the server row.
    double labelWidth = 0;
    for (const UniString* caption : std::initializer_list<const UniString*>{&serverCaption, &typeCaption, &authCaption, &userCaption, &passwordCaption})
        labelWidth = std::max(labelWidth, calcTextSize(*caption, false, nullptr).width);
    labelWidth += 0.5;
    const double portLabelWidth = calcTextSize(portCaption, false, nullptr).width + 0.2;

    rootGrid = new DlgRaster;
    rootGrid->margins = DlgMargins{marginLeft, marginTop, marginRight, marginBottom};
    contentGrid = new DlgRaster;
    if (withGroupBox)
        contentGrid->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    groupBox = new GroupBoxAS(getDlgMsg(DLG_TCTRUSTCENTER_CONNECT_GRP), nullptr, DlgSize{10, 10});

    const double inner =
        width - GroupBoxAS::horizontalFrame() - contentGrid->margins.left - contentGrid->margins.right;
    // What the server row has left after its fixed parts: indent, label, gap of 0.5, port label
    // and port field of 4. With inner 40, indent 2, labelWidth 10 and portLabelWidth 3 this gives
    // 20.5. Changing the gap or the port field width below means changing it here too.
    const double editWidth = inner - indent - labelWidth - 0.5 - portLabelWidth - 4;
    const double radioWidth = inner - indent - labelWidth;

    proxySwitch = std::make_unique<SCRCheckRadioGroup>();
    proxySwitch->addEntry(proxySwitchCaption, useProxy != 0);
    proxySwitch->ownerHandler = ownHandler;
    CheckRadioLayout switchLayout;
    switchLayout.width = inner;
    switchLayout.checkMode = true;
    DlgItem* switchGrid = proxySwitch->build(switchLayout);

    serverEdit = makeSingleLineEdit(server.wstr(), editWidth, h2);
    portEdit = makeSingleLineEdit(portText(port), 4, h2);
    portEdit->changeHandler = ownHandler;

    radioGroup = new RadioButtonGroup;
    radioGroup->handler = ownHandler;
    // The two conditions are opposites, so exactly one radio button starts selected.
    httpRadio = new RadioButton(radioGroup.get(), L"HTTP 1.1", DlgSize{radioWidth, h1}, proxyType != 1);
    socksRadio = new RadioButton(radioGroup.get(), L"SOCKS 5", DlgSize{radioWidth, h1}, proxyType == 1);

    authCheckBox = new CheckBox(authCaption.wstr(), DlgSize{15 / scale + labelWidth, h1});
    authCheckBox->setChecked(authentication);
    authCheckBox->clickHandler = ownHandler;

    userEdit = makeSingleLineEdit(user.wstr(), editWidth, h2);
    // Created empty and switched to password mode first; the stored password is filled in
    // afterwards through the secret text call, not as a plain string.
    passwordEdit = makeSingleLineEdit(L"", editWidth, h2);
    passwordEdit->password = true;
    setPasswordEditText();

    contentGrid->addRow(new FormattedLabel(introCaption, inner - 0.2, false, false));
    contentGrid->addRow(new SpaceItemXYHoldSize(0, 0.5));
    contentGrid->addRow(switchGrid);
    contentGrid->addRow(new SpaceItemXYHoldSize(0, 0.2));

    contentGrid->addRow(makeItemRow({new SpaceItemXYHoldSize(indent, 0), new Label(serverCaption.wstr(), DlgSize{labelWidth, 1}),
                             serverEdit.get(), new SpaceItemXYHoldSize(0.5, 0),
                             new Label(portCaption.wstr(), DlgSize{portLabelWidth, 1}), portEdit.get()}));
    contentGrid->addRow(new SpaceItemXYHoldSize(0, 0.4));
    contentGrid->addRow(makeItemRow({new SpaceItemXYHoldSize(indent, 0), new Label(typeCaption.wstr(), DlgSize{labelWidth, 1}),
                             httpRadio.get()}));
    // The spacer takes the place of indent and type label, which puts this button directly below
    // the HTTP one.
    contentGrid->addRow(makeItemRow({new SpaceItemXYHoldSize(labelWidth + indent, 0), socksRadio.get()}));
    contentGrid->addRow(new SpaceItemXYHoldSize(0, 0.2));
    contentGrid->addRow(makeItemRow({new SpaceItemXYHoldSize(indent, 0), authCheckBox.get()}));
    contentGrid->addRow(new SpaceItemXYHoldSize(0, 0.3));
    contentGrid->addRow(makeItemRow({new SpaceItemXYHoldSize(indent, 0), new Label(userCaption.wstr(), DlgSize{labelWidth, 1}),
                             userEdit.get()}));
    contentGrid->addRow(new SpaceItemXYHoldSize(0, 0.3));
    contentGrid->addRow(makeItemRow({new SpaceItemXYHoldSize(indent, 0),
                             new Label(passwordCaption.wstr(), DlgSize{labelWidth, 1}), passwordEdit.get()}));

    // The group box exists in both cases, but without the option it stays outside the item tree
    // and the content goes straight into the root grid.
    if (withGroupBox) {
        groupBox->setItem(contentGrid.get());
        rootGrid->addRow(groupBox.get());
    } else {
        rootGrid->addRow(contentGrid.get());
    }
    // Must come after all controls are created: updateStates checks only serverEdit and then uses
    // the others without a test.
    updateStates();
    return rootGrid.get();
}

void ProxyServerZAN::setPasswordEditText()
{
    // setValues and build share this step; before the page is built there is no field to fill.
    if (!passwordEdit)
        return;
    passwordEdit->setSecretText(password);
}

void ProxyServerZAN::setValues(int useProxyIn, const UniString& serverIn, int portIn, int proxyTypeIn,
                               bool authenticationIn, const UniString& userIn, const SecretUniString& passwordIn)
{
    CTX_SCOPE("ProxyServerZAN::setValues");
    authentication = authenticationIn;
    // A rejected value does not stop the call: with useProxyIn 2 the old choice stays while
    // server, user, password and port are still replaced.
    if (useProxyIn == 0 || useProxyIn == 1)
        useProxy = useProxyIn;
    if (proxyTypeIn == 0 || proxyTypeIn == 1)
        proxyType = proxyTypeIn;
    server = serverIn;
    user = userIn;
    password = passwordIn;
    port = portIn;
    if (!serverEdit)
        return;
    serverEdit->setText(server.wstr());
    portEdit->setText(portText(port));
    setPasswordEditText();
    userEdit->setText(user.wstr());
    updateStates();
}

void ProxyServerZAN::getValues(int* useProxyOut, UniString* serverOut, int* portOut, int* proxyTypeOut,
                               bool* authenticationOut, UniString* userOut, SecretUniString* passwordOut)
{
    CTX_SCOPE("ProxyServerZAN::getValues");
    // Once the windows are gone the fields can't be read, and the members keep what was last
    // stored. The proxy choice and type are not read here because handle has already stored them
    // at each change.
    if (serverEdit && serverEdit->getCWnd() && serverEdit->getCWnd()->m_hWnd) {
        authentication = authCheckBox->isChecked();
        server = serverEdit->getText();
        port = leadingDecimal(portEdit->getText());
        user = userEdit->getText();
        passwordEdit->getSecretText(password);
    }
    // Each output is optional; a null pointer skips that value.
    if (useProxyOut)
        *useProxyOut = useProxy;
    if (serverOut)
        *serverOut = server;
    if (portOut)
        *portOut = port;
    if (proxyTypeOut)
        *proxyTypeOut = proxyType;
    if (authenticationOut)
        *authenticationOut = authentication;
    if (userOut)
        *userOut = user;
    if (passwordOut)
        *passwordOut = password;
}

void ProxyServerZAN::updateStates()
{
    if (!serverEdit)
        return;
    const bool viaProxy = useProxy == 1;
    authCheckBox->setChecked(authentication);
    httpRadio->setEnabled(viaProxy);
    socksRadio->setEnabled(viaProxy);
    if (useProxy != 0)
        proxySwitch->setChecked(0, true);
    radioGroup->select(proxyType == 1 ? socksRadio.get() : httpRadio.get());
    serverEdit->setReadOnly(!viaProxy);
    portEdit->setReadOnly(!viaProxy);
    authCheckBox->setEnabled(viaProxy);
    // User and password need both conditions: with the proxy on but authentication off they stay
    // read-only, while server and port can be edited.
    userEdit->setReadOnly(!(viaProxy && authentication));
    passwordEdit->setReadOnly(!(viaProxy && authentication));
}

void ProxyServerZAN::handle(DlgItem* sender)
{
    if (!sender || !serverEdit)
        return;
    CTX_SCOPE("ProxyServerZAN::handle");
    // The old values are kept to see whether this event changed a choice; typing in the port field
    // alone then causes no refresh of the controls.
    const int oldUseProxy = useProxy;
    const int oldProxyType = proxyType;
    const bool oldAuthentication = authentication;

    // The switch is read on every event, whoever sent it, whereas type and authentication change
    // only when their own control is the sender.
    useProxy = proxySwitch->isChecked(0) ? 1 : 0;
    if (sender == socksRadio.get())
        proxyType = 1;
    else if (sender == httpRadio.get())
        proxyType = 0;
    if (sender == authCheckBox.get())
        authentication = authCheckBox->isChecked();
    if (useProxy != oldUseProxy || proxyType != oldProxyType || authentication != oldAuthentication)
        updateStates();

    if (sender == portEdit.get()) {
        const int typed = leadingDecimal(portEdit->getText());
        // Typing 70000 gives 65534 and 0 gives 1; a value already in range leaves the text
        // untouched, and with it the user's input.
        const int corrected = std::clamp(typed, PORT_MIN, PORT_MAX);
        if (corrected != typed) {
            // The handler is taken off while the corrected text is set, so that this change does
            // not call handle again, and must be put back or later typing would go unchecked.
            RP<DlgHandler> detached = portEdit->changeHandler;
            portEdit->changeHandler = nullptr;
            portEdit->setText(portText(corrected));
            portEdit->changeHandler = detached;
        }
    }
}
