// BER/DER parsing: lengths, tags, the lenient cases, every failure with its text and
// position, and the nesting limit.
#include "asn1/ASN1Identifier.h"
#include "asn1/ASN1Object.h"
#include "asn1/ASN1Parser.h"
#include "asn1/BaseException.h"
#include "asn1/DerEncoder.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds hex-written encodings to the ASN.1 reader and compares the resulting tree, return value
// and error text with literal expectations. Tables cover the inputs that differ only in their
// octets, while single tests look at node fields, offsets, depth and the static helpers. Where
// error text matters, a test opens a CTX_SCOPE first, parses or fetches, and then searches what
// errorReport() returns. The later tables check identifier and length octets against DER, first on
// one node and then through a whole tree, because parse() accepts BER forms that those checks turn
// down.
struct ParseCase {
    const char* name;
    const char* input;
    bool result;
    std::vector<std::string> messages;  // each must appear in the error report
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Runs once for each row of parseCases. The report is taken after the parse and searched for
// fragments, so a row may name just the part of the text it cares about.
TEST_P(ParseTable, ResultAndMessages)
{
    CTX_SCOPE("ParseTable");
    const ParseCase& c = GetParam();
    ASN1Object node;
    EXPECT_EQ(node.parse(fromHex(c.input)), c.result);
    const std::string report = errorReport();
    for (const std::string& m : c.messages)
        EXPECT_NE(report.find(m), std::string::npos) << "missing: " << m << "\nreport:\n" << report;
    // A row without messages also demands that no error is left pending in the context, so a
    // successful parse may not leave one behind.
    if (c.messages.empty()) {
        EXPECT_TRUE(ctxNoErrorPending(ctx)) << report;
    }
}

// Positions in the messages are zero-based. An object whose length is too big is reported at its
// first content octet: in childPastInput the child's tag is at 2, its length at 3, so at=4. An
// end-of-contents marker is reported at its tag, and a failed access at the first octet wanted. In
// childPastParent the child fits the input, so the check against the parent has to catch it; there
// the object's end 3 is its last octet, while the child's end 9 is one past its last octet, 8. In
// lengthAllOnes, FF FF FF FF must not pass for -1, the decoded length of an indefinite node.
const ParseCase parseCases[] = {
    {"definite", "30 03 02 01 05", true, {}},
    {"indefinite", "30 80 02 01 05 00 00", true, {}},
    {"highTag", "9F 21 01 FF", true, {}},
    {"longFormLeadingZeros", "02 84 00 00 00 01 05", true, {}},
    {"zeroLength", "05 00", true, {}},
    {"trailingBytesNotRead", "02 01 05 FF FF", true, {}},
    {"parentPastInput", "30 05 02 01 05", false, {"ASN1 parsing object (at=2) length error!"}},
    // A child that claims more than the input has fails the whole parse, on any level.
    {"childPastInput", "30 03 02 05 05", false,
     {"ASN1 parsing object (at=4) length error!", "(message=length error)!"}},
    {"octetStringPastInput", "30 03 04 05 00", false, {"ASN1 parsing object (at=4) length error!"}},
    {"grandchildPastInput", "30 05 30 03 04 05 00", false, {"ASN1 parsing object (at=6) length error!"}},
    // End-of-contents is 00 00; a marker with a length ends nothing.
    {"endOfContentsWithLength", "30 80 02 01 05 00 01 00", false,
     {"ASN1 end-of-contents (at=5) with length 1!", "(message=end-of-contents with content)!"}},
    {"endOfContentsWithLengthAlone", "30 80 00 01 00", false, {"(message=end-of-contents with content)!"}},
    {"childPastParent",
     "30 02 02 05 05 05 05 05 05",
     false,
     {"ASN1 accessing object (start=2,end=3) child (start=2,end=9) error!",
      "Ecxeption caught while parsing asn1 informations (message=Child Size ERROR\r\nObject Start: 2\r\n"
      "Object End  : 3\r\nChild  Start: 2\r\nChild  End  : 9\r\n)!"}},
    {"primitiveIndefinite", "04 80 01 02 00 00", false,
     {"Ecxeption caught while parsing asn1 informations (message=range error)!"}},
    {"truncatedTag", "30", false,
     {"ASN1 accessing bytes (pos=1,count=1) length error (only 1 bytes available)!",
      "Ecxeption caught while parsing asn1 informations (message=index Error)!"}},
    {"truncatedHighTag", "1F 81", false,
     {"ASN1 accessing bytes (pos=2,count=1) length error (only 2 bytes available)!"}},
    {"truncatedLongLength", "02 82 01", false,
     {"ASN1 accessing bytes (pos=2,count=2) length error (only 3 bytes available)!"}},
    {"lengthBeyond31Bits", "04 85 01 00 00 00 00 00", false, {"ASN1 parsing object (at=7) length error!"}},
    {"lengthAllOnes", "04 84 FF FF FF FF 00", false, {"ASN1 parsing object (at=6) length error!"}},
    {"indefiniteWithoutEnd", "30 80 02 01 05", false, {"(message=index Error)!"}},
    {"indefiniteChildPastInput", "30 80 02 05 05", false, {"(message=length error)!"}},
    {"deepIndefinite", "30 80 30 80 30 80", false, {"(message=index Error)!"}},
};

// The row's name becomes the test's name, so it must be unique in the table and made of characters
// googletest accepts there, without spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Asn1, ParseTable, ::testing::ValuesIn(parseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(ASN1Parser, DefiniteSequenceTree)
{
    ASN1Object node;
    ASSERT_TRUE(node.parse(fromHex("30 03 02 01 05")));
    EXPECT_TRUE(node.isSequence());
    ASSERT_EQ(node.childCount(), 1);
    const ASN1Object* child = node[0];
    EXPECT_TRUE(child->isInteger());
    EXPECT_TRUE(child->parsed);
    // The child points back to the very node that parse() was called on, not to a copy of it.
    EXPECT_EQ(child->parent, &node);
    EXPECT_EQ(hexText(child->contentBytes()), "05");
    EXPECT_EQ(node.decodedLength, 3);
    // contentEnd is the index of the last content octet, not one past it: the content starts at 2
    // and has 3 octets, so 2 + 3 - 1 = 4. The INTEGER's single content octet is that same octet,
    // hence the equal value below.
    EXPECT_EQ(node.contentEnd, 4);
    EXPECT_EQ(child->contentEnd, 4);
}

TEST(ASN1Parser, IndefiniteKeepsItsLengthOctetAndDropsEndOfContents)
{
    ASN1Object node;
    ASSERT_TRUE(node.parse(fromHex("30 80 02 01 05 00 00")));
    EXPECT_EQ(hexText(node.lengthOctets), "80");
    // -1 marks the indefinite form; the size found by reading up to the marker is not stored here.
    // Code that calculates with decodedLength has to handle this value first.
    EXPECT_EQ(node.decodedLength, -1);
    // The closing 00 00 is consumed as a marker and does not become a second child.
    ASSERT_EQ(node.childCount(), 1);
    EXPECT_EQ(hexText(node[0]->contentBytes()), "05");
}

TEST(ASN1Parser, HighTagNumberAndLongLength)
{
    ASN1Object tagged;
    ASSERT_TRUE(tagged.parse(fromHex("9F 21 01 FF")));
    EXPECT_EQ(hexText(tagged.identifierOctets), "9F 21");
    // The low five bits of 9F are all set, so the number follows in the next octet: 21 hex is 33.
    // The top two bits of 9F, binary 10, give class 2.
    EXPECT_EQ(idTagNumber(tagged.identifierOctets), 33);
    EXPECT_EQ(idTagClass(tagged.identifierOctets), 2);
    EXPECT_EQ(tagged.decodedLength, 1);
    EXPECT_EQ(hexText(tagged.contentBytes()), "FF");

    ASN1Object longForm;
    ASSERT_TRUE(longForm.parse(fromHex("02 84 00 00 00 01 05")));
    EXPECT_EQ(longForm.decodedLength, 1);
    // The length octets are kept as they were read, leading zeros included, although they decode
    // to 1. The DER length check can thus still tell this form from the short one.
    EXPECT_EQ(hexText(longForm.lengthOctets), "84 00 00 00 01");
    EXPECT_EQ(hexText(longForm.contentBytes()), "05");
}

TEST(ASN1Parser, EmptyInputLeavesNodeUnchanged)
{
    CTX_SCOPE("EmptyInput");
    ASN1Object node;
    // A good value is parsed first so that the failing call has something it could damage. Empty
    // input must be refused before the node is reset, and its content 05 and parsed flag survive.
    ASSERT_TRUE(node.parse(fromHex("02 01 05")));
    EXPECT_FALSE(node.parse(ByteBuffer()));
    EXPECT_TRUE(node.parsed);
    EXPECT_EQ(hexText(node.contentBytes()), "05");
    EXPECT_NE(errorReport().find("Parsing ASN1-structure failed! Data is empty."), std::string::npos);
}

TEST(ASN1Parser, ParsesAtAnOffset)
{
    CTX_SCOPE("Offset");
    const ByteBuffer bytes = fromHex("FF FF 02 01 05");
    ASN1Object node;
    ASSERT_TRUE(node.parse(bytes, 2));
    EXPECT_EQ(hexText(node.contentBytes()), "05");
    EXPECT_EQ(node.contentEnd, 2);  // positions count from the offset
    // These are an offset equal to the size, one far past it and a negative one. Each must count
    // as having nothing to read, rather than a negative remainder or an access before the buffer.
    for (int offset : {5, 99, -1}) {
        EXPECT_FALSE(node.parse(bytes, offset)) << offset;
        EXPECT_NE(errorReport().find("only 0 bytes available"), std::string::npos) << offset;
    }
}

// The same parse is reachable with a ByteVec as input and yields the same content octets.
TEST(ASN1Parser, ByteVecInput)
{
    const ByteBuffer bytes = fromHex("04 02 AB CD");
    ASN1Object node;
    ASSERT_TRUE(node.parse(ByteVec(bytes)));
    EXPECT_EQ(hexText(node.contentBytes()), "AB CD");
}

TEST(ASN1Parser, NestingLimit)
{
    // n definite SEQUENCEs, one inside the other, the innermost empty.
    auto nested = [](int n) {
        ByteBuffer value = fromHex("30 00");
        DerEncoder encoder;
        // Built from the inside out, because an outer length can be written only once the size of
        // what it encloses is known. The starting 30 00 is level one, so the loop adds n - 1
        // wrappers; n = 2 gives 30 02 30 00.
        for (int level = 1; level < n; ++level) {
            ByteBuffer outer;
            // Class 0x00, the constructed bit 0x20 and tag number 0x10 combine to the SEQUENCE
            // octet 30.
            encoder.writeIdentifier(0x00, 0x20, 0x10, outer);
            encoder.encodeLengthLongForm(static_cast<unsigned>(value.size()), false, outer);
            outer.insert(outer.size(), value);
            value = outer;
        }
        return value;
    };
    ASN1Object node;
    // Exactly maxDepth levels must still parse; one more must fail. Testing both sides pins the
    // limit against an off-by-one change.
    EXPECT_TRUE(node.parse(nested(ASN1Parser::maxDepth)));
    {
        CTX_SCOPE("NestingLimit");
        EXPECT_FALSE(node.parse(nested(ASN1Parser::maxDepth + 1)));
        const std::string report = errorReport();
        // The inputs follow maxDepth but the 64 is spelled out, here and in the next test, so a
        // changed limit that shows in the message needs both texts changed.
        EXPECT_NE(report.find("nested deeper than 64 levels!"), std::string::npos) << report;
        EXPECT_NE(report.find("(message=nesting too deep)!"), std::string::npos) << report;
    }
}

TEST(ASN1Parser, TenThousandNestedIndefiniteSequencesAreRejected)
{
    CTX_SCOPE("DeepInput");
    ByteBuffer bytes;
    // Each pass opens an indefinite SEQUENCE and none is closed. The depth error has to come
    // before the input runs out, otherwise the report would be the index error of the
    // deepIndefinite row.
    for (int i = 0; i < 10000; ++i) {
        bytes.append(0x30);
        bytes.append(0x80);
    }
    ASN1Object node;
    EXPECT_FALSE(node.parse(bytes));
    EXPECT_NE(errorReport().find("nested deeper than 64 levels!"), std::string::npos);
    // No level was completed: the children in progress were dropped on the way out.
    EXPECT_FALSE(node.parsed);
    EXPECT_EQ(node.childCount(), 0);
}

// The size of the first value of an input, its lengths in whatever form: the measure a reader
// uses to find octets after a value. A long form of eight length octets and more is counted
// like any other (a count of its own gave up there, and a value followed by more passed as
// whole); only a value not complete in the input has none.
TEST(ASN1Parser, ValueSizeWhateverTheFormOfItsLength)
{
    // The size counts identifier, length octets, content and, for the indefinite form, the end
    // marker. For 30 81 03 02 01 05 05 00 that is 1 + 2 + 3 = 6, and the trailing 05 00 is left
    // out. With 88 it is 1 + 9 + 3 = 13, as the zeros in front of the 03 add octets but no value.
    // In 30 80 02 01 05 00 00 it is 2 + 3 + 2 = 7. A large value in eight length octets, such as
    // 01 followed by zeros and 03, must be seen as too long and not be cut down to 3.
    struct Case {
        const char* input;
        bool complete;
        long long size;
    } const cases[] = {
        {"30 03 02 01 05", true, 5},
        {"30 03 02 01 05 05 00", true, 5},
        {"30 81 03 02 01 05 05 00", true, 6},
        {"30 87 00 00 00 00 00 00 03 02 01 05 05 00", true, 12},
        {"30 88 00 00 00 00 00 00 00 03 02 01 05 05 00", true, 13},
        {"30 89 00 00 00 00 00 00 00 00 03 02 01 05", true, 14},
        {"30 8C 00 00 00 00 00 00 00 00 00 00 00 03 02 01 05 05 00", true, 17},
        {"1F 81 00 01 AA 05 00", true, 5},
        {"30 80 02 01 05 00 00 05 00", true, 7},
        {"30 80 30 80 00 00 00 00", true, 8},
        {"30 03 02 01", false, 0},
        {"30 88 00 00 00 00 00 00 00", false, 0},
        {"30 88 01 00 00 00 00 00 00 03 02 01 05", false, 0},
        {"30 84 FF FF FF FF 00", false, 0},
        {"30 80 02 01 05", false, 0},
        {"30", false, 0},
        {"1F 81", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ByteBuffer input = fromHex(c.input);
        long long size = -1;
        // The first argument is null for these rows, so an incomplete value has to be reported
        // through the return value alone. The size is compared for complete values only; what it
        // holds after a false result is left open.
        EXPECT_EQ(ASN1Parser::valueSize(nullptr, input.data(), input.size(), size), c.complete);
        if (c.complete) {
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST(ASN1Parser, CopyByteRange)
{
    const ByteBuffer source = fromHex("01 02 03 04");
    ByteBuffer out = fromHex("FF");
    // The output is replaced, not extended: the FF it held before is gone afterwards.
    ASN1Parser::copyByteRange(out, source, 1, 2);
    EXPECT_EQ(hexText(out), "02 03");
    // A start equal to the size is allowed when nothing is to be copied, and it leaves the output
    // empty.
    ASN1Parser::copyByteRange(out, source, 4, 0);
    EXPECT_EQ(out.size(), 0);
    // Negative start, negative count, a range that runs over the end (3 + 2 is more than 4), and a
    // start past the end. The last one is refused even though its count is zero, unlike the 4, 0
    // call above.
    for (auto [from, count] : std::vector<std::pair<int, int>>{{-1, 1}, {0, -1}, {3, 2}, {5, 0}}) {
        try {
            ASN1Parser::copyByteRange(out, source, from, count);
            ADD_FAILURE() << from << "," << count;
        } catch (const BaseException& e) {
            EXPECT_STREQ(e.what(), "range error");
        }
    }
}

TEST(ASN1Parser, FetchBeyondInputThrowsIndexError)
{
    CTX_SCOPE("Fetch");
    ASN1Parser parser(fromHex("01 02 03"), 0);
    ByteBuffer out;
    // Octet 2 exists but octet 3 does not: a range that is only partly available throws instead of
    // delivering a shortened result.
    EXPECT_THROW(parser.fetch(ctx, 2, 2, out), ASN1Parser::PE);
    try {
        parser.fetch(ctx, 3, 1, out);
    } catch (const ASN1Parser::PE& e) {
        EXPECT_STREQ(e.what(), "index Error");
    }
    // The exception carries just the short text; position, count and available size are found in
    // the context's report, so both are checked.
    EXPECT_NE(errorReport().find("ASN1 accessing bytes (pos=3,count=1) length error (only 3 bytes available)!"),
              std::string::npos);
}

// tagNumber is the decoded number, -1 if there are no octets. typeNumber ignores the class, so 02,
// 82 and C2 all give INTEGER. tagNumberText is hexadecimal, which is why SEQUENCE, number 16,
// reads "10".
struct IdCase {
    const char* octets;
    bool constructed;
    int tagClass;
    int tagNumber;
    int typeNumber;
    const char* tagNumberText;
};

TEST(ASN1Identifier, Table)
{
    // In the high-tag form each following octet adds seven bits: 81 00 is 1 * 128 + 0 = 128. The
    // text is then "undef" and those octets without their top bit, "0100". The type number goes by
    // other rules: 9F 21 has number 33, but the low five bits of 21 are 1, so it reads as BOOLEAN.
    // Zero bits mean EOC for the single octet 00, yet no type for A0 and 1F 81 00.
    const IdCase cases[] = {
        {"", false, 0, -1, ASN1_TYPE_NONE, "undef"},
        {"00", false, 0, 0, ASN1_TYPE_EOC, "00"},
        {"01", false, 0, 1, ASN1_TYPE_BOOLEAN, "01"},
        {"02", false, 0, 2, ASN1_TYPE_INTEGER, "02"},
        {"82", false, 2, 2, ASN1_TYPE_INTEGER, "02"},
        {"03", false, 0, 3, ASN1_TYPE_BIT_STRING, "03"},
        {"04", false, 0, 4, ASN1_TYPE_OCTET_STRING, "04"},
        {"05", false, 0, 5, ASN1_TYPE_NULL, "05"},
        {"06", false, 0, 6, ASN1_TYPE_OBJECT_IDENTIFIER, "06"},
        {"0A", false, 0, 10, ASN1_TYPE_ENUMERATED, "0A"},
        {"0C", false, 0, 12, ASN1_TYPE_UTF8_STRING, "0C"},
        {"30", true, 0, 16, ASN1_TYPE_SEQUENCE, "10"},
        {"31", true, 0, 17, ASN1_TYPE_SET, "11"},
        {"13", false, 0, 19, ASN1_TYPE_PRINTABLE_STRING, "13"},
        {"14", false, 0, 20, ASN1_TYPE_T61_STRING, "14"},
        {"16", false, 0, 22, ASN1_TYPE_IA5_STRING, "16"},
        {"17", false, 0, 23, ASN1_TYPE_UTC_TIME, "17"},
        {"18", false, 0, 24, ASN1_TYPE_GENERALIZED_TIME, "18"},
        {"1E", false, 0, 30, ASN1_TYPE_BMP_STRING, "1E"},
        {"A0", true, 2, 0, ASN1_TYPE_NONE, "00"},
        {"64", true, 1, 4, ASN1_TYPE_OCTET_STRING, "04"},
        {"C2", false, 3, 2, ASN1_TYPE_INTEGER, "02"},
        {"9F 21", false, 2, 33, ASN1_TYPE_BOOLEAN, "undef21"},
        {"1F 81 00", false, 0, 128, ASN1_TYPE_NONE, "undef0100"},
        // Only the low five bits of the last octet count for the type number.
        {"BF 82", true, 2, 2, ASN1_TYPE_INTEGER, "undef02"},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.octets);
        const ByteBuffer octets = fromHex(c.octets);
        EXPECT_EQ(idIsConstructed(octets), c.constructed);
        EXPECT_EQ(idTagClass(octets), c.tagClass);
        EXPECT_EQ(idTagNumber(octets), c.tagNumber);
        EXPECT_EQ(idTypeOf(octets), c.typeNumber);
        EXPECT_EQ(idTagNumberText(octets), c.tagNumberText);
    }
    const ByteBuffer highTag = fromHex("9F 21");
    // idHexText ends with a space after the last octet, unlike hexText, which gives "9F 21" for
    // the same octets.
    EXPECT_EQ(idHexText(highTag), "9F 21 ");
}

// The identifiers DER allows (X.690 8.1.2, 10.2): BER card data may use the others, a
// certificate may not. The parser reads both; the tree check tells them apart.
TEST(Identifier, DerForm)
{
    // The string rule looks at universal class only: 33 is a constructed PrintableString and
    // fails, while 73 and B3 carry the same number 19 in other classes and pass. 9F 1F is the
    // smallest number that needs the high form, 31. An octet left over after a complete
    // identifier, as in 13 00, fails too.
    const struct {
        const char* octets;
        bool der;
    } cases[] = {
        {"13", true}, {"30", true}, {"A0", true}, {"A2", true}, {"82", true}, {"5F 20", true}, {"9F 21", true},
        {"9F 1F", true}, {"1F 81 00", true}, {"BF 81 80 01", true},
        // A number below 31 in the high-tag-number form, a leading zero digit, a cut-off one.
        {"1F 13", false}, {"9F 02", false}, {"1F 1E", false}, {"1F 80 21", false}, {"1F", false}, {"1F 81", false},
        {"", false}, {"13 00", false},
        // The universal string types constructed: a string DER writes in one piece.
        {"33", false}, {"2C", false}, {"23", false}, {"24", false}, {"3E", false}, {"3C", false}, {"32", false},
        {"3A", false}, {"34", false}, {"36", false},
        // Other constructed types and tags are no strings.
        {"31", true}, {"21", true}, {"22", true}, {"73", true}, {"B3", true}, {"E4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.octets);
        const ByteBuffer octets = fromHex(c.octets);
        EXPECT_EQ(idIsDerForm(octets), c.der);
    }

    ASN1Object tree;
    ASSERT_TRUE(tree.parse(fromHex("30 09 31 07 30 05 06 01 55 13 00")));
    EXPECT_TRUE(tree.hasDerIdentifiers());
    // Both inputs parse, and their outer three levels are in DER. The offending identifier, 1F 13
    // or 33, sits at the innermost level, so the check has to go down through the whole tree to
    // find it.
    for (const char* ber : {"30 0A 31 08 30 06 06 01 55 1F 13 00", "30 0B 31 09 30 07 06 01 55 33 02 13 00"}) {
        ASSERT_TRUE(tree.parse(fromHex(ber))) << ber;
        EXPECT_FALSE(tree.hasDerIdentifiers()) << ber;
    }
}

// The lengths DER allows (X.690 10.1): the short form below 128, else the long form in the
// fewest octets. The parser reads the others too (BER); the node and the tree check tell them apart.
TEST(Length, DerForm)
{
    const struct {
        std::string encoding;
        // The two answers differ when the outer length is fine and one further down is not, as
        // with 30 04 around 04 81 01 AA. A bad outer length fails both, since the tree check
        // includes the node it starts from. 81 80 is right for 128 octets, while 82 00 80 spends
        // an octet on a leading zero.
        bool node;  // hasDerLength of the outer node
        bool tree;  // hasDerLengths
    } cases[] = {
        {"04 01 AA", true, true},
        {"04 00", true, true},
        {"04 81 01 AA", false, false},
        {"04 82 00 01 AA", false, false},
        {"04 81 80" + std::string(128, 'x'), true, true},
        {"04 82 00 80" + std::string(128, 'x'), false, false},
        {"04 82 01 00" + std::string(256, 'x'), true, true},
        {"30 80 04 01 AA 00 00", false, false},
        {"30 03 04 01 AA", true, true},
        // Below a node in DER: only the tree check sees it.
        {"30 04 04 81 01 AA", true, false},
        {"30 06 31 04 30 80 00 00", true, false},
        {"30 81 03 04 01 AA", false, false},
    };
    for (const auto& c : cases) {
        // Each 'x' stands for one content octet AA.
        std::string hex;
        // Expansion happens before the hex is read, so "04 81 80" followed by 128 times 'x'
        // becomes a header with 128 content octets, matching the length it states.
        for (const char ch : c.encoding)
            hex += ch == 'x' ? std::string(" AA") : std::string(1, ch);
        // Cut to 24 characters so that the rows with long content do not flood a failure message;
        // the header octets that tell the rows apart come first.
        SCOPED_TRACE(c.encoding.substr(0, 24));
        ASN1Object tree;
        ASSERT_TRUE(tree.parse(fromHex(hex)));
        EXPECT_EQ(tree.hasDerLength(), c.node);
        EXPECT_EQ(tree.hasDerLengths(), c.tree);
    }
}

} // namespace
