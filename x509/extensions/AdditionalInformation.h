// The additional information ("1 3 36 8 3 15"): the directory string as display text.
#pragma once

#include "foundation/core/UniString.h"
#include "x509/extensions/Extension.h"

class AdditionalInformation : public Extension {
public:
    // Frame with "AdditionalInformation" and "1 3 36 8 3 15"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    UniString information;
};
