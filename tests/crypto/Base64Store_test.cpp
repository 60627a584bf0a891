/*
 * Checks a Base64 encoder and decoder by running byte buffers through in-memory stores and
 * comparing the exact text, bytes, lengths and error messages. Small helpers build inputs with
 * known content, and two store subclasses steer the code under test: one refuses block access, the
 * other also makes reads or writes fail on demand. The encoding tests fix the line layout first,
 * so later tests can compare other input and output paths with that text. The decoding tests run a
 * fast and a tolerant decoder on the same input, because the two differ on malformed text. The
 * last test joins both directions.
 */
#include "crypto/Base64Store.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/store/DataStore.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

// The explicit length keeps zero bytes in the string instead of ending it at the first one.
std::string asText(const ByteBuffer& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), std::size_t(bytes.size()));
}

// Starts from an empty buffer, so the result holds this call's output alone. A failed encode is
// recorded without stopping the test, and whatever was written is still returned.
std::string encoded(const ByteBuffer& in)
{
    ByteBuffer out;
    EXPECT_TRUE(base64EncodeBuffer(in, out));
    return asText(out);
}

// A store without block access, so that the stream variants are used.
class StreamOnlyStore : public DataStoreByteBuffer {
public:
    using DataStoreByteBuffer::DataStoreByteBuffer;
    // The queries and the getters refuse alike, so a caller that skips the query and asks for a
    // block directly is turned away too and has to use storeRead and storeWrite.
    bool storeHasReadBlock() override { return false; }
    bool storeHasWriteBlock() override { return false; }
    bool storeGetReadBlock(unsigned, unsigned, const BYTE*&) override { return false; }
    bool storeGetWriteBlock(unsigned, unsigned, BYTE*&) override { return false; }
};

// A store whose reads or writes fail.
class FailingStore : public StreamOnlyStore {
public:
    // The two flags are independent, so a test can break one direction and leave the other
    // working. In the initialiser list, the name in brackets is the parameter and the one before
    // it is the member.
    FailingStore(const ByteBuffer& bytes, bool failRead, bool failWrite)
        : StreamOnlyStore(bytes), failRead(failRead), failWrite(failWrite)
    {
    }
    bool storeRead(unsigned from, unsigned to, BYTE* dest) override
    {
        // With the flag set, the base call is not reached, so dest stays untouched and the caller
        // sees only the false result.
        return !failRead && StreamOnlyStore::storeRead(from, to, dest);
    }
    bool storeWrite(unsigned pos, unsigned length, const BYTE* bytes) override
    {
        return !failWrite && StreamOnlyStore::storeWrite(pos, length, bytes);
    }

private:
    bool failRead, failWrite;
};

// Bytes run 3, 10, 17 and so on, wrapping at 256: i = 37 gives 262, stored as 6. As 7 is odd, no
// value repeats within 256 bytes, so a lost or swapped byte changes the encoded text.
ByteBuffer counting(int n)
{
    ByteBuffer out;
    for (int i = 0; i < n; ++i)
        out.append(static_cast<BYTE>(i * 7 + 3));
    return out;
}

} // namespace

TEST(Base64Store, EncodingLineLayout)
{
    EXPECT_EQ(encoded(fromText("abc")), "YWJj\r\n");
    // These two inputs reach the last two alphabet characters. FF EE splits into the six-bit
    // values 63, 62 and 56, which are '/', '+' and '4', and one pad fills the quad.
    EXPECT_EQ(encoded(fromHex("FF")), "/w==\r\n");
    EXPECT_EQ(encoded(fromHex("FFEE")), "/+4=\r\n");

    ByteBuffer empty;
    ByteBuffer out = fromText("keep");
    EXPECT_TRUE(base64EncodeBuffer(empty, out));
    EXPECT_EQ(asText(out), "keep"); // nothing appended

    Base64Store store;
    // A full line takes 57 input bytes, since 19 groups of three give 76 characters. The cases sit
    // on both sides of one and two full lines; one byte more adds a line holding a single padded
    // quad.
    const struct {
        int n;
        std::vector<std::size_t> lineLengths; // characters per line, without the CR LF
    } cases[] = {
        {56, {76}},
        {57, {76}},
        {58, {76, 4}},
        {114, {76, 76}},
        {115, {76, 76, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const std::string text = encoded(counting(c.n));
        // The predicted length includes the line ends: 115 bytes give 78 + 78 + 6 = 162
        // characters.
        EXPECT_EQ(text.size(), store.encodedLength(unsigned(c.n)));
        std::vector<std::size_t> lengths;
        std::size_t start = 0;
        // start moves past each CR LF found, so after the loop it marks the end of the last
        // terminated line.
        for (std::size_t crlf; (crlf = text.find("\r\n", start)) != std::string::npos; start = crlf + 2)
            lengths.push_back(crlf - start);
        EXPECT_EQ(start, text.size()); // the last line ends with CR LF too
        EXPECT_EQ(lengths, c.lineLengths);
    }
    EXPECT_EQ(store.encodedLength(0), 0u);
    EXPECT_EQ(store.encodedLength(57), 78u);
    EXPECT_EQ(store.encodedLength(58), 84u);

    // 58 bytes: the second line is two characters and "==".
    const std::string text = encoded(counting(58));
    // Offset 78 is just past the first line and its CR LF. The two data characters are compared
    // with themselves, so this checks only the padding, the line end and that nothing follows.
    EXPECT_EQ(text.substr(78), text.substr(78, 2) + "==\r\n");
}

TEST(Base64Store, OtherLineEnds)
{
    // 60 bytes fill one line and leave three bytes for a second, hence the two line feeds expected
    // below.
    const ByteBuffer in = counting(60);
    for (int kind : {Base64Store::LINE_END_LF, Base64Store::LINE_END_NONE}) {
        Base64Store store;
        store.setLineEnd(kind);
        EXPECT_EQ(store.lineBytes, 76 + (kind == Base64Store::LINE_END_LF ? 1 : 0));
        ByteBuffer out;
        DataStoreByteBuffer input(in);
        DataStoreByteBufferRef output(out);
        ASSERT_TRUE(store.encodeStore(&input, &output));
        EXPECT_EQ(std::uint64_t(out.size()), store.encodedLength(60));
        const std::string text = asText(out);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kind == Base64Store::LINE_END_LF ? 2 : 0);
    }
}

TEST(Base64Store, AllEncodingVariantsGiveTheSameText)
{
    const ByteBuffer in = counting(200);
    const std::string expected = encoded(in);
    // Bit 0 of variant picks the stream input and bit 1 the stream output, so 0 to 3 cover each
    // pairing. The 200 bytes span four lines, the last one partly filled.
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        DataStoreByteBuffer blockIn(in);
        StreamOnlyStore streamIn(in);
        DataStoreByteBuffer blockOut;
        StreamOnlyStore streamOut;
        DataStore* input = (variant & 1) ? static_cast<DataStore*>(&streamIn) : &blockIn;
        DataStoreByteBufferRef* output = (variant & 2) ? static_cast<DataStoreByteBufferRef*>(&streamOut) : &blockOut;
        Base64Store store;
        ASSERT_TRUE(store.encodeStore(input, output));
        EXPECT_EQ(asText(output->getBuffer()), expected);
    }

    // A range from the middle of the input, written after existing output.
    ByteBuffer out = fromText(">");
    DataStoreByteBuffer input(fromText("xxabcxx"));
    DataStoreByteBufferRef output(out);
    Base64Store store;
    // Arguments are input offset, input length, input, output offset and output. Offset 1 keeps
    // the '>' already in the buffer.
    ASSERT_TRUE(store.encode(2, 3, &input, 1, &output));
    EXPECT_EQ(asText(out), ">YWJj\r\n");
}

TEST(Base64Store, EncodingErrors)
{
    CTX_SCOPE("Base64StoreTest::encodingErrors");
    Base64Store store;
    DataStoreByteBuffer some(fromText("abc"));
    EXPECT_TRUE(store.encode(0, 0, nullptr, 0, nullptr)); // nothing to do
    EXPECT_FALSE(store.encode(0, 3, nullptr, 0, &some));
    EXPECT_EQ(errorText(), "Input stream is a null-pointer.");
    EXPECT_FALSE(store.encode(0, 3, &some, 0, nullptr));
    EXPECT_EQ(errorText(), "Output stream is a null-pointer.");

    ByteBuffer in = counting(100);
    FailingStore badIn(in, true, false);
    StreamOnlyStore out;
    EXPECT_FALSE(store.encodeStore(&badIn, &out));
    // The range ends at 57 although 100 bytes were asked for: the stream path reads one line's
    // worth at a time. The write below likewise covers one line, 76 characters plus CR LF.
    EXPECT_EQ(errorText(), "Reading from input-stream from=0 to=57");

    DataStoreByteBuffer goodIn(in);
    FailingStore badOut(ByteBuffer(), false, true);
    EXPECT_FALSE(store.encodeStore(&goodIn, &badOut));
    EXPECT_EQ(errorText(), "Writing to output-stream from=0 size=78");
}

TEST(Base64Store, DecodingBothDecoders)
{
    struct Case {
        const char* name;
        std::string text;
        std::string fast;     // hex of the fast decoder's bytes
        std::string tolerant; // hex of the tolerant decoder's bytes, or "fail"
    };
    // The fast decoder counts a foreign byte inside a quad as zero, while the tolerant one skips
    // it. So "YW Jj" gives the fast decoder the quad "YW J", or 61 60 09, and a leftover 'j' that
    // is dropped. Both decoders drop an incomplete quad without failing, and both carry on after
    // padding.
    const Case cases[] = {
        {"two lines", "YWJj\r\nYWJj", "616263616263", "616263616263"},
        {"blank inside a quad", "YW Jj", "616009", "616263"},
        {"no padding", "YQ", "", ""},
        {"two pads", "YQ==", "61", "61"},
        {"one pad", "YWI=", "6162", "6162"},
        {"missing second pad", "YQ=", "", "fail"},
        {"text after padding", "YQ==YWJj", "61616263", "61616263"},
        {"lone LF and CR", "\nYWJj\rYWJj", "616263616263", "616263616263"},
        {"pad in first place", "=YWJj", "616263", "616263"},
        {"third-place pad skips to the next", "YQ=xx\r\n=", "610031c400", "61"},
        {"bytes outside the alphabet", "Y\x01Jj", "600263", ""},
        {"incomplete quad at the end", "YWJjYW", "616263", "616263"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTX_SCOPE("Base64StoreTest::decoding");
        ByteBuffer out;
        EXPECT_TRUE(base64DecodeBuffer(fromText(c.text), out, false));
        EXPECT_EQ(toHex(out), c.fast);

        Base64Store tolerant;
        tolerant.tolerantDecoder = true;
        ByteBuffer text = fromText(c.text);
        ByteBuffer result;
        DataStoreByteBufferRef input(text);
        DataStoreByteBufferRef output(result);
        const bool ok = tolerant.decodeStore(&input, &output, false);
        // "fail" cannot be mistaken for hex, and an empty string still means success with no
        // bytes.
        if (std::string(c.tolerant) == "fail") {
            EXPECT_FALSE(ok);
            EXPECT_EQ(errorText(), "B64 encoding error (Missing =).");
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(toHex(result), c.tolerant);
        }
    }
}

TEST(Base64Store, DecodingErrorsAndRanges)
{
    CTX_SCOPE("Base64StoreTest::decodingErrors");
    Base64Store store;
    DataStoreByteBuffer some(fromText("YWJj"));
    EXPECT_TRUE(store.decode(0, 0, nullptr, 0, nullptr, false));
    EXPECT_FALSE(store.decode(0, 4, nullptr, 0, &some, false));
    EXPECT_EQ(errorText(), "from == NULL");
    EXPECT_FALSE(store.decode(0, 4, &some, 0, nullptr, false));
    EXPECT_EQ(errorText(), "to == NULL");

    // A length beyond the input: the fast decoder fails on the read, the tolerant one
    // reports the end of the input.
    DataStoreByteBuffer out;
    // The range asks for 12 characters where the store holds 4.
    EXPECT_FALSE(store.decode(0, 12, &some, 0, &out, false));
    store.tolerantDecoder = true;
    EXPECT_FALSE(store.decode(0, 12, &some, 0, &out, false));
    EXPECT_EQ(errorText(), "Reached eof.");

    // Input without block access, and a range from the middle.
    StreamOnlyStore streamIn(fromText("--YWJj--"));
    for (bool tolerant : {false, true}) {
        store.tolerantDecoder = tolerant;
        DataStoreByteBuffer result;
        ASSERT_TRUE(store.decode(2, 4, &streamIn, 0, &result, false));
        EXPECT_EQ(asText(result.getBuffer()), "abc");
    }

    // The output is written through and flushed even when the decoder fails.
    FailingStore badOut(ByteBuffer(), false, true);
    store.tolerantDecoder = false;
    // The four input characters form a valid quad, so the false result comes from the refused
    // write.
    EXPECT_FALSE(store.decode(0, 4, &some, 0, &badOut, false));
}

TEST(Base64Store, FindMessageEnd)
{
    struct Case {
        std::string text;
        // Characters from the start that belong to the Base64 text. A closing CR LF is counted,
        // but a lone CR or LF is not, and a malformed quad such as "YW=j" ends the text before it.
        unsigned length;
    };
    const Case cases[] = {
        {"YWJj\r\n-----", 6},
        {"YWJj\n", 4},
        {"YWJj\r\nYQ==\r\n", 12},
        {"YWJjYWI=\r\n..", 10},
        {"YW=j", 0},
        {"YWJj\r\n", 6},
        {"YWJj\r", 4},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ByteBuffer text = fromText(c.text);
        DataStoreByteBufferRef input(text);
        Base64Store store;
        // A start value that no case expects, so a result of 0 must have been stored by the call.
        unsigned length = 99;
        ASSERT_TRUE(store.findBase64MsgEnd(0, unsigned(text.size()), &input, length));
        EXPECT_EQ(length, c.length);
    }

    // With the find-end flag, text after the Base64 lines is not decoded.
    ByteBuffer out;
    ASSERT_TRUE(base64DecodeBuffer(fromText("YWJj\r\nYWJj\r\n-----END-----\r\nYWJj"), out, true));
    EXPECT_EQ(asText(out), "abcabc");
    out.clear();
    ASSERT_TRUE(base64DecodeBuffer(fromText("YWJj\r\nYWJj\r\n-----END-----\r\nYWJj"), out, false));
    // Without the flag the decoder runs on through the dashes and letters, so only the first six
    // bytes are predictable.
    EXPECT_GT(out.size(), 6);
    EXPECT_EQ(asText(out).substr(0, 6), "abcabc");
}

TEST(Base64Store, RoundTrips)
{
    // The fixed seed makes each run use the same bytes. The lengths include 0, each remainder
    // modulo three, and both sides of the line limits at 57 and 114.
    std::mt19937 random(57);
    for (int n : {0, 1, 2, 3, 56, 57, 58, 113, 114, 115, 1000, 5000}) {
        SCOPED_TRACE(n);
        ByteBuffer in;
        for (int i = 0; i < n; ++i)
            in.append(static_cast<BYTE>(random()));
        ByteBuffer text;
        ASSERT_TRUE(base64EncodeBuffer(in, text));
        for (bool tolerant : {false, true}) {
            // The whole text is Base64, so searching for its end must not change the result.
            for (bool findEnd : {false, true}) {
                Base64Store store;
                store.tolerantDecoder = tolerant;
                ByteBuffer back;
                DataStoreByteBufferRef input(text);
                DataStoreByteBufferRef output(back);
                ASSERT_TRUE(store.decodeStore(&input, &output, findEnd));
                EXPECT_TRUE(back == in);
            }
        }
    }
}
