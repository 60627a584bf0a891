#include "x509/extensions/QCStatement.h"

#include <algorithm>

namespace {

constexpr const char* QC_COMPLIANCE = "0 4 0 1862 1 1";

} // namespace

bool QCStatement::init(const ASN1Object& entry)
{
    CTX_SCOPE("QCStatement::init");
    statementIds.clear();
    if (!extInit(entry, "QCStatement", "1 3 6 1 5 5 7 1 3"))
        return false;
    ctxPrintf(ctx, "super init finish");
    return setExtnValue(extnValue);
}

bool QCStatement::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}

bool QCStatement::hasQcComplience() const
{
    return std::any_of(statementIds.begin(), statementIds.end(),
                       [](const ObjectIdentifier& id) { return id.oid == QC_COMPLIANCE; });
}
