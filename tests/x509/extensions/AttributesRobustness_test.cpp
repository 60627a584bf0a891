// Mutation sweep: truncated and byte-changed attributes never stop the process, let only the
// errors out that the attribute-certificate parser catches, and leave attributes that keep
// their rules.
#include "x509/extensions/support/AttributeDer.h"
#include "x509/extensions/support/AttributesExercise.h"

#include "support/Mutations.h"

#include <gtest/gtest.h>

namespace {

using der::ctxCons;
using der::ctxPrim;
using der::seq;

TEST(AttributesRobustness, TruncationsAndByteChangesAreHandled)
{
    const ByteBuffer uri = ctxPrim(6, fromText("u:a"));
    const ByteBuffer name = ctxCons(4, der::name({der::rdn({der::atv("2.5.4.3", der::printable("A"))})}));
    const ByteBuffer samples[] = {
        der::attribute("1.3.6.1.5.5.7.10.1", {seq({uri, ctxPrim(1, fromText("a@b")), der::octets(bytes({1}))})}),
        der::attribute("1.3.6.1.5.5.7.10.3", {seq({ctxCons(0, uri), seq({der::oid("1.2"), der::utf8("x")})})}),
        der::attribute("2.5.24.72", {seq({ctxCons(0, uri), ctxCons(1, uri)})}),
        der::attribute("2.5.1.5.55", {seq({der::oid("1.2"), ctxCons(1, der::bitString(7, {0x80})),
                                           ctxCons(2, seq({ctxPrim(0, bytes({0x2A})), ctxCons(1, der::null())}))})}),
        der::attribute("1.3.36.8.3.3",
                       {seq({name,
                             seq({seq({ctxCons(0, uri), ctxCons(1, seq({der::ia5("u")})),
                                       seq({seq({seq({der::printable("A")}), der::printable("1")})})})})})}),
        der::attribute("1.3.36.8.3.2", {seq({ctxCons(1, der::printable("DE")), ctxCons(3, name)}),
                                        ctxPrim(0, bytes({18}))}),
    };
    for (const ByteBuffer& base : samples) {
        SCOPED_TRACE(toHex(base));
        ASSERT_EQ(exerciseAttributes(base), "");
        // Every class reads every variant; the fuzz target also reads them as values.
        forEachSampledMutation(base, [](const ByteBuffer& variant) {
            EXPECT_EQ(exerciseAttributes(variant, false), "") << toHex(variant);
        });
    }
}

} // namespace
