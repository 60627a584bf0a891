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

#include <cstddef>
#include <string>
#include <unordered_map>

// A certificate file of the store and whether it has been read (or written) already.
struct X509ManagerCertPath {
    X509ManagerCertPath(const std::string& narrowPath, bool isLoaded) : loaded(isLoaded), path(narrowPath) {}

    bool loaded;
    UniString path;
};

// The first position of each certificate encoding in one of the store's lists, so that a look
// up costs one hash of the encoding instead of a comparison with every entry. The lists only
// grow, at their end: the index takes in what was appended since its last use, and starts over
// when a list is shorter than what it took in or a position no longer holds what it recorded.
class CertListIndex {
public:
    // The first position of a parsed certificate with the same DER encoding as cert; -1 when
    // the list holds none (or cert is not parsed).
    int find(const ManagerCertEntryList& list, const X509Certificate& cert);

private:
    void takeIn(const ManagerCertEntryList& list);

    // The hash of an encoding, to the first position of every encoding of that hash.
    std::unordered_multimap<std::size_t, int> positions;
    int indexed = 0;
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

    // X509Manager::findCert's indexes of the three certificate lists.
    CertListIndex instIndex;
    CertListIndex otherIndex;
    CertListIndex cacheIndex;
};
