// The status record of a certificate or attribute certificate: what the last status proof
// found about its signatures, its validity at the time of interest, its path to a root, its
// qualification and the suitability of its algorithms. Every store entry owns one; card signer
// records and open viewer dialogs hold copies. A plain value record.
//
//     CertStatusInfo status;                  // defaults: not proofed, shell model
//     ... a status proof fills it ...
//     status.dump(ctx, 2);                    // one trace line per field, when ctx is traced
#pragma once

#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"

#include <string>

// Against which time the validity was tested, and why.
struct StatusTimeItem {
    std::string timeToCheckAgainst;  // GeneralizedTime text, four-digit year
    bool signTime = false;  // the time is that of a signature (else a given time)
    bool schale = true;     // shell model; false: chain model
    bool isFile = false;    // the signature of signTime is over a file (else over a certificate)
    UniString name;         // the signed item: file name or the signed certificate's label

    bool operator==(const StatusTimeItem&) const = default;
};

struct CertStatusInfo {
    // Validity positions of validityResult and validityResultHD.
    enum { NOT_TESTED = 0, BEFORE_PERIOD = 1, INSIDE_PERIOD = 2, AFTER_PERIOD = 3 };
    // Values of pathStatus: why the path ends short of a root although issuers were found.
    enum {
        PATH_OK = 0,               // no link refused
        PATH_ISSUER_NOT_CA = 1,    // an issuer lacks the CA flag (BasicConstraints cA TRUE) or keyCertSign
        PATH_LENGTH_EXCEEDED = 2,  // an issuer's pathLenConstraint is exceeded
        PATH_SEARCH_BOUND = 3,     // the search hit its depth or size bound
        PATH_NAME_CONSTRAINTS = 4, // a name lies outside an issuer's name constraints
        PATH_UNKNOWN_CRITICAL = 5, // a certificate carries a critical extension not decoded
    };
    // "ok", "issuer not CA", "path length exceeded", "search bound", "name constraints",
    // "unknown critical extension"; "?" for another value.
    static const char* pathStatusText(int pathStatus);

    // One trace line per field into the scope, each starting with `indent` blanks; nothing
    // when the scope is not traced. Lines, in this order: isSelfSigned, signatureStatus,
    // signatureStatusHD, QCStatus, ocspPerformStatus, ocspStatus, hasFullCertPath,
    // validityResult, validityResultHD, validityStatus, validityStatusHD, timeToCheckAgainst,
    // ketteVerifys, schaleNotBefore, schaleNotAfter, TimeItem.isFile, TimeItem.name, signTime,
    // schale; then pathStatus when it is not PATH_OK.
    void dump(TraceContext* scope, int indent) const;

    bool operator==(const CertStatusInfo&) const = default;

    bool certStatusIsProofed = false;
    bool signatureStatus = false;     // verified with the issuer's key (a root: its own)
    bool signatureStatusHD = false;   // every signature up to the root verified
    bool validityStatus = false;      // validityResult is 2
    bool validityStatusHD = false;    // this and every certificate above valid, path complete
    bool QCStatus = false;
    bool hasFullCertPath = false;     // the path reaches a self-signed root
    bool isSelfSigned = false;
    bool hasInvalidSignTimeAlgorithms = false;  // an algorithm unsuitable at timeToCheckAgainst
    bool hasInvalidVeriTimeAlgorithms = false;  // an algorithm unsuitable now
    UniString algorithmStrengthText;
    int validityResult = NOT_TESTED;
    int validityResultHD = NOT_TESTED;  // over the issuing certificates of the path
    bool trusted = false;               // the root of the path is held by the store
    int ocspPerformStatus = 3;          // online status check: never made, carried unchanged
    int ocspStatus = 2;
    UniString extraText;
    double remainingHours = -1.0;       // until notAfter; negative when expired
    StatusTimeItem timeInfo;
    int ketteVerifys = 0;       // chain time against the period: -1 before, 0 inside, 1 after
    int ketteFailureLevel = 0;  // 0 this certificate, 1 an issuer below the root, 2 the root
    std::string schaleNotBefore;  // intersection of the periods along the path
    std::string schaleNotAfter;
    int pathStatus = PATH_OK;  // this certificate's or an issuer's link refused, or the search bounded
};
