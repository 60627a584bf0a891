#include "x509/cert/OtherName.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Object.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"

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
    const ASN1Object& inner = *wrapper[0];
    std::string text;
    ASN1DecoderInterface decoder;
    decoder.derDecode(inner, text);
    value = hexOrAnsi2wstring(text, isWideStringTypeName(inner.getTypeName()));
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "value=%s", wstring2string(value).c_str());
}

void OtherName::print(std::ostream& os) const
{
    printObjectIdentifier(os, type);
    os << ":" << wstring2string(value);
}
