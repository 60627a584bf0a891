/*
 * Searches the store's certificate lists for every chain of issuers from a start entry to a
 * self-signed root, and hands out the shortest. A depth-first walk builds a tree in which each
 * node's children are the issuers accepted for it, while the lengths of complete and incomplete
 * paths are passed back up as the recursion returns. The path is then read from the tree by
 * following the smallest length at each level. Counters, collected errors and remembered dead ends
 * are members shared by the whole walk, so they are reset before each search and one object can
 * run only one search at a time.
 */
#include "x509/store/FindParentCertificates.h"

#include "foundation/core/ContextCpp.h"
#include "x509/store/IssuerRules.h"
#include "x509/store/X509Manager.h"

#include <string>

namespace {

constexpr const char* COMMON_NAME = "2 5 4 3";

// Text for trace lines only. An attribute certificate has no subject label here, so its serial
// number stands in, and a null entry is tolerated because path elements may be empty.
std::string entryLabel(const ManagerCertEntry* entry)
{
    if (entry == nullptr)
        return "null";
    if (entry->cert.parsed)
        return entry->cert.getSubjectLabel(COMMON_NAME);
    if (entry->attrCert.parsed)
        return "AttributeCertificate " + entry->attrCert.getInfo().getSerialNumber();
    return "not parsed";
}

std::string pathText(const ManagerCertEntryList& path)
{
    std::string text;
    for (const RP<ManagerCertEntry>* element : path) {
        if (!text.empty())
            text += " <- ";
        text += entryLabel(element ? element->get() : nullptr);
    }
    return text;
}

// The shorter of a known length (-1: none yet) and a child's length plus this node.
void keepShorter(int& length, int childLength)
{
    // With length 4, a child length of 2 gives 3, while a child length of 3 gives 4 and changes
    // nothing. A child of -1 has no such path and must not count as a length, or it would win as
    // 0.
    if (childLength != -1 && (length == -1 || childLength + 1 < length))
        length = childLength + 1;
}

// Lengths count nodes including this one, so 1 means the path ends here: at a root for valid
// paths, at a certificate without an accepted issuer for incomplete ones. -1 means no such path.
int lengthOf(bool valid, const CertPathNode& node) { return valid ? node.validLength : node.uncompleteLength; }

} // namespace

// --- CertPathNode -----------------------------------------------------------------------------

void CertPathNode::setChildCount(int n)
{
    // A negative count is ignored rather than converted, since the cast to size_t would turn it
    // into a huge number.
    if (n < 0)
        return;
    const auto count = static_cast<std::size_t>(n);
    if (count < children.size()) {
        children.resize(count);
        return;
    }
    // Children are held by pointer, so growing the vector moves the pointers and not the nodes.
    // References and the node addresses kept in deadEnds stay valid while siblings are added.
    while (children.size() < count)
        children.push_back(std::make_unique<CertPathNode>());
}

// --- the search -------------------------------------------------------------------------------

bool FindParentCertificates::findParentCertificates(const RP<ManagerCertEntry>& start, ManagerCertEntryList& path,
                                                    CertPathNode& root)
{
    // On success the path holds the issuers without the start, except for a self-signed start,
    // whose path is the start itself. The result is false when only an incomplete path was found,
    // yet that path is still handed out and stored in the entries, so the result and not the path
    // tells whether a root was reached.
    CTX_SCOPE("FindParentCertificates::findParentCertificates");
    const X509Manager::SignatureCheckScope checks;
    manager = X509Manager::getInstance();
    path.clear();
    if (!start) {
        reportFormlessError(ctx, "void");
        return false;
    }
    ManagerCertEntry* const first = start.get();
    // An attribute certificate cannot be its own root, so it goes straight to the search. This
    // early return leaves the tree and the entry's stored path untouched.
    if (!first->isAttributeCertificate() && IssuerRules::isSelfSigned(*manager, *first)) {
        ctxPrintf(ctx, "self signed");
        path.addCopy(start);
        return true;
    }

    root.clear();
    root.entry = first;
    validCount = 0;
    uncompleteCount = 0;
    errorCount = 0;
    pathErrors.clear();
    nodeCount = 0;
    boundHit = false;
    treeFull = false;
    contextCuts = 0;
    // The dead ends point into the tree of the previous search and must be forgotten before the
    // new walk looks any of them up.
    deadEnds.clear();
    root.intermediates = 0;
    findParentCertificatesI(InPath(), root);
    if (ctxIsTraced(ctx) && !treeFull)
        tracePaths(ctx, root);

    // A tree that stopped at the node bound is not used even if it already contains a root,
    // because a shorter path could lie in the part not searched.
    const bool valid = validCount > 0 && !treeFull;
    pathStatus = CertStatusInfo::PATH_OK;
    // The bound takes precedence over a refusal, since the search may have missed a path. Neither
    // is reported when a valid path exists.
    if (!valid && boundHit) {
        pathStatus = CertStatusInfo::PATH_SEARCH_BOUND;
    } else if (!valid && root.uncompleteLength != -1) {
        // The reason is taken from the end of the shortest incomplete path, the one handed out
        // below. It stays PATH_OK when no issuer was refused there, meaning that none was found.
        if (const CertPathNode* end = endOfShortest(false, root))
            pathStatus = end->expanded().refused;
    }
    if (treeFull) {
        ctxPrintf(ctx, "search stopped after %d nodes", nodeCount);
        path.clear();
    } else if (valid || (uncompleteCount > 0 && root.uncompleteLength != -1)) {
        path.clear();
        if (getShortestPathFromTree(valid, root, path)) {
            // The tree path begins with the start itself, which does not belong to its own issuer
            // path: S, I, R becomes I, R.
            path.removeAt(0);
        } else {
            path.clear();
            reportFormlessError(ctx, "unable to get shortest path");
            keepCurrentError(ctx);
        }
        // The fallback takes the first path in tree order, whatever its length. A start without
        // any issuer also comes through here: its incomplete path is only itself, so the path is
        // empty after the removal both times.
        if (path.isEmpty()) {
            ctxPrintf(ctx, "error from getShortestPathFromTree ()");
            int index = 0;
            if (getPath(valid, index, root, path)) {
                path.removeAt(0);
            } else {
                path.clear();
                reportFormlessError(ctx, "unable to get path");
                keepCurrentError(ctx);
            }
        }
    } else {
        ctxPrintf(ctx, "found NO valid path and NO uncomplete path");
        path.clear();
    }

    // e0 stores e1 ... ek, e1 stores e2 ... ek, ..., e(k-1) stores ek; ek keeps its own path.
    ManagerCertEntryList rest(path);
    ManagerCertEntry* cursor = first;
    for (int i = 0; i < path.count(); ++i) {
        cursor->setCertPath(rest);
        cursor = rest[0].get();
        rest.removeAt(0);
    }

    if (!path.isEmpty() && valid)
        return true;
    LoosingDisjunction* failure = new LoosingDisjunction(ctx, pathErrors);
    *failure << "Unable to get parent path";
    ctxPrintf(ctx, "Unable to get parent path (%d errors)", static_cast<int>(pathErrors.size()));
    return false;
}

// The caller sets the node's entry and intermediates beforehand; the other results are reset here.
// inPath is passed by value so that each branch extends its own copy and siblings do not see each
// other's certificates. True means that a root was reached below this node, and incomplete
// branches may exist beside it.
bool FindParentCertificates::findParentCertificatesI(InPath inPath, CertPathNode& node)
{
    CTX_SCOPE("FindParentCertificates::findParentCertificatesI");
    node.clear();
    node.validLength = -1;
    node.uncompleteLength = -1;
    node.refused = CertStatusInfo::PATH_OK;
    node.explored = nullptr;
    ManagerCertEntry* const entry = node.entry;
    // Every visit counts, including roots and known dead ends. The error is recorded once, and
    // treeFull then ends the loops on all levels of the recursion.
    if (++nodeCount > MAX_NODES) {
        if (!treeFull) {
            reportFormlessError(ctx, "search bound: more than %d certificates to try", MAX_NODES);
            keepCurrentError(ctx);
            ++errorCount;
        }
        treeFull = true;
        boundHit = true;
        return false;
    }
    if (entry == nullptr) {
        reportFormlessError(ctx, "Found error path: CertEntry is null");
        keepCurrentError(ctx);
        ++errorCount;
        return false;
    }
    // The checks for parsing, self-signature and recursion look at the entry's certificate, which
    // an attribute-certificate entry does not offer, so they are skipped for it.
    const bool attribute = entry->isAttributeCertificate();
    if (!attribute) {
        if (!entry->cert.parsed) {
            reportFormlessError(ctx, "Found error path: Cert is not valid");
            keepCurrentError(ctx);
            ++errorCount;
            return false;
        }
        // This comes before the link bound, so a root may still be the last permitted issuer.
        if (IssuerRules::isSelfSigned(*manager, *entry)) {
            node.validLength = 1;
            ++validCount;
            if (ctxIsTraced(ctx))
                ctxPrintf(ctx, "found root        : (%s)", entryLabel(entry).c_str());
            return true;
        }
        // A loop leaves both lengths at -1, so it counts as an error and not as an incomplete
        // path. It is a context cut because the same certificate may lead to a root when reached
        // another way.
        if (isRecursionError(inPath, entry)) {
            keepCurrentError(ctx);
            ++errorCount;
            if (ctxIsTraced(ctx))
                ctxPrintf(ctx, "recursion error   : (%s)", entryLabel(entry).c_str());
            ++contextCuts;
            return false;
        }
    }
    // The number of intermediates belongs to the key because the path length check on the next
    // issuers depends on it: a certificate that fails with 2 below it may succeed with 1.
    const auto key = std::make_pair(static_cast<const ManagerCertEntry*>(entry), node.intermediates);
    if (const auto known = deadEnds.find(key); known != deadEnds.end()) {
        if (ctxIsTraced(ctx))
            ctxPrintf(ctx, "known dead end    : (%s)", entryLabel(entry).c_str());
        // The subtree is shared instead of being searched again. Its length is copied so that the
        // levels above can compare it, and readers reach its children and refusal through
        // expanded().
        node.explored = known->second;
        node.uncompleteLength = known->second->uncompleteLength;
        return false;
    }
    // inPath holds the start and the issuers below this node: its own issuers would be the
    // (size + 1)-th link.
    if (inPath.size() >= static_cast<std::size_t>(MAX_LINKS)) {
        reportFormlessError(ctx, "search bound: path longer than %d issuers", MAX_LINKS);
        keepCurrentError(ctx);
        ++errorCount;
        ++contextCuts;
        boundHit = true;
        return false;
    }
    // Compared after the children are done, this tells whether anything in the subtree was cut
    // because of the path leading to it.
    const int cutsBefore = contextCuts;
    inPath.push_back(entry);

    for (const ManagerCertEntryList* list : *v_certLists) {
        if (list == nullptr)
            continue;
        for (const RP<ManagerCertEntry>* slot : *list) {
            if (slot == nullptr || !*slot)
                continue;
            ManagerCertEntry* const candidate = slot->get();
            const bool issued =
                attribute ? testCert(entry->attrCert, candidate) : testCert(entry->cert, candidate);
            // The same certificate can be held by several lists or entries; only its first
            // appearance becomes a child, otherwise the whole subtree would be searched twice.
            if (!issued || alreadyPresent(node, candidate))
                continue;
            // The issuer of an attribute certificate needs no CA rights; the links above it do.
            if (!attribute) {
                const bool candidateIsRoot = IssuerRules::isSelfSigned(*manager, *candidate);
                // node.intermediates is what lies below the candidate: the issuer of the start is
                // tested with 0 and, if not self-issued, its own issuer with 1.
                int refused = IssuerRules::refusal(ctx, candidate->cert, candidateIsRoot, node.intermediates);
                // The candidate's name constraints bind the certificates below it on this path:
                // a refusal for them depends on the path, not on the candidate alone.
                if (refused == CertStatusInfo::PATH_OK && !candidateIsRoot) {
                    refused = nameRefusal(ctx, *candidate, inPath);
                    if (refused != CertStatusInfo::PATH_OK)
                        ++contextCuts;
                }
                if (refused != CertStatusInfo::PATH_OK) {
                    // Only the first refusal is kept. A refused candidate gets no child, so a node
                    // whose candidates were all refused ends an incomplete path, and this value
                    // explains why.
                    if (node.refused == CertStatusInfo::PATH_OK)
                        node.refused = refused;
                    continue;
                }
            }
            const int n = node.childCount();
            node.setChildCount(n + 1);
            CertPathNode& child = node.child(n);
            child.entry = candidate;
            child.intermediates =
                node.intermediates + (IssuerRules::isSelfIssued(*manager, candidate->cert) ? 0 : 1);
        }
    }
    if (node.childCount() == 0) {
        node.uncompleteLength = 1;
        ++uncompleteCount;
    }

    bool result = false;
    // The loop goes on after a root is found, because a later child may give a shorter path.
    for (int i = 0; i < node.childCount() && !treeFull; ++i) {
        CertPathNode& child = node.child(i);
        if (findParentCertificatesI(inPath, child)) {
            if (ctxIsTraced(ctx))
                ctxPrintf(ctx, "parent found root : (%s)", entryLabel(child.entry).c_str());
            keepShorter(node.validLength, child.validLength);
            result = true;
        }
        keepShorter(node.uncompleteLength, child.uncompleteLength);
    }
    // Without a root below and without a branch cut by this path's own course, the certificate
    // leads nowhere at this place in any path.
    if (!result && !treeFull && contextCuts == cutsBefore)
        deadEnds.emplace(key, &node);
    return result;
}

// --- one link ---------------------------------------------------------------------------------

int FindParentCertificates::nameRefusal(TraceContext* ctx, const ManagerCertEntry& issuer, const InPath& below)
{
    if (!IssuerRules::constrainsNames(issuer.cert))
        return CertStatusInfo::PATH_OK;
    for (std::size_t i = 0; i < below.size(); ++i) {
        const ManagerCertEntry* entry = below[i];
        if (entry == nullptr || entry->isAttributeCertificate() || !entry->cert.parsed)
            continue;
        // A self-issued CA certificate inside the path is not bound; the start always is.
        if (i > 0 && IssuerRules::isSelfIssued(*manager, entry->cert))
            continue;
        const int refused = IssuerRules::nameRefusal(ctx, issuer, *entry);
        if (refused != CertStatusInfo::PATH_OK)
            return refused;
    }
    return CertStatusInfo::PATH_OK;
}

// A failed test is the ordinary outcome while scanning the lists, so it is only traced and not
// added to pathErrors.
bool FindParentCertificates::testCert(const X509Certificate& child, ManagerCertEntry* candidate)
{
    CTX_SCOPE("FindParentCertificates::testCert");
    if (candidate == nullptr)
        return false;
    if (!manager->isParentCertificate(child, candidate->cert))
        return false;
    if (!manager->verifySignatureByParent(child, candidate->cert)) {
        ctxPrintf(ctx, "could not verify signature by parent");
        return false;
    }
    return true;
}

// No comparison with isParentCertificate is made here; the signature alone decides whether the
// candidate is the issuer.
bool FindParentCertificates::testCert(const X509AttributeCertificate& child, ManagerCertEntry* candidate)
{
    CTX_SCOPE("FindParentCertificates::testCert");
    if (candidate == nullptr) {
        reportFormlessError(ctx, "void");
        return false;
    }
    // An entry without a certificate (an attribute-certificate entry) has no key to verify with.
    if (!candidate->cert.parsed || !manager->verifySignatureByParent(child, candidate->cert)) {
        ctxPrintf(ctx, "could not verify signature by parent");
        return false;
    }
    return true;
}

bool FindParentCertificates::alreadyPresent(const CertPathNode& node, ManagerCertEntry* candidate)
{
    CTX_SCOPE("FindParentCertificates::alreadyPresent");
    if (candidate == nullptr)
        return false;
    for (int i = 0; i < node.childCount(); ++i) {
        const ManagerCertEntry* present = node.child(i).entry;
        if (present == nullptr)
            continue;
        // The kind of the present entry selects what is compared, so that content decides and not
        // the address of the entry.
        if (present->isAttributeCertificate()) {
            if (manager->compareCertificates(present->attrCert.getASN1Object(), candidate->attrCert.getASN1Object()))
                return true;
        } else if (manager->compareCertificates(present->cert, candidate->cert)) {
            if (ctxIsTraced(ctx))
                ctxPrintf(ctx, "Certificate Subject=%s/Serial=%s already in list at %d/%d.",
                          candidate->cert.getSubjectLabel(COMMON_NAME).c_str(),
                          candidate->cert.getSerialNumber(false, false).c_str(), i + 1, node.childCount());
            return true;
        }
    }
    return false;
}

// The first pass finds the same entry by address; the second finds an equal certificate held in
// another entry, which would otherwise let a loop run on through the copy. Both report an error
// that the caller must collect at once.
bool FindParentCertificates::isRecursionError(const InPath& inPath, ManagerCertEntry* entry)
{
    CTX_SCOPE("FindParentCertificates::isRecursionError");
    const int count = static_cast<int>(inPath.size());
    for (int i = 0; i < count; ++i) {
        if (inPath[static_cast<std::size_t>(i)] != entry)
            continue;
        ctxPrintf(ctx, "Recursion error reason= inPath[%d/%d] comparing certificate entry", i + 1, count);
        if (ctxIsTraced(ctx))
            for (int k = 0; k < count; ++k)
                ctxPrintf(ctx, "  inPath[%d] %s", k, entryLabel(inPath[static_cast<std::size_t>(k)]).c_str());
        reportFormlessError(ctx, "recursion error");
        return true;
    }
    for (int i = 0; i < count; ++i) {
        const ManagerCertEntry* above = inPath[static_cast<std::size_t>(i)];
        if (above == nullptr || !manager->compareCertificates(above->cert, entry->cert))
            continue;
        ctxPrintf(ctx, "Recursion error reason= inPath[%d/%d] comparing certificate", i + 1, count);
        reportFormlessError(ctx, "recursion error");
        return true;
    }
    return false;
}

// --- paths from the tree ----------------------------------------------------------------------

bool FindParentCertificates::getShortestPathFromTree(bool valid, const CertPathNode& node,
                                                     ManagerCertEntryList& path)
{
    CTX_SCOPE("FindParentCertificates::getShortestPathFromTree");
    // The end of the path is added first, and each level then inserts itself in front as the
    // recursion returns. Nothing is added on failure, but a path passed in with content would keep
    // it.
    if (lengthOf(valid, node) == 1) {
        path.addCopy(RP<ManagerCertEntry>(node.entry));
        return true;
    }
    const CertPathNode& from = node.expanded();
    if (from.childCount() == 0)
        return false;
    int chosen = -1;
    for (int i = 0; i < from.childCount(); ++i) {
        const int length = lengthOf(valid, from.child(i));
        // Child lengths 3, -1 and 2 select the third. On equal lengths the earlier child stays, so
        // the order of the lists decides.
        if (length != -1 && (chosen == -1 || length < lengthOf(valid, from.child(chosen))))
            chosen = i;
    }
    if (chosen == -1)
        return false;
    ctxPrintf(ctx, "shortest path in child %i", chosen);
    if (!getShortestPathFromTree(valid, from.child(chosen), path))
        return false;
    path.insertCopy(0, RP<ManagerCertEntry>(node.entry));
    return true;
}

// Finds the path with the given number, counting from 0 in depth-first order. index is shared by
// reference across the recursion: with 2, the first end lowers it to 1, the second to 0, and the
// third is taken.
bool FindParentCertificates::getPath(bool valid, int& index, const CertPathNode& node, ManagerCertEntryList& path)
{
    CTX_SCOPE("FindParentCertificates::getPath");
    if (lengthOf(valid, node) == 1) {
        if (index < 1) {
            path.addCopy(RP<ManagerCertEntry>(node.entry));
            return true;
        }
        --index;
    }
    const CertPathNode& from = node.expanded();
    for (int i = 0; i < from.childCount(); ++i) {
        if (getPath(valid, index, from.child(i), path)) {
            path.insertCopy(0, RP<ManagerCertEntry>(node.entry));
            return true;
        }
    }
    return false;
}

// Follows the same choice as getShortestPathFromTree, including ties, so that the reported reason
// belongs to the path handed out. Returns null when the node has no path of the requested kind.
const CertPathNode* FindParentCertificates::endOfShortest(bool valid, const CertPathNode& node) const
{
    const CertPathNode* at = &node;
    while (lengthOf(valid, *at) > 1) {
        const CertPathNode& from = at->expanded();
        const CertPathNode* chosen = nullptr;
        for (int i = 0; i < from.childCount(); ++i) {
            const int length = lengthOf(valid, from.child(i));
            if (length != -1 && (chosen == nullptr || length < lengthOf(valid, *chosen)))
                chosen = &from.child(i);
        }
        if (chosen == nullptr)
            return nullptr;
        at = chosen;
    }
    return lengthOf(valid, *at) == 1 ? at : nullptr;
}

// --- records and trace ------------------------------------------------------------------------

void FindParentCertificates::keepCurrentError(TraceContext* ctx)
{
    // Call this directly after reporting, since it takes whatever error the context holds at that
    // moment.
    ErrorInfo* error = ctxGetError(ctx);
    if (error != nullptr)
        pathErrors.push_back(RP<ErrorInfo>(error));
}

void FindParentCertificates::tracePaths(TraceContext* ctx, const CertPathNode& root)
{
    for (const bool valid : {true, false}) {
        const char* kind = valid ? "valid" : "uncomplete";
        // Each round walks the tree again from the root for the n-th path and stops at the first
        // number that does not exist. Shared dead ends are listed once for each place that leads
        // to them.
        for (int n = 0;; ++n) {
            ManagerCertEntryList path;
            int index = n;
            if (!getPath(valid, index, root, path))
                break;
            ctxPrintf(ctx, "%s path %d: %s", kind, n, pathText(path).c_str());
        }
    }
    for (const bool valid : {true, false}) {
        ManagerCertEntryList path;
        if (getShortestPathFromTree(valid, root, path))
            ctxPrintf(ctx, "shortest %s path: %s", valid ? "valid" : "uncomplete", pathText(path).c_str());
    }
}
