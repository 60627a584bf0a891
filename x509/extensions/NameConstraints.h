// The name constraints ("2 5 29 30"): the permitted [0] and excluded [1] subtree parts, each a
// GeneralSubtree record.
#pragma once

#include "x509/cert/GeneralName.h"
#include "x509/extensions/Extension.h"

#include <string>
#include <vector>

// One constraint part: the names of the tagged subtree list with its minimum and maximum.
// A plain record, copied deeply.
class GeneralSubtree {
public:
    // Reads one part, the tagged list of RFC 5280 subtrees
    // SEQUENCE { base GeneralName, minimum [0] INTEGER DEFAULT 0, maximum [1] INTEGER OPTIONAL }:
    // `minimum` becomes "0", `maximum` and `base` empty and `available` false; the base name of
    // every subtree is appended to `base`, a [0] (content read as INTEGER) gives `minimum`, a [1]
    // `maximum` (the last subtree that has one wins), a universal INTEGER is skipped; `available`
    // is set at the end. A part that is not constructed or empty, a subtree that is no
    // constructed SEQUENCE or empty, a base that does not decode in its form
    // (GeneralName::unreadable) or whose form is a guess (GeneralName::formUnknown: a subtree of
    // which form?) or any other element throws BaseException(""); the
    // general-name reader's exceptions pass through. `ranged` gets one flag per subtree.
    void init(const ASN1Object& node);

    bool available = false;
    GeneralNames base;
    std::string minimum;
    std::string maximum;
    // Per subtree, in the order of `base`: it carries a minimum other than 0 or a maximum,
    // which RFC 5280 rules out for every name form.
    std::vector<bool> ranged;
};

class NameConstraints : public Extension {
public:
    // Frame with "NameConstraints" and "2 5 29 30"; then the value is decoded.
    bool init(const ASN1Object& entry);
    // The value in DER (Extension::parseDerValue), a constructed SEQUENCE of at most one [0]
    // (A0) and then at most one [1] (A1) part; anything else throws BaseException(""), so that
    // the extension is listed as unknown: its CA then binds every path through it.
    bool setExtnValue(const ASN1Object& value) override;

    GeneralSubtree permittedSubtrees;
    GeneralSubtree excludedSubtrees;
};
