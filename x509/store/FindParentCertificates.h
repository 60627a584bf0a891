// The certification path search: from one store entry (a certificate or an attribute
// certificate) through the issuing certificates of the store to a self-issued root.
//
//     RP<ManagerCertEntry> entry;
//     X509Manager* manager = X509Manager::getInstance();
//     manager->getOrAddEntry(entry, cert, true, true);
//     ManagerCertEntryList path;
//     if (manager->findParentCertificates(entry, path))   // path: direct issuer first, root last
//         ...
//
// The search builds the tree of every candidate issuer chain (CertPathNode), counts its valid
// ends (a root), its incomplete ends (no issuer in the store) and its error ends, takes the
// shortest valid path (else the shortest incomplete one) and stores in every entry along that
// path the part of the path above it. An issuer must match the child's issuer name and verify
// its signature (an attribute certificate's issuer: the signature only), and it must not
// declare itself no CA (see testCert).
//
// X509Manager::findParentCertificates runs one FindParentCertificates over a snapshot of the
// store's three lists, under the store's lock. Tests may run one over lists of their own.
#pragma once

#include "foundation/core/ErrorInfo.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "x509/store/ManagerCertEntry.h"

#include <memory>
#include <vector>

class X509Manager;

// One node of the search tree: a certificate and its accepted issuers.
class CertPathNode {
public:
    CertPathNode() = default;
    ~CertPathNode() = default;
    CertPathNode(const CertPathNode&) = delete;
    CertPathNode& operator=(const CertPathNode&) = delete;

    // Deletes the children (and theirs).
    void clear() { children.clear(); }
    // Keeps the first n children, adds empty nodes up to n and deletes those beyond; a
    // negative n does nothing, 0 clears.
    void setChildCount(int n);
    int childCount() const { return static_cast<int>(children.size()); }
    // The child at index i (0 <= i < childCount()).
    CertPathNode& child(int i) const { return *children[static_cast<std::size_t>(i)]; }

    // The node's certificate; not counted: the candidate lists and the caller hold references.
    ManagerCertEntry* entry = nullptr;
    // Certificates on the shortest valid path from here to a root, this one included; -1: none.
    int validLength = -1;
    // Certificates on the shortest incomplete path from here to its end, this one included;
    // -1: none.
    int uncompleteLength = -1;

private:
    std::vector<std::unique_ptr<CertPathNode>> children;
};

class FindParentCertificates {
public:
    // The candidate issuers: instCerts, cacheCerts, otherCerts, tried in this order.
    using CertLists = ObjList<ManagerCertEntryList>;
    // The entries from the start down to the parent of the node being examined.
    using InPath = std::vector<ManagerCertEntry*>;

    // `lists` is not owned and must outlive the search.
    explicit FindParentCertificates(CertLists* lists) : v_certLists(lists) {}

    // Searches from `start`; `root` receives the tree. `path` gets the issuers along the
    // shortest valid path, direct issuer first (the start entry alone for a self-issued start),
    // else along the shortest incomplete one. True when a valid path was found; otherwise a
    // LoosingDisjunction "Unable to get parent path" over pathErrors is recorded.
    bool findParentCertificates(const RP<ManagerCertEntry>& start, ManagerCertEntryList& path, CertPathNode& root);
    // One node: true when a root was reached below it (or it is one).
    bool findParentCertificatesI(InPath inPath, CertPathNode& node);

    // The candidate issued the certificate: its subject matches the child's issuer name, it
    // does not declare itself no CA, and its key verifies the child's signature.
    bool testCert(const X509Certificate& child, ManagerCertEntry* candidate);
    // The candidate's key verifies the attribute certificate's signature; no name is compared.
    bool testCert(const X509AttributeCertificate& child, ManagerCertEntry* candidate);
    // The node has a child holding the candidate's certificate (or attribute certificate).
    bool alreadyPresent(const CertPathNode& node, ManagerCertEntry* candidate);
    // The entry, or a certificate equal to its own, is on inPath already.
    bool isRecursionError(const InPath& inPath, ManagerCertEntry* entry);

    // The entries from the node to the end of its shortest path of the kind (valid or
    // incomplete) are appended to `path`; among equal lengths the first child wins.
    bool getShortestPathFromTree(bool valid, const CertPathNode& node, ManagerCertEntryList& path);
    // The index-th path end of the kind in tree order (depth first); `index` is counted down by
    // the ends passed over.
    bool getPath(bool valid, int& index, const CertPathNode& node, ManagerCertEntryList& path);

    int getValidCount() const { return validCount; }
    int getUncompleteCount() const { return uncompleteCount; }
    int getErrorCount() const { return errorCount; }
    // The error records of the branches that failed, in the order they arose.
    const std::vector<RP<ErrorInfo>>& getPathErrors() const { return pathErrors; }

private:
    // Appends the thread's current error (the record just made) to pathErrors.
    void keepCurrentError(TraceContext* ctx);
    // Whether the issuer candidate declares itself no CA (see the .cpp); traced.
    bool deniesCaRights(TraceContext* ctx, const X509Certificate& candidate);
    // Every valid and incomplete path, then the shortest of each kind.
    void tracePaths(TraceContext* ctx, const CertPathNode& root);

    X509Manager* manager = nullptr;
    int validCount = 0;
    int uncompleteCount = 0;
    int errorCount = 0;
    CertLists* v_certLists;
    std::vector<RP<ErrorInfo>> pathErrors;
};
