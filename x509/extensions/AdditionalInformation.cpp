/*
 * Decodes an extension whose value is one directory string: init checks the frame with extInit and
 * hands the stored value to setExtnValue, which keeps the string as the wide text that getText
 * later emits.
 */
#include "x509/extensions/AdditionalInformation.h"

#include "asn1/BaseException.h"

bool AdditionalInformation::init(const ASN1Object& entry)
{
    if (!extInit(entry, "AdditionalInformation", "1 3 36 8 3 15"))
        return false;
    return setExtnValue(extnValue);
}

bool AdditionalInformation::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("AdditionalInformation::setExtnValue");
    ASN1Object node;
    // A DirectoryString.
    if (!parseValue(ctx, value, node, asn1tag::DIRECTORY_STRING, "AdditionalInformation:\r\n%s")) {
        ctxPrintf(ctx, "ERROR: %s", "Content Octets sind nicht ASN1");
        throw BaseException("Content Octets sind nicht ASN1");
    }
    information = extensionWideText(node, true);
    // Set last, so a value that cannot be parsed throws before the flag or `information` changes.
    available = true;
    ctxPrintf(ctx, "Extension OK");
    return true;
}

void AdditionalInformation::getText(bool& ok, std::vector<std::wstring>& lines) const
{
    if (!beginText(ok))
        return;
    lines.push_back(information.wstr());
}
