// The parts of the certificate judgements that certificates and attribute certificates share:
// the SHA-1 fingerprint text, the signing time, and the signature-law rules of the qualified
// test (SigG-conform policies, QC statements before and after the end of 2003).
//
//     UniString whole = sha1FingerprintText(der);             // "AB CD ... 12", 59 characters
//     std::string signTime = certSignTime(ctx, extensions, validity, true);
//     bool qualified = isQualifiedBySignatureLaw(ctx, extensions, signTime);
//
// The trace lines go to the caller's scope.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"

#include <string>

class Extensions;
class Validity;

// The signing time that decides between the two QC-statement rules: 31 December 2003,
// 23:59:59 UTC. A signing time exactly at it counts as not after it.
inline constexpr const char* QC_COMPLIANCE_CUTOFF = "20031231235959Z";

// The SHA-1 digest of the bytes as two upper-case hex digits per octet, separated by single
// blanks (59 characters).
UniString sha1FingerprintText(const ByteBuffer& bytes);

// The DateOfCertGen text when useDateOfCertGen is set and the container holds that extension
// (traced "dateofcertgen:%s"), otherwise the validity start.
std::string certSignTime(TraceContext* caller, const Extensions& extensions, const Validity& validity,
                         bool useDateOfCertGen);

// The rules of the qualified test that both kinds of certificate apply:
//   - CertificatePolicies present and SigG-conform, or
//   - signed after the cut-off: a QCStatement with QcCompliance ("%s liegt nach dem 31.12.03",
//     then "qcComplience enthalten!" when it holds);
//   - signed at or before it: any QCStatement ("qcStatement enthalten!").
// A signing time that is no well-formed time text (readValidityTime) counts as now, so it needs
// QcCompliance or conform policies.
bool isQualifiedBySignatureLaw(TraceContext* caller, const Extensions& extensions, const std::string& signTime);
