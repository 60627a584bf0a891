// DER snippets for the extension tests: extension entries, their values and the German
// alternative-name form, built on the name tests' writer (x509/cert/support/NameDer.h). Kept in
// this one header so the cases can move to the shared test-certificate writer later. Also the
// encoding of a node and the text of a thrown BaseException.
#pragma once

#include "asn1/ASN1Object.h"
#include "asn1/BaseException.h"
#include "x509/cert/support/NameDer.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace der {

inline ByteBuffer octets(const ByteBuffer& content) { return tlv(0x04, content); }
inline ByteBuffer boolean(bool value) { return bytes({0x01, 0x01, value ? 0xFF : 0x00}); }
inline ByteBuffer t61(const std::string& s) { return tlv(0x14, fromText(s)); }
// BIT STRING with its unused-bit count first.
inline ByteBuffer bitString(int unused, std::initializer_list<int> content)
{
    return tlv(0x03, cat({bytes({unused}), bytes(content)}));
}

// Extension entry SEQUENCE { extnID, [critical,] OCTET STRING { value } }.
inline ByteBuffer extension(const std::string& dottedOid, const ByteBuffer& value)
{
    return seq({oid(dottedOid), octets(value)});
}
inline ByteBuffer extension(const std::string& dottedOid, bool critical, const ByteBuffer& value)
{
    return seq({oid(dottedOid), boolean(critical), octets(value)});
}

// The German alternative-name form: otherName "0 2 262 1 10 3 0" whose value is a name of one
// RDN with one attribute of the given type and value.
inline ByteBuffer germanName(const std::string& dottedType, const ByteBuffer& value)
{
    return otherName("0.2.262.1.10.3.0", name({rdn({atv(dottedType, value)})}));
}

// KeyUsage digitalSignature + nonRepudiation and BasicConstraints { TRUE, 0 } entries.
inline ByteBuffer keyUsageEntry() { return extension("2.5.29.15", bitString(6, {0xC0})); }
inline ByteBuffer basicConstraintsEntry() { return extension("2.5.29.19", seq({boolean(true), integer({0})})); }

// The encoding of a node as its octets stand.
inline ByteBuffer encodingOf(const ASN1Object& node)
{
    ByteBuffer out;
    node.getData(out);
    return out;
}

} // namespace der

// A table row of the message tests: an encoding and the message its reading throws.
struct MessageCase {
    const char* label;
    ByteBuffer encoding;
    std::string message;
};

// The message of the BaseException that `run` throws; "<no exception>" when it throws none.
inline std::string thrownText(const std::function<void()>& run)
{
    try {
        run();
    } catch (const BaseException& e) {
        return e.getMessage();
    }
    return "<no exception>";
}

// The display lines that getText appends to an empty list; `ok` as it leaves it.
template <class T>
std::vector<std::wstring> displayLines(const T& extension, bool& ok)
{
    ok = false;
    std::vector<std::wstring> lines;
    extension.getText(ok, lines);
    return lines;
}
