// The DER writer and reader of the certificate builder, checked against hand-written encodings
// and against Crypto++'s own DER encoders.
#include "sim/certs/Der.h"
#include "sim/certs/DerNode.h"

#include <cryptopp/asn.h>
#include <cryptopp/integer.h>
#include <cryptopp/queue.h>

#include <gtest/gtest.h>

namespace {

using namespace simcerts;

std::string hexOf(const Bytes& b) { return der::toSpacedHex(b); }

// Gives the reference encoding for any Crypto++ object with a DEREncode method. The queue is
// emptied into a buffer sized beforehand from MaxRetrievable.
template <class T>
Bytes cryptoppDer(const T& object)
{
    CryptoPP::ByteQueue queue;
    object.DEREncode(queue);
    Bytes out(static_cast<size_t>(queue.MaxRetrievable()));
    queue.Get(out.data(), out.size());
    return out;
}

TEST(CertDer, LengthsInMinimalAndLongForms)
{
    // With octets at 0 the writer picks the shortest form; any other value fixes how many length
    // octets follow the first.
    struct Case {
        size_t n;
        int octets;
        const char* expected;
    };
    // From 128 on the short form no longer fits, as its top bit marks the long form, hence 81 80.
    // A forced width is padded with zeros in front: 300 is 01 2C, and in four octets 84 00 00 01
    // 2C.
    for (const Case& c : {Case{0, 0, "00"}, Case{127, 0, "7F"}, Case{128, 0, "81 80"}, Case{255, 0, "81 FF"},
                          Case{256, 0, "82 01 00"}, Case{65536, 0, "83 01 00 00"}, Case{5, 1, "81 05"},
                          Case{5, 2, "82 00 05"}, Case{300, 4, "84 00 00 01 2C"}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(hexOf(der::length(c.n, c.octets)), c.expected);
    }
    // 256 needs two octets, so a forced width of one is refused rather than cut short. The next
    // call shows that nine length octets are refused even for a value that would fit.
    EXPECT_THROW(der::length(256, 1), std::invalid_argument);
    EXPECT_THROW(der::length(1, 9), std::invalid_argument);

    // A non-minimal length survives the reader and keeps the element's content.
    const Bytes longForm = der::withLongLength(der::octetString({0xAA, 0xBB}), 2);
    // The element was 04 02 AA BB; its length octet alone is rewritten.
    EXPECT_EQ(hexOf(longForm), "04 82 00 02 AA BB");
    EXPECT_EQ(DerNode::parse(longForm).content(), (Bytes{0xAA, 0xBB}));
}

TEST(CertDer, IdentifiersOfEveryClassAndHighTagNumbers)
{
    struct Case {
        TagClass cls;
        bool constructed;
        unsigned number;
        const char* expected;
    };
    // Numbers up to 30 sit in the low five bits of the first octet. From 31 on those bits are all
    // ones and the number follows in groups of seven bits: 200 is 1 * 128 + 72, so 81 48.
    for (const Case& c : {Case{TagClass::Universal, true, 16, "30"}, Case{TagClass::Context, true, 0, "A0"},
                          Case{TagClass::Context, false, 30, "9E"}, Case{TagClass::Context, false, 31, "9F 1F"},
                          Case{TagClass::Application, false, 200, "5F 81 48"},
                          Case{TagClass::Private, true, 5, "E5"}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(hexOf(der::identifier(c.cls, c.constructed, c.number)), c.expected);
        // Reads the identifier back from an element with empty content, so writer and reader are
        // checked against each other as well as against the table.
        const DerNode node = DerNode::parse(der::tlv(c.cls, c.constructed, c.number, {}));
        EXPECT_EQ(node.tagClass(), c.cls);
        EXPECT_EQ(node.tagNumber(), c.number);
        EXPECT_EQ(node.constructed(), c.constructed);
    }
    // Implicit retagging keeps the constructed bit and the content.
    EXPECT_EQ(hexOf(der::implicitTag(1, der::sequence({der::null()}))), "A1 02 05 00");
    // The primitive counterpart: 02 01 12 changes its first octet to 80, without the constructed
    // bit 20.
    EXPECT_EQ(hexOf(der::implicitTag(0, der::integer(18))), "80 01 12");
}

TEST(CertDer, IntegersMatchCryptoppEncoding)
{
    // The values sit around the points where the encoding grows by an octet: 127 is 7F but 128
    // needs 00 80, and -128 is 80 but -129 needs FF 7F.
    for (long long v : {0LL, 1LL, 127LL, 128LL, 255LL, 256LL, 65535LL, -1LL, -128LL, -129LL, -32768LL,
                        4294967296LL, -9223372036854775807LL}) {
        SCOPED_TRACE(v);
        CryptoPP::ByteQueue queue;
        CryptoPP::Integer(static_cast<long>(v)).DEREncode(queue);
        Bytes expected(static_cast<size_t>(queue.MaxRetrievable()));
        queue.Get(expected.data(), expected.size());
        EXPECT_EQ(hexOf(der::integer(v)), hexOf(expected));
    }
    // The input is a magnitude. Leading zeros are dropped, then one is put back because C3 has its
    // high bit set and would read as negative. No octets at all mean zero.
    EXPECT_EQ(hexOf(der::integerUnsigned({0x00, 0x00, 0xC3})), "02 02 00 C3");
    EXPECT_EQ(hexOf(der::integerUnsigned({})), "02 01 00");
    // Raw content stays as given, even when not minimal or negative.
    EXPECT_EQ(hexOf(der::integerRaw({0x00, 0xC3, 0x5A})), "02 03 00 C3 5A");
    // Read as a signed integer, 9C is -100; no sign octet is added here.
    EXPECT_EQ(hexOf(der::integerRaw({0x9C})), "02 01 9C");
}

TEST(CertDer, ObjectIdentifiersMatchCryptoppEncoding)
{
    for (const char* text : {"2.5.29.15", "1.2.840.113549.1.1.11", "0.4.0.1862.1.1", "1.3.6.1.4.1.8301.3.5",
                             "0.2.262.1.10.3.0", "2.16.840.1.101.3.4.2.1"}) {
        SCOPED_TRACE(text);
        CryptoPP::OID oid;
        std::string arc;
        // The loop has no end condition of its own: the terminating zero is handled like a dot, so
        // the last arc is added before the break.
        for (const char* p = text;; ++p) {
            if (*p == '.' || *p == '\0') {
                oid += static_cast<CryptoPP::word32>(std::stoul(arc));
                arc.clear();
                if (!*p)
                    break;
            } else {
                arc += *p;
            }
        }
        // The writer is compared with Crypto++, then the reader must turn the writer's output back
        // into the same dotted text.
        EXPECT_EQ(hexOf(der::oid(text)), hexOf(cryptoppDer(oid)));
        EXPECT_EQ(DerNode::parse(der::oid(text)).oidText(), text);
    }
    // Blank-separated arcs, as the program writes them, give the same encoding.
    EXPECT_EQ(der::oid("2 5 29 15"), der::oid("2.5.29.15"));
    // A first arc of 2 with a second arc above 39.
    EXPECT_EQ(hexOf(der::oid("2.999.3")), "06 03 88 37 03");
    // The first arc may be at most 2. Below that the second must stay under 40, since 1.40 would
    // give 80, the same number as 2.0.
    EXPECT_THROW(der::oid("3.1"), std::invalid_argument);
    EXPECT_THROW(der::oid("1.40"), std::invalid_argument);
}

TEST(CertDer, NamedBitListsAreMinimal)
{
    struct Case {
        std::vector<int> bits;
        const char* expected;
    };
    // Bit 0 is the highest bit of the first octet, and the octet before the bits counts the unused
    // ones. Bits 5 and 6 give 04 + 02 = 06 with one bit unused. An empty list keeps just the count
    // octet.
    for (const Case& c : {Case{{}, "03 01 00"}, Case{{0}, "03 02 07 80"}, Case{{0, 1}, "03 02 06 C0"},
                          Case{{5, 6}, "03 02 01 06"}, Case{{0, 8}, "03 03 07 80 80"}}) {
        SCOPED_TRACE(c.expected);
        const Bytes encoded = der::namedBits(c.bits);
        EXPECT_EQ(hexOf(encoded), c.expected);
        const DerNode node = DerNode::parse(encoded);
        for (int bit : c.bits)
            EXPECT_TRUE(node.bit(bit)) << bit;
    }
}

TEST(CertDer, StringTypesAndTheirConversions)
{
    struct Case {
        Bytes encoded;
        const char* expected;
    };
    // The inputs are UTF-8 literals and the expected octets show what each type makes of them. The
    // four letters of the first case take seven octets in T.61, since each umlaut becomes two and
    // ß one.
    for (const Case& c : {
             // T.61: the non-spacing diaeresis before the base letter, ß as FB.
             Case{der::t61String("äöüß"), "14 07 C8 61 C8 6F C8 75 FB"},
             Case{der::t61String("ÄÖÜ x"), "14 08 C8 41 C8 4F C8 55 20 78"},
             // BMPString: big-endian UTF-16 units.
             Case{der::bmpString("Kö€"), "1E 06 00 4B 00 F6 20 AC"},
             // UTF8String keeps the octets: two- and three-octet sequences.
             Case{der::utf8String("ü€"), "0C 05 C3 BC E2 82 AC"},
             Case{der::printableString("DE"), "13 02 44 45"},
             Case{der::visibleString("A"), "1A 01 41"},
             Case{der::numericString("12"), "12 02 31 32"},
             Case{der::ia5String("a@b"), "16 03 61 40 62"},
             Case{der::utcTime("0501010000Z"), "17 0B 30 35 30 31 30 31 30 30 30 30 5A"},
         }) {
        EXPECT_EQ(hexOf(c.encoded), c.expected);
    }
    // T.61 has no euro sign, so the writer refuses it instead of putting in a substitute.
    EXPECT_THROW(der::t61String("€"), std::invalid_argument);
    EXPECT_THROW(der::bmpString("\xF0\x9F\x98\x80"), std::invalid_argument); // outside the BMP
}

TEST(CertDer, ReaderTakesApartNestedElementsAndRefusesBadInput)
{
    const Bytes value = der::sequence({der::explicitTag(0, der::integer(2)), der::set({der::boolean(true)}),
                                       der::tlv(TagClass::Application, false, 200, {0x01})});
    const DerNode node = DerNode::parse(value);
    ASSERT_EQ(node.size(), 3u);
    // An explicit tag adds a level: node[0] is the A0 wrapper and node[0][0] the INTEGER inside.
    EXPECT_EQ(node[0][0].content(), (Bytes{0x02}));
    EXPECT_TRUE(node[1][0].booleanValue());
    EXPECT_EQ(node[2].tagNumber(), 200u);
    EXPECT_EQ(node.bytes(), value);
    // Three children have the indexes 0 to 2. An index past the end throws, so a test that reaches
    // too deep into a short element gets an exception.
    EXPECT_THROW(node[3], DerError);

    // The parser wants one element that fills the input exactly: 30 03 promises three octets where
    // two follow, and 02 01 00 leaves one over.
    for (const char* bad : {"30 80 00 00",     // indefinite length
                            "30 03 02 01",     // content runs past the input
                            "02 01 00 00",     // octets after the element
                            "30 02 02 02 00 00", // a child runs past its parent
                            "1F"}) {           // high tag number cut off
        SCOPED_TRACE(bad);
        EXPECT_THROW(DerNode::parse(der::fromHex(bad)), DerError);
    }
}

} // namespace
