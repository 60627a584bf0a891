/*
 * Decodes role attributes into RoleSyntax records and lists them as numbered text blocks.
 * expandAttribute hands each value to parse, which tells the optional authority from the name by
 * identifier octet, and getText later reads the stored records.
 */
#include "x509/extensions/Role.h"

#include "asn1/ASN1DecoderInterface.h"
#include "catalogs/ManageLanguage.h"
#include "x509/cert/CertParser.h"

#include <string>

bool RoleSyntax::parse(const ASN1Object& node)
{
    CTX_SCOPE("RoleSyntax::parse");
    if (!isUniversal(node, SEQUENCE_OF_DESCR))
        return false;
    roleAuthorityPresent = false;
    roleAuthority.names.clear();
    int p = 0;
    if (firstIdentifierOctetIs(*node[0], 0xA0)) {
        if (!roleAuthority.tryInit(ctx, *node[0]))
            return false;
        roleAuthorityPresent = true;
        p = 1;
    }
    // With an authority the name is element 1, without one it is element 0.
    const ASN1Object& name = *node[p];
    // The 0xA1 tag wraps a complete general name, so the reader gets the element inside it,
    // whereas 0xA0 stands in place of the list's own tag and is read directly.
    if (firstIdentifierOctetIs(name, 0xA1))
        roleName.init(*name[0]);
    return true;
}

bool Role::expandAttribute(TraceContext* caller)
{
    return readAttributeValues(caller, node, roles, "Fehler beim parsen von Attr %d",
                               [](RoleSyntax& role, const ASN1Object& value, int) { return role.parse(value); });
}

void Role::getText(std::vector<std::wstring>& lines) const
{
    int k = 0;
    for (const RoleSyntax* role : roles) {
        lines.push_back(std::to_wstring(++k) + L".:");
        if (role->roleAuthorityPresent) {
            lines.push_back(getCertMsg(CE_CERT_ROLE_AUTHORITY));
            role->roleAuthority.getText(lines);
        }
        lines.push_back(getCertMsg(CE_CERT_ROLE_NAME));
        role->roleName.getText(lines);
    }
}
