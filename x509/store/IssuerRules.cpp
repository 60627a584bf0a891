#include "x509/store/IssuerRules.h"

#include "x509/cert/CertVersion.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/CertStatusInfo.h"
#include "x509/store/ProofCache.h"
#include "x509/store/X509Manager.h"

#include <string>

namespace {

constexpr const char* COMMON_NAME = "2 5 4 3";
constexpr const char* KEY_USAGE_OID = "2 5 29 15";
constexpr const char* BASIC_CONSTRAINTS_OID = "2 5 29 19";

// Why the certificate may not issue certificates; nullptr when it may.
const char* notCaReason(const X509Certificate& cert, bool isRoot)
{
    const Extensions& extensions = cert.tbs.extensions;
    if (extensions.keyUsage && extensions.keyUsage->available && !extensions.keyUsage->keyCertSign)
        return "KeyUsage without keyCertSign";
    const bool hasConstraints = extensions.basicConstraints && extensions.basicConstraints->available;
    if (hasConstraints && !extensions.basicConstraints->cA)
        return "BasicConstraints cA FALSE";
    for (const UnknownExtension& unknown : extensions.unknownExtensions) {
        if (unknown.oid.oid == KEY_USAGE_OID)
            return "KeyUsage not decodable";
        if (unknown.oid.oid == BASIC_CONSTRAINTS_OID)
            return "BasicConstraints not decodable";
    }
    // Version 1 and 2 certificates predate the extension; a root is trusted as it stands.
    if (!hasConstraints && !isRoot && isVersion3(cert.tbs.versionNumbers))
        return "no BasicConstraints cA TRUE";
    return nullptr;
}

} // namespace

bool IssuerRules::isSelfIssued(X509Manager& manager, const X509Certificate& cert)
{
    return cert.parsed && manager.isParentCertificate(cert, cert);
}

bool IssuerRules::isSelfSigned(X509Manager& manager, const X509Certificate& cert)
{
    return isSelfIssued(manager, cert) && manager.verifySignatureByParent(cert, cert);
}

bool IssuerRules::isSelfSigned(X509Manager& manager, const ManagerCertEntry& entry)
{
    if (!isSelfIssued(manager, entry.cert))
        return false;
    if (ctxIsNameTraced(ctxCurrentScope(), "X509Manager::verifySignatureByParent"))
        return manager.verifySignatureByParent(entry.cert, entry.cert);
    // What the check reads, the certificate's body, signature and key, does not change.
    const X509Manager::Lock lock;
    ProofCache& cache = entry.getProofCache();
    if (cache.ownSignature < 0)
        cache.ownSignature = manager.verifySignatureByParent(entry.cert, entry.cert) ? 1 : 0;
    return cache.ownSignature == 1;
}

long IssuerRules::pathLength(const X509Certificate& cert)
{
    const auto& constraints = cert.tbs.extensions.basicConstraints;
    if (!constraints || !constraints->available || !constraints->cA)
        return -1;
    const std::string& text = constraints->pathLenConstraint;
    if (text.empty())
        return -1;
    // A decimal text; beyond nine digits no path comes near it.
    if (text.size() > 9)
        return -1;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

int IssuerRules::refusal(TraceContext* ctx, const X509Certificate& candidate, bool isRoot, int below)
{
    if (const char* reason = notCaReason(candidate, isRoot)) {
        ctxPrintf(ctx, "issuer %s/serial=%s is no CA (%s)", candidate.getSubjectLabel(COMMON_NAME).c_str(),
                  candidate.getSerialNumber(false, false).c_str(), reason);
        return CertStatusInfo::PATH_ISSUER_NOT_CA;
    }
    // As in RFC 5280 the limit binds the CAs of the path, not the root it starts from.
    const long limit = isRoot ? -1 : pathLength(candidate);
    if (limit >= 0 && below > limit) {
        ctxPrintf(ctx, "pathLenConstraint %ld of %s/serial=%s exceeded: %d CA certificates below it",
                  limit, candidate.getSubjectLabel(COMMON_NAME).c_str(),
                  candidate.getSerialNumber(false, false).c_str(), below);
        return CertStatusInfo::PATH_LENGTH_EXCEEDED;
    }
    return CertStatusInfo::PATH_OK;
}
