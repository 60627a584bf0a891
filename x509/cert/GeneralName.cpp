#include "x509/cert/GeneralName.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/ASN1Object.h"
#include "asn1/BaseException.h"
#include "asn1/StringValue.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"

#include <cstddef>
#include <ostream>
#include <sstream>
#include <utility>

namespace {

void traceTree(TraceContext* ctx, const ASN1Object& node)
{
    if (!ctxIsTraced(ctx))
        return;
    std::ostringstream dump;
    node.traverseShort(dump, {});
    ctxPrintf(ctx, "%s", dump.str().c_str());
}

// The content octets decoded by the decoder of a type name.
std::string decodeAs(const char* typeName, const ASN1Object& node)
{
    std::string text;
    ASN1DecoderInterface decoder;
    decoder.derDecode(typeName, node.contentView(), text);
    return text;
}

// The node is the primitive context-specific [number] of a form of primitive values, in the
// one identifier octet DER gives it.
bool isPrimitiveForm(const ASN1Object& node, int number)
{
    return node.identifierOctets.size() == 1 && node.identifierOctets[0] == (0x80 | number);
}

// The elements of an x400Address, whose [3] stands implicitly for the ORAddress SEQUENCE (X.411,
// RFC 5280): built-in-standard-attributes SEQUENCE, then optionally built-in-domain-defined-
// attributes SEQUENCE OF, then optionally extension-attributes SET OF, and nothing else.
bool isOrAddress(const ASN1Object& node)
{
    const int count = node.childCount();
    if (count < 1 || count > 3 || !hasIdentifier(*node[0], 0x30))
        return false;
    int at = 1;
    if (at < count && hasIdentifier(*node[at], 0x30))
        ++at;
    if (at < count && hasIdentifier(*node[at], 0x31))
        ++at;
    return at == count;
}

// A DirectoryString: the one CHOICE of TeletexString, PrintableString, UniversalString,
// UTF8String and BMPString, each primitive.
bool isDirectoryString(const ASN1Object& node)
{
    for (const BYTE identifier : {BYTE{0x14}, BYTE{0x13}, BYTE{0x1C}, BYTE{0x0C}, BYTE{0x1E}})
        if (hasIdentifier(node, identifier))
            return true;
    return false;
}

// The elements of an ediPartyName, whose [5] stands implicitly for the EDIPartyName SEQUENCE
// (RFC 5280): nameAssigner [0] optionally, then partyName [1], each the explicit tag of one
// DirectoryString (a CHOICE cannot be tagged implicitly), and nothing else.
bool isEdiPartyName(const ASN1Object& node)
{
    const int count = node.childCount();
    if (count < 1 || count > 2)
        return false;
    for (int i = 0; i < count; ++i) {
        const ASN1Object& part = *node[i];
        const BYTE tag = static_cast<BYTE>(count == 2 && i == 0 ? 0xA0 : 0xA1);
        if (!hasIdentifier(part, tag) || part.childCount() != 1 || !isDirectoryString(*part[0]))
            return false;
    }
    return true;
}

// The texts of the primitive values below the node, in encoding order, as the ASN.1 dump shows
// them: a value of the types the one reading knows by typedValueText (a string as its
// characters, one it cannot read as its octets and "(nicht lesbar)"), an OBJECT IDENTIFIER in
// DER by its display name, any other as its content octets in hex, each followed by a blank.
void appendValueTexts(const ASN1Object& node, std::vector<std::wstring>& texts)
{
    if (node.isConstructed()) {
        for (int i = 0; i < node.childCount(); ++i)
            appendValueTexts(*node[i], texts);
        return;
    }
    std::wstring text;
    if (isDerObjectIdentifierNode(node)) {
        ObjectIdentifier oid;
        CertParser::parseObjectIdentifier(node, oid);
        text = oid.name.empty() ? string2wstring(oid.oid) : oid.name;
    } else if (!typedValueText(node, text)) {
        static constexpr wchar_t digits[] = L"0123456789ABCDEF";
        for (const BYTE octet : node.contentView()) {
            text += digits[octet >> 4];
            text += digits[octet & 0x0F];
            text += L' ';
        }
    }
    texts.push_back(std::move(text));
}

// The text of a form of IA5String values; empty, with `unreadable` set, for a value that is
// not the primitive [number] or does not read as an IA5String (readString: seven bits, no NUL).
std::string ia5Text(const ASN1Object& node, int number, bool& unreadable)
{
    std::u32string characters;
    unreadable = !isPrimitiveForm(node, number) || readString(0x16, node.contentView(), characters) != StringReading::Characters;
    return unreadable ? std::string() : decodeAs(IA5STRING_DESCR, node);
}

// The text of a dNSName that is no host name because its octets are UTF-8 beyond ASCII (an
// internationalised name written without its A-labels); empty for any other.
std::wstring utf8HostText(const ASN1Object& node)
{
    std::u32string characters;
    if (!isPrimitiveForm(node, 2) || readString(0x0C, node.contentView(), characters) != StringReading::Characters)
        return std::wstring();
    return wideUnitsOf(characters);
}

std::wstring labelled(int id, const std::string& value, bool unreadable)
{
    return getCertMsg(id) + (unreadable ? getCertMsg(CE_CERT_VALUE_UNREADABLE) : string2wstring(value));
}

} // namespace

// --- GeneralName ----------------------------------------------------------------------------

void GeneralName::clearFlags()
{
    hasOtherName = hasRfc822Name = hasDNSName = hasX400Address = hasDirectoryName = false;
    hasEdiPartyName = hasUniformResourceIdentifier = hasIPAddress = hasRegisteredID = false;
    unreadable = false;
    formUnknown = false;
    unreadableHostText.clear();
}

void GeneralName::init(const ASN1Object& node)
{
    CTX_SCOPE("GeneralName::init");
    clearFlags();
    traceTree(ctx, node);

    const std::string tag = idTagNumberText(node.identifierOctets);
    // The one identifier octet DER gives each form, [0] to [8]: context-specific, constructed
    // where the form's type is (otherName, x400Address, ediPartyName) or the tag explicit
    // (directoryName). Any other makes the form a guess.
    static constexpr BYTE derIdentifiers[] = {0xA0, 0x81, 0x82, 0xA3, 0xA4, 0xA5, 0x86, 0x87, 0x88};
    const int number = tag.size() == 2 && tag[0] == '0' && tag[1] >= '0' && tag[1] <= '8' ? tag[1] - '0' : -1;
    formUnknown = number >= 0 && (node.identifierOctets.size() != 1 || node.identifierOctets[0] != derIdentifiers[number]);
    if (tag == "00") {
        otherName.set(node);
        // Nothing may follow the type-id and the one [0] value, and the value is the one element
        // of an explicit [0]. A type-id that is no OBJECT IDENTIFIER in DER may name any type, and
        // a type read in its own form (the German profile's name, SmtpUTF8Mailbox) in another
        // shape may be read as anything by a reader that takes it.
        const std::string& type = otherName.type.oid;
        formUnknown = formUnknown || node.childCount() != 2 || node[1]->identifierOctets.size() != 1 ||
                      node[1]->identifierOctets[0] != 0xA0 || node[1]->childCount() != 1 ||
                      !isDerObjectIdentifierNode(*node[0]) ||
                      ((type == GERMAN_NAME_TYPE || type == SMTP_UTF8_MAILBOX_TYPE) && otherName.kind == OtherName::OTHER);
        unreadable = formUnknown;
        if (formUnknown)
            otherName.kind = OtherName::OTHER;
        hasOtherName = true;
    } else if (tag == "01") {
        rfc822Name = ia5Text(node, 1, unreadable);
        hasRfc822Name = true;
    } else if (tag == "02") {
        dNSName = ia5Text(node, 2, unreadable);
        if (unreadable)
            unreadableHostText = utf8HostText(node);
        hasDNSName = true;
    } else if (tag == "03") {
        x400Address.clear();
        hasX400Address = true;
        // A lenient reader may take what follows the address for a name of another form.
        formUnknown = formUnknown || !isOrAddress(node);
        unreadable = formUnknown;
        if (!formUnknown)
            appendValueTexts(node, x400Address);
    } else if (tag == "04") {
        // Both readings take constructed encodings only: a primitive one would read as a name
        // of no RDNs, or RDNs of no attributes.
        try {
            if (!node[0]->isConstructed())
                throw BaseException("!!! directoryName nicht konstruiert");
            // The explicit form holds one Name: a second element is not read past.
            if (node.childCount() != 1 && isConstructedSequence(*node[0])) {
                directoryName = Name();
                unreadable = formUnknown = true;
                hasDirectoryName = true;
                return;
            }
            directoryName.parse(*node[0]);
        } catch (...) {
            ctxPrintf(ctx, "no explicit directoryName, reading it implicit");
            bool constructed = node.isConstructed();
            for (int i = 0; i < node.childCount(); ++i)
                constructed = constructed && node[i]->isConstructed();
            if (!constructed)
                throw BaseException("!!! directoryName nicht konstruiert");
            directoryName.parse(node);
            // Shown as read, but DER has no implicit directoryName: what it stands for is a guess.
            formUnknown = true;
        }
        hasDirectoryName = true;
    } else if (tag == "05") {
        ediPartyName = EDIPartyName();
        hasEdiPartyName = true;
        formUnknown = formUnknown || !isEdiPartyName(node);
        unreadable = formUnknown;
        if (!formUnknown) {
            // Each part the one DirectoryString of its explicit tag, as the ASN.1 dump shows it.
            const ASN1Object& party = *node[node.childCount() - 1];
            typedValueText(*party[0], ediPartyName.partyName);
            if (node.childCount() == 2)
                typedValueText(*(*node[0])[0], ediPartyName.nameAssigner);
        }
    } else if (tag == "06") {
        uniformResourceIdentifier = ia5Text(node, 6, unreadable);
        hasUniformResourceIdentifier = true;
    } else if (tag == "07") {
        unreadable = !isPrimitiveForm(node, 7);
        iPAddress = unreadable ? std::string() : decodeAs(OCTET_STRING_DESCR, node);
        hasIPAddress = true;
    } else if (tag == "08") {
        unreadable = !isPrimitiveForm(node, 8) || !isDerObjectIdentifier(node.contentView());
        const std::string oid = unreadable ? std::string() : decodeAs(OBJECT_IDENTIFIER_DESCR, node);
        registeredID.set(oid, unreadable ? std::wstring() : getOidName(oid));
        hasRegisteredID = true;
    } else {
        throw BaseException("!!! GeneralNames id Fehler");
    }
    // A length not in DER anywhere in the name (the long form where the short one serves, a
    // leading zero octet, the indefinite form): its form is a guess and nothing of it is read.
    if (!node.hasDerLengths())
        markFormUnknown();
}

void GeneralName::markFormUnknown()
{
    unreadable = formUnknown = true;
    if (hasRfc822Name)
        rfc822Name.clear();
    if (hasDNSName)
        dNSName.clear();
    if (hasX400Address)
        x400Address.clear();
    if (hasEdiPartyName)
        ediPartyName = EDIPartyName();
    if (hasOtherName) {
        otherName.kind = OtherName::OTHER;
        otherName.attribute.clear();
    }
    if (hasUniformResourceIdentifier)
        uniformResourceIdentifier.clear();
    if (hasIPAddress)
        iPAddress.clear();
    if (hasRegisteredID)
        registeredID.set("", std::wstring());
    if (hasDirectoryName)
        directoryName = Name();
    unreadableHostText.clear();
}

void GeneralName::getText(std::vector<std::wstring>& lines) const
{
    if (hasRfc822Name)
        lines.push_back(labelled(CE_IFC_SUBALT_EMAIL, rfc822Name, unreadable));
    if (hasDNSName && unreadable && !unreadableHostText.empty())
        lines.push_back(getCertMsg(CE_IFC_SUBALT_DNS) + unreadableHostText + L" " + getCertMsg(CE_CERT_NO_HOST_NAME));
    else if (hasDNSName)
        lines.push_back(labelled(CE_IFC_SUBALT_DNS, dNSName, unreadable));
    if (hasX400Address && unreadable) {
        lines.push_back(labelled(CE_IFC_SUBALT_X400, "", true));
    } else if (hasX400Address) {
        // The values of the address, one per line, as the ASN.1 dump shows them.
        lines.push_back(getCertMsg(CE_IFC_SUBALT_X400));
        lines.insert(lines.end(), x400Address.begin(), x400Address.end());
    }
    if (hasIPAddress)
        lines.push_back(labelled(CE_IFC_SUBALT_IP, iPAddress, unreadable));
    if (hasRegisteredID && unreadable)
        lines.push_back(labelled(CE_IFC_SUBALT_REGID, "", true));
    else if (hasRegisteredID)
        lines.push_back(getCertMsg(CE_IFC_SUBALT_REGID) + registeredID.name + L" (" +
                        string2wstring(registeredID.oid) + L")");
    if (hasUniformResourceIdentifier)
        lines.push_back(labelled(CE_IFC_SUBALT_URID, uniformResourceIdentifier, unreadable));
    if (hasOtherName && otherName.kind == OtherName::SMTP_UTF8_MAILBOX) {
        // An internationalised mailbox, shown as a mailbox.
        lines.push_back(getCertMsg(CE_IFC_SUBALT_EMAIL) + otherName.value);
    } else if (hasOtherName) {
        lines.push_back(getCertMsg(CE_IFC_SUBALT_OTHERNAME));
        lines.push_back(unreadable ? getCertMsg(CE_CERT_VALUE_UNREADABLE) : otherName.type.name + L":" + otherName.value);
    }
    if (hasDirectoryName && unreadable) {
        lines.push_back(getCertMsg(CE_IFC_SUBALT_DIRECTORYNAME));
        lines.push_back(getCertMsg(CE_CERT_VALUE_UNREADABLE));
        lines.emplace_back();
    } else if (hasDirectoryName) {
        lines.push_back(getCertMsg(CE_IFC_SUBALT_DIRECTORYNAME));
        directoryName.getDisplayLines(lines, true);
        lines.emplace_back();
    }
    if (hasEdiPartyName && unreadable) {
        lines.push_back(getCertMsg(CE_IFC_SUBALT_EDIPARTYNAME));
        lines.push_back(getCertMsg(CE_CERT_VALUE_UNREADABLE));
    } else if (hasEdiPartyName) {
        lines.push_back(getCertMsg(CE_IFC_SUBALT_EDIPARTYNAME));
        lines.push_back(getCertMsg(CE_IFC_SUBALT_EDIPARTYNAME_NAMEASSIGNER) + L" " + ediPartyName.nameAssigner);
        lines.push_back(getCertMsg(CE_IFC_SUBALT_EDIPARTYNAME_PARTYNAME) + L" " + ediPartyName.partyName);
    }
}

void GeneralName::print(std::ostream& os) const
{
    os << "\r\notherName:";
    otherName.print(os);
    os << "\r\nDNSName:" << dNSName;
    os << "\r\nX400:";
    for (const std::wstring& value : x400Address)
        os << wstring2string(value) << " ";
    os << "\r\ndirName:";
    directoryName.print(os);
    os << "\r\nuniID:" << uniformResourceIdentifier;
    os << "\r\nIP:" << iPAddress;
    os << "\r\nRID:";
    printObjectIdentifier(os, registeredID);
}

// --- GeneralNames ---------------------------------------------------------------------------

void GeneralNames::init(const ASN1Object& node)
{
    CTX_SCOPE("GeneralNames::init");
    available = false;
    traceTree(ctx, node);
    // A list under any tag, but constructed: a primitive encoding holds octets, not names.
    if (!node.isConstructed())
        throw BaseException("!!! GeneralNames nicht konstruiert");
    names.reserve(names.size() + static_cast<std::size_t>(node.childCount()));
    for (int i = 0; i < node.childCount(); ++i) {
        GeneralName name;
        name.init(*node[i]);
        names.push_back(std::move(name));
    }
    available = true;
    ctxPrintf(ctx, "%zu names", names.size());
}

bool GeneralNames::tryInit(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "GeneralNames::tryInit");
    names.clear();
    try {
        init(node);
    } catch (const BaseException& e) {
        ctxPrintf(ctx, "%s", e.what());
        ctxError(ctx, "Exception beim parsen.");
        return false;
    }
    return true;
}

void GeneralNames::getText(std::vector<std::wstring>& lines) const
{
    for (const GeneralName& name : names)
        name.getText(lines);
}

void GeneralNames::print(std::ostream& os) const
{
    for (const GeneralName& name : names)
        name.print(os);
}

std::wstring GeneralNames::getLabel() const
{
    for (const GeneralName& name : names) {
        const Name& directoryName = name.directoryName;
        int index = -1;
        for (const char* type : {"2 5 4 3", "2 5 4 4", "2 5 4 11", "2 5 4 10"}) {
            index = directoryName.findType(type, std::string());
            if (index >= 0)
                break;
        }
        if (index < 0)
            continue;
        const AttributTypeAndValue& attribute = directoryName.attributes[static_cast<std::size_t>(index)];
        if (attribute.values.empty())
            continue;
        std::wstring label = valueDisplayText(attribute.values.front());
        if (!label.empty())
            return label;
    }
    return std::wstring();
}
