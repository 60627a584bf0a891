// Mutation sweep: truncated and byte-changed attribute certificates never stop the process,
// let out no exception and give objects that keep their promises (AttributeCertificateExercise.h).
#include "support/AttributeCertificateExercise.h"

#include "support/Bytes.h"
#include "support/Mutations.h"
#include "x509/cert/support/AttributeCertificateDer.h"

#include <gtest/gtest.h>

namespace {

namespace der = simcerts::der;
namespace ac = simcerts::ac;
namespace ext = simcerts::ext;
namespace gn = simcerts::gn;

TEST(AttributeCertificateRobustness, TruncationsAndByteChangesAreHandled)
{
    // Small, so that the sweep stays quick, yet with every part of the body: a version, a [0]
    // holder whose names hold an otherName, a unique id, an RFC 3281 attribute, an unknown one,
    // and the extensions the judgements read.
    const acder::Bytes name = simcerts::NameBuilder().add("CN", "A").der();
    acder::AttributeCertificateSpec spec;
    spec.holder = der::explicitTag(
        0, der::sequence({gn::names({gn::directoryName(name), gn::otherName("1.2.3", der::utf8String("x"))}),
                          der::integer(7)}));
    spec.issuer = ac::issuerNames(name);
    spec.attributes = {ac::attribute(simcerts::attr::kRole, {simcerts::attr::role("u:a", "u:b")}),
                       ac::attribute("1.2.3", {der::null()})};
    spec.issuerUniqueId = acder::Bytes{0x80};
    spec.extensions = {ext::dateOfCertGen("20031231235959Z"), ext::qcStatements({ext::qcStatement(ext::kQcSscd)})};
    const acder::Bytes algorithm = der::sequence({der::oid("1.2.3")});
    const ByteBuffer base =
        toBuffer(der::sequence({simcerts::attributeCertificateBody(spec, algorithm), algorithm, der::bitString({1})}));

    ASSERT_EQ(exerciseAttributeCertificate(base), "");
    forEachSampledMutation(base, [](const ByteBuffer& variant) {
        EXPECT_EQ(exerciseAttributeCertificate(variant), "") << toHex(variant);
    });
}

} // namespace
