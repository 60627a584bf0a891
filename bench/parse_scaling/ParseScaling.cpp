// Parse time against input size for the three readers of outside data that build child
// lists: the ASN.1 parser (certificates, card files), the TLV tree (card answers) and the
// settings loader. Each runs on a flat list of 1 k to 256 k elements and on one hostile
// input just under 64 KiB (the most elements the size allows). The per-element time should
// stay about flat from row to row ("x previous" about 1); a value near 2 means the work
// grows with the square of the size again. Last, the decimal text of large INTEGERs, whose
// time per byte grows slowly (about 1.4 per doubling) but not with the square.
//
//     scripts/bench parse_scaling
#include "asn1/ASN1AVList.h"
#include "asn1/ASN1Object.h"
#include "asn1/PobAccess.h"
#include "asn1/TlvTree.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ProductName.h"
#include "foundation/text/TextConversions.h"

#include "support/BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

constexpr long firstSize = 1024;
constexpr long lastSize = 256 * 1024;

// A DER header: the identifier and the definite length (short or long form).
ByteBuffer header(BYTE identifier, std::size_t length)
{
    ByteBuffer out;
    out.append(identifier);
    if (length < 0x80) {
        out.append(static_cast<BYTE>(length));
    } else {
        BYTE bytes[4];
        int n = 0;
        for (std::size_t rest = length; rest > 0; rest >>= 8)
            bytes[n++] = static_cast<BYTE>(rest & 0xFF);
        out.append(static_cast<BYTE>(0x80 | n));
        while (n > 0)
            out.append(bytes[--n]);
    }
    return out;
}

// The bytes of a vector (built there: appending to a ByteBuffer byte by byte grows it by a
// fixed reserve each time, which would make the input itself cost time quadratic in size).
ByteBuffer toBuffer(const std::vector<BYTE>& bytes)
{
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

// A header and n copies of the element.
ByteBuffer withCopies(const ByteBuffer& head, const ByteBuffer& element, long n)
{
    std::vector<BYTE> out(head.data(), head.data() + head.size());
    out.reserve(out.size() + static_cast<std::size_t>(element.size()) * static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
        out.insert(out.end(), element.data(), element.data() + element.size());
    return toBuffer(out);
}

// identifier { n copies of the element }
ByteBuffer repeated(BYTE identifier, const ByteBuffer& element, long n)
{
    return withCopies(header(identifier, static_cast<std::size_t>(element.size()) * static_cast<std::size_t>(n)),
                      element, n);
}

const ByteBuffer nullElement(reinterpret_cast<const BYTE*>("\x05\x00"), 2);
// SEQUENCE { PrintableString "a", INTEGER 0, OCTET STRING (INTEGER 1) }: one settings entry.
const ByteBuffer settingsPair(reinterpret_cast<const BYTE*>("\x30\x0B\x13\x01\x61\x02\x01\x00\x04\x03\x02\x01\x01"),
                              13);

// The hostile value of the report: SEQUENCE of 32 700 NULL, 65 405 bytes.
ByteBuffer hostileSequence()
{
    return withCopies(ByteBuffer(reinterpret_cast<const BYTE*>("\x30\x83\x00\xFF\x78"), 5), nullElement, 32700);
}

int repeatsFor(long n)
{
    return n <= 32 * 1024 ? 5 : 2;
}

void asn1Parser()
{
    bench::runScaling("ASN.1 parser (ASN1Object::parse), flat SEQUENCE of NULL", firstSize, lastSize, [](long n) {
        const ByteBuffer der = repeated(0x30, nullElement, n);
        return bench::bestMilliseconds(repeatsFor(n), [&] {
            ASN1Object node;
            if (!node.parse(der) || node.childCount() != n)
                std::printf("  (parse failed at %ld elements)\n", n);
        });
    });
    const ByteBuffer hostile = hostileSequence();
    bench::printSingle("hostile 65 405 bytes, 32 700 elements", bench::bestMilliseconds(5, [&] {
                           ASN1Object node;
                           node.parse(hostile);
                       }));
}

void tlvTree()
{
    bench::runScaling("TLV tree (TlvTree::parse), flat SEQUENCE of NULL", firstSize, lastSize, [](long n) {
        const ByteBuffer der = repeated(0x30, nullElement, n);
        return bench::bestMilliseconds(repeatsFor(n), [&] {
            TlvTree tree;
            tree.parse(der);
            if (tree.children.size() != 1 || tree.children[0].children.size() != static_cast<std::size_t>(n))
                std::printf("  (parse failed at %ld elements)\n", n);
        });
    });
    const ByteBuffer hostile = hostileSequence();
    bench::printSingle("hostile 65 405 bytes, 32 700 elements", bench::bestMilliseconds(5, [&] {
                           TlvTree tree;
                           tree.parse(hostile);
                       }));
}

void settingsLoader()
{
    bench::runScaling("settings loader (ASN1AVList::load), flat SET of entries", firstSize, lastSize, [](long n) {
        const ByteBuffer der = repeated(0x31, settingsPair, n);
        return bench::bestMilliseconds(repeatsFor(n), [&] {
            CTX_SCOPE("bench");
            RP<AVList> list;
            if (!ASN1AVList::load(list, ctx, der) || static_cast<long>(list->pairs.size()) != n)
                std::printf("  (load failed at %ld elements)\n", n);
        });
    });

    // The whole settings load (file read, size cap, parse, list) of a hostile file just under
    // the 64 KiB cap: a SET of 32 765 NULL, which the loader then refuses.
    char pattern[] = "/tmp/palvorin-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::printf("  (no scratch directory for the settings file)\n");
        return;
    }
    const std::string dir = pattern;
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    ProductName::getInstance()->setName("Palvorin");
    std::filesystem::create_directories(dir + "/Palvorin");
    const ByteBuffer file =
        withCopies(ByteBuffer(reinterpret_cast<const BYTE*>("\x31\x83\x00\xFF\xFA"), 5), nullElement, 32765);
    std::ofstream(dir + "/Palvorin/Palvorin.pob", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), file.size());
    bench::printSingle("hostile settings file of 65 535 bytes, 32 765 elements (PobAccess::load)",
                       bench::bestMilliseconds(5, [] {
                           PobAccess settings(false);
                           settings.load();
                       }));
    std::filesystem::remove_all(dir);
}

// The value text of an INTEGER (dumps, the settings' numbers): certificates and card files
// may carry integers of tens of kilobytes.
void bigIntegerText()
{
    bench::runScaling("INTEGER as decimal text (bigIntegerBytesToDecimal), bytes", 512, 64 * 1024, [](long n) {
        std::vector<BYTE> bytes(static_cast<std::size_t>(n));
        for (long i = 0; i < n; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<BYTE>(i * 131 + 7);
        return bench::bestMilliseconds(repeatsFor(n), [&] {
            std::string text;
            bigIntegerBytesToDecimal(bytes.data(), static_cast<int>(n), text);
        });
    });
}

} // namespace

int main()
{
    asn1Parser();
    std::printf("\n");
    tlvTree();
    std::printf("\n");
    settingsLoader();
    std::printf("\n");
    bigIntegerText();
    return 0;
}
