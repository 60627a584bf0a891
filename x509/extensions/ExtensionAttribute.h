// The attributes whose values are extension values: the signature-law twins
// RestrictionAttribute ("1 3 36 8 3 8"), AdditionalInformationAttribute ("1 3 36 8 3 15"),
// ProcurationAttribute ("1 3 36 8 3 2"), DeclarationOfMajorityAttribute ("1 3 36 8 3 5") and
// AdmissionAttribute ("1 3 36 8 3 3").
//
// Each value of such an attribute becomes one object of the extension class, decoded by its
// setExtnValue without an extension frame (extnID, critical and extnValue stay empty); the
// objects live in the base's `extensions`, in value order, each available. The attribute's lines
// are those of its objects in order, except that a procuration's getText empties the list first,
// so a procuration attribute shows its last value only.
//
//     ProcurationAttribute attribute;
//     if (attribute.init(ctx, node) && attribute.expandExtensionAttribute(ctx))
//         for (const Procuration* p : attribute.values()) ...
#pragma once

#include "x509/extensions/AdditionalInformation.h"
#include "x509/extensions/Admission.h"
#include "x509/extensions/Attribute.h"
#include "x509/extensions/DeclarationOfMajority.h"
#include "x509/extensions/Procuration.h"
#include "x509/extensions/Restriction.h"

#include <vector>

template <class Value>
class ExtensionAttribute : public Attribute {
public:
    // A new Value decoded from the OCTET STRING node, appended and returned. An exception of the
    // decoding passes on, and the object is discarded.
    Extension* addExtension(const ASN1Object& value) override;
    // The base's reading; when the caller's scope is traced, then the banner and "%d/%s" for
    // every line of every object (numbered from 0). The base's result.
    bool expandExtensionAttribute(TraceContext* caller) override;
    // The lines of every object, in order.
    void getText(std::vector<std::wstring>& lines) const override;

    // The decoded objects, in value order.
    std::vector<const Value*> values() const;

protected:
    // The trace line written before the objects' lines.
    virtual const char* banner() const = 0;
};

extern template class ExtensionAttribute<Restriction>;
extern template class ExtensionAttribute<AdditionalInformation>;
extern template class ExtensionAttribute<Procuration>;
extern template class ExtensionAttribute<DeclarationOfMajority>;
extern template class ExtensionAttribute<Admission>;

class RestrictionAttribute : public ExtensionAttribute<Restriction> {
protected:
    const char* banner() const override;
};

class AdditionalInformationAttribute : public ExtensionAttribute<AdditionalInformation> {
protected:
    const char* banner() const override;
};

class ProcurationAttribute : public ExtensionAttribute<Procuration> {
protected:
    const char* banner() const override;
};

class DeclarationOfMajorityAttribute : public ExtensionAttribute<DeclarationOfMajority> {
public:
    // The base's, in the scope "DeclarationOfMajorityAttribute::addExtension".
    Extension* addExtension(const ASN1Object& value) override;

protected:
    const char* banner() const override;
};

class AdmissionAttribute : public ExtensionAttribute<Admission> {
protected:
    const char* banner() const override;
};
