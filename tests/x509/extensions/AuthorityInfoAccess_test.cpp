// Authority information access: access methods with their locations, and the message of each
// way a description fails.
#include "x509/extensions/AuthorityInfoAccess.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/CatalogTest.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "x509/extensions/support/BuilderExtensionDer.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

namespace {

namespace d = simcerts::der;
namespace gn = simcerts::gn;
using simcerts::Bytes;

// Builds access-description lists as DER, wraps them in an extension entry with entryNode and has
// init decode them. The success path is checked through the decoded list and the trace lines, the
// failing paths through the text that thrownText returns. After a failure available must be false,
// so a caller can tell an unread extension from one with an empty list.
class AuthorityInfoAccessTest : public GermanCatalogTest {};

// The location goes into the SEQUENCE as it stands and must already be a complete element, which
// lets the failure cases pass in a malformed one.
Bytes description(const char* method, const Bytes& location)
{
    return d::sequence({d::oid(method), location});
}

TEST_F(AuthorityInfoAccessTest, OcspAndCaIssuers)
{
    // Declared before the capture and therefore destroyed after it, so the directory outlives the
    // object that was given a path inside it.
    ScratchDir dir;
    TraceCapture capture(dir / "trace.txt");
    AuthorityInfoAccess access;
    ASSERT_TRUE(access.init(entryNode(
        "1.3.6.1.5.5.7.1.1", d::sequence({description("1.3.6.1.5.5.7.48.1", gn::uri("http://ocsp.example.org")),
                                          description("1.3.6.1.5.5.7.48.2", gn::uri("http://ca.example.org/ca.crt"))}))));
    EXPECT_TRUE(access.available);
    ASSERT_EQ(access.accessDescriptions.size(), 2u);
    const AccessDescription& ocsp = access.accessDescriptions[0];
    // Decoded identifiers separate their arcs with blanks, while the DER builder takes them with
    // dots.
    EXPECT_EQ(ocsp.accessMethod.oid, "1 3 6 1 5 5 7 48 1");
    EXPECT_EQ(ocsp.accessMethod.name, getOidName("1 3 6 1 5 5 7 48 1"));
    // Without this check the line above would also pass if the lookup merely handed the number
    // back for both sides.
    EXPECT_NE(ocsp.accessMethod.name, L"1 3 6 1 5 5 7 48 1");
    EXPECT_TRUE(ocsp.accessLocation.hasUniformResourceIdentifier);
    EXPECT_EQ(ocsp.accessLocation.uniformResourceIdentifier, "http://ocsp.example.org");
    EXPECT_EQ(access.accessDescriptions[1].accessMethod.oid, "1 3 6 1 5 5 7 48 2");
    // The number in parentheses is the count of descriptions, here 2.
    EXPECT_TRUE(capture.hasLine("parsing descriptions (2)"));
    EXPECT_TRUE(capture.hasLine("AuthorityInfoAccess OK"));
}

// An empty list is a list without descriptions; a NULL is no list at all, never an empty one.
TEST_F(AuthorityInfoAccessTest, ValuesWithoutDescriptions)
{
    AuthorityInfoAccess access;
    ASSERT_TRUE(access.init(entryNode("1.3.6.1.5.5.7.1.1", d::sequence({}))));
    EXPECT_TRUE(access.available);
    EXPECT_TRUE(access.accessDescriptions.empty());
    AuthorityInfoAccess null;
    EXPECT_EQ(thrownText([&] { null.init(entryNode("1.3.6.1.5.5.7.1.1", d::null())); }), "content octets not asn1");
    EXPECT_FALSE(null.available);
}

// A failing description after a good one: its message, and an empty list.
TEST_F(AuthorityInfoAccessTest, FailuresAndTheirMessages)
{
    const char* ocsp = "1.3.6.1.5.5.7.48.1";
    const Bytes good = description(ocsp, gn::uri("http://a"));
    // One element is reported as a failed location, while none or three give the count message.
    // Octet 0x89 is context tag 9, one past the last GeneralName choice, [8]. 0xA0 is otherName,
    // here holding an INTEGER where its type identifier belongs. In the last case the header
    // announces nine content octets and only one follows.
    struct Case {
        const char* label;
        Bytes value;
        std::string message;
    } const cases[] = {
        {"one element", d::sequence({good, d::sequence({d::oid(ocsp)})}), "location failed"},
        {"three elements", d::sequence({good, d::sequence({d::oid(ocsp), gn::uri("x"), gn::uri("y")})}),
         "element count != 2"},
        {"no element", d::sequence({good, d::sequence({})}), "element count != 2"},
        {"INTEGER method", d::sequence({good, d::sequence({d::integer(1), gn::uri("x")})}), "CertParseError"},
        {"description no SEQUENCE", d::sequence({good, d::oid(ocsp)}), "no asn1 secquence"},
        {"location of tag [9]", d::sequence({good, description(ocsp, d::tlv(0x89, {0x01}))}), "location failed"},
        {"malformed otherName location", d::sequence({good, description(ocsp, d::tlv(0xA0, d::integer(1)))}),
         "location failed"},
        {"no ASN.1", {0x30, 0x09, 0x01}, "content octets not asn1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AuthorityInfoAccess access;
        EXPECT_EQ(thrownText([&] { access.init(entryNode("1.3.6.1.5.5.7.1.1", c.value)); }), c.message);
        EXPECT_FALSE(access.available);
        EXPECT_TRUE(access.accessDescriptions.empty());
    }
}

} // namespace
