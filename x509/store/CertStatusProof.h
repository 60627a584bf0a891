// The status proof of a certificate or attribute certificate of the store: it walks up the
// entry's certification path to a self-signed root and fills the status record of every entry
// on the way, root first, with what it found about signatures, validity periods, the path, the
// qualification and the suitability of the algorithms.
//
//     CertStatusProof proof(TimeItem());                  // the time of interest: now
//     CertStatusInfo status;                              // isFile and name of the signed item
//     ManagerCertEntryList path;
//     if (proof.proofCertificate(entry, status, path))    // status and path copied from the entry
//         ...
//     proof.getCertStatus(cert, status);                  // copies the record whatever the result
//
// Two validity models:
//   - shell (0, "schale"): every certificate of the path must be valid at the time of interest;
//     the record's schaleNotBefore/schaleNotAfter carry the intersection of the periods;
//   - chain (1, "kette"): the top-level certificate must be valid at the time of interest, each
//     issuer at the moment its child was made (the child's DateOfCertGen, else its notBefore).
// A path ends at a root only when the root signs itself, and every issuer on it must be a CA
// whose pathLenConstraint the path keeps, every certificate below the root must carry no
// critical extension left undecoded and keep the name constraints of the CAs above it
// (IssuerRules): a link refused so counts as a missing issuer, and the record's pathStatus
// tells why, on this level and every level below it.
// The model is chosen at the first top-level proof of the object (ValidityModel extension,
// German qualified certificates) and settled by the root: a regulator root (by fingerprint, or
// by organisation and qualification) gives the chain model and marks the top-level certificate
// qualified.
//
// Threads: a top-level proof holds the store's lock from start to end, since it sets the
// store's process-wide compare mode (values for a TC TrustCenter certificate, bytes otherwise)
// and leaves it at bytes. One object serves one thread.
#pragma once

#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "foundation/text/Time.h"
#include "x509/store/CertStatusInfo.h"
#include "x509/store/ManagerCertEntry.h"
#include "x509/store/TimeItem.h"

#include <string>
#include <vector>

class X509Certificate;

// One step of the walk.
struct ProofRequest {
    RP<ManagerCertEntry> entry;
    // The time this entry's validity is tested at in the chain model: the signing time of the
    // certificate below it; the top-level step replaces it by the time of interest.
    std::string ketteTime;
    bool isFile = false;  // the signed item is a file (StatusTimeItem::isFile)
    UniString name;       // the signed item (StatusTimeItem::name)
    bool topLevel = false;
    int indent = 0;       // blanks in front of the step's trace lines
    // Non-self-issued certificates from the top level's direct issuer up to this entry, this one
    // included (0 on the top level): what the pathLenConstraint of this entry's issuer must allow.
    int intermediates = 0;
    // Why this entry goes without its issuer (CertStatusInfo::PATH_...), for the path-less step.
    int refusal = 0;
};

class CertStatusProof {
public:
    enum Model { MODEL_UNDETERMINED = -1, MODEL_SHELL = 0, MODEL_CHAIN = 1 };

    explicit CertStatusProof(const TimeItem& time);
    ~CertStatusProof() = default;
    CertStatusProof(const CertStatusProof&) = delete;
    CertStatusProof& operator=(const CertStatusProof&) = delete;

    // Top-level proof of the entry with isFile and name from the caller's status. On success
    // the entry's record is copied into `status` and its stored path into `path`; on failure
    // both stay as they were.
    bool proofCertificate(RP<ManagerCertEntry> entry, CertStatusInfo& status, ManagerCertEntryList& path);
    // The same for an attribute-certificate entry, without the path.
    bool proofAttributeCertificate(RP<ManagerCertEntry> entry, CertStatusInfo& status);
    // Proofs the certificate's store entry (getOrAddEntry, so it is stored when it can be) and
    // copies its record into `status`, whatever the proof gave.
    void getCertStatus(const X509Certificate& cert, CertStatusInfo& status);
    // Top-level proof of the entry with isFile and name from its own record.
    bool proofEntry(RP<ManagerCertEntry> entry);

    // One level of the walk: the issuer first, then this entry's record. False without an
    // entry, for a certificate that did not parse, and on a path that returns to an entry
    // being proofed; true otherwise, also when no issuer is found.
    bool certStatusProofI(ProofRequest request);
    // The record of a self-signed root. Always true.
    bool certStatusProofRoot(const ProofRequest& request);
    // The record of an entry whose issuer is unknown or failed. Always true.
    bool certStatusProofWithoutParent(const ProofRequest& request);
    // The record of an entry from its issuer's record. False, changing nothing, when the
    // parent is the entry itself.
    bool certStatusProofWithParent(const ProofRequest& request, const RP<ManagerCertEntry>& parent);
    // Whether the entry is on the current walk; appends it when it is not.
    bool checkRecursion(ManagerCertEntry* entry);
    // IssuerRules::nameRefusal of every CA above the entry on the current walk (the root
    // aside) for the entry's certificate; PATH_OK for a self-issued certificate below the top.
    int nameRefusal(TraceContext* ctx, const ManagerCertEntry& entry, bool topLevel);

    int getModel() const { return model; }
    const std::string& getCheckTime() const { return checkTime; }
    bool getMarkQualified() const { return markQualified; }
    bool getHasRecursionError() const { return hasRecursionError; }

private:
    // The top-level proof of the caller's entry points: isFile and name from `status`; on
    // success the record, and the stored path when asked for, are copied out.
    bool proofForCaller(RP<ManagerCertEntry> entry, CertStatusInfo& status, ManagerCertEntryList* path);
    // The model of the top-level entry before its root is seen.
    int chooseModel(const ManagerCertEntry& entry) const;
    // The time fields of the record by model and level; the position (-1, 0, 1) of the tested
    // time is returned. In the chain model below the top, the entry's label becomes the name
    // when `nameFromLabel` is set.
    int setTimeFields(const ProofRequest& request, const ManagerCertEntry& entry, CertStatusInfo& status,
                      bool nameFromLabel);
    // The rating of an X.509 certificate, then the validity results of the position.
    void rateAndPlace(const ManagerCertEntry& entry, CertStatusInfo& status, int position);
    // checkAlgorithmStrength at this proof's current time, kept per entry for the next proof.
    void rateAlgorithms(const ManagerCertEntry& entry, CertStatusInfo& status);
    // The position (-1, 0, 1) of a time text in the entry's validity period
    // (certStatusProofcompareTimes), the texts read kept for the next calls.
    int periodPosition(const ManagerCertEntry& entry, const std::string& time);
    // Validity::getRemainingHours of the entry's validity, from the period read once and this
    // proof's current time.
    double remainingHoursOf(const ManagerCertEntry& entry);

    TimeItem timeSource;
    int model = MODEL_UNDETERMINED;
    std::string checkTime;
    // The current time of a top-level proof's algorithm ratings; empty outside one.
    std::string verificationTime;
    // That time as read, and the text it was read from.
    Time nowTime;
    std::string nowTimeText;
    // The time texts periodPosition() read last, each with whether it read cleanly.
    struct ReadTime {
        std::string text;
        Time time;
        bool readable = false;
    };
    std::vector<ReadTime> readTimes;
    bool markQualified = false;
    bool hasRecursionError = false;
    // The entries of the current walk, top-level entry first; not counted (the walk's
    // requests hold them).
    std::vector<ManagerCertEntry*> visited;
};

// The checks of a self-signed root (under the store's lock), in this order: its fingerprints in the regulator list, or
// the regulator's organisation on a qualified root, set markQualified; a ValidityModel
// extension sets the model; markQualified sets the chain model.
void checkRegulatorRoot(TraceContext* caller, RP<ManagerCertEntry> root, bool& markQualified, int& model,
                        const std::string& indent);
// The suitability of the certificate's signature algorithm, key length and digest at the
// record's timeToCheckAgainst and now: algorithmStrengthText and the two flags.
void checkAlgorithmStrength(const X509Certificate& cert, CertStatusInfo& status);
// The same with the given current time; `allChecksMade` (when given) tells whether every check
// could be made (AlgorithmValidity::getAlgorithmStrengthText).
void rateCertificate(const X509Certificate& cert, CertStatusInfo& status, const std::string& verificationTime,
                     bool* allChecksMade);
// The later (earlier false) or the earlier (earlier true) of two time texts in the normalised
// form, by text order; `a` on equality. An empty text is the smallest.
std::string pickTimeText(bool earlier, const std::string& a, const std::string& b);
