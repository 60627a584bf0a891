/*
 * Keeps the reference counts of store entries and hands out their status, proof cache and path,
 * with every count change made under a CertStoreLock. The copying assignment calls the pointer
 * assignment while it holds the lock, so the lock must let the same thread take it again.
 */
#include "x509/store/ManagerCertEntry.h"

#include "x509/store/CertStoreLock.h"
#include "x509/store/ProofCache.h"

// --- RP<ManagerCertEntry> -------------------------------------------------------------------

RP<ManagerCertEntry>::RP(ManagerCertEntry* p) : ptr(p)
{
    if (ptr) {
        CertStoreLock lock;
        ptr->addRef();
    }
}

RP<ManagerCertEntry>::RP(const RP& other) : ptr(nullptr)
{
    CertStoreLock lock;
    // Read under the lock, not in the initialiser: otherwise another thread could reassign `other`
    // and free the entry before addRef.
    ptr = other.ptr;
    if (ptr)
        ptr->addRef();
}

RP<ManagerCertEntry>::~RP()
{
    if (ptr) {
        CertStoreLock lock;
        ManagerCertEntry* old = ptr;
        ptr = nullptr;
        old->releaseRef();
    }
}

// The new entry is counted before the old one is released, so an entry kept alive only by the
// old one survives the step.
RP<ManagerCertEntry>& RP<ManagerCertEntry>::operator=(ManagerCertEntry* p)
{
    CertStoreLock lock;
    if (p == ptr)
        return *this;
    ManagerCertEntry* old = ptr;
    ptr = p;
    if (ptr)
        ptr->addRef();
    if (old)
        old->releaseRef();
    return *this;
}

RP<ManagerCertEntry>& RP<ManagerCertEntry>::operator=(const RP& other)
{
    CertStoreLock lock;
    return *this = other.ptr;
}

// --- ManagerCertEntry -----------------------------------------------------------------------

ManagerCertEntry::ManagerCertEntry() = default;

// Defined here because unique_ptr needs the complete ProofCache to delete it, and the header only
// declares it.
ManagerCertEntry::~ManagerCertEntry() = default;

bool ManagerCertEntry::isAttributeCertificate() const
{
    CertStoreLock lock;
    return !cert.parsed && attrCert.parsed;
}

void ManagerCertEntry::getCertPath(ManagerCertEntryList& out) const
{
    CertStoreLock lock;
    out = certPath;
}

void ManagerCertEntry::setCertPath(const ManagerCertEntryList& path)
{
    CertStoreLock lock;
    certPath = path;
}

int ManagerCertEntry::getCertPathLength() const
{
    CertStoreLock lock;
    return certPath.count();
}

CertStatusInfo* ManagerCertEntry::getStatus()
{
    CertStoreLock lock;
    // Made once; the entry owns it, so the pointer lasts only while a reference keeps the entry
    // alive.
    if (!status)
        status = std::make_unique<CertStatusInfo>();
    return status.get();
}

ProofCache& ManagerCertEntry::getProofCache() const
{
    CertStoreLock lock;
    if (!proofCache)
        proofCache = std::make_unique<ProofCache>();
    return *proofCache;
}
