// Extended key usage: the seven purposes with flags of their own and the other purposes with
// their catalog names.
#include "x509/extensions/ExtKeyUsage.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/CatalogTest.h"
#include "x509/extensions/support/BuilderExtensionDer.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

namespace {

namespace d = simcerts::der;
using simcerts::Bytes;

class ExtKeyUsageTest : public GermanCatalogTest {};

// Wraps the purposes in one SEQUENCE in the given order and runs the full init under the
// extension's own identifier. The checks are EXPECTs, so a failure is reported and the object is
// still returned.
ExtKeyUsage decoded(const std::vector<const char*>& purposes)
{
    std::vector<Bytes> oids;
    for (const char* purpose : purposes)
        oids.push_back(d::oid(purpose));
    ExtKeyUsage usage;
    EXPECT_TRUE(usage.init(entryNode("2.5.29.37", d::sequence(oids))));
    EXPECT_TRUE(usage.available);
    return usage;
}

// setFlags walks this table, so its results come in table order, not in the order of the purposes;
// expected vectors with several flags must follow it. A flag that is not listed here is never
// looked at by these tests.
constexpr bool ExtKeyUsage::*FLAGS[] = {&ExtKeyUsage::timeStamping, &ExtKeyUsage::directoryService,
                                        &ExtKeyUsage::serverAuth,   &ExtKeyUsage::clientAuth,
                                        &ExtKeyUsage::codeSigning,  &ExtKeyUsage::emailProtection,
                                        &ExtKeyUsage::ocspSigning};

// The flags that are set.
std::vector<bool ExtKeyUsage::*> setFlags(const ExtKeyUsage& usage)
{
    std::vector<bool ExtKeyUsage::*> set;
    for (bool ExtKeyUsage::*flag : FLAGS)
        if (usage.*flag)
            set.push_back(flag);
    return set;
}

TEST_F(ExtKeyUsageTest, EachPurposeSetsItsOwnFlag)
{
    const struct {
        const char* oid;
        bool ExtKeyUsage::*flag;
    } purposes[] = {
        {"1.3.6.1.5.5.7.3.8", &ExtKeyUsage::timeStamping}, {"1.3.36.8.2.1", &ExtKeyUsage::directoryService},
        {"1.3.6.1.5.5.7.3.1", &ExtKeyUsage::serverAuth},   {"1.3.6.1.5.5.7.3.2", &ExtKeyUsage::clientAuth},
        {"1.3.6.1.5.5.7.3.3", &ExtKeyUsage::codeSigning},  {"1.3.6.1.5.5.7.3.4", &ExtKeyUsage::emailProtection},
        {"1.3.6.1.5.5.7.3.9", &ExtKeyUsage::ocspSigning},
    };
    for (const auto& purpose : purposes) {
        SCOPED_TRACE(purpose.oid);
        const ExtKeyUsage usage = decoded({purpose.oid});
        // Comparing the whole set also catches a purpose that sets a second flag besides its own.
        EXPECT_EQ(setFlags(usage), std::vector<bool ExtKeyUsage::*>{purpose.flag});
        EXPECT_TRUE(usage.otherUsages.empty());
    }
    const ExtKeyUsage both = decoded({"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"});
    // The parentheses around the vector keep the comma between its elements from splitting the
    // macro's arguments.
    EXPECT_EQ(setFlags(both), (std::vector<bool ExtKeyUsage::*>{&ExtKeyUsage::clientAuth, &ExtKeyUsage::emailProtection}));
}

TEST_F(ExtKeyUsageTest, OtherPurposesKeepTheirNames)
{
    // The purpose with a flag stands between two without one. It must not appear in otherUsages,
    // and the remaining two keep their order.
    const ExtKeyUsage usage = decoded({"1.3.6.1.5.5.7.3.5", "1.3.6.1.5.5.7.3.1", "1.2.3.4.5"});
    EXPECT_EQ(setFlags(usage), std::vector<bool ExtKeyUsage::*>{&ExtKeyUsage::serverAuth});
    ASSERT_EQ(usage.otherUsages.size(), 2u);
    EXPECT_EQ(usage.otherUsages[0].oid, "1 3 6 1 5 5 7 3 5");
    EXPECT_EQ(usage.otherUsages[0].name, getOidName("1 3 6 1 5 5 7 3 5"));
    // The catalog knows this purpose, so its name differs from the identifier. For 1.2.3.4.5
    // below, the name is the identifier itself.
    EXPECT_NE(usage.otherUsages[0].name, L"1 3 6 1 5 5 7 3 5");
    EXPECT_EQ(usage.otherUsages[1].oid, "1 2 3 4 5");
    EXPECT_EQ(usage.otherUsages[1].name, L"1 2 3 4 5");
}

// An empty list is accepted: decoded also checks that init succeeds and available is set.
TEST_F(ExtKeyUsageTest, EmptySequenceSetsNoFlag)
{
    const ExtKeyUsage usage = decoded({});
    EXPECT_TRUE(setFlags(usage).empty());
    EXPECT_TRUE(usage.otherUsages.empty());
}

TEST_F(ExtKeyUsageTest, RefusedValues)
{
    // A valid purpose before the INTEGER does not rescue the value, which is refused as a whole.
    // In the last case 0x30 0x05 announces five content octets and none follow.
    struct Case {
        const char* label;
        Bytes value;
        std::string message;
    } const cases[] = {
        {"INTEGER purpose", d::sequence({d::oid("1.3.6.1.5.5.7.3.2"), d::integer(1)}), "Kein OID!"},
        {"value no SEQUENCE", d::oid("1.3.6.1.5.5.7.3.2"), "Keine SEQ!"},
        {"no ASN.1", {0x30, 0x05}, "Keine SEQ!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExtKeyUsage usage;
        EXPECT_EQ(thrownText([&] { usage.init(entryNode("2.5.29.37", c.value)); }), c.message);
        EXPECT_FALSE(usage.available);
    }
}

} // namespace
