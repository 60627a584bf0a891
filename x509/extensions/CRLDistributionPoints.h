// The CRL distribution points ("2 5 29 31"): one DistributionPoint per element of the value. The
// class text passed to the frame begins with a lower-case letter, "cRLDistributionPoints".
#pragma once

#include "x509/cert/GeneralName.h"
#include "x509/extensions/Extension.h"

#include <vector>

// The [0] name of a distribution point: a full name only. A plain record, copied deeply.
class DistributionPointName {
public:
    // The node holds exactly one element: a constructed [0] fills `fullName`, a constructed [1]
    // name relative to the CRL issuer is accepted and not kept; otherwise BaseException("").
    // `available` is set at the end.
    void init(const ASN1Object& node);

    bool available = false;
    GeneralNames fullName;
};

// The [1] reasons: bits 0 to 6 of the reason BIT STRING. A plain record, copied deeply.
class ReasonFlags {
public:
    // A universal BIT STRING, or the implicitly tagged primitive [1] of a distribution point
    // (its content read as a BIT STRING); anything else throws BaseException(""). A content
    // that the BIT STRING decoder refuses gives no flag.
    void init(const ASN1Object& node);

    bool available = false;
    bool unspecified = false;
    bool keyCompromise = false;
    bool cACompromise = false;
    bool affiliationChanged = false;
    bool superseded = false;
    bool cessationOfOperation = false;
    bool certificateHold = false;
};

// One distribution point. A plain record, copied deeply.
class DistributionPoint {
public:
    // A SEQUENCE of the fields in their order, each by its class, form and tag: a constructed
    // [0] name, a primitive [1] reasons, a constructed [2] CRL issuer names (with a copy of the
    // element); any other element, one out of order, or a node that is no SEQUENCE throws
    // BaseException("").
    void init(const ASN1Object& node);

    DistributionPointName distributionPoint;  // [0]
    ReasonFlags reasons;                      // [1]
    GeneralNames cRLIssuer;                   // [2]
    ASN1Object cRLIssuerValue;                // a copy of the [2] element
};

class CRLDistributionPoints : public Extension {
public:
    // Frame with "cRLDistributionPoints" and "2 5 29 31"; then `distributionPoints` is emptied
    // and the value decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    std::vector<DistributionPoint> distributionPoints;
};
