// What status proofs (CertStatusProof) work out of a store entry's certificate and would
// otherwise work out again at every proof: the validity period read as times, the SHA-1
// fingerprint texts, the organisation and qualification tests, the last algorithm rating
// with what it was made for, and the verdicts of CAs' name constraints on the certificate. The certificate of an entry does not change, so what is kept
// stays right; the rating is kept together with the times and the catalog it was made with
// and is used only for the same ones. ManagerCertEntry::getProofCache gives it; read and
// write it under the store's lock: its users are the steps of a status proof's walk, which
// hold the lock from start to end, and checkRegulatorRoot, which takes it.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/UniString.h"
#include "foundation/text/Time.h"

#include <string>
#include <vector>

struct ProofCache {
    // notBefore and notAfter read (periodReadable: both read without error).
    bool periodRead = false;
    bool periodReadable = false;
    Time notBefore;
    Time notAfter;

    // X509Certificate::getFingerprints.
    bool fingerprintsMade = false;
    UniString wholeFingerprint;
    UniString bodyFingerprint;

    // X509Certificate::isRegTPOrganisation and isTCCertificate: -1 not known yet, else 0 or 1.
    int regTPOrganisation = -1;
    int tcCertificate = -1;
    // X509Certificate::isQualified (the proof that sets the qualified mark sets it here too).
    int qualified = -1;

    // checkAlgorithmStrength for these times and this catalog (its id and its line text).
    bool ratingKept = false;
    std::string ratingSigningTime;
    std::string ratingVerificationTime;
    int ratingCatalog = -1;
    std::wstring ratingCatalogLine;
    UniString ratingText;
    bool ratingInvalidAtSigning = false;
    bool ratingInvalidAtVerification = false;

    // The check of a root's own signature (X509Manager::verifySignatureByParent of the
    // certificate under itself): -1 not made yet, else 0 or 1.
    int ownSignature = -1;

    // IssuerRules::nameRefusal of the certificate under each CA with name constraints it was
    // matched against, the CA known by its certificate's encoding: the path search and the
    // proof ask for the same pair, and the names × subtrees match is made once.
    struct NameVerdict {
        ByteBuffer caEncoding;
        // The refusal's trace line; empty when the constraints let the certificate pass.
        std::string line;
    };
    std::vector<NameVerdict> nameVerdicts;
};
