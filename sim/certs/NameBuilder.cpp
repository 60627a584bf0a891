/*
 * Encodes distinguished names and general names as DER. An attribute's text gets a string type,
 * chosen or by default, and is then encoded and paired with its type OID. Each adding call on the
 * builder appends one finished SET to its list, and der() wraps the list without clearing it, so a
 * builder can be encoded, extended and encoded again. The general-name functions keep no state and
 * put the context tags on directly.
 */
#include "sim/certs/NameBuilder.h"

#include <stdexcept>
#include <utility>

namespace simcerts {

namespace {

const std::pair<const char*, const char*> kShortNames[] = {
    {"C", "2.5.4.6"},
    {"O", "2.5.4.10"},
    {"OU", "2.5.4.11"},
    {"CN", "2.5.4.3"},
    {"L", "2.5.4.7"},
    {"ST", "2.5.4.8"},
    {"SN", "2.5.4.4"},
    {"GN", "2.5.4.42"},
    {"serialNumber", "2.5.4.5"},
    {"pseudonym", "2.5.4.65"},
    {"title", "2.5.4.12"},
    {"description", "2.5.4.13"},
    {"street", "2.5.4.9"},
    {"postalCode", "2.5.4.17"},
    {"emailAddress", "1.2.840.113549.1.9.1"},
};

bool isPrintable(std::string_view text)
{
    // These are the 74 characters of PrintableString. '@', '&', '*' and '_' are not among them,
    // each byte of a multi-byte UTF-8 character fails too, and an empty text passes.
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

Bytes directoryString(StringType type, std::string_view text)
{
    switch (type) {
    case StringType::Printable: return der::printableString(text);
    case StringType::Ia5: return der::ia5String(text);
    case StringType::Utf8: return der::utf8String(text);
    case StringType::T61: return der::t61String(text);
    case StringType::Bmp: return der::bmpString(text);
    case StringType::Visible: return der::visibleString(text);
    case StringType::Numeric: return der::numericString(text);
    }
    // Reached only by a value outside the enumerators, since each of those returns above.
    throw std::invalid_argument("unknown string type");
}

std::string attributeTypeOid(std::string_view type)
{
    // The comparison is exact and case-sensitive: "CN" is found, "cn" is not and ends in the
    // exception below.
    for (const auto& [name, oid] : kShortNames)
        if (type == name)
            return oid;
    // Only the first character decides that the text is a dotted OID; the rest is passed on
    // without a check.
    if (!type.empty() && type[0] >= '0' && type[0] <= '9')
        return std::string(type);
    throw std::invalid_argument("unknown attribute type " + std::string(type));
}

StringType defaultStringType(std::string_view type, std::string_view text)
{
    // Resolving the OID first makes "emailAddress" and its dotted form get the same string type.
    const std::string oid = attributeTypeOid(type);
    if (oid == "1.2.840.113549.1.9.1")
        return StringType::Ia5;
    return isPrintable(text) ? StringType::Printable : StringType::Utf8;
}

Bytes attributeTypeAndValue(std::string_view type, const Bytes& value)
{
    // The value must already be a complete element with its own tag and length.
    return der::sequence({der::oid(attributeTypeOid(type)), value});
}

Bytes attributeTypeAndValue(std::string_view type, StringType stringType, std::string_view text)
{
    return attributeTypeAndValue(type, directoryString(stringType, text));
}

NameBuilder& NameBuilder::add(std::string_view type, std::string_view text)
{
    // For an O attribute, "Example Ltd." becomes a PrintableString, while "Example & Co" becomes a
    // UTF8String because of the '&'.
    return add(type, defaultStringType(type, text), text);
}

NameBuilder& NameBuilder::add(std::string_view type, StringType stringType, std::string_view text)
{
    return addRaw(type, directoryString(stringType, text));
}

NameBuilder& NameBuilder::addRaw(std::string_view type, const Bytes& value)
{
    rdns.push_back(der::set({attributeTypeAndValue(type, value)}));
    return *this;
}

NameBuilder& NameBuilder::addMulti(const std::vector<Bytes>& attributes)
{
    // One SET around all the attributes is what makes the RDN multi-valued; separate add calls
    // would give separate RDNs.
    rdns.push_back(der::set(attributes));
    return *this;
}

Bytes NameBuilder::der() const { return der::sequence(rdns); }

namespace gn {

Bytes otherName(std::string_view typeOid, const Bytes& value)
{
    // A0 is the context tag 0 in constructed form. It replaces the SEQUENCE tag of OtherName, so
    // the two parts are joined without a SEQUENCE around them.
    return der::tlv(0xA0, der::concat({der::oid(typeOid), der::explicitTag(0, value)}));
}

// The primitive tags here are 0x80 plus the number of the choice. The text goes in byte for byte,
// with no check of its characters or form.
Bytes rfc822Name(std::string_view address) { return der::tlv(0x81, Bytes(address.begin(), address.end())); }

Bytes dnsName(std::string_view name) { return der::tlv(0x82, Bytes(name.begin(), name.end())); }

// Name is a CHOICE in ASN.1, so its tag has to be explicit: the whole SEQUENCE of the name stays
// inside.
Bytes directoryName(const Bytes& name) { return der::explicitTag(4, name); }

Bytes uri(std::string_view uri) { return der::tlv(0x86, Bytes(uri.begin(), uri.end())); }

// The number of octets is not checked, so an address followed by a mask, as in name constraints,
// can be written as well.
Bytes ipAddress(const Bytes& octets) { return der::tlv(0x87, octets); }

// Takes the bare OID content, because 0x88 stands in place of the OBJECT IDENTIFIER tag.
Bytes registeredId(std::string_view oid) { return der::tlv(0x88, der::oidContent(oid)); }

Bytes names(const std::vector<Bytes>& generalNames) { return der::sequence(generalNames); }

} // namespace gn

} // namespace simcerts
