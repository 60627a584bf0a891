// Attributes for the attribute tests: the encoding of an attribute SEQUENCE { type, SET OF
// values }, a BMPString, an attribute object read from an encoding, and its display lines.
#pragma once

#include "x509/cert/GeneralName.h"
#include "x509/extensions/Attribute.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace der {

inline ByteBuffer attribute(const std::string& dottedType, std::initializer_list<ByteBuffer> values)
{
    return seq({oid(dottedType), tlv(0x31, cat(values))});
}

// BMPString of ASCII text.
inline ByteBuffer bmp(const std::string& ascii)
{
    ByteBuffer units;
    for (char c : ascii) {
        units.append(0x00);
        units.append(static_cast<BYTE>(c));
    }
    return tlv(0x1E, units);
}

} // namespace der

// A new attribute of class A whose init read the encoding (a failed init fails the test).
template <class A>
std::unique_ptr<A> attributeOf(const ByteBuffer& encoding, TraceContext* caller = nullptr)
{
    auto attribute = std::make_unique<A>();
    EXPECT_TRUE(attribute->init(caller, der::parse(encoding)));
    return attribute;
}

inline std::vector<std::wstring> attributeLines(const Attribute& attribute)
{
    std::vector<std::wstring> lines;
    attribute.getText(lines);
    return lines;
}

inline std::vector<std::wstring> generalNameLines(const ByteBuffer& generalName)
{
    GeneralName name;
    name.init(der::parse(generalName));
    std::vector<std::wstring> lines;
    name.getText(lines);
    return lines;
}

// The lines `head`, then those of `tail`.
inline std::vector<std::wstring> joinedLines(std::vector<std::wstring> head, const std::vector<std::wstring>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}
