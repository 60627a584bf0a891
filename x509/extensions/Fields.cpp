/*
 * Walks the children of one node with a single forward cursor, `next`, which only a match
 * advances, so callers must ask for the fields in the order in which they stand.
 */
#include "x509/extensions/Fields.h"

#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

bool asn1tag::isOneOf(const ASN1Object& node, Identifiers identifiers)
{
    for (const std::uint8_t identifier : identifiers)
        if (hasIdentifier(node, identifier))
            return true;
    return false;
}

Fields::Fields(const ASN1Object& sequence) : sequence(sequence) {}

const ASN1Object* Fields::optional(asn1tag::Identifiers identifiers)
{
    if (atEnd() || !asn1tag::isOneOf(*sequence[next], identifiers))
        return nullptr;
    return sequence[next++];
}

const ASN1Object& Fields::required(asn1tag::Identifiers identifiers)
{
    // A missing element and one of another identifier both come back as null, so both throw.
    const ASN1Object* element = optional(identifiers);
    if (element == nullptr)
        throw BaseException("");
    return *element;
}

void Fields::finish() const
{
    if (!atEnd())
        throw BaseException("");
}

bool Fields::atEnd() const
{
    return next >= sequence.childCount();
}
