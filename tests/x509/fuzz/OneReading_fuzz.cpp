// Fuzz target of the one reading of name values: any input read as a certificate, and as a Name
// node alone, must show in the viewer exactly what the name constraints read, or neither reads
// it (support/TwoRoads.h); a disagreement stops the run.
#include "asn1/ASN1Object.h"
#include "asn1/BaseException.h"
#include "support/TwoRoads.h"
#include "x509/cert/OtherName.h"
#include "x509/cert/X509Certificate.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(const std::string& disagreement)
{
    if (!disagreement.empty()) {
        std::fprintf(stderr, "%s\n", disagreement.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        return 0;
    const ByteBuffer input(data, static_cast<int>(size));
    X509Certificate cert;
    if (cert.parse(input, false))
        check(twoRoadsDisagreement(cert));
    ASN1Object node;
    if (!node.parse(input))
        return 0;
    Name name;
    try {
        name.parse(node);
    } catch (const BaseException&) {
        return 0;
    } catch (const OtherNameError&) {
        return 0;
    }
    check(twoRoadsDisagreement("name", name));
    return 0;
}
