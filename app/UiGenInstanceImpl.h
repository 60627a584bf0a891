// The program's factory of user-interface services (gui/MUIFixedInterfaces.h): certificate
// installation (InstallCertImpl); no LDAP, OCSP or trust-centre service. The main frame
// registers one instance with MUIFixedInterfaces::setGenInstanceIfc; tests register their own.
#pragma once

#include "gui/MUIFixedInterfaces.h"

class UiGenInstanceImpl : public UiGenInstanceIfc {
public:
    InstallCertInterface* newInstanceInstallCertIfc() override;
    UiLdapInterface* newInstanceLdapIfc() override { return nullptr; }
    UiOcspInterface* newInstanceOcspIfc() override { return nullptr; }
    UiTCInterface* newInstanceTCIfc() override { return nullptr; }
};
