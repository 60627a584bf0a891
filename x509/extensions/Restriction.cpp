/*
 * Decodes a one-string restriction extension and shows its text: init checks the frame and passes
 * extnValue on, setExtnValue stores the string with its type name, and getText takes that prefix
 * off again for display.
 */
#include "x509/extensions/Restriction.h"

#include "asn1/BaseException.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/Name.h"

bool Restriction::init(const ASN1Object& entry)
{
    if (!extInit(entry, "Restriction", "1 3 36 8 3 8"))
        return false;
    return setExtnValue(extnValue);
}

bool Restriction::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("Restriction::setExtnValue");
    ASN1Object node;
    // A DirectoryString.
    if (!parseValue(ctx, value, node, asn1tag::DIRECTORY_STRING, "Restriction:\r\n%s"))
        throw BaseException("Content Octets sind nicht ASN1");
    asn1ValueText(node, true, restriction);
    // Reached only when the value parsed, as a failed parse throws before it.
    available = true;
    ctxPrintf(ctx, "available");
    return true;
}

void Restriction::getText(bool& ok, std::vector<std::wstring>& lines) const
{
    if (!beginText(ok))
        return;
    bool wide = false;
    std::string text;
    // Splits off the type name that setExtnValue stored in front; `wide` then tells the conversion
    // how to read the rest.
    splitStringData(restriction, wide, text);
    lines.push_back(hexOrAnsi2wstring(text, wide));
}
