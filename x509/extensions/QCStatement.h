// The qualified-certificate statements ("1 3 6 1 5 5 7 1 3"): the identifier of every statement,
// the EU transaction limit as an embedded MonetaryLimit and the retention period.
#pragma once

#include "asn1/ObjectIdentifier.h"
#include "foundation/core/UniString.h"
#include "x509/extensions/Extension.h"
#include "x509/extensions/MonetaryLimit.h"

#include <string>
#include <vector>

class QCStatement : public Extension {
public:
    // Empties `statementIds`, then the frame with "QCStatement" and "1 3 6 1 5 5 7 1 3" and
    // the value.
    bool init(const ASN1Object& entry);
    // Throws "Keine Sequence für QCStatement" and the errors of euLimitValue's reading.
    bool setExtnValue(const ASN1Object& value) override;

    // Per statement the identifier's display name; after a QcLimitValue the limit's lines,
    // after a QcRetentionPeriod the period.
    void getText(bool& ok, std::vector<std::wstring>& lines) const;

    // True when the statements include the compliance statement "0 4 0 1862 1 1".
    bool hasQcComplience() const;

    std::vector<ObjectIdentifier> statementIds;
    // Filled by a statement "0 4 0 1862 1 2"; otherwise empty and not available. It is never
    // placed in a container slot and lives with this object.
    MonetaryLimit euLimitValue;
    UniString retentionPeriod;  // "0 4 0 1862 1 3"
};
