/*
 * Turns each attribute value into a service name, an identity name and an optional text, then
 * prints them under catalog headings. expandAttribute fills `entries`, from which getText reads.
 */
#include "x509/extensions/ServiceAuthenticationInformation.h"

#include "catalogs/ManageLanguage.h"

bool ServiceAuthenticationInformation::expandAttribute(TraceContext* caller)
{
    // Every value reads or throws, so the failure line is never written.
    return readAttributeValues(caller, node, entries, "", [caller](AttributeEntry& entry, const ASN1Object& value, int n) {
        // Traced before each element is read, so when a reader throws, the last trace line names
        // the element that failed.
        ctxPrintf(caller, "parse %d service...", n);
        entry.service.init(*value[0]);
        ctxPrintf(caller, "parse %d ident...", n);
        entry.ident.init(*value[1]);
        if (value.childCount() == 3) {
            ctxPrintf(caller, "parse %d authInfo...", n);
            decodedText(*value[2], entry.authInfo);
        }
        return true;
    });
}

void ServiceAuthenticationInformation::getText(std::vector<std::wstring>& lines) const
{
    for (const AttributeEntry* entry : entries) {
        lines.push_back(getCertMsg(CE_CERT_SERVICE));
        entry->service.getText(lines);
        lines.push_back(getCertMsg(CE_CERT_IDENT));
        entry->ident.getText(lines);
        // A present but empty third element looks the same as an absent one: neither gets a
        // heading.
        if (!entry->authInfo.empty()) {
            lines.push_back(getCertMsg(CE_CERT_AUTHINFO));
            lines.push_back(string2wstring(entry->authInfo));
        }
    }
}
