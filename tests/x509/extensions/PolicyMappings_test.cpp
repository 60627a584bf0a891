// Policy mappings: pairs of issuer and subject domain policies in two lists of equal length.
#include "x509/extensions/PolicyMappings.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/CatalogTest.h"
#include "x509/extensions/support/BuilderExtensionDer.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

namespace {

namespace d = simcerts::der;
using simcerts::Bytes;

// An empty subclass of the catalogue fixture; the suite needs the German catalogue because the
// name checks compare with getOidName.
class PolicyMappingsTest : public GermanCatalogTest {};

Bytes mapping(const char* issuerPolicy, const char* subjectPolicy)
{
    // The issuer's policy comes first and the subject's second. Their position is all that tells
    // them apart, as both are plain OIDs.
    return d::sequence({d::oid(issuerPolicy), d::oid(subjectPolicy)});
}

std::vector<std::string> texts(const std::vector<ObjectIdentifier>& oids)
{
    std::vector<std::string> out;
    // The `oid` text has blanks between the arcs, not the dots used for encoding.
    for (const ObjectIdentifier& oid : oids)
        out.push_back(oid.oid);
    return out;
}

TEST_F(PolicyMappingsTest, MappingsInOrder)
{
    PolicyMappings mappings;
    // The two mappings use four different OIDs, so a swap of the sides or of the order would be
    // seen.
    ASSERT_TRUE(mappings.init(
        entryNode("2.5.29.33", d::sequence({mapping("1.3.36.8.1.1", "1.2.3.1"), mapping("2.5.29.32.0", "1.2.3.2")}))));
    EXPECT_TRUE(mappings.available);
    EXPECT_EQ(texts(mappings.issuerDomainPolicies), (std::vector<std::string>{"1 3 36 8 1 1", "2 5 29 32 0"}));
    EXPECT_EQ(texts(mappings.subjectDomainPolicies), (std::vector<std::string>{"1 2 3 1", "1 2 3 2"}));
    // `name` holds the display name of the OID. For 1 2 3 2 it is the number text itself.
    EXPECT_EQ(mappings.issuerDomainPolicies[0].name, getOidName("1 3 36 8 1 1"));
    EXPECT_EQ(mappings.subjectDomainPolicies[1].name, L"1 2 3 2");
}

// A mapping that fails after good ones leaves both lists empty.
TEST_F(PolicyMappingsTest, BadMappingEmptiesBothLists)
{
    // With this pair in front, a failure in the second mapping comes when both lists could already
    // hold an entry. "INTEGER for an OID" goes further: its first OID is valid, so adding the
    // sides one at a time could leave lists of unequal length.
    const Bytes good = mapping("1.2.3.1", "1.2.3.2");
    struct Case {
        const char* label;
        Bytes value;
        std::string message;
    } const cases[] = {
        {"one OID", d::sequence({good, d::sequence({d::oid("1.2.3.3")})}), "PolicyMappings err"},
        {"three OIDs", d::sequence({good, d::sequence({d::oid("1.2"), d::oid("1.3"), d::oid("1.4")})}),
         "PolicyMappings err"},
        {"empty mapping", d::sequence({good, d::sequence({})}), "PolicyMappings err"},
        {"mapping no SEQUENCE", d::sequence({good, d::oid("1.2.3.3")}), "PolicyMappings err"},
        {"INTEGER for an OID", d::sequence({good, d::sequence({d::oid("1.2"), d::integer(1)})}), "PolicyMappings err"},
        {"value no SEQUENCE", d::oid("1.2.3"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PolicyMappings mappings;
        // A bad mapping gives "PolicyMappings err", whereas a value that is no SEQUENCE gives the
        // empty text.
        EXPECT_EQ(thrownText([&] { mappings.setExtnValue(valueNode(c.value)); }), c.message);
        EXPECT_FALSE(mappings.available);
        EXPECT_TRUE(mappings.issuerDomainPolicies.empty());
        EXPECT_TRUE(mappings.subjectDomainPolicies.empty());
    }
}

} // namespace
