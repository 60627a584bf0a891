/*
 * Decodes the extended key usages into one flag per known purpose and a list of the others. init
 * checks the frame, then setExtnValue walks the SEQUENCE and looks up each identifier in
 * KEY_PURPOSES. Readers have to look at both the flags and otherUsages to see all purposes of a
 * certificate.
 */
#include "x509/extensions/ExtKeyUsage.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"

namespace {

// The key purposes that have a flag of their own.
struct KeyPurpose {
    const char* oid;
    // A pointer to member, so one constant table serves every object. A new purpose needs a bool
    // in the class and a row below.
    bool ExtKeyUsage::*flag;
};

constexpr KeyPurpose KEY_PURPOSES[] = {
    {"1 3 6 1 5 5 7 3 8", &ExtKeyUsage::timeStamping},    {"1 3 6 1 5 5 7 3 1", &ExtKeyUsage::serverAuth},
    {"1 3 6 1 5 5 7 3 2", &ExtKeyUsage::clientAuth},      {"1 3 6 1 5 5 7 3 3", &ExtKeyUsage::codeSigning},
    {"1 3 6 1 5 5 7 3 4", &ExtKeyUsage::emailProtection}, {"1 3 6 1 5 5 7 3 9", &ExtKeyUsage::ocspSigning},
    {"1 3 36 8 2 1", &ExtKeyUsage::directoryService},
};

} // namespace

bool ExtKeyUsage::init(const ASN1Object& entry)
{
    if (!extInit(entry, "ExtKeyUsage", "2 5 29 37"))
        return false;
    return setExtnValue(extnValue);
}

bool ExtKeyUsage::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("ExtKeyUsage::setExtnValue");
    ASN1Object node;
    // The null scope and empty format leave the trace to the lines below, which run before the
    // throw and dump an empty node when parsing failed.
    const bool parsed = parseValue(nullptr, value, node, {asn1tag::SEQUENCE}, "");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "%s %s", node.getTypeName().c_str(), shortDump(node).c_str());
    // Emptied before the check, so a value that is no SEQUENCE leaves no purposes of an earlier
    // decoding in the list.
    otherUsages.clear();
    if (!parsed)
        throw BaseException("Keine SEQ!");
    ctxPrintf(ctx, "Subs: %i", node.childCount());
    for (int i = 0; i < node.childCount(); ++i) {
        const ASN1Object& purpose = *node[i];
        ctxPrintf(ctx, "Sub: %i=%s", i, purpose.getTypeName().c_str());
        // KeyPurposeId ::= OBJECT IDENTIFIER: a context-specific [6] is none.
        if (!isUniversal(purpose, OBJECT_IDENTIFIER_DESCR))
            throw BaseException("Kein OID!");
        std::string oid;
        decodedText(purpose, oid);
        ctxPrintf(ctx, "Found OID %s", oid.c_str());
        bool known = false;
        for (const KeyPurpose& entry : KEY_PURPOSES) {
            if (oid == entry.oid) {
                this->*entry.flag = true;
                known = true;
            }
        }
        if (!known) {
            ObjectIdentifier other;
            CertParser::parseObjectIdentifier(purpose, other);
            ctxPrintf(ctx, "Found undefined OID %s %s", other.oid.c_str(), wstring2string(other.name).c_str());
            // An unknown purpose that occurs twice is listed twice, whereas a known one just sets
            // its flag again.
            otherUsages.push_back(other);
        }
    }
    // Reached only when no purpose threw; an empty SEQUENCE gets here too, with no purpose
    // recorded.
    available = true;
    return true;
}
