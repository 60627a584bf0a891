// The two roads of a name value: what the certificate viewer shows (Name's value texts and
// valueDisplayText) and what the name constraints read (prepareName). For every attribute of
// every directory name of a certificate (issuer, subject, the directoryNames of its
// subjectAltName) the viewer shows as text, the check must read exactly those characters; where
// the viewer shows "(nicht lesbar)" or marks a reading as uncertain, the check must not read it
// either. Shared by the property test, the builder chain table and the fuzz target.
//
//     const std::string broken = twoRoadsDisagreement(cert);   // empty when they agree
#pragma once

#include "asn1/StringValue.h"
#include "foundation/core/UniString.h"
#include "x509/cert/Name.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/PreparedName.h"

#include <string>
#include <vector>

inline std::string twoRoadsDisagreement(const char* which, const Name& name)
{
    std::vector<std::string> rdns;
    std::vector<ReadValue> read;
    prepareName(name.node, rdns, &read);
    if (read.size() != name.attributes.size())
        return std::string(which) + ": the viewer shows " + std::to_string(name.attributes.size()) +
               " attributes, the check reads " + std::to_string(read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        const AttributTypeAndValue& attribute = name.attributes[i];
        const std::string where = std::string(which) + " attribute " + std::to_string(i) + " (" + attribute.type.oid + ")";
        if (attribute.values.size() != 1)
            return where + ": the viewer shows " + std::to_string(attribute.values.size()) + " values";
        const std::string& valueText = attribute.values[0];
        const std::wstring shown = valueDisplayText(valueText);
        // "(nicht lesbar)", or a reading marked as uncertain, is not shown as the value's text.
        const bool shownAsText = !isUnreadableValueText(valueText) && !isUncertainValueText(valueText);
        switch (read[i].form) {
        case ValueForm::Unreadable:
            if (shownAsText)
                return where + ": shown as \"" + wstring2string(shown) + "\", which the check cannot read";
            break;
        case ValueForm::Characters:
            if (!shownAsText)
                return where + ": the check reads \"" + wstring2string(wideUnitsOf(read[i].characters)) +
                       "\", shown as \"" + wstring2string(shown) + "\"";
            if (shown != wideUnitsOf(read[i].characters))
                return where + ": shown as \"" + wstring2string(shown) + "\", read as \"" +
                       wstring2string(wideUnitsOf(read[i].characters)) + "\"";
            break;
        case ValueForm::Encoding:
            // Compared by its encoding: a type no string reading applies to.
            if (!shownAsText)
                return where + ": the check compares the encoding of a value shown as \"" + wstring2string(shown) + "\"";
            break;
        }
    }
    return "";
}

inline std::string twoRoadsDisagreement(const X509Certificate& cert)
{
    std::string broken = twoRoadsDisagreement("issuer", cert.tbs.issuer);
    if (broken.empty())
        broken = twoRoadsDisagreement("subject", cert.tbs.subject);
    const auto& altNames = cert.tbs.extensions.subjectAltNameSIGI;
    if (broken.empty() && altNames && altNames->available)
        for (const GeneralName& altName : altNames->names.names)
            if (broken.empty() && altName.hasDirectoryName && !altName.unreadable)
                broken = twoRoadsDisagreement("subjectAltName directoryName", altName.directoryName);
    return broken;
}
