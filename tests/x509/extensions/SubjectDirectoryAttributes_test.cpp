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

// Attribute ::= SEQUENCE { type, SET OF value }.
Bytes attribute(const char* type, const std::vector<Bytes>& values)
{
    return d::sequence({d::oid(type), d::set(values)});
}

TEST_F(SubjectDirectoryAttributesTest, AttributesInOrder)
{
    const Bytes value = d::sequence({attribute("1.3.6.1.5.5.7.9.1", {d::generalizedTime("19700101120000Z")}),
                                     attribute("1.3.6.1.5.5.7.9.4", {d::printableString("DE"), d::printableString("AT")})});
    SubjectDirectoryAttributes attributes;
    ASSERT_TRUE(attributes.init(entryNode("2.5.29.9", value)));
    EXPECT_TRUE(attributes.available);
    ASSERT_EQ(attributes.attributes.size(), 2u);
    EXPECT_EQ(attributes.attributes[0].type.oid, "1 3 6 1 5 5 7 9 1");
    EXPECT_EQ(attributes.attributes[0].type.name, getOidName("1 3 6 1 5 5 7 9 1"));
    EXPECT_EQ(attributes.attributes[0].values.size(), 1u);
    EXPECT_EQ(attributes.attributes[1].type.oid, "1 3 6 1 5 5 7 9 4");
    EXPECT_EQ(attributes.attributes[1].values, (std::vector<std::string>{"PRINTABLE_STRING DE", "PRINTABLE_STRING AT"}));
}

TEST_F(SubjectDirectoryAttributesTest, BadAttributeEmptiesTheList)
{
    const Bytes good = attribute("1.3.6.1.5.5.7.9.4", {d::printableString("DE")});
    struct Case {
        const char* label;
        Bytes value;
    } const cases[] = {
        {"INTEGER for an attribute", d::sequence({good, d::integer(1)})},
        {"empty attribute", d::sequence({good, d::sequence({})})},
        {"value no SEQUENCE", d::set({good})},
        {"no ASN.1", {0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SubjectDirectoryAttributes attributes;
        EXPECT_EQ(thrownText([&] { attributes.setExtnValue(valueNode(c.value)); }), "");
        EXPECT_FALSE(attributes.available);
        EXPECT_TRUE(attributes.attributes.empty());
    }
}

} // namespace
