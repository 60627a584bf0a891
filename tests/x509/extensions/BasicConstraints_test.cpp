// Basic constraints: CA flag and path-length limit.
#include "x509/extensions/BasicConstraints.h"

#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

namespace {

struct ConstraintsCase {
    const char* label;
    ByteBuffer value;
    bool cA;
    std::string pathLen;
};

TEST(BasicConstraintsTest, CaFlagAndPathLength)
{
    const ConstraintsCase cases[] = {
        {"TRUE and 0", der::seq({der::boolean(true), der::integer({0})}), true, "0"},
        {"TRUE alone", der::seq({der::boolean(true)}), true, ""},
        {"FALSE and 300", der::seq({der::boolean(false), der::integer({0x01, 0x2C})}), false, "300"},
        {"empty SEQUENCE", der::seq({}), false, ""},
        // cA left out as DER asks when it is false: the INTEGER is the path length, not the flag.
        {"path length without the flag", der::seq({der::integer({0x05})}), false, "5"},
        {"path length 128", der::seq({der::boolean(true), der::integer({0x00, 0x80})}), true, "128"},
    };
    for (const ConstraintsCase& c : cases) {
        SCOPED_TRACE(c.label);
        BasicConstraints constraints;
        constraints.cA = !c.cA;
        constraints.pathLenConstraint = "7";
        EXPECT_TRUE(constraints.init(der::parse(der::extension("2.5.29.19", c.value))));
        EXPECT_TRUE(constraints.available);
        EXPECT_EQ(constraints.cA, c.cA);
        EXPECT_EQ(constraints.pathLenConstraint, c.pathLen);
    }
}

// pathLenConstraint INTEGER (0..MAX): a negative limit (read as "no limit" it would lift the
// limit) and an INTEGER not in its fewest octets, or of none, make the extension unreadable.
TEST(BasicConstraintsTest, PathLengthOutsideItsRangeOrFormIsRefused)
{
    for (const ByteBuffer& length : {der::integer({0xFF}), der::integer({0x80}), der::integer({0x00, 0x01}),
                                     der::integer({0xFF, 0xFF}), der::integer({})}) {
        SCOPED_TRACE(toHex(length));
        BasicConstraints constraints;
        EXPECT_EQ(thrownText([&] {
                      constraints.init(der::parse(der::extension("2.5.29.19", der::seq({der::boolean(true), length}))));
                  }),
                  "Kein Integer");
        EXPECT_FALSE(constraints.available);
    }
}

TEST(BasicConstraintsTest, ValueThatIsNoSequenceIsRefused)
{
    BasicConstraints constraints;
    EXPECT_EQ(thrownText([&] { constraints.init(der::parse(der::extension("2.5.29.19", der::boolean(true)))); }),
              "Keine Sequence für BasicConstraints");
    EXPECT_FALSE(constraints.available);
}

} // namespace
