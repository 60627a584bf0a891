// Distinguished names as lists of relative distinguished names with chosen string types, and
// general names, for the test-certificate builder.
#pragma once

#include "sim/certs/Der.h"

#include <string>
#include <string_view>
#include <vector>

namespace simcerts {

enum class StringType { Printable, Ia5, Utf8, T61, Bmp, Visible, Numeric };

// The encoded value of text (UTF-8) as a string of the given type (see der::t61String and
// der::bmpString for the conversions).
Bytes directoryString(StringType type, std::string_view text);

// The OID of an attribute type by its short name (C, O, OU, CN, L, ST, SN, GN, serialNumber,
// pseudonym, title, description, street, postalCode, emailAddress); a dotted OID is returned
// unchanged. Throws std::invalid_argument for an unknown short name.
std::string attributeTypeOid(std::string_view type);

// One AttributeTypeAndValue: SEQUENCE { type, value }.
Bytes attributeTypeAndValue(std::string_view type, const Bytes& value);
Bytes attributeTypeAndValue(std::string_view type, StringType stringType, std::string_view text);

// A Name built RDN by RDN, in the order of the calls.
class NameBuilder {
public:
    // An RDN of one attribute. Without a string type: PrintableString when the text fits its
    // character set, IA5String for emailAddress, else UTF8String.
    NameBuilder& add(std::string_view type, std::string_view text);
    NameBuilder& add(std::string_view type, StringType stringType, std::string_view text);
    // An RDN of one attribute whose value is written as given (any tag).
    NameBuilder& addRaw(std::string_view type, const Bytes& value);
    // A multi-valued RDN: the AttributeTypeAndValue elements in the order given.
    NameBuilder& addMulti(const std::vector<Bytes>& attributes);

    // SEQUENCE OF RDN; an empty builder gives the empty Name 30 00.
    Bytes der() const;

private:
    std::vector<Bytes> rdns;
};

// Default string type of a text for an attribute type (see NameBuilder::add).
StringType defaultStringType(std::string_view type, std::string_view text);

// General names (each returns one GeneralName element).
namespace gn {
Bytes otherName(std::string_view typeOid, const Bytes& value);   // [0] { OID, [0] { value } }
Bytes rfc822Name(std::string_view address);                      // [1] IA5 content
Bytes dnsName(std::string_view name);                            // [2]
Bytes directoryName(const Bytes& name);                          // [4] EXPLICIT Name
Bytes uri(std::string_view uri);                                 // [6]
Bytes ipAddress(const Bytes& octets);                            // [7]
Bytes registeredId(std::string_view oid);                        // [8]
// GeneralNames: SEQUENCE OF GeneralName.
Bytes names(const std::vector<Bytes>& generalNames);
} // namespace gn

} // namespace simcerts
