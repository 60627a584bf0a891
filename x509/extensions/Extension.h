// Extension: the base of the 27 classes that each hold one decoded certificate extension.
//
// The base keeps what every X.509 extension entry carries: the identifier (`extnID`, text and
// catalog name), the criticality and a copy of the still encoded value (`extnValue`, the
// entry's OCTET STRING node), plus `available`, which a class sets as the last step of a
// successful decoding. Readers (certificate tests, store, views) read the fields directly and
// trust an object's own members only while `available` is set.
//
// Every class decodes in two steps:
//
//     bool KeyUsage::init(const ASN1Object& entry)
//     {
//         if (!extInit(entry, "KeyUsage", "2 5 29 15"))   // frame: identifier, critical, value
//             return false;
//         ...reset the class's own members...
//         return setExtnValue(extnValue);                  // decode the value
//     }
//
// extInit and setExtnValue throw BaseException (or a class derived from it) on a wrong
// structure; init lets it pass and the extension container catches it (Extensions::parse).
// setExtnValue may also return false without throwing; `available` then stays false.
//
// Display lines (the classes that have them): getText(bool& ok, std::vector<std::wstring>&)
// sets ok false and appends nothing for an object that is not `available` (beginText below);
// otherwise it appends catalog label, one blank and value per line.
//
// Objects are copied only by copy construction (every member deep); no class is assignable.
#pragma once

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "foundation/core/ContextCpp.h"
#include "x509/extensions/Fields.h"

#include <cstdint>
#include <string>

class Extension {
public:
    Extension();
    Extension(const Extension& other) = default;
    Extension& operator=(const Extension&) = delete;
    virtual ~Extension();

    // Decodes the content octets of `value` (an OCTET STRING node, normally extnValue) into
    // the class's members and sets `available`. The base decodes nothing and returns false.
    virtual bool setExtnValue(const ASN1Object& value);
    // No effect in any class.
    virtual void extensionHook(std::int32_t first, std::int32_t second);

    // A second identifier that extInit accepts in place of the expected one.
    void setAlternativeOid(const std::string& oid);

    // Reads the frame of one extension entry (readExtensionFrame, the one reading of its shape)
    // into the base fields and returns true; `available` is false afterwards. Throws, for the
    // first part that is not as the frame needs it, BaseException "SEQ erwartet!", "Falsche
    // Anzahl Elemente in SEQ!", CertParseError (the first element is no OBJECT IDENTIFIER in
    // DER), "Falscher OID (found=..., expect=<expectedOid> or <alternativeOid>)", <name> + "
    // kein Boolean gefunden!" or "Kein OctetString gefunden!". Fields already written stay
    // written. `name` is used only in the BOOLEAN message. The flag sets `critical` by
    // isMarkedCritical: only the FALSE of DER (01 01 00) leaves it unset.
    bool extInit(const ASN1Object& entry, const std::string& name, const std::string& expectedOid);

    bool available = false;
    ObjectIdentifier extnID;
    std::string alternativeOid;
    bool critical = false;
    ASN1Object extnValue;

protected:
    // Start of a getText: ok becomes `available`; false means append nothing.
    bool beginText(bool& ok) const;

    // First step of a setExtnValue: parses the content octets of `value` as one ASN.1 value
    // into `out` (cleared first). False when they are no complete ASN.1 value, when octets
    // follow it (octetsFollowValue: the value is the encoding of one value, read whole), or when
    // its identifier is none of `outer`, the extension's own type (class, form and tag number in
    // one octet, x509/extensions/Fields.h; several for a CHOICE): a NULL or an INTEGER where a
    // SEQUENCE belongs is no extension without content. `out` is then an empty node, and the
    // reader throws: the entry is listed as an extension that cannot be read, critical as it
    // came, never taken as an empty one. When the scope is traced, writes the short dump of the
    // value read with the format `dumpFormat` (one "%s").
    static bool parseValue(TraceContext* scope, const ASN1Object& value, ASN1Object& out,
                           asn1tag::Identifiers outer, const char* dumpFormat);
    // parseValue for the extensions a certification path acts on and those that carry names,
    // which are read in DER or not at all: false also when a node of the value has the
    // indefinite length, a length in more octets than it needs or an identifier DER does not
    // allow (ASN1Object::hasDerIdentifiers).
    static bool parseDerValue(TraceContext* scope, const ASN1Object& value, ASN1Object& out,
                              asn1tag::Identifiers outer, const char* dumpFormat);
};

// The parts of one extension entry, pointers into it: Extension ::= SEQUENCE { extnID OBJECT
// IDENTIFIER, critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING } (RFC 5280).
struct ExtensionFrame {
    const ASN1Object* identifier = nullptr;
    const ASN1Object* flag = nullptr;  // null where the entry leaves the default FALSE out
    const ASN1Object* value = nullptr;
};

// Why an entry is no Extension: the first part, in the order of the frame, that is not as it
// needs to be.
enum class FrameFault {
    NONE,
    NO_SEQUENCE,      // the entry is no constructed universal SEQUENCE (30)
    ELEMENT_COUNT,    // it holds fewer than two or more than three elements
    NO_IDENTIFIER,    // its first element is no OBJECT IDENTIFIER in DER (isDerObjectIdentifierNode)
    NO_BOOLEAN,       // of three elements, the middle one is no universal BOOLEAN (01)
    NO_OCTET_STRING,  // its last element is no OCTET STRING in the primitive form of DER (04)
};

// The one reading of an extension entry's shape, for every reader of an entry (the extension
// classes' frame, the extension list, and so the store, the status proof and the views):
// NONE with `frame` set for { OBJECT IDENTIFIER, [BOOLEAN,] OCTET STRING } and nothing else;
// otherwise the fault, `frame` then unspecified. The flag's content is not judged here: a
// BOOLEAN that does not read as DER's FALSE marks the entry critical (isMarkedCritical), and an
// explicit FALSE, which DER leaves out but CAs wrote, reads as not critical. An entry of any
// other shape (a fourth element, a flag without a value, a flag after the value, a value of
// another type, no identifier) is no Extension: nothing of it is read as one, and it counts as
// critical.
FrameFault readExtensionFrame(const ASN1Object& entry, ExtensionFrame& frame);

// The content octets of an extnValue node begin with one complete ASN.1 element and more
// octets follow it: a second element, or anything else. RFC 5280 makes extnValue the DER
// encoding of one value, so no reader may take the first element and pass over the rest. False
// for content that is one element, and for content whose first element is not complete (what
// such content means is each reader's own judgement).
bool octetsFollowValue(ASN1Bytes content);

// Helpers of the decoders.

// The decoded text of a node (its decoder chosen by its identifier octets); false when the
// node does not decode, `out` then unchanged.
bool decodedText(const ASN1Object& node, std::string& out);
// A node that is a primitive universal INTEGER (02) in its fewest octets, as signed decimal
// ("-1" for 02 01 FF; asn1/DerValue.h); false, `out` unchanged, for another identifier and for
// an empty or padded content, which BER forbids as well.
bool integerText(const ASN1Object& node, std::string& out);
// A node that is a primitive universal BOOLEAN (01) in DER, the one octet FF or 00, as its value
// (asn1/DerValue.h readDerBoolean, the one reading of a BOOLEAN); false, `value` unchanged, for
// another identifier and for other content (BER's 01 for TRUE, no octet, FF FF, FF 00), which
// cannot be read.
bool booleanValue(const ASN1Object& node, bool& value);
// The middle element of an extension entry marks it critical unless it is the BOOLEAN FALSE.
// FALSE is the default, which DER leaves out; CAs wrote it out all the same (01 01 00), and it
// is read as not critical, as it always was and as OpenSSL reads it. A flag that cannot be read (another type, BER's 01 for TRUE, no
// octet, two octets) counts as critical: an extension nobody can process then stops the path.
bool isMarkedCritical(const ASN1Object& flag);
// The content octets of a node decoded by the decoder of a type name ("INTEGER",
// "BOOLEAN", ...), whatever the node's own tag; false when that decoder refuses them.
bool decodeContentAs(const char* typeName, const ASN1Object& node, std::string& out);
// The short dump of a node's tree as one text.
std::string shortDump(const ASN1Object& node);
// A string value turned into wide text: the node's type name, one blank and its decoded text
// are split again by splitStringData, and the value (with one blank appended when
// `trailingBlank` is set) goes through hexOrAnsi2wstring. The wide string kinds
// (UNICODE_STRING, UTF8STRING, T61STRING) are read as hex 16-bit units; a value widened from
// the ANSI code page keeps the appended blank.
std::wstring extensionWideText(const ASN1Object& node, bool trailingBlank);
// A display line: the certificate-text catalog label with the number `label`, one blank and
// the value (a narrow value widened from the ANSI code page).
std::wstring labelledLine(int label, const std::wstring& value);
std::wstring labelledLine(int label, const std::string& value);
// True for a primitive context-specific [number] node in its one identifier octet (hasIdentifier):
// the implicitly tagged optional values of RFC 5280 (minimum and maximum of a name subtree, the
// policy constraints, the reasons of a distribution point).
bool isContextPrimitive(const ASN1Object& node, int number);
