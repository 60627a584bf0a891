/*
 * Computes the SHA-1 fingerprint text and judges qualification in two steps: certSignTime picks a
 * time text, and isQualifiedBySignatureLaw parses it to choose which QC-statement rule applies.
 */
#include "x509/cert/CertClassification.h"

#include "crypto/HashDigest.h"
#include "foundation/text/Time.h"
#include "x509/cert/Validity.h"
#include "x509/extensions/Extensions.h"

UniString sha1FingerprintText(const ByteBuffer& bytes)
{
    ByteBuffer digest;
    computeSha1(digest, bytes);
    UniString text;
    // 20 digest octets give 40 hex digits plus 19 blanks, hence 59 characters.
    text.setHexString(digest.data(), digest.size());
    return text;
}

std::string certSignTime(TraceContext* caller, const Extensions& extensions, const Validity& validity,
                         bool useDateOfCertGen)
{
    // With the flag set but no such extension, the validity start is returned without a trace
    // line.
    if (useDateOfCertGen && extensions.dateOfCertGen) {
        const std::string& text = extensions.dateOfCertGen->dateOfCertGen;
        ctxPrintf(caller, "dateofcertgen:%s", text.c_str());
        return text;
    }
    return validity.notBefore;
}

bool isQualifiedBySignatureLaw(TraceContext* caller, const Extensions& extensions, const std::string& signTime)
{
    const bool policyRule = extensions.certificatePolicies && extensions.certificatePolicies->isSigGconform();
    const bool hasQc = static_cast<bool>(extensions.qcStatement);
    // Testing hasQc first keeps an absent qcStatement from being dereferenced.
    const bool qcCompliance = hasQc && extensions.qcStatement->hasQcComplience();

    // Both start at now; a text that is no well-formed time leaves that.
    Time signing;
    signing.setNow();
    readValidityTime(caller, signTime, signing);
    Time cutoff;
    cutoff.setNow();
    readValidityTime(caller, QC_COMPLIANCE_CUTOFF, cutoff);

    bool qcRule = false;
    // Strict comparison: 20031231235959Z takes the else branch, 20040101000000Z this one.
    if (cutoff.isBefore(signing)) {
        ctxPrintf(caller, "%s liegt nach dem 31.12.03", signTime.c_str());
        qcRule = qcCompliance;
        if (qcRule)
            ctxPrintf(caller, "qcComplience enthalten!");
    } else {
        qcRule = hasQc;
        if (qcRule)
            ctxPrintf(caller, "qcStatement enthalten!");
    }
    // Conform policies suffice at any signing time; the QC trace lines are written regardless.
    return policyRule || qcRule;
}
