// Mutation sweep: truncated and byte-changed encodings of validity periods, named-curve keys
// and RSA keys never stop the process, let out no exception and never put a time inside a
// period whose limits cannot be read.
#include "support/KeyReaders.h"

#include "support/BuilderDer.h"
#include "support/Bytes.h"
#include "support/Mutations.h"

#include <gtest/gtest.h>

namespace {

namespace sd = simcerts::der;

TEST(KeyReadersRobustness, TruncationsAndByteChangesAreHandled)
{
    const ByteBuffer bases[] = {
        toBuffer(sd::sequence({sd::utcTime("080101000000Z"), sd::generalizedTime("20090101000000+01")})),
        toBuffer(fixtureKeyInfo("key-ec-p256")),
        toBuffer(sd::sequence({sd::integerRaw({0x00, 0xC3, 0x5A, 0x01}), sd::integer(65537)})),
        fromText("20080229235959.5-0130"),
    };
    for (const ByteBuffer& base : bases) {
        ASSERT_EQ(exerciseKeyReaders(base), "") << toHex(base);
        forEachSampledMutation(base, [](const ByteBuffer& variant) {
            EXPECT_EQ(exerciseKeyReaders(variant), "") << toHex(variant);
        });
    }
}

} // namespace
