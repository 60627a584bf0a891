// Zlib decompression of buffers and stores.
#include "foundation/store/Compress.h"

#include "foundation/store/DataStoreFile.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace storetest;

namespace {

// Shared fixture: each test runs inside its own trace context, and ctx is where the tests read the
// error text that a failed decode leaves behind.
class CompressTest : public ::testing::Test {
protected:
    TraceContextGuard guard{"CompressTest"};
    // Must stay declared after guard, because members are initialised in declaration order and
    // this one calls guard.context().
    TraceContext* ctx = guard.context();
};

// zlib.compress(b"abc")
const BYTE abcStream[] = {0x78, 0x9c, 0x4b, 0x4c, 0x4a, 0x06, 0x00, 0x02, 0x4d, 0x01, 0x27};

// Builds a new buffer on each call, so a test can corrupt one byte or append to it while the other
// tests still start from the valid 11-byte stream.
ByteBuffer abcZlib()
{
    return ByteBuffer(abcStream, sizeof abcStream);
}

// Adler-32 as the zlib format defines it: a sums the bytes starting from 1, b sums the successive
// values of a, both modulo 65521. For "abc", a = 1+97+98+99 = 295 and b = 98+196+295 = 589, giving
// 0x024D0127, the last four bytes of abcStream. Empty data gives 1.
std::uint32_t adler32(const std::string& data)
{
    std::uint32_t a = 1, b = 0;
    // The unsigned loop variable matters: a plain char may be signed, and bytes from 0x80 up would
    // then be added as negative numbers.
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// A zlib stream of stored (uncompressed) deflate blocks.
ByteBuffer zlibStored(const std::string& data)
{
    ByteBuffer out;
    out.append(0x78);
    out.append(0x01);
    std::size_t pos = 0;
    // The loop tests at the end so that empty data still gets one final block of length 0; a
    // deflate stream without a final block would be incomplete.
    do {
        // The length field of a stored block has 16 bits, so a block carries at most 65535 bytes.
        const std::size_t n = std::min<std::size_t>(65535, data.size() - pos);
        const bool last = pos + n == data.size();
        // The lowest bit marks the final block and the two type bits are 0 for "stored". The rest
        // of the byte is padding, since the length field starts on a byte boundary.
        out.append(last ? 1 : 0);
        out.append(static_cast<BYTE>(n));
        out.append(static_cast<BYTE>(n >> 8));
        // The length is followed by its one's complement, low byte first in both; an inflater
        // rejects the block if the two do not match.
        out.append(static_cast<BYTE>(~n));
        out.append(static_cast<BYTE>(~n >> 8));
        out.insert(out.size(), reinterpret_cast<const BYTE*>(data.data()) + pos, static_cast<int>(n));
        pos += n;
    } while (pos < data.size());
    const std::uint32_t check = adler32(data);
    // The checksum goes out high byte first, the opposite of the block lengths.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<BYTE>(check >> shift));
    return out;
}

// zlib.compress(bytes(100000), 9): 120 bytes that inflate to 100,000 zero bytes.
ByteBuffer zerosZlib()
{
    const BYTE head[] = {0x78, 0xda, 0xed, 0xc1, 0x31, 0x01, 0x00, 0x00, 0x00,
                         0xc2, 0xa0, 0xf5, 0x4f, 0x6d, 0x0d, 0x0f, 0xa0};
    const BYTE tail[] = {0x80, 0x57, 0x03, 0x86, 0xaf, 0x00, 0x01};
    ByteBuffer out(head, sizeof head);
    // 17 head bytes, these 96 zero bytes and 7 tail bytes make up the 120.
    out.insert(out.size(), 96, 0);
    out.insert(out.size(), tail, sizeof tail);
    return out;
}

} // namespace

TEST_F(CompressTest, AbcInflatesAndIsTraced)
{
    ScratchDir dir;
    std::string err;
    ASSERT_EQ(setTraceFile((dir / "trace.txt").c_str(), "w", err), 0) << err;
    ContextCpp::getInstance()->setOptions("Compress::decodeZlib");

    ByteBuffer buffer = abcZlib();
    const bool ok = Compress::decodeZlib(buffer);
    // Reset before the assertion: ASSERT_TRUE leaves the test on failure, and the trace option
    // would then stay on for the tests that follow.
    ContextCpp::getInstance()->resetOptions();
    ASSERT_TRUE(ok);
    EXPECT_EQ(textOf(buffer), "abc");

    const std::string trace = readText((dir / "trace.txt"));
    EXPECT_NE(trace.find("gave 11 bytes to Decompressor"), std::string::npos) << trace;
    EXPECT_NE(trace.find("outBuffer.size=3"), std::string::npos) << trace;
    EXPECT_NE(trace.find("COMPRESS_BY_ZLIB nicht definiert, got 3 bytes"), std::string::npos) << trace;
}

TEST_F(CompressTest, BadStreamsFailAndKeepTheBuffer)
{
    ByteBuffer badAdler = abcZlib();
    // Damages only the last checksum byte. The three data bytes inflate correctly, so the decode
    // has to compare the checksum to notice.
    badAdler[10u] ^= 1;
    ByteBuffer badMethod = abcZlib();
    badMethod[0u] = 0x79; // low four bits not 8
    ByteBuffer badCheckBits = abcZlib();
    // The two header bytes read as one big-endian number must be divisible by 31: 0x789C = 31 *
    // 996, so 0x789D fails.
    badCheckBits[1u] = 0x9d;
    // Five of the 11 bytes: the header is intact but the deflate data breaks off before its end.
    ByteBuffer truncated(abcStream, 5);
    ByteBuffer empty;
    ByteBuffer text = fromText("plain text, not zlib");

    for (ByteBuffer* input : {&badAdler, &badMethod, &badCheckBits, &truncated, &empty, &text}) {
        const ByteBuffer before = *input;
        // Clears the message of the previous round, so the text checked below must come from this
        // input.
        ctxSetError(ctx, nullptr);
        EXPECT_FALSE(Compress::decodeZlib(*input));
        EXPECT_EQ(errorText(ctx), "Zlib-Decompression failed");
        EXPECT_TRUE(*input == before);
    }
}

TEST_F(CompressTest, OutputIsCapped)
{
    ByteBuffer zeros = zerosZlib();
    ASSERT_TRUE(Compress::decodeZlib(zeros));
    EXPECT_EQ(zeros.size(), 100000);

    const ByteBuffer bomb = zerosZlib();
    ByteBuffer buffer = bomb;
    EXPECT_FALSE(Compress::decodeZlib(buffer, 50000));
    // On failure the buffer still holds the 120 compressed bytes, not the part inflated before the
    // cap was hit.
    EXPECT_TRUE(buffer == bomb);
    const std::string chain = errorChainText(ctx);
    EXPECT_NE(chain.find("Zlib-Decompression failed"), std::string::npos) << chain;
    EXPECT_NE(chain.find("50000"), std::string::npos) << chain;

    DataStoreByteBuffer input(bomb);
    DataStoreByteBuffer output;
    EXPECT_FALSE(Compress::decodeZlib(&input, &output, 50000));
    // Unlike the buffer form, the store form is only held to the cap here; output written before
    // the failure may remain in the store.
    EXPECT_LE(output.size(), 50000u);
    EXPECT_NE(errorChainText(ctx).find("Zlib-Decompression failed"), std::string::npos);

    // Exactly at the cap is allowed.
    buffer = bomb;
    EXPECT_TRUE(Compress::decodeZlib(buffer, 100000));
}

TEST_F(CompressTest, StoreToStore)
{
    DataStoreByteBuffer input(abcZlib());
    DataStoreByteBuffer output;
    ASSERT_TRUE(Compress::decodeZlib(&input, &output));
    EXPECT_EQ(textOf(output.getBuffer()), "abc");

    // A file input (no block access) of 250,000 bytes, fed in pieces.
    ScratchDir dir;
    const std::string data = patternBytes(249974);
    const ByteBuffer stream = zlibStored(data);
    // 249974 bytes need four blocks (3 * 65535 + 53369). With 2 header bytes, 4 * 5 bytes of block
    // headers and 4 checksum bytes that adds 26, which gives exactly 250000.
    ASSERT_EQ(stream.size(), 250000);
    ASSERT_TRUE(writeFile(stream, (dir / "in.z")));
    DataStoreFile file;
    file.getFile().setFileName(UniString((dir / "in.z")));
    DataStoreFile fileOut;
    ASSERT_TRUE(fileOut.setFile(UniString((dir / "out.bin")), static_cast<int>(FS_READWRITECREATE)));
    ASSERT_TRUE(Compress::decodeZlib(&file, &fileOut));
    EXPECT_EQ(fileOut.size(), 249974u);
    // Closed before the file is read back by name, so that no output can still be waiting in a
    // write buffer.
    fileOut.getFile().close();
    EXPECT_TRUE(readText((dir / "out.bin")) == data);

    // A window of a byte-buffer store.
    ByteBuffer framed = fromText("junk");
    framed.insert(framed.size(), abcZlib());
    DataStoreByteBufferRef whole(framed);
    DataStoreSubStore sub;
    // The window starts behind the 4 bytes of "junk" and runs to the end, 4 to 15, so it covers
    // just the 11 stream bytes. Decoding must start at the window's position 0, not at the
    // buffer's.
    ASSERT_TRUE(sub.storeSetSubStore(&whole, 4, static_cast<unsigned>(framed.size())));
    DataStoreByteBuffer out2;
    ASSERT_TRUE(Compress::decodeZlib(&sub, &out2));
    EXPECT_EQ(textOf(out2.getBuffer()), "abc");
}

// Bytes that follow the zlib stream (padding of a card file, the rest of a window that runs to
// the end of the file) are not part of the inflated data.
TEST_F(CompressTest, BytesAfterTheStreamAreNotOutput)
{
    ByteBuffer buffer = abcZlib();
    buffer.insert(buffer.size(), fromText("trailing"));
    ASSERT_TRUE(Compress::decodeZlib(buffer));
    EXPECT_EQ(textOf(buffer), "abc");

    ByteBuffer padded = abcZlib();
    padded.insert(padded.size(), 200, 0);
    DataStoreByteBuffer input(padded);
    DataStoreByteBuffer output;
    ASSERT_TRUE(Compress::decodeZlib(&input, &output));
    EXPECT_EQ(textOf(output.getBuffer()), "abc");
}

TEST_F(CompressTest, OutputStoreThatRefusesWritesGivesFalse)
{
    DataStoreByteBuffer input(zlibStored("some bytes to inflate"));
    DataStoreByteBuffer output;
    output.setReadOnly(true);
    EXPECT_FALSE(Compress::decodeZlib(&input, &output));
    // The store's own message; the stream itself was fine.
    EXPECT_EQ(errorText(ctx), "no write access");
    EXPECT_EQ(output.size(), 0u);
}

TEST_F(CompressTest, StoreFormReportsBadData)
{
    ByteBuffer bad = abcZlib();
    // Index 9 lies in the checksum (bytes 7 to 10), so the error only shows after the data has
    // been inflated.
    bad[9u] ^= 0xFF;
    DataStoreByteBuffer input(bad);
    DataStoreByteBuffer output;
    EXPECT_FALSE(Compress::decodeZlib(&input, &output));
    EXPECT_EQ(errorText(ctx), "Zlib-Decompression failed");
}
