/*
 * Turns the values of an attribute into extension objects and shows their lines. addExtension
 * decodes one value into a new object and stores it in the base's extensions;
 * expandExtensionAttribute and getText then go through the stored objects by way of values(). The
 * derived attribute classes differ in their value class and trace banner.
 */
#include "x509/extensions/ExtensionAttribute.h"

#include "foundation/core/UniString.h"

#include <memory>

template <class Value>
Extension* ExtensionAttribute<Value>::addExtension(const ASN1Object& value)
{
    auto object = std::make_unique<Value>();
    object->setExtnValue(value);
    // Stored only after decoding, so a throw leaves extensions as it was. The list owns the
    // object, and the returned pointer is merely borrowed.
    extensions.push_back(std::move(object));
    return extensions.back().get();
}

template <class Value>
bool ExtensionAttribute<Value>::expandExtensionAttribute(TraceContext* caller)
{
    // The base's reading has to come first, since the trace below shows the objects in extensions.
    const bool expanded = Attribute::expandExtensionAttribute(caller);
    if (ctxIsTraced(caller)) {
        ctxPrintf(caller, "%s", banner());
        int i = 0;
        for (const Value* object : values()) {
            bool ok = false;
            // A fresh list for each object, so its lines can be numbered by object: all lines of
            // the second one start with "1/".
            std::vector<std::wstring> lines;
            object->getText(ok, lines);
            for (const std::wstring& line : lines)
                ctxPrintf(caller, "%d/%s", i, wstring2string(line).c_str());
            ++i;
        }
    }
    return expanded;
}

template <class Value>
void ExtensionAttribute<Value>::getText(std::vector<std::wstring>& lines) const
{
    for (const Value* object : values()) {
        bool ok = false;
        // The result in ok is not needed, because an object that is not available appends nothing.
        object->getText(ok, lines);
    }
}

template <class Value>
std::vector<const Value*> ExtensionAttribute<Value>::values() const
{
    std::vector<const Value*> out;
    // The base list holds Extension pointers; the cast recovers the value class and skips an
    // object of another one. The pointers returned are valid only while the attribute keeps its
    // objects.
    for (const std::unique_ptr<Extension>& object : extensions)
        if (const auto* value = dynamic_cast<const Value*>(object.get()))
            out.push_back(value);
    return out;
}

// The template bodies are visible only here, so each value class needs an instantiation below and
// its extern twin in the header, or its users do not link.
template class ExtensionAttribute<Restriction>;
template class ExtensionAttribute<AdditionalInformation>;
template class ExtensionAttribute<Procuration>;
template class ExtensionAttribute<DeclarationOfMajority>;
template class ExtensionAttribute<Admission>;

const char* RestrictionAttribute::banner() const
{
    return "**** Restriction Atribute ****";
}

const char* AdditionalInformationAttribute::banner() const
{
    return "**** AddittionalInformation Atribute ****";
}

const char* ProcurationAttribute::banner() const
{
    return "**** Procuration Atribute ****";
}

Extension* DeclarationOfMajorityAttribute::addExtension(const ASN1Object& value)
{
    CTX_SCOPE("DeclarationOfMajorityAttribute::addExtension");
    // The qualified name calls the template's version directly; an unqualified call would come
    // back to this override without end.
    return ExtensionAttribute<DeclarationOfMajority>::addExtension(value);
}

const char* DeclarationOfMajorityAttribute::banner() const
{
    return "**** DeclarationOfMajority Atribute****";
}

const char* AdmissionAttribute::banner() const
{
    return "**** Admission Atribute ****";
}
