// libFuzzer target for the BER/DER parser: any input must give a result, never a crash, a
// fatal stop or a sanitizer report. A tree that parses must be writable, its written size
// must equal its computed size, and its copy must write the same bytes.
#include "asn1/ASN1Object.h"
#include "foundation/core/ByteBuffer.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        return 0;
    const ByteBuffer bytes(data, static_cast<int>(size));
    ASN1Object node;
    if (!node.parse(bytes))
        return 0;

    ByteBuffer written;
    node.getData(written);
    if (written.size() != node.calculateObjectCodeLength())
        std::abort();

    const ASN1Object copy(node);
    ByteBuffer copied;
    copy.getData(copied);
    if (!copied.equals(written))
        std::abort();

    std::ostringstream dump;
    node.traverseShort(dump, {});
    std::vector<std::string> values;
    node.listPrimitivValues(values);
    return 0;
}
