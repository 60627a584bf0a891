#include "x509/cert/OtherName.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Object.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/Name.h"

#include <ostream>

void OtherName::set(const ASN1Object& node)
{
    CTX_SCOPE("OtherName::set");
    if (!node.isConstructed())
        throw OtherNameError("!!! SEQ erwartet für OtherName");
    if (node.childCount() < 2)
        throw OtherNameError("!!! SEQ falsche Anzahl Elemente für OtherName");
    if (!node[0]->isOfType(OBJECT_IDENTIFIER_DESCR))
        throw OtherNameError("!!! OID erwartet für OtherName");
    CertParser::parseObjectIdentifier(*node[0], type);
    ctxPrintf(ctx, "type=%s", type.oid.c_str());

    const ASN1Object& wrapper = *node[1];
    if (wrapper.childCount() == 0) {
        value.clear();
        return;
    }
    // The value shows as the ASN.1 dump shows it, by the one reading of a value: a string as its
    // characters, or its octets and "(nicht lesbar)" where its type does not allow them; a value
    // of another type than those the reading knows (a SEQUENCE, a tagged value) as its octets.
    const ASN1Object& inner = *wrapper[0];
    if (!typedValueText(inner, value)) {
        // A constructed value keeps its content as the elements below it.
        ByteBuffer content;
        if (inner.isConstructed()) {
            for (const ASN1Object* element : inner.children) {
                ByteBuffer encoding;
                if (element != nullptr && element->getData(encoding))
                    content.insert(content.size(), encoding.data(), encoding.size());
            }
        } else {
            content.insert(0, inner.contentView().data(), inner.contentView().size());
        }
        static constexpr wchar_t digits[] = L"0123456789ABCDEF";
        value.clear();
        for (int i = 0; i < content.size(); ++i) {
            const BYTE octet = content.data()[i];
            value += digits[octet >> 4];
            value += digits[octet & 0x0F];
            value += L' ';
        }
    }
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "value=%s", wstring2string(value).c_str());
}

void OtherName::print(std::ostream& os) const
{
    printObjectIdentifier(os, type);
    os << ":" << wstring2string(value);
}
