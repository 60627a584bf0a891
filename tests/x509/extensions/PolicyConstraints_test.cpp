// Policy constraints: the inner-SEQUENCE form with one entry per element and the RFC 5280 form
// of tagged integers with one entry in all.
#include "x509/extensions/PolicyConstraints.h"

#include "x509/extensions/support/BuilderExtensionDer.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

namespace {

namespace d = simcerts::der;
using simcerts::Bytes;
using Texts = std::vector<std::string>;

Bytes tagged(unsigned number, long long value)
{
    // The INTEGER tag gives way to the context tag: tagged(0, 2) is 80 01 02, the form in which
    // RFC 5280 writes requireExplicitPolicy, with [1] for inhibitPolicyMapping.
    return d::implicitTag(number, d::integer(value));
}

TEST(PolicyConstraintsTest, BothForms)
{
    // Both lists have equal length, and an absent integer leaves an empty text in its place. {{1},
    // {}, {4, 5}} thus gives "1", "", "4" and "", "", "5". In the tagged form, [1] 0 gives "" and
    // "0": a zero that is present differs from a missing value. An empty SEQUENCE is accepted and
    // gives no entries.
    struct Case {
        const char* label;
        Bytes value;
        Texts required;
        Texts inhibit;
    } const cases[] = {
        {"{{2, 3}}", d::sequence({d::sequence({d::integer(2), d::integer(3)})}), {"2"}, {"3"}},
        {"{{1}, {}, {4, 5}}",
         d::sequence({d::sequence({d::integer(1)}), d::sequence({}), d::sequence({d::integer(4), d::integer(5)})}),
         {"1", "", "4"},
         {"", "", "5"}},
        {"RFC [0] 2, [1] 3", d::sequence({tagged(0, 2), tagged(1, 3)}), {"2"}, {"3"}},
        {"RFC [1] 0", d::sequence({tagged(1, 0)}), {""}, {"0"}},
        {"RFC [0] 300", d::sequence({tagged(0, 300)}), {"300"}, {""}},
        {"empty", d::sequence({}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PolicyConstraints constraints;
        ASSERT_TRUE(constraints.init(entryNode("2.5.29.36", c.value)));
        EXPECT_TRUE(constraints.available);
        EXPECT_EQ(constraints.requireExplicitPolicy, c.required);
        EXPECT_EQ(constraints.inhibitPolicyMapping, c.inhibit);
    }
}

TEST(PolicyConstraintsTest, RefusedValuesLeaveBothListsEmpty)
{
    // A valid element stands before the bad one in the first two rows, so entries already read
    // from it would show up in the lists after the refusal.
    const Bytes good = d::sequence({d::integer(1), d::integer(2)});
    struct Case {
        const char* label;
        Bytes value;
    } const cases[] = {
        {"three elements", d::sequence({good, d::sequence({d::integer(1), d::integer(2), d::integer(3)})})},
        {"element no SEQUENCE", d::sequence({good, d::integer(1)})},
        {"value no SEQUENCE", d::integer(1)},
        {"RFC [1] before [0]", d::sequence({tagged(1, 1), tagged(0, 1)})},
        {"RFC [0] twice", d::sequence({tagged(0, 1), tagged(0, 2)})},
        {"RFC mixed with a SEQUENCE", d::sequence({tagged(0, 1), good})},
        {"constructed [0]", d::sequence({d::explicitTag(0, d::integer(1))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PolicyConstraints constraints;
        // setExtnValue gets the value node directly, without the extension entry that init takes.
        EXPECT_EQ(thrownText([&] { constraints.setExtnValue(valueNode(c.value)); }), "");
        EXPECT_FALSE(constraints.available);
        // A refused value must not leave a partial list that could be taken for a constraint.
        EXPECT_TRUE(constraints.requireExplicitPolicy.empty());
        EXPECT_TRUE(constraints.inhibitPolicyMapping.empty());
    }
}

} // namespace
