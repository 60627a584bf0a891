// Mutation sweep: truncated and byte-changed encodings of names, general-name lists,
// issuer-and-serial records and algorithm identifiers never stop the process and let out no
// exception other than the ones each reader may throw.
#include "support/NameDer.h"
#include "support/NameReaders.h"

#include "support/Bytes.h"
#include "support/Mutations.h"

#include <gtest/gtest.h>

namespace {

using der::atv;
using der::ctxCons;
using der::ctxPrim;
using der::rdn;

// Covers the awkward parts of a name: two attributes in one RDN, an attribute value that is a
// SEQUENCE of strings, text outside ASCII in UTF-8 and in a TeletexString (tag 0x14), and a
// VisibleString (0x1A).
ByteBuffer richName()
{
    return der::name({rdn({atv("2.5.4.3", der::utf8("M\xC3\xBCller")), atv("2.5.4.10", der::printable("Firma"))}),
                      rdn({atv("2.5.4.16", der::seq({der::tlv(0x14, fromText("M\xC8uller")), der::ia5("x")}))}),
                      rdn({atv("2.5.4.6", der::tlv(0x1A, fromText("abc")))})});
}

ByteBuffer allForms()
{
    // Copying from index 2 drops tag and length and leaves the bare RDNs, so form 4 occurs both
    // with and without its SEQUENCE. This needs a one-octet length, that is, a sample name with
    // under 128 content octets.
    ByteBuffer name = der::sampleName();
    ByteBuffer rdns;
    for (int i = 2; i < name.size(); ++i)
        rdns.append(name[i]);
    return der::seq({der::otherName("1.3.6.1.4.1.311.20.2.3", der::utf8("anna@example.org")),
                     ctxPrim(1, fromText("a@example.org")), ctxPrim(2, fromText("host")),
                     ctxPrim(3, bytes({1, 2})), ctxCons(4, name), ctxCons(4, rdns),
                     ctxCons(5, ctxCons(1, der::utf8("x"))), ctxPrim(6, fromText("http://x")),
                     ctxPrim(7, bytes({192, 168, 0, 1})), ctxPrim(8, bytes({0x2A, 0x03}))});
}

ByteBuffer issuerSerial()
{
    return der::seq({der::seq({ctxCons(4, der::sampleName()), ctxPrim(6, fromText("http://x"))}),
                     der::integer({0x01, 0x02}), der::tlv(0x03, bytes({0x00, 0xA5}))});
}

ByteBuffer algorithm()
{
    return der::seq({der::oid("1.2.840.113549.1.1.11"), der::null(), der::integer({7})});
}

TEST(NameReadersRobustness, TruncationsAndByteChangesAreHandled)
{
    for (const ByteBuffer& base : {richName(), allForms(), issuerSerial(), algorithm()}) {
        // The unchanged encoding has to pass first, so a later failure belongs to the mutation. An
        // empty result means nothing unexpected happened; EXPECT in the callback lets the sweep go
        // on after a failure.
        ASSERT_EQ(exerciseNameReaders(base), "") << toHex(base);
        forEachSampledMutation(base, [](const ByteBuffer& variant) {
            EXPECT_EQ(exerciseNameReaders(variant), "") << toHex(variant);
        });
    }
}

} // namespace
