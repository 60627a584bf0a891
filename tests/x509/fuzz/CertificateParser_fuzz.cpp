// Fuzz target of the certificate parser: any input must give a result, never a crash, a fatal
// stop, a sanitizer report, an exception or a broken promise (see CertificateExercise.h). A
// parsed certificate also builds the display lines of its names and extensions. Input that is
// ASN.1 is read as an extension list too (exerciseExtensions) and, as the content of an OCTET
// STRING, as the value of every extension class (exerciseExtensionValues).
#include "asn1/ASN1Object.h"
#include "support/CertificateExercise.h"
#include "x509/cert/X509Certificate.h"
#include "x509/extensions/support/ExtensionsExercise.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(const std::string& failure)
{
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
}

std::vector<std::wstring> displayLines(const X509Certificate& cert)
{
    std::vector<std::wstring> lines;
    cert.tbs.issuer.getDisplayLines(lines, true);
    cert.tbs.subject.getDisplayLines(lines, false);
    const std::vector<std::wstring> extensions = extensionDisplayLines(cert.tbs.extensions);
    lines.insert(lines.end(), extensions.begin(), extensions.end());
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        return 0;
    const ByteBuffer input(data, static_cast<int>(size));
    check(exerciseCertificateParser(input));

    X509Certificate cert;
    if (cert.parse(input, false) && displayLines(X509Certificate(cert)) != displayLines(cert))
        check("a copy of the certificate shows other display lines");

    ASN1Object node;
    if (node.parse(input)) {
        check(exerciseExtensions(input));
        check(exerciseExtensionValues(input));
    }
    return 0;
}
