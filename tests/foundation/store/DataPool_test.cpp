// The content holder of ASN.1 nodes: bytes of its own or a shared store.
#include "foundation/store/DataPool.h"

#include "foundation/core/UniString.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

using namespace storetest;

namespace {

// A store whose reads can be made to fail.
class FailingReadStore : public DataStoreByteBuffer {
public:
    explicit FailingReadStore(const ByteBuffer& bytes) : DataStoreByteBuffer(bytes) {}
    // Passes reads on to the byte buffer unless failReads is set. The flag is consulted on each
    // call, so a test can switch failure on and off during the store's life.
    bool storeRead(unsigned from, unsigned to, BYTE* dest) override
    {
        return !failReads && DataStoreByteBuffer::storeRead(from, to, dest);
    }
    bool failReads = false;
};

} // namespace

TEST(DataPool, ByteContent)
{
    DataPool pool;
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_TRUE(pool.getText().isEmpty());
    ASSERT_TRUE(pool.setData(fromText("hello")));
    EXPECT_FALSE(pool.isStream());
    EXPECT_EQ(pool.size(), 5u);
    EXPECT_EQ(pool.getText().getAnsiString(), "hello");
    EXPECT_EQ(pool.getDataStore()->size(), 5u);

    ByteBuffer out = fromText("old");
    // getData replaces what the target held; "old" does not stay in front.
    ASSERT_TRUE(pool.getData(out));
    EXPECT_EQ(textOf(out), "hello");

    DataPool copy(pool);
    // Copying a pool with bytes of its own duplicates them, so a write through the copy leaves the
    // original alone.
    copy.getByteBuffer()[0u] = 'j';
    EXPECT_EQ(textOf(pool.getByteBuffer()), "hello");
    pool.clear();
    EXPECT_EQ(pool.size(), 0u);
}

TEST(DataPool, StreamContentIsShared)
{
    RP<DataStore> store(new DataStoreByteBuffer(fromText("streamed")));
    DataPool pool;
    pool.setStream(store);
    EXPECT_TRUE(pool.isStream());
    EXPECT_EQ(pool.size(), 8u);
    EXPECT_EQ(pool.getDataStore(), store.get());
    // Text comes only from bytes the pool owns; a stream gives empty text although its size is 8.
    EXPECT_TRUE(pool.getText().isEmpty());

    DataPool copy;
    copy = pool;
    EXPECT_TRUE(copy.isStream());
    EXPECT_EQ(copy.getDataStore(), store.get());
    // Three owners: the local store, pool and copy. The assignment shared the store instead of
    // copying its bytes.
    EXPECT_EQ(store->getRefCount(), 3);

    ByteBuffer out;
    ASSERT_TRUE(copy.getData(out));
    EXPECT_EQ(textOf(out), "streamed");
    EXPECT_EQ(textOf(copy.getByteBuffer()), "streamed");

    // Own bytes replace the stream in this pool only.
    copy.setData(fromText("own"));
    EXPECT_FALSE(copy.isStream());
    EXPECT_EQ(copy.getText().getAnsiString(), "own");
}

TEST(DataPool, UnreadableStreamGivesNoBytes)
{
    // The raw pointer is kept just to reach failReads; the RP below owns the object.
    FailingReadStore* failing = new FailingReadStore(fromText("streamed"));
    RP<DataStore> store(failing);
    DataPool pool;
    pool.setStream(store);
    failing->failReads = true;
    EXPECT_EQ(pool.getByteBuffer().size(), 0);
    failing->failReads = false;
    // The failed read was not remembered as empty content: the next call reads the stream again.
    EXPECT_EQ(textOf(pool.getByteBuffer()), "streamed");
}
