// File access of the PKCS#15 reader: record walk, paths with index and length, the read
// strategies of an application, directory entries and object values.
#include "asn1/ASN1Object.h"
#include "cards/pkcs15/FileReader.h"
#include "cards/pkcs15/ObjectValue.h"
#include "cards/pkcs15/PathOrObjects.h"
#include "cards/pkcs15/RecordIterator.h"
#include "foundation/core/ContextCpp.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"
#include "support/pkcs15/ApplicationCardTest.h"
#include "support/pkcs15/DerBuilder.h"
#include "support/pkcs15/MemoryFileReader.h"
#include "support/pkcs15/Pkcs15Fixtures.h"
#include "support/pkcs15/TraceCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

using namespace Pkcs15;
using namespace Pkcs15Fixture;

namespace {

// The id doubles as the last byte of the path, so "45" gives a certificate at 3F00 5015 C045. It
// has to be two hex digits, and a different id also means a different file.
ByteBuffer cert(const std::string& id)
{
    return certificate({.label = "Zertifikat " + id, .id = id, .path = {"3F00 5015 C0" + id}});
}

// Lists the ids in the order in which the walk found the objects, so one comparison checks the
// count, the order and the identity of the records.
std::vector<std::string> certIds(const RP<CertificateSet>& set)
{
    std::vector<std::string> ids;
    for (const auto& object : set->objects)
        ids.push_back(toHex(object->classAttributes.iD.bytes));
    return ids;
}

// A CDF at 3F00 5015 4401 read through an application with the path 5015.
class DirectoryWalk : public ApplicationCardTest {
protected:
    // The path is relative. The file is found at 3F00 5015 4401 because the reader puts the
    // application's path in front of 4401.
    void SetUp() override { entry.setPath(new Path(fromHex("4401"))); }

    // The entry keeps its set, so the same entry is enumerated again by the tests.
    RP<CertificateSet> enumerate(const ByteBuffer& cdf)
    {
        card.addFile("3F00 5015 4401", cdf);
        RP<CertificateSet> out;
        // EXPECT instead of ASSERT, because the ASSERT macros return without a value and can't be
        // used in a function that returns one.
        EXPECT_TRUE(entry.enumerate(ctx, out)) << errorText();
        return out;
    }

    // The entry reads through the base class's reader, which is built before this member and
    // destroyed after it.
    Certificates entry{&reader};
};

TEST_F(DirectoryWalk, FillerBytesAfterTheLastRecordEndTheFile)
{
    // 200 label bytes push the record past 127 bytes, so its length needs the long form. The walk
    // has to step over that header correctly to land on the 40 filler bytes, and those must not
    // show up as a fourth object.
    const ByteBuffer longLabel = certificate({.label = std::string(200, 'x'), .id = "47", .path = {"C047"}});
    const RP<CertificateSet> set = enumerate(directoryFile({cert("45"), cert("46"), longLabel}, 40));
    EXPECT_EQ(certIds(set), (std::vector<std::string>{"45", "46", "47"}));
}

TEST_F(DirectoryWalk, TwoZeroBytesStopTheWalkWhateverFollows)
{
    ByteBuffer cdf = directoryFile({cert("45")});
    cdf.insert(cdf.size(), fromHex("00 00"));
    // A well-formed certificate on purpose: if the walk went past the two zero bytes, 46 would
    // appear in the result.
    cdf.insert(cdf.size(), cert("46"));
    cdf.insert(cdf.size(), fromHex("30 7F 01"));  // would not parse
    EXPECT_EQ(certIds(enumerate(cdf)), (std::vector<std::string>{"45"}));
}

TEST_F(DirectoryWalk, DamagedThirdRecordGivesTheFirstTwoAndIsKept)
{
    ByteBuffer cdf = directoryFile({cert("45"), cert("46")});
    // The header announces 0x40 = 64 content bytes, but only two follow. The entry still reports
    // success with the records before it.
    cdf.insert(cdf.size(), fromHex("30 40 04 01"));  // length beyond the file
    const RP<CertificateSet> first = enumerate(cdf);
    EXPECT_EQ(certIds(first), (std::vector<std::string>{"45", "46"}));

    // Emptied here so that only calls made by the second enumeration are counted below.
    card.clearLog();
    RP<CertificateSet> second;
    ASSERT_TRUE(entry.enumerate(ctx, second));
    // The same pointer, not just equal content: the set from the first run is handed out again,
    // even though its file ended in a damaged record.
    EXPECT_EQ(second.get(), first.get());
    EXPECT_TRUE(card.calls().empty());
}

TEST_F(DirectoryWalk, StrictEntryFailsAtABadRecordAndReadsAgain)
{
    // Built from the template itself rather than as Certificates. With the same kind of damaged
    // tail that Certificates tolerates, this entry has to fail.
    PathOrObjects<CertificateSet> strict(&reader, fromHex("FF"));
    strict.setPath(new Path(fromHex("4401")));
    ByteBuffer cdf = directoryFile({cert("45")});
    cdf.insert(cdf.size(), fromHex("30 40 04 01"));
    card.addFile("3F00 5015 4401", cdf);
    RP<CertificateSet> out;
    EXPECT_FALSE(strict.enumerate(ctx, out));
    EXPECT_FALSE(strict.enumerate(ctx, out));
    // One card call for each enumeration: after a failure nothing is kept, so the second attempt
    // goes back to the card instead of returning a partial set.
    EXPECT_EQ(card.calls().size(), 2u);
    EXPECT_TRUE(out.isNull());
}

TEST_F(DirectoryWalk, ObjectThatFailsToParseEndsTheWalk)
{
    // The outer SEQUENCE is intact, so the record walk itself has no trouble with it. The failure
    // comes from parsing the object, where an OCTET STRING stands in the place of the class
    // attributes.
    const ByteBuffer broken = Der::seq({Der::seq({}), Der::octets("46")});  // class attributes no SEQUENCE
    const RP<CertificateSet> set = enumerate(directoryFile({cert("45"), broken, cert("47")}));
    // 47 is valid but comes after the broken object, so it isn't reached. The enumeration still
    // succeeds, and the reason stays behind as the error text.
    EXPECT_EQ(certIds(set), (std::vector<std::string>{"45"}));
    EXPECT_EQ(errorText(), "no sequence");
}

TEST_F(DirectoryWalk, IndexAndLengthSelectThePartOfTheFile)
{
    // The directory file sits inside a larger file; the path names its range.
    const ByteBuffer records = directoryFile({cert("45"), cert("46")});
    ByteBuffer file = fromHex("30 03 02 01 01");  // a record outside the range
    // The leading record takes five bytes, so the range starts at offset 5 and runs for exactly
    // the size of the two certificates.
    const int index = file.size();
    file.insert(file.size(), records);
    // Another complete record, this time behind the range. With both neighbours readable as
    // records, ignoring either index or length would pass something that is no certificate to the
    // object parser.
    file.insert(file.size(), fromHex("30 02 05 00"));
    RP<Path> ranged = new Path(fromHex("4401"));
    // Index and length are optional, so they are held as boxed ints, where a null pointer means
    // that the path names no range.
    ranged->index = new Ref2BuiltIn<int>(index);
    ranged->length = new Ref2BuiltIn<int>(records.size());
    entry.setPath(ranged);
    EXPECT_EQ(certIds(enumerate(file)), (std::vector<std::string>{"45", "46"}));
}

TEST(RecordIterator, RecordsWithLongLengthsAndIndefiniteFormAdvanceByTheirEncoding)
{
    CTX_SCOPE("RecordIterator");
    // 600 hex digits make 300 content bytes, so both lengths need two length octets: 4 + 300 = 304
    // for the OCTET STRING and 4 + 304 = 308 for the whole record.
    const ByteBuffer longRecord = Der::seq({Der::octets(std::string(300 * 2, 'A'))});
    ByteBuffer file = longRecord;
    file.insert(file.size(), fromHex("30 80 04 01 AA 00 00"));  // indefinite length
    // The FF is the filler given to the iterator and belongs to no record. The three bytes after
    // it form the last one.
    file.insert(file.size(), fromHex("FF 02 01 07"));
    RecordIterator records(file, fromHex("FF"));
    std::vector<std::pair<int, int>> seen;
    ASN1Object record;
    bool endOfFile = false;
    int start = -1;
    int length = -1;
    // The end of the file is reported through the flag, so it is tested before start and length
    // are stored. Otherwise the final call would add an entry that belongs to no record.
    while (records.next(ctx, record, endOfFile, start, length) && !endOfFile)
        seen.emplace_back(start, length);
    EXPECT_TRUE(endOfFile);
    const int second = longRecord.size();
    // With second = 308 the records are (0,308), (308,7) and (316,3). The indefinite form counts
    // its header and both end octets, and the start of the last record skips the FF at 315.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, second}, {second, 7}, {second + 8, 3}}));
}

// --- paths -----------------------------------------------------------------------------------

struct RangeCase {
    int index;
    int length;
    int fileSize;
    // An empty optional means that the range must be refused.
    std::optional<std::pair<int, int>> slice;  // expected bytes from, count
};

TEST(PathRange, IndexAndLengthCutTheFileOrFailWithTheRange)
{
    CTX_SCOPE("PathRange");
    // The limits are inclusive: 4 + 8 = 12 just fits a file of 12 bytes and is one too many for
    // 11. A range of no bytes is accepted even at offset 12, the end of the file, and in an empty
    // file.
    const RangeCase cases[] = {
        {4, 8, 12, {{4, 8}}},
        {0, 0, 0, {{0, 0}}},
        {12, 0, 12, {{12, 0}}},
        {4, 8, 11, std::nullopt},
        {-1, 4, 12, std::nullopt},
        {4, -1, 12, std::nullopt},
        {INT_MAX, 8, 12, std::nullopt},  // index + length overflows int
        {8, INT_MAX, 12, std::nullopt},
        {INT_MIN, INT_MIN, 12, std::nullopt},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + "," + std::to_string(c.length) + " on " + std::to_string(c.fileSize));
        ByteBuffer file;
        // Each byte holds its own offset, so after the cut file[i] must equal the start of the
        // range plus i. A slice of the right size from the wrong place would be noticed.
        for (int i = 0; i < c.fileSize; ++i)
            file.append(static_cast<BYTE>(i));
        Path path(fromHex("5031"));
        path.index = new Ref2BuiltIn<int>(c.index);
        path.length = new Ref2BuiltIn<int>(c.length);
        // The buffer is both input and output: on success it is cut down to the range in place.
        const bool ok = path.getValidRange(ctx, file);
        // Has to be an ASSERT, since the success branch below reads the optional, which is empty
        // for the refused ranges.
        ASSERT_EQ(ok, c.slice.has_value());
        if (ok) {
            ASSERT_EQ(file.size(), c.slice->second);
            for (int i = 0; i < file.size(); ++i)
                EXPECT_EQ(file[i], c.slice->first + i);
        } else {
            // The message quotes index and length as they were given, negative ones too, and the
            // file size before any cut. The buffer must come back with its old size.
            EXPECT_EQ(errorText(), "bad range (" + std::to_string(c.index) + "," + std::to_string(c.length) +
                                       "), size=" + std::to_string(c.fileSize));
            EXPECT_EQ(file.size(), c.fileSize);
        }
    }
}

TEST(PathParse, ElementsAndTheirFailures)
{
    struct Case {
        ByteBuffer der;
        const char* error;  // null: parses
    };
    // A path is an OCTET STRING, then an INTEGER for the index and [0] for the length. The last
    // two come as a pair or not at all, and other tags after the octets are refused.
    const Case cases[] = {
        {path({"3F00 5015 C000", 4, 8}), nullptr},
        {path({"3F00 5015 C000"}), nullptr},
        {Der::seq({Der::octets("5031"), Der::ctxPrim(0, Der::intContent(8))}), "length without index"},
        {Der::seq({Der::octets("5031"), Der::integer(4)}), "index without length"},
        {Der::seq({Der::octets("5031"), Der::ctxPrim(1, fromHex("01"))}), "unknown field"},
        {Der::seq({Der::octets("5031"), Der::ctxPrim(4, fromHex("5032"))}), "unknown field"},
        // Values outside int: refused before they can become a negative offset.
        {Der::seq({Der::octets("5031"), Der::tlv(0x02, fromHex("FF FF FF FF")), Der::ctxPrim(0, fromHex("08"))}),
         "Could not decode Integer"},
        {Der::seq({Der::octets("5031"), Der::integer(4), Der::ctxPrim(0, fromHex("01 00 00 00 00"))}),
         "Could not decode Integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toHex(c.der));
        CTX_SCOPE("PathParse");
        Path parsedPath;
        const bool ok = parsedPath.parse(ctx, Der::node(c.der));
        EXPECT_EQ(ok, c.error == nullptr);
        if (c.error != nullptr) {
            EXPECT_EQ(errorText(), c.error);
        }
    }
    // The context made inside the loop ends with each round, so the checks below need one of their
    // own.
    CTX_SCOPE("PathParse");
    Path parsedPath;
    // Success alone doesn't show that the elements reached the right fields, so the full form is
    // parsed once more and its values are compared.
    ASSERT_TRUE(parsedPath.parse(ctx, Der::node(path({"3F00 5015 C000", 4, 8}))));
    EXPECT_EQ(toHex(parsedPath.bytes), "3f005015c000");
    ASSERT_TRUE(parsedPath.index && parsedPath.length);
    EXPECT_EQ(parsedPath.index->value, 4);
    EXPECT_EQ(parsedPath.length->value, 8);
}

// --- read strategies -------------------------------------------------------------------------

class ReadStrategies : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The three files have different contents, so the bytes that come back show which file was
        // read.
        card.addFile("3F00 2F00", fromHex("61 00"));
        card.addFile("3F00 5015 5031", fromHex("A0 00"));
        card.addFile("3F00 5015 5032", fromHex("30 00"));
        card.addApplication(pkcs15Aid(), "3F00 5015");
    }

    bool read(ApplicationFileReader& reader, const std::string& hexPath, ByteBuffer& out)
    {
        return reader.read(ctx, Path(fromHex(hexPath)), out);
    }

    TraceContextGuard guard{"ReadStrategies"};
    // Must stay below guard: members are initialised in the order of their declaration, and this
    // one calls guard.
    TraceContext* ctx = guard.context();
    MemoryFileReader card;
};

TEST_F(ReadStrategies, RelativePathUnderTheApplicationPathIsReadFromTheMf)
{
    const ByteBuffer applicationPath = fromHex("5015");
    ApplicationFileReader reader(&card, &applicationPath);
    ByteBuffer out;
    ASSERT_TRUE(read(reader, "5031", out));
    EXPECT_EQ(toHex(out), "a000");
    ASSERT_TRUE(read(reader, "3F00 2F00", out));
    EXPECT_EQ(toHex(out), "6100");
    // The application path goes in front of 5031, while a path that starts with 3F00 is already
    // absolute and is passed on unchanged.
    EXPECT_EQ(card.logTexts(), (std::vector<std::string>{"readFromRoot 5015 5031", "readFromRoot 3F00 2F00"}));
}

TEST_F(ReadStrategies, ApplicationSelectedByAidIsSelectedAgainBeforeEveryRead)
{
    ApplicationFileReader reader(&card, nullptr, pkcs15Aid());
    // Has neither an application path nor an AID but shares the card with the first reader, so its
    // read changes the card's current directory behind that reader's back.
    ApplicationFileReader mfReader(&card);
    ByteBuffer odf;
    ByteBuffer efDir;
    ByteBuffer tokenInfo;
    ASSERT_TRUE(read(reader, "5031", odf));
    ASSERT_TRUE(read(mfReader, "3F00 2F00", efDir));  // moves the card to the MF
    ASSERT_TRUE(read(reader, "5032", tokenInfo));
    EXPECT_EQ(toHex(odf), "a000");
    EXPECT_EQ(toHex(tokenInfo), "3000");
    const std::string select = "selectDirectoryByApplId A000000063504B43532D3135";
    // The second selection is the point: without it, 5032 would be looked up in whatever directory
    // the read from the MF left selected.
    EXPECT_EQ(card.logTexts(), (std::vector<std::string>{select, "readInSelectedDf 5031", "readFromRoot 3F00 2F00",
                                                         select, "readInSelectedDf 5032"}));
}

TEST_F(ReadStrategies, FailedSelectionReadsNothing)
{
    // SetUp registers only the PKCS#15 AID, so selecting this one fails. The log must end there,
    // because a read after a failed selection would hit the directory selected before.
    ApplicationFileReader reader(&card, nullptr, fromHex("A0 00 00 01 67 45 53 49 47 4E"));
    ByteBuffer out;
    EXPECT_FALSE(read(reader, "5031", out));
    EXPECT_EQ(card.logTexts(), (std::vector<std::string>{"selectDirectoryByApplId A000000167455349474E"}));
}

TEST_F(ReadStrategies, PathsThatCannotBeReadFailWithTheirReason)
{
    // With neither an application path nor an AID there is no way to place a relative path such as
    // 5031. Absolute paths would still work.
    ApplicationFileReader neither(&card);
    ByteBuffer out;
    EXPECT_FALSE(read(neither, "5031", out));
    EXPECT_EQ(errorText(), "No strategie known to read file");
    // One byte is less than a two-byte file identifier and gets the same error as an empty path.
    EXPECT_FALSE(read(neither, "3F", out));
    EXPECT_EQ(errorText(), "Null Path");
    EXPECT_FALSE(read(neither, "", out));
    EXPECT_EQ(errorText(), "Null Path");
    // All three are turned down before the card is touched.
    EXPECT_TRUE(card.calls().empty());

    ApplicationFileReader withoutCard(nullptr);
    EXPECT_FALSE(read(withoutCard, "3F00 2F00", out));
}

// --- ODF entries and object values ---------------------------------------------------------------

TEST(DirectoryEntryParse, OnlyThePathFormIsSupported)
{
    CTX_SCOPE("DirectoryEntryParse");
    // Parsing only stores the path, so the entry gets by without a reader here.
    AuthObjects entry(nullptr);
    ASSERT_TRUE(entry.parse(ctx, Der::node(path({"3F00 5015 4403"}))));
    EXPECT_EQ(toHex(entry.path->bytes), "3f0050154403");

    // The second alternative does contain a path, but inside [1]. It is refused all the same,
    // since the choice is made by the outer tag.
    for (const ByteBuffer& other : {Der::ctx(0, {Der::seq({})}), Der::ctx(1, {path({"4403"})}), Der::octets("4403")}) {
        SCOPED_TRACE(toHex(other));
        EXPECT_FALSE(entry.parse(ctx, Der::node(other)));
        EXPECT_EQ(errorText(), "Non Path - Alternatives not yet supported");
    }
}

TEST(ObjectValues, OnlyAnIndirectValueWithAPathCanBeRead)
{
    CTX_SCOPE("ObjectValues");
    struct Case {
        ByteBuffer value;
        const char* referenceError;  // null: getReference works
        const char* pathError;       // null: getPath works
    };
    // Reading a value takes two steps, getReference and then getPath. A URL passes the first and
    // fails in the second, while protected and direct values already fail in the first.
    const Case cases[] = {
        {path({"3F00 5015 C000"}), nullptr, nullptr},
        {Der::ia5("http://example.invalid/cert.der"), nullptr, "URL variant found but not supported"},
        {Der::ctx(1, {Der::seq({})}), "Protected variants found but not supported", nullptr},
        {Der::ctx(0, {Der::seq({})}), "No reference. Data are stored direct within pkcs15 tree", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toHex(c.value));
        const ByteBuffer attributesDer = Der::seq({c.value});
        const ASN1Object attributes = Der::node(attributesDer);
        ObjectValue value;
        ASSERT_TRUE(value.parse(ctx, *attributes[0], attributes));
        RP<ReferencedValue<Certificate>> reference;
        ASSERT_EQ(value.getReference(ctx, reference), c.referenceError == nullptr);
        if (c.referenceError != nullptr) {
            EXPECT_EQ(errorText(), c.referenceError);
            // There is no reference to ask for a path, so the null pathError of these cases is not
            // looked at.
            continue;
        }
        RP<Path> certPath;
        ASSERT_EQ(reference->getPath(ctx, certPath), c.pathError == nullptr);
        if (c.pathError != nullptr) {
            EXPECT_EQ(errorText(), c.pathError);
            // The URL can't be read as a file, but the reference still keeps it for the caller.
            EXPECT_TRUE(reference->isUrl);
            EXPECT_EQ(reference->url, "http://example.invalid/cert.der");
        } else {
            EXPECT_EQ(toHex(certPath->bytes), "3f005015c000");
        }
    }

    // Never parsed, so it holds none of the variants and has to report an error instead of giving
    // out a reference.
    ObjectValue empty;
    RP<ReferencedValue<Certificate>> reference;
    EXPECT_FALSE(empty.getReference(ctx, reference));
    EXPECT_EQ(errorText(), "Unexpected problem");

    // [0] announces a direct value but has no child, so parsing must refuse it and not reach for a
    // first element.
    const ASN1Object directWithoutContent = Der::node(Der::ctx(0, {}));
    EXPECT_FALSE(empty.parse(ctx, directWithoutContent, directWithoutContent));
}

TEST(ObjectValues, OctetStringValueReadsTheEnclosingSequenceAsThePath)
{
    CTX_SCOPE("ObjectValues");
    // The path stands here without a SEQUENCE around it as a value of its own, so attributes[0] is
    // just its OCTET STRING.
    const ASN1Object attributes = Der::node(path({"3F00 5015 C000", 2, 6}));
    ObjectValue value;
    // Index and length are siblings of the OCTET STRING and not part of it. They can only be found
    // through the enclosing node, which is why parse takes both.
    ASSERT_TRUE(value.parse(ctx, *attributes[0], attributes));
    RP<ReferencedValue<Certificate>> reference;
    RP<Path> certPath;
    ASSERT_TRUE(value.getReference(ctx, reference));
    ASSERT_TRUE(reference->getPath(ctx, certPath));
    EXPECT_EQ(toHex(certPath->bytes), "3f005015c000");
    ASSERT_TRUE(certPath->index && certPath->length);
    EXPECT_EQ(certPath->index->value, 2);
    EXPECT_EQ(certPath->length->value, 6);
}

}  // namespace
