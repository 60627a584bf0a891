// The RFC 3281 attributes ServiceAuthenticationInformation ("1 3 6 1 5 5 7 10 1") and
// AccessIdentity ("1 3 6 1 5 5 7 10 2"): per value SEQUENCE { service GeneralName, ident
// GeneralName, authInfo OCTET STRING OPTIONAL }.
#pragma once

#include "foundation/core/ObjList.h"
#include "x509/cert/GeneralName.h"
#include "x509/extensions/Attribute.h"

#include <string>
#include <vector>

class ServiceAuthenticationInformation : public Attribute {
public:
    // One value. A plain record, copied deeply.
    class AttributeEntry {
    public:
        GeneralName service;
        GeneralName ident;
        std::string authInfo;  // decoded text of the third element; empty when absent
    };

    // One entry per value: service from element 0, ident from element 1 (GeneralName::init),
    // authInfo when the value has exactly three elements (a fourth element or more: ignored).
    // False for a `node` that is not one SET. A missing element (IndexException) and the
    // general-name reader's errors pass out; the entries read before stay.
    bool expandAttribute(TraceContext* caller) override;
    // Per entry: "Dienst:", the service lines, "Identifikation:", the ident lines and, with an
    // authInfo, "Authentifikations Informationen:" and its text.
    void getText(std::vector<std::wstring>& lines) const override;

    // Accessors by entry index; an index outside the list is the list's fatal error.
    int getCount() const { return entries.count(); }
    const GeneralName& getService(int i) const { return entries[i].service; }
    const GeneralName& getIdent(int i) const { return entries[i].ident; }
    std::string getAuthInfo(int i) const { return entries[i].authInfo; }

    ObjList<AttributeEntry> entries;
};

// Decoded and shown exactly as its base.
class AccessIdentity : public ServiceAuthenticationInformation {};
