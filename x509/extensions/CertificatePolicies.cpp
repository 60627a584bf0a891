#include "x509/extensions/CertificatePolicies.h"

#include <algorithm>

namespace {

constexpr const char* SIGG_POLICY = "1 3 36 8 1 1";

} // namespace

bool NoticeReference::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
    return false;
}

bool UserNotice::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
    return false;
}

bool PolicyQualifierInfo::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
    return false;
}

bool PolicyInformation::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
    return false;
}

bool CertificatePolicies::init(const ASN1Object& entry)
{
    if (!extInit(entry, "CertificatePolicies", "2 5 29 32"))
        return false;
    return setExtnValue(extnValue);
}

bool CertificatePolicies::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}

bool CertificatePolicies::isSigGconform() const
{
    return std::any_of(policies.begin(), policies.end(),
                       [](const PolicyInformation& p) { return p.policyIdentifier.oid == SIGG_POLICY; });
}
