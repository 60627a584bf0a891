// Subject directory attributes: one attribute record per element, or none at all.
#include "x509/extensions/SubjectDirectoryAttributes.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/CatalogTest.h"
#include "x509/extensions/support/BuilderExtensionDer.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

namespace {

namespace d = simcerts::der;
using simcerts::Bytes;

class SubjectDirectoryAttributesTest : public GermanCatalogTest {};

// Dotted form, as the DER writer takes it; the reader's results and getOidName use blanks between
// the numbers.
const char* const DATE_OF_BIRTH = "1.3.6.1.5.5.7.9.1";

// Attribute ::= SEQUENCE { type, SET OF value }.
Bytes attribute(const char* type, const std::vector<Bytes>& values)
{
    // An empty list of values is allowed here and gives an empty SET, which the "no value" case
    // needs.
    return d::sequence({d::oid(type), d::set(values)});
}

TEST_F(SubjectDirectoryAttributesTest, AttributesInOrder)
{
    const Bytes value = d::sequence({attribute("1.3.6.1.5.5.7.9.1", {d::generalizedTime("19700101120000Z")}),
                                     attribute("1.3.6.1.5.5.7.9.4", {d::printableString("DE"), d::printableString("AT")})});
    SubjectDirectoryAttributes attributes;
    // init takes the whole extension entry, identifier and OCTET STRING included; the failure
    // cases below call setExtnValue with the OCTET STRING alone.
    ASSERT_TRUE(attributes.init(entryNode("2.5.29.9", value)));
    EXPECT_TRUE(attributes.available);
    ASSERT_EQ(attributes.attributes.size(), 2u);
    EXPECT_EQ(attributes.attributes[0].type.oid, "1 3 6 1 5 5 7 9 1");
    EXPECT_EQ(attributes.attributes[0].type.name, getOidName("1 3 6 1 5 5 7 9 1"));
    EXPECT_EQ(attributes.attributes[0].values.size(), 1u);
    EXPECT_EQ(attributes.attributes[1].type.oid, "1 3 6 1 5 5 7 9 4");
    // Each value is its type name and its text. DE comes before AT as written above, although the
    // sorted order of a DER SET OF would put AT first, so the order of the encoding is what must
    // be kept.
    EXPECT_EQ(attributes.attributes[1].values, (std::vector<std::string>{"PRINTABLE_STRING DE", "PRINTABLE_STRING AT"}));
}

TEST_F(SubjectDirectoryAttributesTest, BadAttributeEmptiesTheList)
{
    // Stands before the faulty element in the first two cases, so an attribute already read must
    // be dropped again when a later one fails.
    const Bytes good = attribute("1.3.6.1.5.5.7.9.4", {d::printableString("DE")});
    // A well-formed SET of values by itself, so that cases can put it in the wrong place, repeat
    // it or pair it with a bad type.
    const Bytes birth = d::set({d::generalizedTime("19700101120000Z")});
    struct Case {
        const char* label;
        Bytes value;
    } const cases[] = {
        {"INTEGER for an attribute", d::sequence({good, d::integer(1)})},
        {"empty attribute", d::sequence({good, d::sequence({})})},
        {"value no SEQUENCE", d::set({good})},
        {"no ASN.1", {0xFF, 0x01}},
        // Attribute ::= SEQUENCE { type, SET OF value } by its fields, nothing else: the name
        // reader's type-and-whatever-follows would show a value from each of these.
        {"values' SET as [APPLICATION 17]",
         d::sequence({d::sequence({d::oid(DATE_OF_BIRTH), d::tlv(0x71, d::generalizedTime("19700101120000Z"))})})},
        {"type constructed", d::sequence({d::sequence({d::tlv(0x26, d::oid(DATE_OF_BIRTH)), birth})})},
        {"a third element", d::sequence({d::sequence({d::oid(DATE_OF_BIRTH), birth, birth})})},
        {"SET before the type", d::sequence({d::sequence({birth, d::oid(DATE_OF_BIRTH)})})},
        {"no value", d::sequence({attribute(DATE_OF_BIRTH, {})})},
        {"values a SEQUENCE", d::sequence({d::sequence({d::oid(DATE_OF_BIRTH), d::sequence({d::generalizedTime("19700101120000Z")})})})},
        {"type only", d::sequence({d::sequence({d::oid(DATE_OF_BIRTH)})})},
        {"type padded", d::sequence({d::sequence({d::tlv(0x06, d::fromHex("80 2B 06 01 05 05 07 09 01")), birth})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SubjectDirectoryAttributes attributes;
        // thrownText returns "<no exception>" when nothing is thrown, so an empty text stands for
        // a BaseException that carries no message.
        EXPECT_EQ(thrownText([&] { attributes.setExtnValue(valueNode(c.value)); }), "");
        EXPECT_FALSE(attributes.available);
        // available alone would not be enough: code that walks the list without asking for it must
        // not find part of a refused extension.
        EXPECT_TRUE(attributes.attributes.empty());
    }
}

} // namespace
