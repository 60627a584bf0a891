// The restriction ("1 3 36 8 3 8"): the value text of its directory string.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>
#include <vector>

class Restriction : public Extension {
public:
    // Frame with "Restriction" and "1 3 36 8 3 8"; then the value is decoded.
    bool init(const ASN1Object& entry);
    // `restriction` becomes the value's type name, a blank and its decoded text.
    bool setExtnValue(const ASN1Object& value) override;

    // One line: the text of the value, without label.
    void getText(bool& ok, std::vector<std::wstring>& lines) const;

    std::string restriction;
};
