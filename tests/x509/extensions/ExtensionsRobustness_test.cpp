// Mutation sweep: truncated and byte-changed extension lists never stop the process, let no
// exception out of the parser and leave a container that keeps its rules.
#include "x509/extensions/support/ExtensionDer.h"
#include "x509/extensions/support/ExtensionsExercise.h"

#include "support/Mutations.h"

#include <gtest/gtest.h>

namespace {

using der::extension;
using der::seq;

ByteBuffer richList()
{
    return seq({der::keyUsageEntry(), der::basicConstraintsEntry(),
                extension("2.5.29.17", seq({der::germanName("2.5.4.3", der::t61("Anna")),
                                            der::ctxPrim(1, fromText("a@b"))})),
                extension("2.5.29.18", seq({der::germanName("2.5.4.3", der::t61("CA"))})),
                extension("0.2.262.1.10.12.0", true, der::boolean(true)),
                extension("1.3.36.8.3.3", seq({seq({})})),
                extension("1.2.3.4", true, seq({der::integer({5})}))});
}

TEST(ExtensionsRobustness, TruncationsAndByteChangesAreHandled)
{
    const ByteBuffer base = richList();
    ASSERT_EQ(exerciseExtensions(base), "");
    forEachSampledMutation(base, [](const ByteBuffer& variant) {
        EXPECT_EQ(exerciseExtensions(variant), "") << toHex(variant);
    });
}

} // namespace
