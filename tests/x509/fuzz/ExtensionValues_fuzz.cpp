// Fuzz target of the extension value readers, called per value as the attribute-certificate
// attributes call them: any input, wrapped as an OCTET STRING value, goes to the setExtnValue of
// all 27 extension classes (see exerciseExtensionValues: an object is available exactly when its
// reading returned true, and a copy shows the same display lines), never a crash, a fatal stop
// or a sanitizer report. The record readers get the input as a parsed node, and the limit
// arithmetic gets its two halves as amount and exponent texts.
#include "asn1/ASN1Object.h"
#include "catalogs/ManageLanguage.h"
#include "x509/extensions/Extensions.h"
#include "x509/extensions/support/ExtensionsExercise.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

template <class T>
void exerciseRecord(const ASN1Object& node)
{
    try {
        T record;
        record.init(node);
        const T copy(record);
        (void)copy;
    } catch (const std::exception&) {
    } catch (...) {
        fail("non-standard exception left a record reader");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        return 0;
    static const bool catalogLoaded = [] {
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        return true;
    }();
    (void)catalogLoaded;

    const ByteBuffer input(data, static_cast<int>(size));
    const std::string valueFailure = exerciseExtensionValues(input);
    if (!valueFailure.empty())
        fail(valueFailure.c_str());

    ASN1Object node;
    node.parse(input);
    exerciseRecord<PolicyInformation>(node);
    exerciseRecord<PolicyQualifierInfo>(node);
    exerciseRecord<UserNotice>(node);
    exerciseRecord<NoticeReference>(node);
    exerciseRecord<SigningFor>(node);
    exerciseRecord<GeneralSubtree>(node);
    exerciseRecord<DistributionPoint>(node);
    exerciseRecord<DistributionPointName>(node);
    exerciseRecord<ReasonFlags>(node);
    exerciseRecord<AccessDescription>(node);
    exerciseRecord<NamingAuthority>(node);
    exerciseRecord<ProfessionInfo>(node);
    exerciseRecord<Admissions>(node);

    MonetaryLimit limit;
    limit.available = true;
    const std::string text(reinterpret_cast<const char*>(data), size);
    limit.amount = text.substr(0, size / 2);
    limit.exponent = text.substr(size / 2);
    bool ok = false;
    std::vector<std::wstring> lines;
    limit.getText(ok, lines);
    if (!ok || lines.size() != 4)
        fail("a limit without four lines");
    return 0;
}
