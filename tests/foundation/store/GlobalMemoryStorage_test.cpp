/*
 * Exercises an in-memory store that keeps byte values under byte-string ids: how ids are ordered,
 * who owns the bytes, and what absent or repeated ids do. Each test builds its own store, so no
 * state passes between them. The bytes helper writes short ids and values inline. The last test
 * applies the same random adds and removes to the store and to a std::map, then compares the two
 * id by id.
 */
#include "foundation/core/ContextCpp.h"
#include "foundation/store/GlobalMemoryStorage.h"

#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Takes ints so that literals such as 0xFF can be listed without a narrowing error; each is cut to
// one byte.
ByteVec bytes(std::initializer_list<int> values)
{
    ByteVec v;
    for (int b : values)
        v.append(static_cast<BYTE>(b));
    return v;
}

// Length decides first, so the single byte FF sorts before 00 00. At equal length the bytes
// compare as unsigned: 80 comes after 7F, which a signed comparison would reverse.
TEST(GlobalMemoryStorage, IdsOrderShorterFirstThenByUnsignedBytes)
{
    struct Case {
        ByteVec a, b;
        int sign;
    };
    const Case cases[] = {
        {bytes({0xFF}), bytes({0x00, 0x00}), -1},
        {bytes({}), bytes({0x00}), -1},
        {bytes({}), bytes({}), 0},
        {bytes({0x01, 0x80}), bytes({0x01, 0x7F}), 1},
        {bytes({0x01, 0x02}), bytes({0x01, 0x02}), 0},
        {bytes({0x00, 0xFF}), bytes({0x01, 0x00}), -1},
    };
    for (const Case& c : cases) {
        const int r = gmsCompareIds(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because only its sign is part of the contract.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << bytes2hexString(c.a) << "vs " << bytes2hexString(c.b);
        // Swapping the arguments must flip the sign, or the two directions would disagree about
        // the order.
        const int back = gmsCompareIds(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }

    GlobalMemoryStorage store;
    EXPECT_TRUE(store.addObject(bytes({0xFF}), bytes({1})));
    EXPECT_TRUE(store.addObject(bytes({0x00, 0x00}), bytes({2})));
    // The empty id is an ordinary key. It sorts before the other two although it is added last,
    // and all three must still be found.
    EXPECT_TRUE(store.addObject(bytes({}), bytes({3})));
    ByteBuffer out;
    ASSERT_TRUE(store.getObject(bytes({0xFF}), out));
    EXPECT_EQ(out, bytes({1}));
    ASSERT_TRUE(store.getObject(bytes({0x00, 0x00}), out));
    EXPECT_EQ(out, bytes({2}));
    ASSERT_TRUE(store.getObject(bytes({}), out));
    EXPECT_EQ(out, bytes({3}));
    EXPECT_EQ(store.count(), 3);
}

TEST(GlobalMemoryStorage, StoredValuesAreCopiesInAndOut)
{
    GlobalMemoryStorage store;
    ByteVec id = bytes({0x01, 0x02});
    ByteVec value = bytes({0xAA, 0xBB});
    ASSERT_TRUE(store.addObject(id, value));
    // Changes the caller's buffers after the add; the entry must still be found under 01 02 with
    // its old value.
    value[0] = 0x00;
    id[1] = 0x03;  // the stored id is a copy too
    ByteBuffer out;
    ASSERT_TRUE(store.getObject(bytes({0x01, 0x02}), out));
    EXPECT_EQ(out, bytes({0xAA, 0xBB}));
    // Changes the returned buffer, so the second read shows whether it shared bytes with the
    // store.
    out[1] = 0x00;
    ByteBuffer again;
    ASSERT_TRUE(store.getObject(bytes({0x01, 0x02}), again));
    EXPECT_EQ(again, bytes({0xAA, 0xBB}));
    // id now reads 01 03, which was never added.
    EXPECT_FALSE(store.hasObject(id));

    ByteVec replacement = bytes({0x10});
    ASSERT_TRUE(store.setObject(bytes({0x01, 0x02}), replacement));
    replacement[0] = 0x20;
    ASSERT_TRUE(store.getObject(bytes({0x01, 0x02}), out));
    EXPECT_EQ(out, bytes({0x10}));
}

TEST(GlobalMemoryStorage, AbsentIdsChangeNothing)
{
    GlobalMemoryStorage store;
    // setObject replaces existing entries only and does not create one.
    EXPECT_FALSE(store.setObject(bytes({0x05}), bytes({1})));
    EXPECT_FALSE(store.hasObject(bytes({0x05})));
    // Filled beforehand to show that a failed lookup leaves the output buffer untouched.
    ByteBuffer out = bytes({0x77});
    EXPECT_FALSE(store.getObject(bytes({0x05}), out));
    EXPECT_EQ(out, bytes({0x77}));
    EXPECT_FALSE(store.removeObject(bytes({0x05})));
    EXPECT_EQ(store.count(), 0);

    ASSERT_TRUE(store.addObject(bytes({0x05}), bytes({1})));
    EXPECT_TRUE(store.removeObject(bytes({0x05})));
    EXPECT_FALSE(store.removeObject(bytes({0x05})));
    EXPECT_EQ(store.count(), 0);
}

TEST(GlobalMemoryStorage, SecondAddIsRefusedAndTraced)
{
    ScratchDir dir;
    // Held by pointer so that the capture can be ended before the checks. Declared after dir, it
    // is also destroyed first if the test returns early, while its directory still exists.
    auto trace = std::make_unique<TraceCapture>(dir / "trace.wri", "nohdr GlobalMemoryStorage::addObject");

    GlobalMemoryStorage store;
    EXPECT_TRUE(store.addObject(bytes({0x01, 0x02}), bytes({0x11})));
    EXPECT_FALSE(store.addObject(bytes({0x01, 0x02}), bytes({0x22})));
    ByteBuffer out;
    ASSERT_TRUE(store.getObject(bytes({0x01, 0x02}), out));
    // The refused add must not replace the first value.
    EXPECT_EQ(out, bytes({0x11}));
    EXPECT_EQ(store.count(), 1);

    const std::vector<std::string> lines = trace->lines();
    trace.reset();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "adding object id :");
    // Only the start of the hex dump is compared, which leaves the rest of that line free.
    EXPECT_EQ(lines[1].substr(0, 5), "01 02");
    EXPECT_EQ(lines[2], "object already exist");
}

TEST(GlobalMemoryStorage, MixedAddRemoveAndReAddKeepsExactlyTheRemainingIds)
{
    GlobalMemoryStorage store;
    std::map<std::vector<BYTE>, std::vector<BYTE>> model;
    // The fixed seed repeats the same sequence on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(1234);
    auto makeId = [&](int i) {
        // Ids of lengths 0..3 and distinct contents; some share prefixes.
        std::vector<BYTE> id;
        int length = i % 4;
        for (int k = 0; k < length; ++k)
            id.push_back(static_cast<BYTE>((i >> (k * 3)) ^ (k * 0x55)));
        // The low and high byte of i close the id and keep ids of equal length distinct. For i = 6
        // the two leading bytes are 06 and 55, giving 06 55 06 00.
        id.push_back(static_cast<BYTE>(i & 0xFF));
        id.push_back(static_cast<BYTE>(i >> 8));
        return id;
    };
    std::vector<int> order(1000);
    for (int i = 0; i < 1000; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (int i : order) {
        auto id = makeId(i);
        std::vector<BYTE> value = {static_cast<BYTE>(i), static_cast<BYTE>(i >> 8), 0x5A};
        ASSERT_TRUE(store.addObject(ByteBuffer(id.data(), static_cast<int>(id.size())),
                                    ByteBuffer(value.data(), static_cast<int>(value.size()))));
        model[id] = value;
    }
    // Shuffled again so that the order of removal is unrelated to the order of insertion.
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t k = 0; k < 600; ++k) {
        auto id = makeId(order[k]);
        ASSERT_TRUE(store.removeObject(ByteBuffer(id.data(), static_cast<int>(id.size()))));
        model.erase(id);
    }
    // Adds back the first 300 of the 600 removed ids, leaving 400 + 300 = 700. The new values have
    // two bytes instead of three, so a stale value would show up.
    for (std::size_t k = 0; k < 300; ++k) {
        auto id = makeId(order[k]);
        std::vector<BYTE> value = {0xEE, static_cast<BYTE>(k)};
        ASSERT_TRUE(store.addObject(ByteBuffer(id.data(), static_cast<int>(id.size())),
                                    ByteBuffer(value.data(), static_cast<int>(value.size()))));
        model[id] = value;
    }
    EXPECT_EQ(store.count(), static_cast<int>(model.size()));
    // Walks all 1000 ids, so the 300 that stay removed are checked for absence too.
    for (int i = 0; i < 1000; ++i) {
        auto id = makeId(i);
        ByteBuffer out;
        const bool present = store.getObject(ByteBuffer(id.data(), static_cast<int>(id.size())), out);
        auto it = model.find(id);
        ASSERT_EQ(present, it != model.end()) << i;
        if (present) {
            EXPECT_TRUE(out.equals(it->second.data(), static_cast<int>(it->second.size()))) << i;
        }
    }
}

} // namespace
