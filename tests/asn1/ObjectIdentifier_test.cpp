// Object identifiers read from OBJECT IDENTIFIER nodes, named through an OID-name map.
#include "asn1/ObjectIdentifier.h"

#include "asn1/ASN1Object.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Turns hex text into ASN1Object nodes, passes them to ObjectIdentifier::parse and checks the
// identifier text and name that result. This map is the shared name table; its keys are decimal
// arcs separated by spaces, the same form that parse produces. A refused node must leave the
// identifier's earlier values in place.
const std::map<std::string, std::wstring> fixtureNames = {
    {"2 5 29 15", L"keyUsage"},
    {"1 2 840 113549 1 1 11", L"sha256WithRSAEncryption"},
    {"2 5 4 3", L"commonName \u00e4"},
};

// Uses EXPECT because a fatal ASSERT needs a void function; the node is returned even after a
// failed parse.
ASN1Object parsed(const std::string& hex)
{
    ASN1Object node;
    EXPECT_TRUE(node.parse(fromHex(hex))) << hex;
    return node;
}

TEST(ObjectIdentifier, ValuesAndCopies)
{
    ObjectIdentifier empty;
    EXPECT_EQ(empty.oid, "");
    EXPECT_EQ(empty.name, L"");
    ObjectIdentifier oid("2 5 29 15", L"keyUsage");
    ObjectIdentifier copy(oid);
    oid.set("2 5 4 3", L"cn");
    EXPECT_EQ(copy.oid, "2 5 29 15");
    EXPECT_EQ(copy.name, L"keyUsage");
    EXPECT_EQ(oid.oid, "2 5 4 3");
    oid.clear();
    EXPECT_EQ(oid.oid, "");
    EXPECT_EQ(oid.name, L"");
}

TEST(ObjectIdentifier, ParseNamesFromTheMap)
{
    CTX_SCOPE("ParseNames");
    // The first number in the content packs two arcs: 0x55 = 85 = 2*40 + 5 gives 2 5. In 88 37 the
    // high bit continues the number: 8*128 + 55 = 1079, and 1079 - 80 = 999 under arc 2.
    const struct {
        const char* node;
        const char* oid;
        std::wstring name;
    } cases[] = {
        {"06 03 55 1D 0F", "2 5 29 15", L"keyUsage"},
        {"06 09 2A 86 48 86 F7 0D 01 01 0B", "1 2 840 113549 1 1 11", L"sha256WithRSAEncryption"},
        {"06 03 55 04 03", "2 5 4 3", L"commonName \u00e4"},
        // Not in the map: the identifier text is the name.
        {"06 03 2A 03 04", "1 2 3 4", L"1 2 3 4"},
        {"06 02 88 37", "2 999", L"2 999"},
        // The class does not count: a context-specific [6] is an identifier too.
        {"86 03 55 1D 0F", "2 5 29 15", L"keyUsage"},
        {"06 00", "", L""},
    };
    for (const auto& c : cases) {
        // Starts filled, so the row with no content shows that old values are replaced by empty
        // ones.
        ObjectIdentifier oid("old", L"old");
        EXPECT_TRUE(oid.parse(ctx, parsed(c.node), fixtureNames)) << c.node;
        EXPECT_EQ(oid.oid, c.oid) << c.node;
        EXPECT_EQ(oid.name, c.name) << c.node;
    }

    ObjectIdentifier unnamed;
    EXPECT_TRUE(unnamed.parse(ctx, parsed("06 03 55 1D 0F"), {}));
    EXPECT_EQ(unnamed.name, L"2 5 29 15");
}

TEST(ObjectIdentifier, ParseDoesNotNeedACompleteNode)
{
    CTX_SCOPE("ParseUnparsed");
    ASN1Object node = parsed("06 03 55 1D 0F");
    node.parsed = false;
    ObjectIdentifier oid;
    EXPECT_TRUE(oid.parse(ctx, node, fixtureNames));
    EXPECT_EQ(oid.oid, "2 5 29 15");
}

TEST(ObjectIdentifier, OtherKindsAreRefused)
{
    CTX_SCOPE("ParseOther");
    // The second node has an identifier's content under tag 04; the third wraps a valid identifier
    // in a SEQUENCE, which is refused as well.
    for (const char* hex : {"02 01 05", "04 03 55 1D 0F", "30 05 06 03 55 1D 0F"}) {
        ObjectIdentifier oid("2 5 4 3", L"cn");
        EXPECT_FALSE(oid.parse(ctx, parsed(hex), fixtureNames)) << hex;
        EXPECT_EQ(oid.oid, "2 5 4 3");
        EXPECT_EQ(oid.name, L"cn");
        EXPECT_NE(errorReport().find("no OBJECT_IDENTIFIER_DESCR"), std::string::npos) << hex;
    }
}

} // namespace
