// The two roads of a name value: what the certificate viewer shows and what the name constraints
// read (prepareName). For every attribute of every directory name of a certificate (issuer,
// subject, the directoryNames of its subjectAltName), of every value type, the viewer shows as
// text exactly the characters the check reads (a value beyond what the viewer shows: their first
// SHOWN_VALUE_UNITS units and the mark of a cut value); where the viewer shows "(nicht lesbar)" or
// marks a reading as uncertain, the check does not read it either. The other readers of a name
// value say the same: the ASN.1 dump of the value (dumpValueText: the shown text, or the octets
// and "(nicht lesbar)"), the certificate's short label (its commonName, else its organisation) and
// the support mail's "E-Mail:" line (the first mail name of the subjectAltName, of whichever
// form: an rfc822Name, an SmtpUTF8Mailbox or the emailAddress of a German profile's name, each
// of which the check binds as a mail name; without alternative names the subject's
// emailAddress). Shared by the property test, the builder chain table and the fuzz target.
//
//     const std::string broken = twoRoadsDisagreement(cert);   // empty when they agree
#pragma once

#include "asn1/StringValue.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "x509/cert/Name.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/PreparedName.h"

#include <string>
#include <vector>

// What the viewer must show of characters the check read: all their units, or the first
// SHOWN_VALUE_UNITS (one less where that would part a surrogate pair) and the mark of a cut value.
inline std::wstring twoRoadsShown(const std::u32string& characters)
{
    std::wstring units = wideUnitsOf(characters);
    if (units.size() <= SHOWN_VALUE_UNITS)
        return units;
    const bool parted = units[SHOWN_VALUE_UNITS - 1] >= 0xD800 && units[SHOWN_VALUE_UNITS - 1] <= 0xDBFF;
    units.resize(SHOWN_VALUE_UNITS - (parted ? 1 : 0));
    return units + getCertMsg(CE_CERT_VALUE_CUT);
}

// What the readers beside the viewer must show of a value the check read as `read`, when the
// viewer shows `shown`: the text the check reads, or, for a value it cannot read, what the
// viewer shows ("(nicht lesbar)" or a reading marked uncertain).
inline std::wstring twoRoadsExpected(const ReadValue& read, const std::wstring& shown)
{
    return read.form == ValueForm::Unreadable ? shown : twoRoadsShown(read.characters);
}

// The value nodes of a Name node's attributes in encoding order; null for a record that does not
// read as one attribute of one value (its value has no text of its own).
inline std::vector<const ASN1Object*> twoRoadsValueNodes(const ASN1Object& name)
{
    std::vector<const ASN1Object*> nodes;
    for (int i = 0; i < name.childCount(); ++i) {
        const ASN1Object& rdn = *name[i];
        for (int j = 0; j < rdn.childCount(); ++j) {
            const ASN1Object& attribute = *rdn[j];
            nodes.push_back(isReadableAttribute(attribute, isRelativeName(rdn)) ? attribute[1] : nullptr);
        }
    }
    return nodes;
}

// The first disagreement of the roads over one Name, with what the check read of it in `read`.
inline std::string twoRoadsDisagreement(const char* which, const Name& name, std::vector<ReadValue>& read)
{
    std::vector<std::string> rdns;
    prepareName(name.node, rdns, &read);
    if (read.size() != name.attributes.size())
        return std::string(which) + ": the viewer shows " + std::to_string(name.attributes.size()) +
               " attributes, the check reads " + std::to_string(read.size());
    const std::vector<const ASN1Object*> nodes = twoRoadsValueNodes(name.node);
    for (std::size_t i = 0; i < read.size(); ++i) {
        const AttributTypeAndValue& attribute = name.attributes[i];
        const std::string where = std::string(which) + " attribute " + std::to_string(i) + " (" + attribute.type.oid + ")";
        if (attribute.values.size() != 1)
            return where + ": the viewer shows " + std::to_string(attribute.values.size()) + " values";
        const std::string& valueText = attribute.values[0];
        const std::wstring shown = valueDisplayText(valueText);
        // "(nicht lesbar)", or a reading marked as uncertain, is not shown as the value's text.
        const bool shownAsText = !isUnreadableValueText(valueText) && !isUncertainValueText(valueText);
        if (read[i].form == ValueForm::Unreadable && shownAsText)
            return where + ": shown as \"" + wstring2string(shown) + "\", which the check cannot read";
        if (read[i].form != ValueForm::Unreadable) {
            if (!shownAsText)
                return where + ": the check reads \"" + wstring2string(wideUnitsOf(read[i].characters)) + "\", shown as \"" +
                       wstring2string(shown) + "\"";
            if (shown != twoRoadsShown(read[i].characters))
                return where + ": shown as \"" + wstring2string(shown) + "\", read as \"" +
                       wstring2string(wideUnitsOf(read[i].characters)) + "\"";
        }
        // The ASN.1 dump of the value: the shown text, or the octets and the mark.
        std::wstring dumped;
        if (nodes.at(i) != nullptr && dumpValueText(*nodes[i], dumped)) {
            const std::wstring unreadable = getCertMsg(CE_CERT_VALUE_UNREADABLE);
            const bool dumpedUnreadable = dumped.size() >= unreadable.size() &&
                                          dumped.compare(dumped.size() - unreadable.size(), unreadable.size(), unreadable) == 0;
            if (isUnreadableValueText(valueText) ? !dumpedUnreadable : dumped != shown)
                return where + ": the ASN.1 dump shows \"" + wstring2string(dumped) + "\", the viewer \"" + wstring2string(shown) + "\"";
        } else if (nodes.at(i) != nullptr && !isUnreadableValueText(valueText)) {
            return where + ": the ASN.1 dump has no text of its own for \"" + wstring2string(shown) + "\"";
        }
    }
    return "";
}

inline std::string twoRoadsDisagreement(const char* which, const Name& name)
{
    std::vector<ReadValue> read;
    return twoRoadsDisagreement(which, name, read);
}

// The short label (Name::getShortLabel, as the certificate model turns it into text) and the mail
// line (X509Certificate::getEmailAddress) against what the check read of the subject.
inline std::string twoRoadsReadersDisagreement(const X509Certificate& cert, const std::vector<ReadValue>& read)
{
    const std::vector<AttributTypeAndValue>& attributes = cert.tbs.subject.attributes;
    for (const char* type : {"2 5 4 3", "2 5 4 10"}) {
        std::size_t i = 0;
        while (i < attributes.size() && (attributes[i].type.oid != type || attributes[i].values.empty()))
            ++i;
        if (i == attributes.size())
            continue;
        std::string value;
        bool wide = false;
        cert.tbs.subject.getShortLabel(value, wide);
        const std::wstring label = hexOrAnsi2wstring(value, wide);
        const std::wstring expected = twoRoadsExpected(read.at(i), valueDisplayText(attributes[i].values[0]));
        if (label != expected)
            return "the short label is \"" + wstring2string(label) + "\", the value \"" + wstring2string(expected) + "\"";
        break;
    }
    const Extensions& extensions = cert.tbs.extensions;
    // The address comes from the alternative names when they were read: their first mail name,
    // an rfc822Name, an SmtpUTF8Mailbox or a German profile's name's emailAddress (each read by
    // the check as one Name of one attribute); else from the subject.
    std::string expected;
    if (extensions.subjectAltNameSIGI) {
        for (const GeneralName& name : extensions.subjectAltNameSIGI->names.names) {
            if (name.hasRfc822Name) {
                expected = name.unreadable ? wstring2string(getCertMsg(CE_CERT_VALUE_UNREADABLE)) : name.rfc822Name;
                break;
            }
            if (name.hasOtherName && name.otherName.kind == OtherName::SMTP_UTF8_MAILBOX) {
                std::u32string characters;
                readStringValue(name.otherName.valueNode, characters);
                expected = wstring2string(wideUnitsOf(characters));
                break;
            }
            if (!name.hasOtherName || name.otherName.kind != OtherName::GERMAN_NAME)
                continue;
            std::vector<std::string> rdns;
            std::vector<ReadValue> one;
            prepareName(name.otherName.valueNode, rdns, &one);
            if (one.size() != 1)
                return "the check reads " + std::to_string(one.size()) + " attributes in a German name";
            const AttributTypeAndValue& attribute = name.otherName.attribute;
            if (attribute.type.oid == "1 2 840 113549 1 9 1") {
                expected = wstring2string(twoRoadsExpected(one[0], valueDisplayText(attribute.values.at(0))));
                break;
            }
        }
    } else {
        // The first emailAddress; without one, an attribute whose type cannot be read may be it.
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const AttributTypeAndValue& attribute = attributes[i];
            if (attribute.type.oid == "1 2 840 113549 1 9 1" && !attribute.values.empty()) {
                expected = wstring2string(twoRoadsExpected(read.at(i), valueDisplayText(attribute.values[0])));
                break;
            }
            if (attribute.type.oid.empty())
                expected = wstring2string(getCertMsg(CE_CERT_VALUE_UNREADABLE));
        }
    }
    const std::string mail = cert.getEmailAddress();
    if (mail != expected)
        return "the mail line says \"" + mail + "\", the value is \"" + expected + "\"";
    return "";
}

inline std::string twoRoadsDisagreement(const X509Certificate& cert)
{
    std::vector<ReadValue> read;
    std::string broken = twoRoadsDisagreement("issuer", cert.tbs.issuer);
    if (broken.empty())
        broken = twoRoadsDisagreement("subject", cert.tbs.subject, read);
    if (broken.empty())
        broken = twoRoadsReadersDisagreement(cert, read);
    const auto& altNames = cert.tbs.extensions.subjectAltNameSIGI;
    if (broken.empty() && altNames && altNames->available)
        for (const GeneralName& altName : altNames->names.names)
            if (broken.empty() && altName.hasDirectoryName && !altName.unreadable)
                broken = twoRoadsDisagreement("subjectAltName directoryName", altName.directoryName);
    return broken;
}
