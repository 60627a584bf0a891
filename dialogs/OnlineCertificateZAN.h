// OnlineCertificateZAN: the content of the certificate-verification page of the online
// settings. For LDAP and for OCSP it keeps how an online status look-up is addressed (ask for
// the server at every look-up, use the server entered here, or start no look-up); for OCSP also
// a port and the http tunnelling switch. The page starts from its defaults and only keeps the
// values for the dialog to take when it closes.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgRaster.h"
#include "gui/Edit.h"
#include "gui/GroupBoxAS.h"
#include "gui/Label.h"

#include <array>

class OnlineCertificateZAN : public DlgHandlerIfc {
public:
    // The look-up modes of LDAP and OCSP alike.
    enum LookupMode { ASK_EVERY_TIME = 0, USE_ENTERED_SERVER = 1, NO_LOOKUP = 2 };

    OnlineCertificateZAN() = default;
    OnlineCertificateZAN(const OnlineCertificateZAN&) = delete;
    OnlineCertificateZAN& operator=(const OnlineCertificateZAN&) = delete;

    // Builds the item tree and returns the root grid.
    DlgItem* build(double width, bool withGroupBox, double marginLeft, double marginTop, double marginRight,
                   double marginBottom);
    // Reads the server texts and the port first while the windows exist, then returns the
    // stored values. The port is taken as typed, without a range.
    void getValues(int* ldapMode, UniString* ldapServer, int* ocspMode, UniString* ocspServer, int* ocspPort,
                   bool* tunnelling);
    void handle(DlgItem* sender) override;

    RadioButton* getLdapRadio(int mode) const { return ldapRadios.at(static_cast<size_t>(mode)).get(); }
    RadioButton* getOcspRadio(int mode) const { return ocspRadios.at(static_cast<size_t>(mode)).get(); }
    Edit* getLdapServerEdit() const { return ldapServerEdit.get(); }
    Edit* getOcspServerEdit() const { return ocspServerEdit.get(); }
    Edit* getOcspPortEdit() const { return ocspPortEdit.get(); }
    CheckBox* getTunnellingCheckBox() const { return tunnellingCheckBox.get(); }
    FormattedLabel* getHintLabel() const { return hintLabel.get(); }

private:
    void applyLdapMode();
    void applyOcspMode();

    int ldapMode = ASK_EVERY_TIME;
    int ocspMode = ASK_EVERY_TIME;
    int ocspPort = 80;
    bool tunnelling = false;
    UniString ldapServer;
    UniString ocspServer;

    RP<DlgHandler> ownHandler;
    RP<GroupBoxAS> groupBox;
    RP<DlgRaster> rootGrid;
    RP<DlgRaster> contentColumn;
    RP<GroupBoxAS> ldapGroupBox;
    RP<DlgRaster> ldapGrid;
    std::array<RP<RadioButton>, 3> ldapRadios;
    RP<RadioButtonGroup> ldapRadioGroup;
    RP<Edit> ldapServerEdit;
    RP<GroupBoxAS> ocspGroupBox;
    RP<DlgRaster> ocspGrid;
    std::array<RP<RadioButton>, 3> ocspRadios;
    RP<RadioButtonGroup> ocspRadioGroup;
    RP<Edit> ocspServerEdit;
    RP<Edit> ocspPortEdit;
    RP<CheckBox> tunnellingCheckBox;
    RP<FormattedLabel> hintLabel;
};
