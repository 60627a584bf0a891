/*
 * Parses a certificate once into a DerNode tree and answers each query by walking it. The
 * constructor checks only the outer frame, so a missing body element surfaces later as a DerError
 * from the index operator. Returned references point into the view and end with it.
 */
#include "sim/certs/CertificateView.h"

namespace simcerts {

CertificateView::CertificateView(const Bytes& der) : root(DerNode::parse(der))
{
    if (!root.isUniversal(der::kSequence) || root.size() != 3 || !root[0].isUniversal(der::kSequence))
        throw DerError("no certificate");
}

bool CertificateView::hasVersionField() const
{
    return body().size() > 0 && body()[0].is(TagClass::Context, 0);
}

// With a version field, field(2) is body element 3, without one element 2.
const DerNode& CertificateView::field(std::size_t i) const { return body()[i + (hasVersionField() ? 1 : 0)]; }

const DerNode* CertificateView::extensionEntry(const std::string& oid) const
{
    // Finds [3] by tag, since unique identifiers may precede it; the first matching entry wins.
    for (const DerNode& element : body().elements()) {
        if (!element.is(TagClass::Context, 3) || element.size() != 1)
            continue;
        for (const DerNode& entry : element[0].elements())
            if (entry.size() >= 2 && entry[0].isUniversal(der::kObjectIdentifier) && entry[0].oidText() == oid)
                return &entry;
    }
    return nullptr;
}

std::optional<DerNode> CertificateView::extensionValue(const std::string& oid) const
{
    const DerNode* entry = extensionEntry(oid);
    if (!entry)
        return std::nullopt;
    // The value comes last, with or without a critical flag before it.
    return DerNode::parse((*entry)[entry->size() - 1].content());
}

bool CertificateView::extensionCritical(const std::string& oid) const
{
    const DerNode* entry = extensionEntry(oid);
    // Two children mean the flag was omitted, which stands for FALSE.
    return entry && entry->size() == 3 && (*entry)[1].booleanValue();
}

} // namespace simcerts
