/*
 * Runs an input through a table of attribute classes: a fresh object reads it by init, expands its
 * values by the call its kind needs, and is then checked for its value objects and its display
 * lines. The first broken rule comes back as a text led by the class name, and an empty text means
 * that none was broken. Since the input may be any octets, a refusal by init or by one of the two
 * expected exception types is a normal outcome.
 */
#include "x509/extensions/support/AttributesExercise.h"

#include "asn1/ASN1Object.h"
#include "asn1/BaseException.h"
#include "asn1/DerEncoder.h"
#include "catalogs/ManageLanguage.h"
#include "x509/cert/OtherName.h"
#include "x509/extensions/ChargingIdentity.h"
#include "x509/extensions/Clearance.h"
#include "x509/extensions/ExtensionAttribute.h"
#include "x509/extensions/Role.h"
#include "x509/extensions/ServiceAuthenticationInformation.h"

#include <exception>
#include <functional>
#include <vector>

namespace {

struct AttributeClass {
    const char* name;
    std::function<Attribute*()> make;
    // Chooses between expandExtensionAttribute and expandAttribute, and whether the object may
    // hold entries in extensions afterwards.
    bool extensionValues;
};

const AttributeClass classes[] = {
    {"ProcurationAttribute", [] { return new ProcurationAttribute; }, true},
    {"AdmissionAttribute", [] { return new AdmissionAttribute; }, true},
    {"AdditionalInformationAttribute", [] { return new AdditionalInformationAttribute; }, true},
    {"RestrictionAttribute", [] { return new RestrictionAttribute; }, true},
    {"DeclarationOfMajorityAttribute", [] { return new DeclarationOfMajorityAttribute; }, true},
    {"ServiceAuthenticationInformation", [] { return new ServiceAuthenticationInformation; }, false},
    {"AccessIdentity", [] { return new AccessIdentity; }, false},
    {"ChargingIdentity", [] { return new ChargingIdentity; }, false},
    {"Group", [] { return new Group; }, false},
    {"Role", [] { return new Role; }, false},
    {"Clearance", [] { return new Clearance; }, false},
};

std::string checkLines(const Attribute& attribute)
{
    std::vector<std::wstring> lines;
    attribute.getText(lines);
    std::wstring joined;
    for (const std::wstring& line : lines)
        joined += line + L" ";
    UniString text;
    // Each line is followed by a blank, so lines "a" and "b" must give "a b ". getDisplayText must
    // return true exactly when that joined text is not empty.
    if (attribute.getDisplayText(text) != !joined.empty() || text.wstr() != joined)
        return "display text differs from the lines";
    UniString name;
    // Only run, not compared: it has to get through for whatever state the reading left.
    attribute.getTypeName(name);
    return "";
}

std::string exerciseOne(const AttributeClass& c, const ASN1Object& node)
{
    RP<Attribute> attribute(c.make());
    try {
        const bool read = attribute->init(nullptr, node);
        // Other nodes may be refused freely, and an empty SEQUENCE may go either way; only one
        // with children must be taken.
        if (!read && node.isSequence() && node.childCount() > 0)
            return std::string(c.name) + ": init refused an attribute SEQUENCE";
        if (read) {
            if (c.extensionValues)
                attribute->expandExtensionAttribute(nullptr);
            else
                attribute->expandAttribute(nullptr);
        }
    } catch (const BaseException&) {
    } catch (const OtherNameError&) {
    } catch (const std::exception& e) {
        return std::string(c.name) + ": unexpected exception " + e.what();
    }
    // Also reached after an expected exception, so an expansion that broke off midway must not
    // leave a half-read value object behind.
    for (const auto& value : attribute->extensions)
        if (!value->available)
            return std::string(c.name) + ": a value object that is not available";
    if (!c.extensionValues && !attribute->extensions.empty())
        return std::string(c.name) + ": extension objects in an RFC 3281 type";
    const std::string failure = checkLines(*attribute);
    return failure.empty() ? "" : std::string(c.name) + ": " + failure;
}

// SEQUENCE { OBJECT IDENTIFIER 1 2 3, SET { values } }.
ByteBuffer attributeAround(const ByteBuffer& values)
{
    const DerEncoder encoder;
    ByteBuffer set;
    encoder.writeIdentifier(0x00, 0x20, 0x11, set);
    // The length needs the finished content, so the encoding grows from the inside out: values,
    // SET, type, outer SEQUENCE.
    encoder.encodeLengthLongForm(static_cast<unsigned int>(values.size()), false, set);
    set.insert(set.size(), values);
    ByteBuffer content;
    // The first content octet joins two numbers: 0x2A is 42, or 1 * 40 + 2, and 0x03 follows as it
    // is.
    for (BYTE b : {0x06, 0x02, 0x2A, 0x03})
        content.append(b);
    content.insert(content.size(), set);
    ByteBuffer out;
    encoder.writeIdentifier(0x00, 0x20, 0x10, out);
    encoder.encodeLengthLongForm(static_cast<unsigned int>(content.size()), false, out);
    out.insert(out.size(), content);
    return out;
}

} // namespace

std::string exerciseAttributes(const ByteBuffer& der, bool asValuesToo)
{
    // A static initialiser runs once, on the first call, so a long run of inputs does not load the
    // catalog again.
    static const bool catalogLoaded = [] {
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        return true;
    }();
    (void)catalogLoaded;

    // Random octets seldom form an attribute by themselves; the wrapped copy brings them past the
    // type and the SET to the value readers.
    std::vector<ByteBuffer> inputs{der};
    if (asValuesToo)
        inputs.push_back(attributeAround(der));
    for (const ByteBuffer& input : inputs) {
        ASN1Object node;
        node.parse(input);
        for (const AttributeClass& c : classes) {
            const std::string failure = exerciseOne(c, node);
            if (!failure.empty())
                return failure;
        }
    }
    return "";
}
