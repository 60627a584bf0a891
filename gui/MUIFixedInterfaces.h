// The user-interface services dialogs reach through a factory the application installs at
// start-up: certificate installation, LDAP, OCSP and trust center. MUIFixedInterfaces holds
// the factory (and fallbacks, which stay null); HandleMfcUIIfcs gives one dialog its
// interfaces, created through the factory on first use and deleted with it.
#pragma once

#include "foundation/core/CleanUpSingleton.h"

#include <atomic>
#include <string>

class ManagerCertEntry;
class UniString;
class X509Certificate;

class InstallCertInterface {
public:
    virtual ~InstallCertInterface() = default;
    virtual bool installCert(const X509Certificate& certificate) = 0;
};

// Services without an implementation in this program (the factory gives none). The certificate
// viewer makes their buttons only while an implementation applies; the defaults refuse.
class UiLdapInterface {
public:
    virtual ~UiLdapInterface() = default;
    virtual bool applies(const X509Certificate&) { return false; }
    virtual bool isEnabled(const X509Certificate&) { return false; }
    // Online look-up of the certificate at the time (a GeneralizedTime text).
    virtual void check(const X509Certificate&, const UniString& /*time*/) {}
};
class UiOcspInterface {
public:
    virtual ~UiOcspInterface() = default;
    virtual bool applies(ManagerCertEntry*) { return false; }
    virtual bool isEnabled(ManagerCertEntry*) { return false; }
    // Online status of the entry at the time; the result goes into the entry's status record.
    virtual void check(ManagerCertEntry*, const std::string& /*time*/) {}
};
class UiTCInterface {
public:
    virtual ~UiTCInterface() = default;
    virtual bool applies(ManagerCertEntry*) { return false; }
};

// Each operation returns a new object owned by the caller, or null.
class UiGenInstanceIfc {
public:
    virtual ~UiGenInstanceIfc() = default;
    virtual InstallCertInterface* newInstanceInstallCertIfc() = 0;
    virtual UiLdapInterface* newInstanceLdapIfc() = 0;
    virtual UiOcspInterface* newInstanceOcspIfc() = 0;
    virtual UiTCInterface* newInstanceTCIfc() = 0;
};

class MUIFixedInterfaces : public CleanUpSingleton {
public:
    static MUIFixedInterfaces* getSingleton();
    void release() override;

    void setGenInstanceIfc(UiGenInstanceIfc* factory) { genInstance = factory; }  // not owned
    UiGenInstanceIfc* getGenInstanceIfc() const { return genInstance; }
    InstallCertInterface* getInstallCertIfc() const { return installCert; }
    UiLdapInterface* getLdapIfc() const { return ldap; }
    UiOcspInterface* getOcspIfc() const { return ocsp; }
    UiTCInterface* getTCIfc() const;

private:
    MUIFixedInterfaces() = default;

    UiGenInstanceIfc* genInstance = nullptr;
    InstallCertInterface* installCert = nullptr;
    UiLdapInterface* ldap = nullptr;
    UiOcspInterface* ocsp = nullptr;
    UiTCInterface* tc = nullptr;
    static std::atomic<MUIFixedInterfaces*> instance;
};

class HandleMfcUIIfcs {
public:
    HandleMfcUIIfcs() = default;
    virtual ~HandleMfcUIIfcs();
    HandleMfcUIIfcs(const HandleMfcUIIfcs&) = delete;
    HandleMfcUIIfcs& operator=(const HandleMfcUIIfcs&) = delete;

    InstallCertInterface* getInstallCertIfc();
    UiLdapInterface* getLdapIfc();
    UiOcspInterface* getOcspIfc();
    UiTCInterface* getTCIfc();

private:
    InstallCertInterface* installCert = nullptr;
    UiLdapInterface* ldap = nullptr;
    UiOcspInterface* ocsp = nullptr;
    UiTCInterface* tc = nullptr;
    bool installCertCreated = false;
    bool ldapCreated = false;
    bool ocspCreated = false;
    bool tcCreated = false;
};
