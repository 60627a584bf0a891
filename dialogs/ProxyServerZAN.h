// ProxyServerZAN: the content of the proxy page of the online settings. It builds the page's
// items, keeps the seven proxy values (direct or through a proxy, server, port, HTTP 1.1 or
// SOCKS 5, authentication, user and password), enables the controls that fit the choice, keeps
// the typed port within 1..65534 and hands the values back after the dialog has closed. The
// password lives only in a SecretUniString and is never traced.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgRaster.h"
#include "gui/Edit.h"
#include "gui/GroupBoxAS.h"
#include "gui/SCRCheckRadioGroup.h"

#include <memory>
#include <string>

class ProxyServerZAN : public DlgHandlerIfc {
public:
    ProxyServerZAN() = default;
    ProxyServerZAN(const ProxyServerZAN&) = delete;
    ProxyServerZAN& operator=(const ProxyServerZAN&) = delete;

    // Builds the item tree and returns the root grid.
    DlgItem* build(double width, bool withGroupBox, double marginLeft, double marginTop, double marginRight,
                   double marginBottom);
    // A use-proxy value or proxy type other than 0 or 1 leaves the current one.
    void setValues(int useProxy, const UniString& server, int port, int proxyType, bool authentication,
                   const UniString& user, const SecretUniString& password);
    // Reads the controls first while their windows exist, then returns the stored values.
    void getValues(int* useProxy, UniString* server, int* port, int* proxyType, bool* authentication,
                   UniString* user, SecretUniString* password);
    void handle(DlgItem* sender) override;
    // The enabling rules; nothing before the page is built.
    void updateStates();

    // Set by the owner before the page is built; empty captions come from the catalog.
    UniString introCaption;
    UniString proxySwitchCaption;
    UniString typeCaption;
    UniString authCaption;
    UniString userCaption;
    UniString passwordCaption;

    SCRCheckRadioGroup* getProxySwitch() const { return proxySwitch.get(); }
    Edit* getServerEdit() const { return serverEdit.get(); }
    Edit* getPortEdit() const { return portEdit.get(); }
    Edit* getUserEdit() const { return userEdit.get(); }
    Edit* getPasswordEdit() const { return passwordEdit.get(); }
    RadioButton* getHttpRadio() const { return httpRadio.get(); }
    RadioButton* getSocksRadio() const { return socksRadio.get(); }
    CheckBox* getAuthCheckBox() const { return authCheckBox.get(); }
    GroupBoxAS* getGroupBox() const { return groupBox.get(); }

    static constexpr int PORT_MIN = 1;
    static constexpr int PORT_MAX = 65534;

private:
    void setPasswordEditText();

    int useProxy = 0;
    int proxyType = 0;
    int port = 80;
    bool authentication = false;
    SecretUniString password;
    UniString server;
    UniString user;

    RP<DlgHandler> ownHandler;
    RP<GroupBoxAS> groupBox;
    RP<DlgRaster> contentGrid;
    RP<DlgRaster> rootGrid;
    std::unique_ptr<SCRCheckRadioGroup> proxySwitch;
    RP<Edit> serverEdit;
    RP<Edit> portEdit;
    RP<RadioButton> httpRadio;
    RP<RadioButton> socksRadio;
    RP<RadioButtonGroup> radioGroup;
    RP<Edit> userEdit;
    RP<Edit> passwordEdit;
    RP<CheckBox> authCheckBox;
};
