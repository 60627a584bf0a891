// General names: one name in one of the nine X.509 forms, and ordered lists of them as the
// alternative-name, authority-key, distribution-point, name-constraint extensions and the
// attribute-certificate body hold them.
//
// Each form has its own member and present flag. The form is chosen by the low five bits of
// the identifier octet alone (class and constructed bit do not count). The texts hold decoded
// values: IA5 forms as their characters, iPAddress as hex pairs each followed by a blank
// ("C0 A8 00 01 "), registeredID as OID text with its catalog name, x400Address and
// ediPartyName as the ASN.1 dump shows their values (the one reading: a string as its
// characters). A value of the
// forms rfc822Name, dNSName, uniformResourceIdentifier, iPAddress and registeredID that does
// not decode in its form as DER gives it (another identifier than the primitive
// context-specific one, so a constructed [1] too; octets beyond IA5; an OBJECT IDENTIFIER
// whose last subidentifier is cut off or that has a leading zero digit; a NUL) is unreadable:
// the form's flag is set, its text stays empty and its line says "(nicht lesbar)" — a dNSName
// of UTF-8 octets beyond ASCII shows them as text with the mark "(kein gültiger Hostname)"
// (catalog), unreadable all the same. A directoryName in the explicit form with an element
// after its Name, and an otherName with anything after its type-id and one [0] value, are
// unreadable too, never read as their first element.
//
// `formUnknown` marks the names whose form itself is a guess: an identifier other than the one
// DER gives the form (a constructed dNSName, a universal class, a primitive otherName), an
// otherName with anything after its value or a value not the one element of an explicit [0],
// one whose type-id is no OBJECT IDENTIFIER in DER (padded, empty: it may name any type), one of
// the German profile's type or of SmtpUTF8Mailbox in another shape than theirs (OtherName.h),
// a directoryName with a second Name or read in the implicit form, an x400Address whose
// elements are not those of an ORAddress (a SEQUENCE, then optionally a SEQUENCE and a SET) or
// an ediPartyName whose are not those of an EDIPartyName (optionally [0], then [1], each the
// explicit tag of one DirectoryString), a length not in DER anywhere
// in the name (the long form where the short one serves, a leading zero octet, the indefinite
// form; such a name is unreadable too, its text empty). Such a name may stand for a
// name of any form (a lenient reader takes the dNSName an otherName carries after its value),
// so the name constraints bind it below every CA that constrains names. Such a name is
// `unreadable` too: its line says "(nicht lesbar)". A value that is well-formed in its form but
// not readable (octets beyond IA5, a NUL, a registeredID not in DER) is only `unreadable`: it
// binds where its own form is constrained.
//
//     GeneralNames names;
//     if (!names.tryInit(ctx, value))        // "Exception beim parsen." on failure
//         ...
//     for (const GeneralName& n : names.names)
//         if (n.hasRfc822Name) ... n.rfc822Name ...
#pragma once

#include "asn1/ObjectIdentifier.h"
#include "foundation/core/ContextCpp.h"
#include "x509/cert/Name.h"
#include "x509/cert/OtherName.h"

#include <iosfwd>
#include <string>
#include <vector>

class ASN1Object;

// The ediPartyName form: each part's DirectoryString as the ASN.1 dump shows it (the one
// reading); empty for a part that is not there and for a name of unknown form.
struct EDIPartyName {
    std::wstring nameAssigner;
    std::wstring partyName;
};

class GeneralName {
public:
    // Clears the nine flags, `unreadable` and `formUnknown` and fills the form of the node's tag
    // number, setting its flag (and `unreadable` for a value that does not decode in its form,
    // `formUnknown` for a form that is a guess).
    // A tag number outside 0 to 8 (or an identifier of more than one octet) throws
    // BaseException("!!! GeneralNames id Fehler"). A directoryName is read first as explicit
    // ([4] { Name }, the Name constructed), then, when that throws, as implicit ([4] is the
    // Name; the [4] and each RDN in it constructed, else BaseException("!!! directoryName
    // nicht konstruiert")); an exception of the second attempt passes out. OtherNameError and
    // the ASN.1 layer's exceptions pass out.
    // On an exception no flag is set. Members of other forms are not cleared.
    void init(const ASN1Object& node);
    // Appends the display lines of every present form, in the order rfc822Name, dNSName,
    // x400Address, iPAddress, registeredID, uniformResourceIdentifier, otherName,
    // directoryName, ediPartyName, with the catalog's labels; an unreadable value as the
    // label and "(nicht lesbar)". An x400Address gives its label and then one line per value;
    // an SmtpUTF8Mailbox shows as a mailbox, with the label of an rfc822Name.
    void getText(std::vector<std::wstring>& lines) const;
    // Diagnostic form of seven of the forms, filled or empty.
    void print(std::ostream& os) const;

    OtherName otherName;
    bool hasOtherName = false;
    std::string rfc822Name;
    bool hasRfc822Name = false;
    std::string dNSName;
    bool hasDNSName = false;
    // The primitive values of the ORAddress in encoding order, as the ASN.1 dump shows them.
    std::vector<std::wstring> x400Address;
    bool hasX400Address = false;
    Name directoryName;
    bool hasDirectoryName = false;
    EDIPartyName ediPartyName;
    bool hasEdiPartyName = false;
    std::string uniformResourceIdentifier;
    bool hasUniformResourceIdentifier = false;
    std::string iPAddress;
    bool hasIPAddress = false;
    ObjectIdentifier registeredID;
    bool hasRegisteredID = false;
    // The value of the present form did not decode in its form; its text is empty.
    bool unreadable = false;
    // The name's form itself is not known (see above).
    bool formUnknown = false;
    // For an unreadable dNSName whose octets are UTF-8 beyond ASCII: that text, shown with the
    // mark that it is no valid host name; no check reads it.
    std::wstring unreadableHostText;

private:
    void clearFlags();
    // Sets `unreadable` and `formUnknown` and empties the text of the present form.
    void markFormUnknown();
};

class GeneralNames {
public:
    // Appends one GeneralName per child of the node, in order, and sets `available` at the
    // end. The node's tag is not tested (the lists stand under implicit tags too), but a node
    // in primitive form throws BaseException("!!! GeneralNames nicht konstruiert"): its
    // octets would otherwise read as a list of no names. An exception stops the loop: the
    // names before it stay and `available` stays false.
    void init(const ASN1Object& node);
    // Empties the list and runs init. A BaseException (IndexException included) gives false
    // with "Exception beim parsen." in the caller's scope; the names read before it stay.
    // OtherNameError passes through.
    bool tryInit(TraceContext* caller, const ASN1Object& node);
    // The lines of every name in list order.
    void getText(std::vector<std::wstring>& lines) const;
    // Every name by GeneralName::print.
    void print(std::ostream& os) const;
    // The display label of the first name whose directoryName gives one: the first value of
    // the first of commonName, surname, organizationalUnitName, organizationName that the name
    // holds. "" when no name gives a label.
    std::wstring getLabel() const;

    bool available = false;
    std::vector<GeneralName> names;
};
