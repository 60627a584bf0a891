/*
 * Decodes a list of access descriptions, each a method OID with a general name as its location.
 * init empties the list, checks the frame and passes the value to setExtnValue, which has
 * AccessDescription::init read each element. Failures are collected as a text, traced and thrown
 * as BaseException in one place per method. The list is filled completely or left empty by a
 * failing description, and `available` becomes true after the last one has been read.
 */
#include "x509/extensions/AuthorityInfoAccess.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

#include <exception>

void AccessDescription::init(const ASN1Object& node)
{
    CTX_SCOPE("AccessDescription::init");
    ctxPrintf(ctx, " ");
    // The dump is built only while tracing is on, which spares walking the tree otherwise.
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Struktur=%s", shortDump(node).c_str());
    std::string error;
    if (!isUniversal(node, SEQUENCE_OF_DESCR)) {
        error = "no asn1 secquence";
    } else if (node.childCount() == 0 || node.childCount() > 2) {
        error = "element count != 2";
    } else {
        // A method that is no OBJECT IDENTIFIER throws CertParseError, which passes on as it is.
        CertParser::parseObjectIdentifier(*node[0], accessMethod);
        // A node with one element passes the count test above, then fails at node[1] and is
        // reported as "location failed". The method is parsed outside this block so that its error
        // keeps its own type.
        try {
            accessLocation.init(*node[1]);  // one element: IndexException
        } catch (const std::exception&) {
            error = "location failed";
        }
    }
    if (!error.empty()) {
        ctxPrintf(ctx, "ERROR: %s", error.c_str());
        throw BaseException(error);
    }
    ctxPrintf(ctx, "AccessDescription OK");
}

bool AuthorityInfoAccess::init(const ASN1Object& entry)
{
    CTX_SCOPE("AuthorityInfoAccess::init");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Struktur=%s", shortDump(entry).c_str());
    ctxPrintf(ctx, "start clearing");
    // Done before extInit, so an entry whose frame is rejected also leaves an empty list.
    accessDescriptions.clear();
    ctxPrintf(ctx, "init object");
    if (!extInit(entry, "AuthorityInfoAccess", "1 3 6 1 5 5 7 1 1"))
        return false;
    ctxPrintf(ctx, "set values");
    const bool result = setExtnValue(extnValue);
    ctxPrintf(ctx, "finish");
    return result;
}

bool AuthorityInfoAccess::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("AuthorityInfoAccess::setExtnValue");
    // Reset first, so a failed second decoding does not leave the flag of an earlier success
    // standing.
    available = false;
    bool failed = false;
    std::string error;
    ctxPrintf(ctx, "parsing content octs");
    ASN1Object node;
    // No trace context is passed; the failure is traced below under this method's own scope.
    if (!parseValue(nullptr, value, node, {asn1tag::SEQUENCE}, "")) {
        failed = true;
        error = "content octets not asn1";
        if (ctxIsTraced(ctx))
            ctxPrintf(ctx, "Struktur=%s", shortDump(node).c_str());
    } else {
        ctxPrintf(ctx, "parsing descriptions (%i)", node.childCount());
        try {
            for (int i = 0; i < node.childCount(); ++i) {
                AccessDescription description;
                description.init(*node[i]);
                accessDescriptions.push_back(description);
            }
        } catch (const std::exception& e) {
            // If the third of three descriptions fails, the two already stored are dropped too, so
            // callers do not see a partial list. A CertParseError caught here goes on as a
            // BaseException with the same message.
            accessDescriptions.clear();
            failed = true;
            error = e.what();
        }
    }
    if (failed) {
        ctxPrintf(ctx, "ERROR: %s", error.c_str());
        throw BaseException(error);
    }
    available = true;
    ctxPrintf(ctx, "AuthorityInfoAccess OK");
    return true;
}
