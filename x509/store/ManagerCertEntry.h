// One certificate or attribute certificate of the certificate store, shared by reference: the
// store's lists, the certification paths and attribute lists of other entries, and callers each
// hold an RP<ManagerCertEntry>. An entry carries the certificate's status record, its stored
// certification path and the attribute certificates whose holder the certificate is.
//
//     RP<ManagerCertEntry> entry;
//     X509Manager::getInstance()->getOrAddEntry(entry, cert, true, true);
//     CertStatusInfo* status = entry->getStatus();
//     ObjList<RP<ManagerCertEntry>> path;
//     entry->getCertPath(path);                 // the issuers above it, direct issuer first
//
// Entries are reached from the GUI thread and the card worker at once. Their reference counts
// change only under the store's lock (see the RP specialisation below), and the accessors take
// it too. `attrEntries`, `certPath` and the status record may change while another thread
// works: read them, and use what getStatus returns, under a CertStoreLock.
#pragma once

#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "x509/cert/X509AttributeCertificate.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/CertStatusInfo.h"

#include <cstddef>
#include <memory>

class ManagerCertEntry;
struct ProofCache;

// The reference to a store entry: RP<T> whose count changes run under the store's lock, since
// references to one entry are taken and dropped on several threads and RPData counts are plain
// integers.
template <>
class RP<ManagerCertEntry> {
public:
    RP(ManagerCertEntry* p = nullptr);
    RP(const RP& other);
    virtual ~RP();

    RP& operator=(ManagerCertEntry* p);
    RP& operator=(const RP& other);

    ManagerCertEntry* get() const { return ptr; }
    ManagerCertEntry* operator->() const { return ptr; }
    ManagerCertEntry& operator*() const { return *ptr; }
    bool isNull() const { return ptr == nullptr; }
    explicit operator bool() const { return ptr != nullptr; }

    bool operator==(const RP& other) const { return ptr == other.ptr; }
    bool operator==(const ManagerCertEntry* p) const { return ptr == p; }
    bool operator==(std::nullptr_t) const { return ptr == nullptr; }

private:
    ManagerCertEntry* ptr;
};

using ManagerCertEntryList = ObjList<RP<ManagerCertEntry>>;

class ManagerCertEntry : public RPData {
public:
    ManagerCertEntry();
    ~ManagerCertEntry() override;
    ManagerCertEntry(const ManagerCertEntry&) = delete;
    ManagerCertEntry& operator=(const ManagerCertEntry&) = delete;

    // An attribute-certificate entry: `cert` not parsed and `attrCert` parsed.
    bool isAttributeCertificate() const;
    // out := certPath; the entries are shared, not copied.
    void getCertPath(ManagerCertEntryList& out) const;
    void setCertPath(const ManagerCertEntryList& path);
    int getCertPathLength() const;
    // The entry's status record, made with its defaults on first use.
    CertStatusInfo* getStatus();
    // What status proofs keep of the certificate (ProofCache.h), made empty on first use; read
    // and write it under the store's lock.
    ProofCache& getProofCache() const;

    // Not parsed in an attribute-certificate entry.
    X509Certificate cert;
    // Not parsed in a certificate entry.
    X509AttributeCertificate attrCert;
    // The attribute-certificate entries whose holder is this certificate (X509Manager::updateEntry).
    ManagerCertEntryList attrEntries;
    // The file X509Manager::loadCerts read the certificate from; otherwise empty.
    UniString filePath;

private:
    std::unique_ptr<CertStatusInfo> status;
    mutable std::unique_ptr<ProofCache> proofCache;
    // The issuers above the certificate, direct issuer first, as the path search stored them.
    ManagerCertEntryList certPath;
};
