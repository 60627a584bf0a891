/*
 * Decodes the body of an attribute certificate into one record, walking the child elements in
 * order with a single index that moves on only when an element is consumed. The field readers run
 * mostly through guarded, which turns a false result or an exception into a trace line and a false
 * return. Attributes are chosen by OID from a table that supplies both the object to create and
 * the way its values are expanded. Fields are written as they are read, so a failed parse leaves
 * those before the failure filled. parse does not clear the record first: call reset before using
 * one again, or values such as issuerUniqueIdPresent survive from the earlier body.
 */
#include "x509/cert/AttributeCertificateInfo.h"

#include "asn1/ASN1DecoderInterface.h"
#include "x509/cert/CertParser.h"
#include "x509/extensions/ChargingIdentity.h"
#include "x509/extensions/Clearance.h"
#include "x509/extensions/ExtensionAttribute.h"
#include "x509/extensions/Role.h"
#include "x509/extensions/ServiceAuthenticationInformation.h"

#include <climits>
#include <exception>
#include <sstream>

namespace {

// Gives each attribute class a plain function of the same signature, so that the table can hold it
// as a pointer. The caller owns the new object; parse puts it into an RP at once.
template <class T>
Attribute* create()
{
    return new T;
}

// The attribute types that the body decodes, in the order they are tested. The signature-law
// types decode their values as extension values, the RFC 3281 types into their own records.
struct AttributeType {
    // Compared as whole text with the decoded type, so it must be written with single spaces
    // between the arcs, as in "2 5 24 72".
    const char* oid;
    const char* found;
    Attribute* (*make)();
    // True makes parse call expandExtensionAttribute, false expandAttribute.
    bool extensionValues;
};

const AttributeType attributeTypes[] = {
    {"1 3 36 8 3 2", "found ProcurationAttribute(1 3 36 8 3 2)", create<ProcurationAttribute>, true},
    {"1 3 36 8 3 3", "found AdmissionAttribute(1 3 36 8 3 3)", create<AdmissionAttribute>, true},
    {"1 3 36 8 3 15", "found AdditionalInformationAttribute(1 3 36 8 3 15)", create<AdditionalInformationAttribute>,
     true},
    {"1 3 36 8 3 8", "found RestrictionAttribute(1 3 36 8 3 8)", create<RestrictionAttribute>, true},
    {"1 3 36 8 3 5", "found DeclarationOfMajorityAttribute(1 3 36 8 3 5)", create<DeclarationOfMajorityAttribute>,
     true},
    {"1 3 6 1 5 5 7 10 1", "found ServiceAuthenticationInformation(1 3 6 1 5 5 7 10 1)",
     create<ServiceAuthenticationInformation>, false},
    {"1 3 6 1 5 5 7 10 2", "found AccessIdentity(1 3 6 1 5 5 7 10 2)", create<AccessIdentity>, false},
    {"1 3 6 1 5 5 7 10 3", "found ChargingIdentity(1 3 6 1 5 5 7 10 3)", create<ChargingIdentity>, false},
    {"1 3 6 1 5 5 7 10 4", "found Group(1 3 6 1 5 5 7 10 4)", create<Group>, false},
    {"2 5 24 72", "found Role(2 5 24 72)", create<Role>, false},
    {"2 5 1 5 55", "found Clearance(2 5 1 5 55)", create<Clearance>, false},
};

// Null means that the type is not in the table, which parse treats as an attribute to skip and not
// as an error.
const AttributeType* findAttributeType(const std::string& oid)
{
    for (const AttributeType& type : attributeTypes)
        if (oid == type.oid)
            return &type;
    return nullptr;
}

// Runs one step of the parse. A false result traces `failure`; an exception of any kind (the
// readers below throw BaseException, IndexException, "!!! GeneralNames id Fehler" and
// OtherNameError) traces `failure` with the exception's text. Either way the result is false.
template <class Step>
bool guarded(TraceContext* caller, const char* failure, Step step)
{
    try {
        if (step())
            return true;
        ctxPrintf(caller, "%s", failure);
    } catch (const std::exception& e) {
        ctxPrintf(caller, "%s (%s)", failure, e.what());
    } catch (...) {
        ctxPrintf(caller, "%s (unbekannte Exception)", failure);
    }
    return false;
}

// The decoded text of a node; empty when it does not decode.
std::string textOf(const ASN1Object& node)
{
    std::string text;
    decodedText(node, text);
    return text;
}

} // namespace

AttributeCertificateInfo::AttributeCertificateInfo()
{
    reset();
}

// Copies field by field, so a new member must be added here as well as in reset, or assigned
// records silently keep their old value for it.
AttributeCertificateInfo& AttributeCertificateInfo::operator=(const AttributeCertificateInfo& other)
{
    if (this == &other)
        return *this;
    extensions = other.extensions;
    version = other.version;
    holderIsIssuerAndSerial = other.holderIsIssuerAndSerial;
    holderNames = other.holderNames;
    holderIssuerAndSerial = other.holderIssuerAndSerial;
    issuer = other.issuer;
    signatureAlgorithm = other.signatureAlgorithm;
    serialNumber = other.serialNumber;
    validity = other.validity;
    attributes = other.attributes;
    issuerUniqueIdPresent = other.issuerUniqueIdPresent;
    issuerUniqueId = other.issuerUniqueId;
    return *this;
}

void AttributeCertificateInfo::reset()
{
    extensions.clear();
    extensions.unknownExtensions.clear();
    // Marks a record that has not been parsed; parse replaces it in its first step, even if a
    // later field fails.
    version = -1;
    holderIsIssuerAndSerial = false;
    holderNames.names.clear();
    holderIssuerAndSerial.clear();
    issuer.names.clear();
    signatureAlgorithm.reset();
    serialNumber.clear();
    issuerUniqueId.clear();
    validity.clear();
    attributes.clear();
    issuerUniqueIdPresent = false;
}

bool AttributeCertificateInfo::parse(TraceContext* caller, const ASN1Object& body, ASN1Object& holderOut)
{
    // Lets the longer trace texts below be built only when the caller's scope is traced.
    const bool traced = ctxIsTraced(caller);
    const int count = body.childCount();
    int next = 0;
    // The element of a required field, or null after tracing that the body ends before it.
    const auto required = [&](const char* field) -> const ASN1Object* {
        if (next < count)
            return body[next++];
        ctxPrintf(caller, "AttributeCertificateInfo endet vor %s (%d Elemente).", field, count);
        return nullptr;
    };

    // Version.
    if (count > 0 && isUniversal(*body[0], INTEGER_DESCR)) {
        const int number = leadingNumber(textOf(*body[0]));
        // The encoded number is one less than the version shown: an encoded 1 gives version 2.
        // INT_MAX is kept as it is because adding one would overflow a signed int.
        version = number == INT_MAX ? INT_MAX : number + 1;
        next = 1;
    } else {
        // Without a leading INTEGER the version is 1 and the index stays at 0, so the same element
        // is then read as the holder.
        version = 1;
    }
    ctxPrintf(caller, "Version: %d", version);

    // Holder: [0] issuer and serial of the holder's certificate, or [1] general names.
    const ASN1Object* holder = required("Holder");
    if (holder == nullptr)
        return false;
    // A node without identifier octets yields 0, which the tag test below rejects like any other
    // wrong tag.
    const BYTE holderTag = holder->identifierOctets.size() > 0 ? holder->identifierOctets[0] : 0;
    if (holderTag != 0xA0 && holderTag != 0xA1) {
        ctxPrintf(caller, "Wrong Tag Numbere %x.", holderTag);
        return false;
    }
    // Must come before the access to child 0, which needs at least one child.
    if (holder->childCount() == 0) {
        ctxPrintf(caller, "Holder ohne inneres Element.");
        return false;
    }
    const ASN1Object& holderInner = *(*holder)[0];
    holderIsIssuerAndSerial = holderTag == 0xA0;
    if (holderIsIssuerAndSerial) {
        if (!guarded(caller, "Subject IssuerAndSerial konnten nicht geparset werden.",
                     [&] { return holderIssuerAndSerial.parse(caller, holderInner); }))
            return false;
    } else {
        if (!guarded(caller, "Subject GeneralNames konnten nicht geparset werden.",
                     [&] { return holderNames.tryInit(caller, holderInner); }))
            return false;
    }
    // Set as soon as the holder has parsed, so the caller may find it filled even when a later
    // field makes parse return false.
    holderOut = holderInner;
    if (traced)
        ctxPrintf(caller, "Subject: %s", holderIsIssuerAndSerial ? "IssuerAndSerial" : "GeneralNames");

    // Issuer.
    const ASN1Object* issuerNode = required("Issuer");
    if (issuerNode == nullptr)
        return false;
    // The issuer element itself is passed to the reader, unlike the holder, whose tagged wrapper
    // is removed first.
    if (!guarded(caller, "Issuer GeneralNames konnten nicht geparset werden.",
                 [&] { return issuer.tryInit(caller, *issuerNode); }))
        return false;
    if (traced) {
        std::ostringstream text;
        issuer.print(text);
        ctxPrintf(caller, "Issuer GeneralNames : %s", text.str().c_str());
    }

    // Signature algorithm.
    const ASN1Object* algorithm = required("SignatureAlgorithm");
    if (algorithm == nullptr)
        return false;
    if (!guarded(caller, "SignatureAlgorithm konnte nicht geparset werden.",
                 [&] { return signatureAlgorithm.init(caller, *algorithm); }))
        return false;
    if (traced) {
        std::ostringstream text;
        signatureAlgorithm.print(text);
        ctxPrintf(caller, "SignatureAlgorithm : %s", text.str().c_str());
    }

    // Serial number, read as the certificate's is.
    const ASN1Object* serial = required("SerialNumber");
    if (serial == nullptr)
        return false;
    serialNumber = serialNumberText(*serial);
    if (traced)
        ctxPrintf(caller, "SerialNumber : %s", serialNumber.c_str());

    // Validity.
    const ASN1Object* period = required("Validity");
    if (period == nullptr)
        return false;
    if (!guarded(caller, "Validity konnte nicht geparset werden.", [&] { return validity.parse(caller, *period); }))
        return false;

    // Attributes.
    const ASN1Object* list = required("Attributes");
    if (list == nullptr)
        return false;
    const int n = list->childCount();
    // An empty list is accepted and leaves the loop without a pass. Known types must expand
    // successfully, while unknown ones are only traced.
    for (int i = 0; i < n; ++i) {
        const ASN1Object& element = *(*list)[i];
        if (element.childCount() == 0) {
            ctxPrintf(caller, "Attribute [%d/%d] ohne Elemente.", i + 1, n);
            return false;
        }
        // A type that does not decode gives an empty text, which matches no table row, so that
        // attribute is skipped as unknown.
        const std::string type = textOf(*element[0]);
        ctxPrintf(caller, "Attribute [%d/%d] = %s", i + 1, n, type.c_str());
        const AttributeType* row = findAttributeType(type);
        if (row == nullptr)
            continue;
        ctxPrintf(caller, "%s", row->found);
        RP<Attribute> attribute(row->make());
        attributes.addCopy(attribute);
        // init runs inside the guarded step too, so an exception from it also ends the parse with
        // false, although its return value is ignored.
        const bool expanded = guarded(caller, "Fehler beim expandieren der Daten", [&] {
            ctxPrintf(caller, "parse %s...", type.c_str());
            attribute->init(caller, element);  // only the expand step decides
            if (row->extensionValues) {
                ctxPrintf(caller, "expandExtensionAttribute %s...", type.c_str());
                return attribute->expandExtensionAttribute(caller);
            }
            ctxPrintf(caller, "expandAttribute %s...", type.c_str());
            return attribute->expandAttribute(caller);
        });
        if (!expanded)
            return false;
    }

    // Issuer unique id and extensions, both optional; anything after them is ignored.
    if (next < count && isUniversal(*body[next], BIT_STRING_DESCR)) {
        issuerUniqueId = textOf(*body[next]);
        issuerUniqueIdPresent = true;
        ++next;
    }
    if (next < count && isUniversal(*body[next], SEQUENCE_OF_DESCR)) {
        const ASN1Object& extensionList = *body[next];
        if (!guarded(caller, "Fehler beim Parsen der Extensions.",
                     [&] { return extensions.parse(caller, extensionList); }))
            return false;
    }
    return true;
}
