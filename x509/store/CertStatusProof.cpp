#include "x509/store/CertStatusProof.h"

#include "catalogs/ManageLanguage.h"
#include "crypto/HashDigest.h"
#include "foundation/text/Time.h"
#include "x509/cert/Validity.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/AlgorithmValidity.h"
#include "x509/store/FindParentCertificates.h"
#include "x509/store/IssuerRules.h"
#include "x509/store/ProofCache.h"
#include "x509/store/X509Manager.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

constexpr const char* COMMON_NAME = "2 5 4 3";

const char* boolText(bool value) { return value ? "true" : "false"; }

std::string nowText()
{
    Time now;
    now.setNow();
    return now.toAsn1String();
}

std::string blanks(int indent) { return std::string(indent > 0 ? static_cast<std::size_t>(indent) : 0, ' '); }

const Validity& validityOf(const ManagerCertEntry& entry)
{
    return entry.isAttributeCertificate() ? entry.attrCert.getInfo().getValidity() : entry.cert.tbs.validity;
}

// The commonName label of a certificate, the serial number text of an attribute certificate.
std::string labelOf(const ManagerCertEntry& entry)
{
    return entry.isAttributeCertificate() ? entry.attrCert.getInfo().getSerialNumber()
                                          : entry.cert.getSubjectLabel(COMMON_NAME);
}

// When the certificate was made: its DateOfCertGen, else its notBefore.
std::string signTimeOf(const ManagerCertEntry& entry)
{
    if (!entry.isAttributeCertificate())
        return entry.cert.getCertSignTime(true);
    std::string text;
    entry.attrCert.getCertSignTime(text, true);
    return text;
}

// X509Certificate::isQualified of an entry's certificate, kept per entry. The certificate of an
// entry changes only by the qualified mark a proof sets, and that proof notes it here too. Kept
// only for a readable signing time (an unreadable one counts as now) and worked out anew while
// its trace is on.
bool isQualifiedCert(const ManagerCertEntry& entry)
{
    if (ctxIsNameTraced(ctxCurrentScope(), "X509Certificate::isQualified"))
        return entry.cert.isQualified();
    ProofCache& cache = entry.getProofCache();
    if (cache.qualified < 0) {
        const bool qualified = entry.cert.isQualified();
        if (!isValidityTimeText(entry.cert.getCertSignTime(true)))
            return qualified;
        cache.qualified = qualified ? 1 : 0;
    }
    return cache.qualified == 1;
}

bool isQualifiedEntry(const ManagerCertEntry& entry)
{
    return entry.isAttributeCertificate() ? entry.attrCert.isQualified() : isQualifiedCert(entry);
}

// Whether one of these scopes writes trace lines: then the work runs the long way, which
// writes them.
bool anyTraced(TraceContext* ctx, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (ctxIsNameTraced(ctx, name))
            return true;
    return false;
}

// X509Certificate::isRegTPOrganisation and isTCCertificate of an entry's certificate, worked
// out once per entry (isTCCertificate each time its trace is on, to write it).
bool isRegTPOrganisationEntry(const ManagerCertEntry& entry)
{
    ProofCache& cache = entry.getProofCache();
    if (cache.regTPOrganisation < 0)
        cache.regTPOrganisation = entry.cert.isRegTPOrganisation() ? 1 : 0;
    return cache.regTPOrganisation == 1;
}

bool isTCEntry(TraceContext* ctx, const ManagerCertEntry& entry)
{
    if (ctxIsNameTraced(ctx, "isTCCertificate"))
        return entry.cert.isTCCertificate();
    ProofCache& cache = entry.getProofCache();
    if (cache.tcCertificate < 0)
        cache.tcCertificate = entry.cert.isTCCertificate() ? 1 : 0;
    return cache.tcCertificate == 1;
}

// The check of a root's own signature, made once per entry (each time while the check's trace
// is on, to write it): what it reads, the certificate's body, signature and key, does not
// change.
bool ownSignatureVerifies(TraceContext* ctx, X509Manager& manager, const ManagerCertEntry& entry)
{
    if (ctxIsNameTraced(ctx, "X509Manager::verifySignatureByParent"))
        return manager.verifySignatureByParent(entry.cert, entry.cert);
    ProofCache& cache = entry.getProofCache();
    if (cache.ownSignature < 0)
        cache.ownSignature = manager.verifySignatureByParent(entry.cert, entry.cert) ? 1 : 0;
    return cache.ownSignature == 1;
}

// The entry's validity period read as times, once per entry; periodReadable false when one of
// the texts is no validity time (whose readers then report it).
const ProofCache& periodOf(const ManagerCertEntry& entry)
{
    ProofCache& cache = entry.getProofCache();
    if (!cache.periodRead) {
        const Validity& validity = validityOf(entry);
        cache.periodRead = true;
        cache.periodReadable = isValidityTimeText(validity.notBefore) && isValidityTimeText(validity.notAfter)
            && cache.notBefore.setTime(validity.notBefore) && cache.notAfter.setTime(validity.notAfter);
    }
    return cache;
}

// The position of `time` in the entry's own validity period: -1 before, 0 inside, 1 after, as
// certStatusProofcompareTimes gives it. `read` is `time` already read, or nullptr. The period
// is read once per entry; texts that do not read cleanly, and traced scopes, take
// certStatusProofcompareTimes itself, which reports and traces them.
int positionIn(TraceContext* ctx, const ManagerCertEntry& entry, const std::string& time, const Time* read)
{
    const Validity& validity = validityOf(entry);
    if (read != nullptr
        && !anyTraced(ctx, {"certStatusProofcompareTimes", "readValidityTime", "Time::setTime", "Time::secDifference"})) {
        const ProofCache& cache = periodOf(entry);
        if (cache.periodReadable) {
            if (read->isBefore(cache.notBefore))
                return -1;
            if (cache.notAfter.isBefore(*read))
                return 1;
            return 0;
        }
    }
    return certStatusProofcompareTimes(time, validity.notBefore, validity.notAfter);
}

// The fields of the root and of the path-less step that come from the entry alone: the chain
// time against the own period (a failure there is at `failureLevel`), the own period as the
// shell, the path flags, the remaining time and the qualification.
void fillFromOwnPeriod(const ManagerCertEntry& entry, CertStatusInfo& status, int kettePosition, int failureLevel,
                       bool root, double remainingHours)
{
    const Validity& validity = validityOf(entry);
    status.ketteVerifys = kettePosition;
    if (status.ketteVerifys != 0)
        status.ketteFailureLevel = failureLevel;
    status.schaleNotBefore = validity.notBefore;
    status.schaleNotAfter = validity.notAfter;
    status.hasFullCertPath = root;
    status.isSelfSigned = root;
    status.remainingHours = remainingHours;
    status.QCStatus = isQualifiedEntry(entry);
}

// validityResultHD below an issuer: 2 over a path of valid issuers, else the first issuer out of
// its period seen from the root downwards, 0 when an issuer without its own issuer is invalid.
int validityResultOverPath(const CertStatusInfo& parent)
{
    if (parent.validityResult == CertStatusInfo::INSIDE_PERIOD && parent.validityResultHD == CertStatusInfo::NOT_TESTED)
        return CertStatusInfo::INSIDE_PERIOD;
    if (parent.validityResultHD != CertStatusInfo::INSIDE_PERIOD)
        return parent.validityResultHD;
    return parent.validityResult;
}

} // namespace

CertStatusProof::CertStatusProof(const TimeItem& time) : timeSource(time) {}

// --- entry points -------------------------------------------------------------------------------

bool CertStatusProof::proofEntry(RP<ManagerCertEntry> entry)
{
    CTX_SCOPE("CertStatusProof::proofEntry");
    ProofRequest request;
    request.topLevel = true;
    if (entry) {
        X509Manager::Lock lock;
        const CertStatusInfo* own = entry->getStatus();
        request.isFile = own->timeInfo.isFile;
        request.name = own->timeInfo.name;
    }
    request.entry = std::move(entry);
    return certStatusProofI(std::move(request));
}

bool CertStatusProof::proofCertificate(RP<ManagerCertEntry> entry, CertStatusInfo& status, ManagerCertEntryList& path)
{
    CTX_SCOPE("CertStatusProof::proofCertificate");
    return proofForCaller(std::move(entry), status, &path);
}

bool CertStatusProof::proofAttributeCertificate(RP<ManagerCertEntry> entry, CertStatusInfo& status)
{
    CTX_SCOPE("CertStatusProof::proofAttributeCertificate");
    return proofForCaller(std::move(entry), status, nullptr);
}

bool CertStatusProof::proofForCaller(RP<ManagerCertEntry> entry, CertStatusInfo& status, ManagerCertEntryList* path)
{
    ProofRequest request;
    request.entry = entry;
    request.isFile = status.timeInfo.isFile;
    request.name = status.timeInfo.name;
    request.topLevel = true;
    // The lock spans the copies too, so they are what this proof wrote.
    X509Manager::Lock lock;
    if (!certStatusProofI(std::move(request)))
        return false;
    status = *entry->getStatus();
    if (path != nullptr)
        entry->getCertPath(*path);
    return true;
}

void CertStatusProof::getCertStatus(const X509Certificate& cert, CertStatusInfo& status)
{
    CTX_SCOPE("CertStatusProof::getCertStatus");
    status.certStatusIsProofed = false;
    RP<ManagerCertEntry> entry;
    X509Manager::Lock lock;
    X509Manager::getInstance()->getOrAddEntry(entry, cert, true, true);
    const bool result = proofEntry(entry);
    ctxPrintf(ctx, "proofEntry: %s", boolText(result));
    status = *entry->getStatus();
}

// --- the walk -----------------------------------------------------------------------------------

int CertStatusProof::nameRefusal(TraceContext* ctx, const ManagerCertEntry& entry, bool topLevel)
{
    X509Manager* manager = X509Manager::getInstance();
    // The walk's entries above this one: its issuer and theirs, up to the root.
    const auto at = std::find(visited.begin(), visited.end(), &entry);
    if (at == visited.end())
        return CertStatusInfo::PATH_OK;
    bool bound = topLevel;
    for (auto above = at + 1; above != visited.end(); ++above) {
        const ManagerCertEntry& ca = **above;
        if (ca.isAttributeCertificate() || !IssuerRules::constrainsNames(ca.cert))
            continue;
        // As its pathLenConstraint, a root's own constraints are not applied.
        if (IssuerRules::isSelfSigned(*manager, ca.cert))
            continue;
        // A self-issued CA certificate inside the path is not bound; the top level always is.
        if (!bound && IssuerRules::isSelfIssued(*manager, entry.cert))
            return CertStatusInfo::PATH_OK;
        bound = true;
        const int refused = IssuerRules::nameRefusal(ctx, ca, entry);
        if (refused != CertStatusInfo::PATH_OK)
            return refused;
    }
    return CertStatusInfo::PATH_OK;
}

bool CertStatusProof::checkRecursion(ManagerCertEntry* entry)
{
    for (const ManagerCertEntry* seen : visited)
        if (seen == entry)
            return true;
    visited.push_back(entry);
    return false;
}

int CertStatusProof::chooseModel(const ManagerCertEntry& entry) const
{
    const bool attribute = entry.isAttributeCertificate();
    const bool germanQualified = attribute ? entry.attrCert.isGerman() && entry.attrCert.isQualified()
                                           : entry.cert.isGerman() && isQualifiedCert(entry);
    if (germanQualified)
        return MODEL_CHAIN;
    const ValidityModel* named = attribute ? entry.attrCert.getInfo().extensions.validityModel.get()
                                           : entry.cert.tbs.extensions.validityModel.get();
    if (named != nullptr)
        return named->chainModel ? MODEL_CHAIN : MODEL_SHELL;
    return MODEL_SHELL;
}

bool CertStatusProof::certStatusProofI(ProofRequest request)
{
    CTX_SCOPE("CertStatusProof::certStatusProofI");
    const PerformanceTimer timer;
    const std::string indent = blanks(request.indent);
    if (request.topLevel)
        markQualified = false;
    if (!request.entry) {
        ctxPrintf(ctx, "%sno entry", indent.c_str());
        return false;
    }

    // A top-level proof sets the store's compare mode for the whole walk: the lock keeps every
    // other thread out of the store until the mode is back at bytes.
    X509Manager::Lock lock;
    // One walk checks each signature once.
    const X509Manager::SignatureCheckScope checks;
    X509Manager* manager = X509Manager::getInstance();
    ManagerCertEntry& entry = *request.entry;
    CertStatusInfo& status = *entry.getStatus();
    const bool attribute = entry.isAttributeCertificate();
    const std::string signTime = signTimeOf(entry);
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "%s%s (%s), signTime=%s", indent.c_str(), labelOf(entry).c_str(),
                  request.topLevel ? "top level" : "issuer", signTime.c_str());

    bool result = false;
    if (!attribute && !entry.cert.parsed) {
        ctxPrintf(ctx, "%scertificate not parsed", indent.c_str());
        status.remainingHours = -1.0;
        status.certStatusIsProofed = false;
        status.signatureStatus = false;
        status.signatureStatusHD = false;
        status.validityStatus = false;
        status.validityStatusHD = false;
        status.QCStatus = false;
        status.hasFullCertPath = false;
        status.trusted = false;
        status.validityResult = CertStatusInfo::NOT_TESTED;
        status.validityResultHD = CertStatusInfo::NOT_TESTED;
    } else {
        if (attribute)
            manager->setCompareMode(X509Manager::COMPARE_BYTES);
        else if (request.topLevel)
            manager->setCompareMode(isTCEntry(ctx, entry) ? X509Manager::COMPARE_VALUES
                                                          : X509Manager::COMPARE_BYTES);
        status.certStatusIsProofed = false;
        if (request.topLevel) {
            checkTime = timeSource.getTimeText();
            request.ketteTime = checkTime;
            // The algorithms of every record are rated at one current time, and the remaining
            // times counted from it.
            nowTime.setNow();
            nowTimeText = nowTime.toAsn1String();
            verificationTime = nowTimeText;
        }
        if (checkTime.empty())
            checkTime = nowText();

        ManagerCertEntryList path;
        entry.getCertPath(path);
        const bool pathWasEmpty = path.isEmpty();

        if (request.topLevel) {
            if (model == MODEL_UNDETERMINED)
                model = chooseModel(entry);
            ctxPrintf(ctx, "%scheckTime=%s model=%d", indent.c_str(), checkTime.c_str(), model);
            hasRecursionError = false;
            visited.assign(1, &entry);
        } else if (checkRecursion(&entry)) {
            ctxPrintf(ctx, "%srecursion: %s is on the path already", indent.c_str(), labelOf(entry).c_str());
            hasRecursionError = true;
            certStatusProofWithoutParent(request);
            return false;
        }

        status.isSelfSigned = pathWasEmpty && !attribute && IssuerRules::isSelfSigned(*manager, entry);
        if (status.isSelfSigned) {
            path.clear();
            if (isRegTPOrganisationEntry(entry))
                model = MODEL_CHAIN;
            checkRegulatorRoot(ctx, request.entry, markQualified, model, indent);
            result = certStatusProofRoot(request);
        } else {
            RP<ManagerCertEntry> parent;
            if (!pathWasEmpty)
                parent = path[0];
            else if (attribute)
                manager->hasParentCertificate(entry.attrCert, parent);
            else if (!manager->hasParentCertificate(entry.cert, parent, request.refusal)
                     && IssuerRules::isSelfIssued(*manager, entry.cert)) {
                // The store files no self-issued certificate that it did not load itself: the
                // issuer of one under another key is searched from this entry.
                ManagerCertEntryList found;
                CertPathNode tree;
                manager->findParentCertificates(request.entry, found, tree, &request.refusal);
                if (!found.isEmpty())
                    parent = found[0];
            }

            if (!parent) {
                ctxPrintf(ctx, "%sno parent", indent.c_str());
                result = certStatusProofWithoutParent(request);
            } else {
                ProofRequest up;
                const bool parentSelfIssued =
                    !parent->isAttributeCertificate() && IssuerRules::isSelfIssued(*manager, parent->cert);
                up.intermediates = request.intermediates + (parentSelfIssued ? 0 : 1);
                up.entry = parent;
                up.ketteTime = signTime;
                up.isFile = request.isFile;
                up.name = request.name;
                up.topLevel = false;
                up.indent = request.indent + 2;
                const bool parentProofed = certStatusProofI(std::move(up));
                // The issuer of a certificate must be a CA whose path-length limit this path
                // keeps; the issuer of an attribute certificate needs no CA rights. The
                // certificate itself carries no critical extension left undecoded, and its names
                // keep the name constraints of the CAs above it.
                request.refusal = CertStatusInfo::PATH_OK;
                if (parentProofed && !attribute) {
                    request.refusal = IssuerRules::refusal(
                        ctx, parent->cert, IssuerRules::isSelfSigned(*manager, *parent), request.intermediates);
                    if (request.refusal == CertStatusInfo::PATH_OK)
                        request.refusal = IssuerRules::extensionRefusal(ctx, entry.cert);
                    if (request.refusal == CertStatusInfo::PATH_OK)
                        request.refusal = nameRefusal(ctx, entry, request.topLevel);
                }
                if (!parentProofed) {
                    ctxPrintf(ctx, "%sthe parent's proof failed", indent.c_str());
                    result = certStatusProofWithoutParent(request) && !hasRecursionError;
                } else if (request.refusal != CertStatusInfo::PATH_OK) {
                    ctxPrintf(ctx, "%sissuer refused: %s", indent.c_str(),
                              CertStatusInfo::pathStatusText(request.refusal));
                    result = certStatusProofWithoutParent(request);
                } else {
                    if (pathWasEmpty) {
                        ManagerCertEntryList stored;
                        parent->getCertPath(stored);
                        stored.insertCopy(0, parent);
                        entry.setCertPath(stored);
                    }
                    result = certStatusProofWithParent(request, parent);
                }
            }
        }
    }

    if (request.topLevel) {
        verificationTime.clear();
        manager->setCompareMode(X509Manager::COMPARE_BYTES);
        if (markQualified) {
            status.QCStatus = true;
            if (!attribute) {
                entry.cert.setQualifiedState(true);
                entry.getProofCache().qualified = 1;
            }
        }
        ctxPrintf(ctx, "proofTime: %d ms, result %s", static_cast<int>(timer.elapsedMs()), boolText(result));
    }
    return result;
}

// --- the record steps ---------------------------------------------------------------------------

int CertStatusProof::setTimeFields(const ProofRequest& request, const ManagerCertEntry& entry, CertStatusInfo& status,
                                   bool nameFromLabel)
{
    StatusTimeItem& time = status.timeInfo;
    if (model != MODEL_CHAIN || request.topLevel) {
        time.timeToCheckAgainst = checkTime;
        time.signTime = timeSource.isSignTime();
        time.schale = model != MODEL_CHAIN;
        time.isFile = request.isFile;
        time.name = request.name;
        return periodPosition(entry, checkTime);
    }
    time.timeToCheckAgainst = request.ketteTime;
    time.signTime = true;
    time.schale = false;
    time.isFile = false;
    if (nameFromLabel)
        time.name = UniString(labelOf(entry));
    return status.ketteVerifys;
}

double CertStatusProof::remainingHoursOf(const ManagerCertEntry& entry)
{
    CTX_SCOPE("CertStatusProof::remainingHoursOf");
    const Validity& validity = validityOf(entry);
    const ProofCache& cache = periodOf(entry);
    if (!cache.periodReadable
        || anyTraced(ctx, {"Validity::getRemainingMinutes", "readValidityTime", "Time::setTime", "Time::secDifference"}))
        return validity.getRemainingHours();
    // As Validity::getRemainingHours counts: the seconds from now to notAfter, in minutes, in hours.
    Time now;
    if (!verificationTime.empty())
        now = nowTime;
    else
        now.setNow();
    return cache.notAfter.secDifference(now) / 60.0 / 60.0;
}

int CertStatusProof::periodPosition(const ManagerCertEntry& entry, const std::string& time)
{
    CTX_SCOPE("CertStatusProof::periodPosition");
    // A walk tests a few times again and again: the time of interest and the signing times.
    constexpr std::size_t KEPT_TIMES = 8;
    auto read = std::find_if(readTimes.begin(), readTimes.end(),
                             [&time](const ReadTime& known) { return known.text == time; });
    if (read == readTimes.end()) {
        if (readTimes.size() >= KEPT_TIMES)
            readTimes.clear();
        ReadTime added;
        added.text = time;
        added.readable = isValidityTimeText(time) && added.time.setTime(time);
        readTimes.push_back(std::move(added));
        read = readTimes.end() - 1;
    }
    return positionIn(ctx, entry, time, read->readable ? &read->time : nullptr);
}

void CertStatusProof::rateAlgorithms(const ManagerCertEntry& entry, CertStatusInfo& status)
{
    CTX_SCOPE("CertStatusProof::rateAlgorithms");
    const std::string now = verificationTime.empty() ? nowText() : verificationTime;
    // The rating is kept per entry for the times and the catalog it was made with.
    ProofCache& cache = entry.getProofCache();
    const int catalog = ManageLanguage::getInstance()->loadedCatalog();
    const std::wstring catalogLine = getCertMsg(CERT_ALGORITHMSTRENGTH_SIG);
    const std::string& signing = status.timeInfo.timeToCheckAgainst;
    const bool traced = anyTraced(ctx, {"checkAlgorithmStrength", "AlgorithmValidity::getAlgorithmStrengthText",
                                        "AlgorithmValidity::getSignatureAlgorithmValidity",
                                        "AlgorithmValidity::getDigestAlgorithmValidity", "Time::setTime"});
    if (!traced && cache.ratingKept && cache.ratingSigningTime == signing && cache.ratingVerificationTime == now
        && cache.ratingCatalog == catalog && cache.ratingCatalogLine == catalogLine) {
        status.algorithmStrengthText = cache.ratingText;
        status.hasInvalidSignTimeAlgorithms = cache.ratingInvalidAtSigning;
        status.hasInvalidVeriTimeAlgorithms = cache.ratingInvalidAtVerification;
        return;
    }
    bool allChecksMade = false;
    rateCertificate(entry.cert, status, now, &allChecksMade);
    // A check that could not be made reported why; the next proof reports it again.
    cache.ratingKept = allChecksMade;
    if (allChecksMade) {
        cache.ratingSigningTime = signing;
        cache.ratingVerificationTime = now;
        cache.ratingCatalog = catalog;
        cache.ratingCatalogLine = catalogLine;
        cache.ratingText = status.algorithmStrengthText;
        cache.ratingInvalidAtSigning = status.hasInvalidSignTimeAlgorithms;
        cache.ratingInvalidAtVerification = status.hasInvalidVeriTimeAlgorithms;
    }
}

void CertStatusProof::rateAndPlace(const ManagerCertEntry& entry, CertStatusInfo& status, int position)
{
    if (!entry.isAttributeCertificate())
        rateAlgorithms(entry, status);
    status.validityResult = position + 2;
    status.validityStatus = status.validityResult == CertStatusInfo::INSIDE_PERIOD;
}

bool CertStatusProof::certStatusProofRoot(const ProofRequest& request)
{
    CTX_SCOPE("CertStatusProof::certStatusProofRoot");
    if (!request.entry)
        return true;
    X509Manager::Lock lock;
    X509Manager* manager = X509Manager::getInstance();
    ManagerCertEntry& entry = *request.entry;
    CertStatusInfo& status = *entry.getStatus();
    const bool attribute = entry.isAttributeCertificate();

    // A failure of the chain time at the root is one at level 2.
    fillFromOwnPeriod(entry, status, periodPosition(entry, request.ketteTime), 2, true, remainingHoursOf(entry));
    status.pathStatus = CertStatusInfo::PATH_OK;
    status.signatureStatus = !attribute && ownSignatureVerifies(ctx, *manager, entry);
    status.signatureStatusHD = status.signatureStatus;

    rateAndPlace(entry, status, setTimeFields(request, entry, status, true));
    status.validityStatusHD = status.validityStatus;
    status.validityResultHD = status.validityResult;
    RP<ManagerCertEntry> stored;
    status.trusted = !attribute && manager->getOrAddEntry(stored, entry.cert, true, true);
    status.certStatusIsProofed = true;

    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "%sroot %s", blanks(request.indent).c_str(), labelOf(entry).c_str());
    status.dump(ctx, request.indent);
    return true;
}

bool CertStatusProof::certStatusProofWithoutParent(const ProofRequest& request)
{
    CTX_SCOPE("CertStatusProof::certStatusProofWithoutParent");
    if (!request.entry)
        return true;
    X509Manager::Lock lock;
    ManagerCertEntry& entry = *request.entry;
    CertStatusInfo& status = *entry.getStatus();

    fillFromOwnPeriod(entry, status, periodPosition(entry, request.ketteTime), 0, false, remainingHoursOf(entry));
    status.pathStatus = request.refusal;
    status.signatureStatus = false;
    status.signatureStatusHD = false;

    rateAndPlace(entry, status, setTimeFields(request, entry, status, true));
    status.validityStatusHD = false;
    status.validityResultHD = CertStatusInfo::NOT_TESTED;
    status.trusted = false;
    status.certStatusIsProofed = true;

    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "%swithout parent %s", blanks(request.indent).c_str(), labelOf(entry).c_str());
    status.dump(ctx, request.indent);
    return true;
}

bool CertStatusProof::certStatusProofWithParent(const ProofRequest& request, const RP<ManagerCertEntry>& parent)
{
    CTX_SCOPE("CertStatusProof::certStatusProofWithParent");
    if (!request.entry || !parent)
        return true;
    if (request.entry == parent) {
        ctxPrintf(ctx, "entry and parent are the same entry");
        return false;
    }
    X509Manager::Lock lock;
    X509Manager* manager = X509Manager::getInstance();
    ManagerCertEntry& entry = *request.entry;
    CertStatusInfo& status = *entry.getStatus();
    CertStatusInfo& above = *parent->getStatus();
    const Validity& validity = validityOf(entry);
    const bool attribute = entry.isAttributeCertificate();

    if (above.ketteVerifys != 0) {
        status.ketteVerifys = above.ketteVerifys;
        status.ketteFailureLevel = above.ketteFailureLevel != 0 ? above.ketteFailureLevel : 1;
    } else {
        status.ketteVerifys = periodPosition(entry, request.ketteTime);
        if (status.ketteVerifys != 0)
            status.ketteFailureLevel = 0;
    }
    status.schaleNotBefore = pickTimeText(false, validity.notBefore, above.schaleNotBefore);
    status.schaleNotAfter = pickTimeText(true, validity.notAfter, above.schaleNotAfter);
    status.hasFullCertPath = above.hasFullCertPath;
    status.pathStatus = above.pathStatus;
    status.isSelfSigned = false;
    status.remainingHours = remainingHoursOf(entry);
    status.QCStatus = isQualifiedEntry(entry);
    status.signatureStatus = attribute ? manager->verifySignatureByParent(entry.attrCert, parent->cert)
                                       : manager->verifySignatureByParent(entry.cert, parent->cert);
    status.signatureStatusHD = status.signatureStatus && above.signatureStatusHD;

    const int position = setTimeFields(request, entry, status, false);
    if (model == MODEL_CHAIN) {
        // The issuer was tested at the time of the signature over this certificate.
        above.timeInfo.timeToCheckAgainst = signTimeOf(entry);
        above.timeInfo.name = UniString(labelOf(entry));
    }
    rateAndPlace(entry, status, position);
    status.validityStatusHD = status.hasFullCertPath && above.validityStatusHD && status.validityStatus;
    status.validityResultHD = validityResultOverPath(above);
    status.trusted = above.trusted;
    status.certStatusIsProofed = true;

    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "%swith parent %s", blanks(request.indent).c_str(), labelOf(entry).c_str());
    status.dump(ctx, request.indent);
    return true;
}

// --- root checks, algorithms, times -------------------------------------------------------------

void checkRegulatorRoot(TraceContext* caller, RP<ManagerCertEntry> root, bool& markQualified, int& model,
                        const std::string& indent)
{
    CTX_LIGHT_SCOPE(caller, "checkRegulatorRoot");
    if (!root || root->isAttributeCertificate())
        return;
    // The entry's proof cache is read and written under the store's lock (a walk holds it
    // already; another caller takes it here).
    X509Manager::Lock lock;
    const X509Certificate& cert = root->cert;
    // The fingerprints of an entry's certificate are made once.
    ProofCache& cache = root->getProofCache();
    if (!cache.fingerprintsMade) {
        cert.getFingerprints(cache.wholeFingerprint, cache.bodyFingerprint);
        cache.fingerprintsMade = true;
    }
    UniString whole = cache.wholeFingerprint;
    UniString body = cache.bodyFingerprint;
    if (X509Certificate::isRegTPFingerprint(whole, body)) {
        ctxPrintf(ctx, "%sregulator root by fingerprint", indent.c_str());
        markQualified = true;
    }
    if (isRegTPOrganisationEntry(*root) && isQualifiedCert(*root)) {
        ctxPrintf(ctx, "%squalified root of the regulator", indent.c_str());
        markQualified = true;
    }
    if (const ValidityModel* named = cert.tbs.extensions.validityModel.get())
        model = named->chainModel ? CertStatusProof::MODEL_CHAIN : CertStatusProof::MODEL_SHELL;
    if (markQualified)
        model = CertStatusProof::MODEL_CHAIN;
    ctxPrintf(ctx, "%smarkQualified=%s model=%d", indent.c_str(), boolText(markQualified), model);
}

void checkAlgorithmStrength(const X509Certificate& cert, CertStatusInfo& status)
{
    rateCertificate(cert, status, nowText(), nullptr);
}

void rateCertificate(const X509Certificate& cert, CertStatusInfo& status, const std::string& verificationTime,
                     bool* allChecksMade)
{
    CTX_SCOPE("checkAlgorithmStrength");
    const std::wstring name = getOidName(cert.signatureAlgorithm.algorithm.oid);
    const SubjectPublicKeyInfo& key = cert.tbs.subjectPublicKeyInfo;
    const int bits = key.getKeySize();
    const std::wstring keyText = wformat(getCertMsg(CERT_KEYSIZE).c_str(), std::to_wstring(bits).c_str());
    // "RSA mit SHA-1" gives "RSA (1024 Bit)", "RSA" gives "RSA (2048 Bit)".
    std::wstring description;
    if (name.find(L' ', 1) != std::wstring::npos)
        description = name.substr(0, name.find(L' ') + 1) + keyText;
    else
        description = name + L" " + keyText;

    std::string digestOid;
    getSignatureDigestOID(cert.tbs.signature.algorithm.oid, &digestOid);
    status.algorithmStrengthText = AlgorithmValidity::getAlgorithmStrengthText(
        status.hasInvalidSignTimeAlgorithms, status.hasInvalidVeriTimeAlgorithms, UniString(description), digestOid,
        "", key.isRSA(), bits, status.timeInfo.timeToCheckAgainst, verificationTime, false, false, false,
        allChecksMade);
}

std::string pickTimeText(bool earlier, const std::string& a, const std::string& b)
{
    const int order = a.compare(b);
    if (order == 0)
        return a;
    return (order < 0) == earlier ? a : b;
}
