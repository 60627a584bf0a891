// The additional information ("1 3 36 8 3 15"): the directory string as display text.
#pragma once

#include "foundation/core/UniString.h"
#include "x509/extensions/Extension.h"

#include <string>
#include <vector>

class AdditionalInformation : public Extension {
public:
    // Frame with "AdditionalInformation" and "1 3 36 8 3 15"; then the value is decoded.
    bool init(const ASN1Object& entry);
    // `information` becomes the directory string as wide text; a value widened from narrow
    // text keeps one trailing blank. Throws "Content Octets sind nicht ASN1".
    bool setExtnValue(const ASN1Object& value) override;

    // One line: `information`, without label.
    void getText(bool& ok, std::vector<std::wstring>& lines) const;

    UniString information;
};
