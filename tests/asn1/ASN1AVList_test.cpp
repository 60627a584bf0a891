/*
 * Checks how attribute lists are stored to and loaded from their byte format, which is a SET of
 * SEQUENCEs holding a name, an integer and an OCTET STRING around the value. Small builders put
 * together well-formed or deliberately broken files byte by byte, so loading is also tested on
 * input that store did not produce. Typed entry objects carry a name and a pointer to a test
 * variable; ASN1AVListAccess moves the value between that variable and the list, and ASN1AVList
 * converts the list to and from bytes. Failures are checked by the return value and mostly by the
 * exact error text held in ctx as well, so rewording a message breaks these tests.
 */
#include "asn1/ASN1AVList.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

// DER of a TLV with a short or long definite length.
ByteBuffer tlv(int tag, const ByteBuffer& content)
{
    // Lengths up to 127 take one octet, up to 255 the form 81 nn, and above that 82 hh ll. For
    // example 300 becomes 82 01 2C. Content must stay below 65536 bytes, because the two length
    // octets hold no more.
    ByteBuffer out;
    out.append(static_cast<BYTE>(tag));
    const int n = content.size();
    if (n < 128) {
        out.append(static_cast<BYTE>(n));
    } else if (n < 256) {
        out.append(0x81);
        out.append(static_cast<BYTE>(n));
    } else {
        out.append(0x82);
        out.append(static_cast<BYTE>(n >> 8));
        out.append(static_cast<BYTE>(n));
    }
    out.insert(out.size(), content);
    return out;
}

ByteBuffer text(const std::string& s)
{
    return ByteBuffer(reinterpret_cast<const BYTE*>(s.data()), static_cast<int>(s.size()));
}

// Joins finished elements in the given order and adds no header; the caller wraps the result with
// tlv.
ByteBuffer concat(std::initializer_list<ByteBuffer> parts)
{
    ByteBuffer out;
    for (const ByteBuffer& p : parts)
        out.insert(out.size(), p);
    return out;
}

// The OCTET STRING wraps the complete DER of the value, tag included, and that inner tag is what
// tells a nested list from a plain value. pairDer("x", 02 01 07) gives 30 0B 13 01 78 02 01 00 04
// 03 02 01 07.
ByteBuffer pairDer(const std::string& name, const ByteBuffer& valueDer)
{
    return tlv(0x30, concat({tlv(0x13, text(name)), bytes({0x02, 0x01, 0x00}), tlv(0x04, valueDer)}));
}

// The inner string 13 02 44 45 fills the OCTET STRING's 4 bytes; name (5), integer (3) and value
// (6) add up to the SEQUENCE's 0E, and its header makes the SET's 10.
const char* const deFile = "31 10 30 0E 13 03 6C 6E 67 02 01 00 04 04 13 02 44 45";
// A vector of integers is stored as a nested SET with one pair named "v" per element: two pairs of
// 13 bytes give 1A. The 200 is the single octet C8, without the leading zero octet that a signed
// DER integer would need.
const char* const certListFile = "31 2D 30 2B 13 08 43 65 72 74 4C 69 73 74 02 01 00 04 1C 31 1A 30 0B 13 01 76 02 01 00 "
                                 "04 03 02 01 64 30 0B 13 01 76 02 01 00 04 03 02 01 C8";

} // namespace

TEST(ASN1AVList, StoresTheFileFormatExactly)
{
    CTX_SCOPE("ASN1AVListTest::store");
    RP<AVList> list(new AVList());
    ByteBuffer out;
    ASSERT_TRUE(ASN1AVList::store(list, ctx, out));
    EXPECT_EQ(hexText(out), "31 00");

    UniString language("DE");
    // The entry keeps the address of the variable, so the same class serves writing (it takes the
    // value from there) and reading (it puts the value there). The variable must outlive the
    // entry.
    ASN1AVListUniString lng("lng", &language);
    ASSERT_TRUE(ASN1AVListAccess::write(list, lng));
    out.clear();
    ASSERT_TRUE(ASN1AVList::store(list, ctx, out));
    EXPECT_EQ(hexText(out), deFile);

    RP<AVList> widths(new AVList());
    std::vector<int> columns = {100, 200};
    ASN1AVListOInt certList("CertList", &columns);
    ASSERT_TRUE(ASN1AVListAccess::write(widths, certList));
    out.clear();
    ASSERT_TRUE(ASN1AVList::store(widths, ctx, out));
    EXPECT_EQ(hexText(out), certListFile);

    // Both load back.
    RP<AVList> loaded;
    // out still holds the CertList file here; the language list is stored into it again further
    // down before it is loaded.
    ASSERT_TRUE(ASN1AVList::load(loaded, ctx, out));
    std::vector<int> back;
    ASN1AVListOInt reader("CertList", &back);
    ASSERT_TRUE(ASN1AVListAccess::read(loaded, reader));
    EXPECT_EQ(back, columns);
    out.clear();
    ASSERT_TRUE(ASN1AVList::store(list, ctx, out));
    ASSERT_TRUE(ASN1AVList::load(loaded, ctx, out));
    UniString read;
    ASN1AVListUniString lngReader("lng", &read);
    ASSERT_TRUE(ASN1AVListAccess::read(loaded, lngReader));
    EXPECT_EQ(read.getAnsiString(), "DE");
}

TEST(ASN1AVList, IntegersAndLongLengths)
{
    CTX_SCOPE("ASN1AVListTest::integers");
    for (int value : {0, 100, 200, 2048, 65536, 2147483647}) {
        SCOPED_TRACE(value);
        RP<AVList> list(new AVList());
        int v = value;
        ASN1AVListInt entry("w", &v);
        ASSERT_TRUE(ASN1AVListAccess::write(list, entry));
        ByteBuffer out;
        ASSERT_TRUE(ASN1AVList::store(list, ctx, out));
        // 200 is the value whose top bit is set in a single octet, so it shows that no zero octet
        // is put in front.
        if (value == 200) {
            EXPECT_NE(hexText(out).find("02 01 C8"), std::string::npos);
        }
        RP<AVList> loaded;
        ASSERT_TRUE(ASN1AVList::load(loaded, ctx, out));
        // Starts at a value that is not among the tested ones, so a read that leaves it untouched
        // fails the comparison.
        int back = -1;
        ASN1AVListInt reader("w", &back);
        ASSERT_TRUE(ASN1AVListAccess::read(loaded, reader));
        EXPECT_EQ(back, value);
    }

    // parseInt reads the content as unsigned and converts it to int, for any length.
    const struct {
        // Only the low 32 bits survive: the five octets 01 00 00 00 05 give 5, and four octets FF
        // give -1.
        ByteBuffer der;
        int expected;
    } ints[] = {
        {bytes({0x02, 0x01, 0xC8}), 200},
        {bytes({0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}), 2147483647},
        {bytes({0x02, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}), -1},
        {bytes({0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x05}), 5},
    };
    for (const auto& c : ints) {
        ASN1Object node(0, 0);
        ASSERT_TRUE(node.parse(c.der));
        int out = 12345;
        // parseInt reports success as 0 and failure as -1, unlike load and store, which return
        // true on success.
        ASSERT_EQ(ASN1AVList::parseInt(ctx, node, out), 0);
        EXPECT_EQ(out, c.expected) << hexText(c.der);
    }
    ASN1Object notInt(0, 0);
    ASSERT_TRUE(notInt.parse(bytes({0x04, 0x01, 0x00})));
    int number = 0;
    EXPECT_EQ(ASN1AVList::parseInt(ctx, notInt, number), -1);
    EXPECT_EQ(errorText(ctx), "no int");

    // A list long enough for long-form lengths (over 128 and over 256 bytes).
    RP<AVList> list(new AVList());
    // The elements run from 0 to 1770 in steps of 30, so one- and two-octet integers are mixed. At
    // 13 or 14 bytes per pair the nested SET is over 800 bytes, which forces the 82 form checked
    // in out[1].
    std::vector<int> many(60);
    for (int i = 0; i < 60; ++i)
        many[std::size_t(i)] = i * 30;
    ASN1AVListOInt entry("ReaderList", &many);
    ASSERT_TRUE(ASN1AVListAccess::write(list, entry));
    ByteBuffer out;
    ASSERT_TRUE(ASN1AVList::store(list, ctx, out));
    EXPECT_EQ(out[1], 0x82);
    RP<AVList> loaded;
    ASSERT_TRUE(ASN1AVList::load(loaded, ctx, out));
    std::vector<int> back;
    ASN1AVListOInt reader("ReaderList", &back);
    ASSERT_TRUE(ASN1AVListAccess::read(loaded, reader));
    EXPECT_EQ(back, many);
}

TEST(ASN1AVList, DuplicateNamesAndNestedValues)
{
    CTX_SCOPE("ASN1AVListTest::duplicates");
    // Two pairs share a name on purpose: load keeps both, in file order, rather than merging or
    // refusing them.
    const ByteBuffer file = tlv(0x31, concat({pairDer("lng", tlv(0x13, text("DE"))), pairDer("lng", tlv(0x13, text("EN"))),
                                              pairDer("nested", tlv(0x31, pairDer("x", bytes({0x02, 0x01, 0x07}))))}));
    RP<AVList> list;
    ASSERT_TRUE(ASN1AVList::load(list, ctx, file));
    ASSERT_EQ(list->pairs.size(), 3u);

    UniString language;
    ASN1AVListUniString lng("lng", &language);
    ASSERT_TRUE(ASN1AVListAccess::read(list, lng));
    EXPECT_EQ(language.getAnsiString(), "DE");
    // lng still points to language, so the changed text is what the next write stores. Write
    // replaces the first pair of that name in place; the second keeps "EN" and the count stays 3.
    language = "FR";
    ASSERT_TRUE(ASN1AVListAccess::write(list, lng));
    ASSERT_EQ(list->pairs.size(), 3u);
    EXPECT_EQ(list->pairs[0].value->object.contentBytes().size(), 2);
    std::string first, second;
    ASSERT_TRUE(list->pairs[0].value->object.getPrintableString(ctx, first));
    ASSERT_TRUE(list->pairs[1].value->object.getPrintableString(ctx, second));
    EXPECT_EQ(first, "FR");
    EXPECT_EQ(second, "EN");

    // An OCTET STRING holding a SET is a nested list, whatever the name suggests.
    EXPECT_TRUE(list->pairs[2].value.isNull());
    ASSERT_FALSE(list->pairs[2].nested.isNull());
    UniString wrong;
    ASN1AVListUniString nested("nested", &wrong);
    // The name is found, but the pair holds a list and no plain value, so a string entry cannot
    // read it.
    EXPECT_FALSE(ASN1AVListAccess::read(list, nested));
    EXPECT_EQ(errorText(ctx), "no primitiveValue");

    // A new name is appended.
    int count = 3;
    ASN1AVListInt fresh("count", &count);
    ASSERT_TRUE(ASN1AVListAccess::write(list, fresh));
    ASSERT_EQ(list->pairs.size(), 4u);
    EXPECT_EQ(list->pairs[3].name, "count");

    // A missing name.
    int missing = 0;
    ASN1AVListInt absent("absent", &missing);
    EXPECT_FALSE(ASN1AVListAccess::read(list, absent));
    EXPECT_EQ(errorText(ctx), "reached end of list");
}

TEST(ASN1AVList, MalformedFilesAreRefused)
{
    struct Case {
        const char* name;
        ByteBuffer file;
        const char* error; // nullptr: any message
    };
    const ByteBuffer okPair = pairDer("a", bytes({0x02, 0x01, 0x01}));
    const ByteBuffer name = tlv(0x13, text("a"));
    const ByteBuffer type = bytes({0x02, 0x01, 0x00});
    const ByteBuffer value = tlv(0x04, bytes({0x02, 0x01, 0x01}));
    // Each row spoils one thing and keeps the rest well-formed, so the expected message can come
    // only from that check. In the tag 16 row, 3F 10 spells the tag number in a second octet, and
    // the length 0B covers name (3), type (3) and value (5). The rows without a message have
    // lengths that promise more than is there, as 31 10 30 does, or no bytes at all.
    const Case cases[] = {
        {"not a set", tlv(0x30, okPair), "Set expected"},
        {"element not a sequence", tlv(0x31, bytes({0x02, 0x01, 0x00})), "no sequence"},
        {"two elements", tlv(0x31, tlv(0x30, concat({name, type}))), "wrong sequence size(2)"},
        {"four elements", tlv(0x31, tlv(0x30, concat({name, type, value, type}))), "wrong sequence size(4)"},
        {"name not a string", tlv(0x31, tlv(0x30, concat({type, type, value}))), "no string"},
        {"type not an integer", tlv(0x31, tlv(0x30, concat({name, name, value}))), "no int"},
        {"value not an octet string", tlv(0x31, tlv(0x30, concat({name, type, type}))), "no octet"},
        // Kinds go by the type-name text: a high tag number whose last octet carries the low
        // bits of a universal type is not that type.
        {"high tag number 17 is not a set", bytes({0x3F, 0x11, 0x00}), "Set expected"},
        {"high tag number 16 is not a sequence",
         tlv(0x31, concat({bytes({0x3F, 0x10, 0x0B}), name, type, value})), "no sequence"},
        {"high tag number 2 is not an integer",
         tlv(0x31, tlv(0x30, concat({name, bytes({0x1F, 0x02, 0x01, 0x00}), value}))), "no int"},
        {"value not DER", tlv(0x31, tlv(0x30, concat({name, type, tlv(0x04, bytes({0x30, 0x05, 0x01}))}))), nullptr},
        {"empty value", tlv(0x31, tlv(0x30, concat({name, type, tlv(0x04, ByteBuffer())}))), nullptr},
        {"truncated file", bytes({0x31, 0x10, 0x30}), nullptr},
        {"empty input", ByteBuffer(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTX_SCOPE("ASN1AVListTest::malformed");
        RP<AVList> list;
        EXPECT_FALSE(ASN1AVList::load(list, ctx, c.file));
        if (c.error)
            EXPECT_EQ(errorText(ctx), c.error);
        else
            EXPECT_NE(errorText(ctx), "");
    }
}

TEST(ASN1AVList, NestingDepthIsLimited)
{
    // Lists nested n levels deep below the top-level list.
    auto nestedFile = [](int levels) {
        // The innermost list holds the leaf and every pass wraps it in one more list under the
        // name "n", so levels = 0 is a plain top-level list.
        ByteBuffer inner = tlv(0x31, pairDer("leaf", bytes({0x02, 0x01, 0x01})));
        for (int i = 0; i < levels; ++i)
            inner = tlv(0x31, pairDer("n", inner));
        return inner;
    };
    CTX_SCOPE("ASN1AVListTest::depth");
    RP<AVList> list;
    EXPECT_TRUE(ASN1AVList::load(list, ctx, nestedFile(ASN1AVList::maxNesting)));
    // One level more than allowed is refused, which pins the limit as inclusive; the message names
    // the attribute whose list went too deep.
    EXPECT_FALSE(ASN1AVList::load(list, ctx, nestedFile(ASN1AVList::maxNesting + 1)));
    EXPECT_EQ(errorText(ctx), "list nesting deeper than 32 levels at attribute n");
    // Each level adds at most 18 bytes, so this file is about 36000 bytes and still fits the two
    // length octets of tlv.
    EXPECT_FALSE(ASN1AVList::load(list, ctx, nestedFile(2000)));
}

TEST(ASN1AVList, StoreFailures)
{
    {
        CTX_SCOPE("ASN1AVListTest::brokenPair");
        RP<AVList> list(new AVList());
        list->pairs.emplace_back(); // neither a value nor a nested list
        ByteBuffer out;
        // A pair without content fails with the same text as a null list.
        EXPECT_FALSE(ASN1AVList::store(list, ctx, out));
        EXPECT_EQ(errorText(ctx), "avl = NULL");
    }
    {
        CTX_SCOPE("ASN1AVListTest::nullList");
        ByteBuffer out;
        EXPECT_FALSE(ASN1AVList::store(RP<AVList>(), ctx, out));
        EXPECT_EQ(errorText(ctx), "avl = NULL");
        EXPECT_EQ(out.size(), 0);
    }
}

TEST(ASN1AVList, GetAVPair)
{
    CTX_SCOPE("ASN1AVListTest::getAVPair");
    AVPair container;
    // getAVPair searches the nested list of the pair it is given, so the test pairs go there.
    container.nested = new AVList();
    for (const char* n : {"v", "w", "v", "v"}) {
        AVPair p;
        p.name = n;
        container.nested->pairs.push_back(p);
    }
    AVPair* found = nullptr;
    int start = -1;
    EXPECT_FALSE(ASN1AVListEntryIfc::getAVPair(ctx, "v", start, -1, container, found, false));
    EXPECT_EQ(errorText(ctx), "startNum invalid -1");

    std::vector<int> hits;
    start = 0;
    // On a hit start moves to one past the found index, so repeating the call walks through all
    // matches. With v w v v it becomes 1, 3 and 4, hence the indexes 0, 2 and 3.
    while (ASN1AVListEntryIfc::getAVPair(ctx, "v", start, -1, container, found, true))
        hits.push_back(start - 1);
    EXPECT_EQ(hits, (std::vector<int>{0, 2, 3}));

    // The end index is exclusive, and -1 means up to the end of the list. From 1 to 2 only "w" is
    // looked at; an end of 3 also reaches the "v" at index 2.
    start = 1;
    EXPECT_FALSE(ASN1AVListEntryIfc::getAVPair(ctx, "v", start, 2, container, found, false));
    EXPECT_EQ(errorText(ctx), "reached end of list");
    start = 1;
    EXPECT_TRUE(ASN1AVListEntryIfc::getAVPair(ctx, "v", start, 3, container, found, false));
    EXPECT_EQ(start, 3);

    AVPair empty;
    start = 0;
    EXPECT_FALSE(ASN1AVListEntryIfc::getAVPair(ctx, "v", start, -1, empty, found, true));
    EXPECT_EQ(errorText(ctx), "no list");
}

TEST(ASN1AVList, MutationSweepNeverCrashes)
{
    CTX_SCOPE("ASN1AVListTest::mutations");
    RP<AVList> seed(new AVList());
    std::vector<int> columns = {100, 200, 300};
    ASN1AVListOInt widths("CertList", &columns);
    ASN1AVListAccess::write(seed, widths);
    UniString language("DE");
    ASN1AVListUniString lng("lng", &language);
    ASN1AVListAccess::write(seed, lng);
    ByteBuffer good;
    ASSERT_TRUE(ASN1AVList::store(seed, ctx, good));

    // The fixed seed makes every run produce the same mutations, so a failure can be repeated.
    std::mt19937 random(2104);
    int loaded = 0;
    for (int round = 0; round < 5000; ++round) {
        ByteBuffer data = good;
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // The position is drawn anew from the current size for every edit. The size cannot
            // reach zero, since at most three bytes are erased from a much longer file.
            const int at = int(random() % unsigned(data.size()));
            switch (random() % 3) {
            case 0: data[at] = BYTE(random()); break;
            case 1: data.insert(at, BYTE(random())); break;
            default: data.eraseAt(at); break;
            }
        }
        RP<AVList> list;
        // Results of read and store are ignored: a changed file may load and still lack a readable
        // "CertList". Only getting through without a crash counts.
        if (ASN1AVList::load(list, ctx, data)) {
            ++loaded;
            std::vector<int> back;
            ASN1AVListOInt reader("CertList", &back);
            ASN1AVListAccess::read(list, reader);
            ByteBuffer again;
            ASN1AVList::store(list, ctx, again);
        }
    }
    // Makes sure that some mutants got past load; otherwise read and store would never have run on
    // altered data.
    EXPECT_GT(loaded, 0);
}
