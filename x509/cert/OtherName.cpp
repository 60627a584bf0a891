#include "x509/cert/OtherName.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Object.h"
#include "asn1/StringValue.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/Name.h"

#include <ostream>

namespace {

// The node is an OBJECT IDENTIFIER in DER whose text is `oid`.
bool isIdentifier(const ASN1Object& node, const char* oid)
{
    if (!isDerObjectIdentifierNode(node))
        return false;
    ObjectIdentifier read;
    CertParser::parseObjectIdentifier(node, read);
    return read.oid == oid;
}

} // namespace

const char* germanNameProblem(const ASN1Object& e)
{
    if (!hasIdentifier(e, 0xA0))
        return "!!! [0] erwartet für SubjectAltName.setExtnValue";
    if (e.childCount() < 2)
        return "!!! size zu klein für SubjectAltName.setExtnValue";
    if (e.childCount() > 2)
        return "!!! Elemente nach dem Wert für SubjectAltName.setExtnValue";
    if (!hasIdentifier(*e[0], 0x06))
        return "!!! OID erwartet für SubjectAltName.setExtnValue";
    if (!isIdentifier(*e[0], GERMAN_NAME_TYPE))
        return "!!! OID nicht unterstützt";

    const ASN1Object& x = *e[1];
    if (!hasIdentifier(x, 0xA0))
        return "!!! [0] erwartet für SubjectAltName.setExtnValue val2";
    if (x.childCount() != 1)
        return "!!! size ist zu klein für SubjectAltName.setExtnValue val2";
    const ASN1Object& y = *x[0];
    if (!hasIdentifier(y, 0x30))
        return "!!! SEQ erwartet für SubjectAltName.setExtnValue val3";
    if (y.childCount() != 1)
        return "!!! size ist zu klein für SubjectAltName.setExtnValue val3";
    const ASN1Object& z = *y[0];
    if (!hasIdentifier(z, 0x31))
        return "!!! SET erwartet für SubjectAltName.setExtnValue val4";
    if (z.childCount() != 1)
        return "!!! size ist zu klein für SubjectAltName.setExtnValue val4";
    const ASN1Object& a = *z[0];
    if (!hasIdentifier(a, 0x30))
        return "!!! SEQ erwartet für SubjectAltName.setExtnValue val5";
    if (a.childCount() != 2)
        return "!!! size ist zu klein für SubjectAltName.setExtnValue val6";
    // The attribute's type as every reader of a Name reads it: an OBJECT IDENTIFIER in DER.
    if (!isDerObjectIdentifierNode(*a[0]))
        return "!!! OID erwartet für SubjectAltName.setExtnValue val6.0";
    if (!hasIdentifier(*a[1], 0x14))
        return "!!! T61 erwartet für SubjectAltName.setExtnValue val6.1";
    return nullptr;
}

bool isSmtpUtf8Mailbox(const ASN1Object& value)
{
    std::u32string characters;
    if (!hasIdentifier(value, 0x0C) || readStringValue(value, characters) != StringReading::Characters)
        return false;
    const std::size_t at = characters.rfind(U'@');
    return at != std::u32string::npos && at > 0 && at + 1 < characters.size();
}

void OtherName::set(const ASN1Object& node)
{
    CTX_SCOPE("OtherName::set");
    if (!node.isConstructed())
        throw OtherNameError("!!! SEQ erwartet für OtherName");
    if (node.childCount() < 2)
        throw OtherNameError("!!! SEQ falsche Anzahl Elemente für OtherName");
    if (!isUniversal(*node[0], OBJECT_IDENTIFIER_DESCR))
        throw OtherNameError("!!! OID erwartet für OtherName");
    CertParser::parseObjectIdentifier(*node[0], type);
    ctxPrintf(ctx, "type=%s", type.oid.c_str());

    kind = OTHER;
    valueNode = ASN1Object();
    attribute.clear();
    const ASN1Object& wrapper = *node[1];
    if (wrapper.childCount() == 0) {
        value.clear();
        return;
    }
    const ASN1Object& inner = *wrapper[0];
    valueNode = inner;
    valueNode.parent = nullptr;
    if (type.oid == GERMAN_NAME_TYPE && germanNameProblem(node) == nullptr) {
        // The Name's one attribute as the German profile's view shows it.
        attribute.parseInName(*(*inner[0])[0], true);
        kind = GERMAN_NAME;
        value = attribute.type.name + L": " + valueDisplayText(attribute.values.front());
        return;
    }
    if (type.oid == SMTP_UTF8_MAILBOX_TYPE && node.childCount() == 2 && wrapper.childCount() == 1 &&
        isSmtpUtf8Mailbox(inner))
        kind = SMTP_UTF8_MAILBOX;
    // The value shows as the ASN.1 dump shows it, by the one reading of a value: a string as its
    // characters, or its octets and "(nicht lesbar)" where its type does not allow them; a value
    // of another type than those the reading knows (a SEQUENCE, a tagged value) as its octets.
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
