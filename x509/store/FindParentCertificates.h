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
// its signature (an attribute certificate's issuer: the signature only), and it must be a CA
// whose path-length limit the path keeps, without a critical extension the program does not
// decode, whose name constraints the certificates below it on the path keep (IssuerRules). A path ends at a root only when the
// root signs itself; a self-issued certificate under a new key is a link like any other.
//
// The search is bounded: no path grows beyond MAX_LINKS issuers, no search visits more than
// MAX_NODES nodes, and a certificate found to lead to no root is not searched again at the
// same place in the path. A search that hits a bound fails with PATH_SEARCH_BOUND.
//
// X509Manager::findParentCertificates runs one FindParentCertificates over a snapshot of the
// store's three lists, under the store's lock. Tests may run one over lists of their own.
#pragma once

#include "foundation/core/ErrorInfo.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "x509/store/ManagerCertEntry.h"

#include <map>
#include <memory>
#include <utility>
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
    // Non-self-issued certificates from the start's direct issuer up to this node,
    // this one included: what a pathLenConstraint of this node's issuer must allow.
    int intermediates = 0;
    // Why an issuer that matched name and signature was refused (CertStatusInfo::PATH_...).
    int refused = 0;
    // A certificate met again at the same place of a path after it led to no root: the node
    // where it was searched; this node then has no children of its own.
    const CertPathNode* explored = nullptr;
    // The node whose children stand for this one's.
    const CertPathNode& expanded() const { return explored != nullptr ? *explored : *this; }

private:
    std::vector<std::unique_ptr<CertPathNode>> children;
};

class FindParentCertificates {
public:
    // The candidate issuers: instCerts, cacheCerts, otherCerts, tried in this order.
    using CertLists = ObjList<ManagerCertEntryList>;
    // The entries from the start down to the parent of the node being examined.
    using InPath = std::vector<ManagerCertEntry*>;

    // Issuers above the start on any path.
    static constexpr int MAX_LINKS = 10;
    // Nodes of one search's tree.
    static constexpr int MAX_NODES = 400;

    // `lists` is not owned and must outlive the search.
    explicit FindParentCertificates(CertLists* lists) : v_certLists(lists) {}

    // Searches from `start`; `root` receives the tree. `path` gets the issuers along the
    // shortest valid path, direct issuer first (the start entry alone for a self-issued start),
    // else along the shortest incomplete one. True when a valid path was found; otherwise a
    // LoosingDisjunction "Unable to get parent path" over pathErrors is recorded and
    // getPathStatus tells a refused link or a bound.
    bool findParentCertificates(const RP<ManagerCertEntry>& start, ManagerCertEntryList& path, CertPathNode& root);
    // One node: true when a root was reached below it (or it is one).
    bool findParentCertificatesI(InPath inPath, CertPathNode& node);

    // The candidate issued the certificate: its subject matches the child's issuer name and
    // its key verifies the child's signature. Its CA rights are tested apart (IssuerRules).
    bool testCert(const X509Certificate& child, ManagerCertEntry* candidate);
    // IssuerRules::nameRefusal of the issuer for every certificate of `below` (the start and
    // the issuers below the issuer) that its name constraints bind.
    int nameRefusal(TraceContext* ctx, const ManagerCertEntry& issuer, const InPath& below);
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
    int getNodeCount() const { return nodeCount; }
    // After a failed search: CertStatusInfo::PATH_SEARCH_BOUND when a bound was hit, else the
    // refusal at the end of the shortest incomplete path (PATH_OK when none). PATH_OK after a
    // successful one.
    int getPathStatus() const { return pathStatus; }
    // The error records of the branches that failed, in the order they arose.
    const std::vector<RP<ErrorInfo>>& getPathErrors() const { return pathErrors; }

private:
    // Appends the thread's current error (the record just made) to pathErrors.
    void keepCurrentError(TraceContext* ctx);
    // The node where the shortest path of the kind ends.
    const CertPathNode* endOfShortest(bool valid, const CertPathNode& node) const;
    // Every valid and incomplete path, then the shortest of each kind.
    void tracePaths(TraceContext* ctx, const CertPathNode& root);

    X509Manager* manager = nullptr;
    int validCount = 0;
    int uncompleteCount = 0;
    int errorCount = 0;
    CertLists* v_certLists;
    std::vector<RP<ErrorInfo>> pathErrors;
    int nodeCount = 0;
    bool boundHit = false;   // a branch was cut at MAX_LINKS, or the tree reached MAX_NODES
    bool treeFull = false;   // MAX_NODES reached: the search stops
    // Branch ends that depend on the path below them (loops, depth cuts): a certificate that
    // led to no root without one is a dead end wherever it comes again with the same count.
    int contextCuts = 0;
    std::map<std::pair<const ManagerCertEntry*, int>, const CertPathNode*> deadEnds;
    int pathStatus = 0;
};
