// The lists of the certificate store, owned by X509Manager. Read and change them only under a
// CertStoreLock (X509Manager::Lock).
//
//     X509Manager::Lock lock;
//     CertificateStore& store = X509Manager::getInstance()->getStore();
//     store.cacheCerts.count();
#pragma once

#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "x509/store/ManagerCertEntry.h"

#include <string>

// A certificate file of the store and whether it has been read (or written) already.
struct X509ManagerCertPath {
    X509ManagerCertPath(const std::string& narrowPath, bool isLoaded) : loaded(isLoaded), path(narrowPath) {}

    bool loaded;
    UniString path;
};

struct CertificateStore : public RPData {
    // Certificates read from certificate files by X509Manager::loadCerts (traced "Inst").
    ManagerCertEntryList instCerts;
    // The files X509Manager::loadCerts reads. Nothing in the program adds to it.
    ObjList<X509ManagerCertPath> certFiles;
    // Where X509Manager::addOtherCert writes end-entity certificates; empty (the program's
    // case): nothing is written.
    std::string certDirectory;
    // End-entity certificates recorded by X509Manager::addOtherCert, and the attribute-
    // certificate entries.
    ManagerCertEntryList otherCerts;
    // The path formed for each certificate addOtherCert recorded, marked loaded.
    ObjList<X509ManagerCertPath> writtenCertFiles;
    // The cache (traced "Cache"): built-in certificates, card certificates and every certificate
    // looked up through X509Manager::getOrAddEntry.
    ManagerCertEntryList cacheCerts;
};
