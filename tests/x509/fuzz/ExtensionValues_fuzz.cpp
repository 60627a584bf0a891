// Fuzz target of the value readers of the policy, QC-statement, signature-law and admission extensions,
// called per value as the attribute-certificate attributes call them: any input, wrapped as an
// OCTET STRING value, must give a result or a standard exception, never a crash, a fatal stop
// or a sanitizer report; an object is available exactly when its reading returned true, and a
// copy shows the same display lines. The record readers get the input as a parsed node, and
// the limit arithmetic gets its two halves as amount and exponent texts. The decoders of the
// standard extensions get the value too, with the rules of their lists (see ExtensionsExercise.h).
#include "asn1/ASN1Object.h"
#include "asn1/ASN1ObjectFactory.h"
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
bool readValue(T& object, const ASN1Object& value)
{
    try {
        return object.setExtnValue(value);
    } catch (const std::exception&) {
        return false;
    } catch (...) {
        fail("non-standard exception left a value reader");
    }
}

template <class T>
std::vector<std::wstring> linesOf(const T& object)
{
    bool ok = false;
    std::vector<std::wstring> lines;
    object.getText(ok, lines);
    if (ok != object.available)
        fail("getText answered against the available flag");
    return lines;
}

template <class T>
void exerciseValue(const ASN1Object& value, bool hasText)
{
    T object;
    const bool read = readValue(object, value);
    if (read != object.available)
        fail("available differs from the reading's result");
    const T copy(object);
    if constexpr (requires(const T& t, bool& ok, std::vector<std::wstring>& l) { t.getText(ok, l); }) {
        if (hasText && linesOf(copy) != linesOf(object))
            fail("a copy shows other lines");
    }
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
    ASN1Object value;
    ASN1ObjectFactory().createOctetString(&value, nullptr, input);

    exerciseValue<CertificatePolicies>(value, false);
    exerciseValue<QCStatement>(value, true);
    exerciseValue<MonetaryLimit>(value, true);
    exerciseValue<LiabilityLimitationFlag>(value, false);
    exerciseValue<ValidityModel>(value, false);
    exerciseValue<DateOfCertGen>(value, false);
    exerciseValue<ICCSN>(value, false);
    exerciseValue<PKReference>(value, false);
    exerciseValue<Restriction>(value, true);
    exerciseValue<AdditionalInformation>(value, true);
    exerciseValue<Procuration>(value, true);
    exerciseValue<DeclarationOfMajority>(value, true);
    const std::string standardFailure = exerciseStandardDecoders(input);
    if (!standardFailure.empty())
        fail(standardFailure.c_str());
    exerciseValue<Admission>(value, true);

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
    if (linesOf(limit).size() != 4)
        fail("a limit without four lines");
    return 0;
}
