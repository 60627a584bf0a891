// Private-key usage period: the implicitly tagged times as the hex text of their characters.
#include "x509/extensions/PrivateKeyUsagePeriod.h"

#include "x509/extensions/support/BuilderExtensionDer.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

namespace {

namespace d = simcerts::der;

// The decoded text of an implicitly tagged time: its characters as hex pairs, each followed by
// one blank.
std::string hexOfText(const std::string& text)
{
    return d::toSpacedHex(simcerts::Bytes(text.begin(), text.end())) + " ";
}

TEST(PrivateKeyUsagePeriodTest, TaggedTimes)
{
    const simcerts::Bytes notBefore = d::implicitTag(0, d::generalizedTime("20240101000000Z"));
    const simcerts::Bytes notAfter = d::implicitTag(1, d::generalizedTime("20261231235959Z"));
    struct Case {
        const char* label;
        simcerts::Bytes value;
        std::string notBefore;
        std::string notAfter;
    } const cases[] = {
        {"both", d::sequence({notBefore, notAfter}), hexOfText("20240101000000Z"), hexOfText("20261231235959Z")},
        {"notAfter only", d::sequence({notAfter}), "", hexOfText("20261231235959Z")},
        {"empty", d::sequence({}), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrivateKeyUsagePeriod period;
        ASSERT_TRUE(period.init(entryNode("2.5.29.16", c.value)));
        EXPECT_TRUE(period.available);
        EXPECT_EQ(period.notBefore, c.notBefore);
        EXPECT_EQ(period.notAfter, c.notAfter);
    }
}

// Each time only as its own primitive context-specific tag, in its order: a universal BOOLEAN is
// no notAfter, nor is an APPLICATION 1, and an element of no field makes the value unreadable.
TEST(PrivateKeyUsagePeriodTest, ElementsOfNoFieldAreRefused)
{
    const simcerts::Bytes notBefore = d::implicitTag(0, d::generalizedTime("20240101000000Z"));
    const simcerts::Bytes notAfter = d::implicitTag(1, d::generalizedTime("20261231235959Z"));
    const struct {
        const char* label;
        simcerts::Bytes value;
    } cases[] = {
        {"three elements", d::sequence({notBefore, notBefore, notBefore})},
        {"another tag", d::sequence({d::tlv(0x82, {0x31}), notBefore})},
        {"a universal BOOLEAN", d::sequence({d::boolean(true)})},
        {"notAfter as APPLICATION 1", d::sequence({d::tlv(0x41, d::generalizedTime("20261231235959Z"))})},
        {"notBefore constructed", d::sequence({d::explicitTag(0, d::generalizedTime("20240101000000Z"))})},
        {"notAfter before notBefore", d::sequence({notAfter, notBefore})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PrivateKeyUsagePeriod period;
        EXPECT_EQ(thrownText([&] { period.init(entryNode("2.5.29.16", c.value)); }), "");
        EXPECT_FALSE(period.available);
    }
}

} // namespace
