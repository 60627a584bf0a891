/*
 * Reads a SEQUENCE of issuer, serial and optional unique id into a record and renders it as
 * display lines. parse checks the structure before it changes a member, then fills issuer, serial,
 * unique id and node in that order. getText works from the stored issuer and serial alone, so the
 * unique id does not show there.
 */
#include "x509/cert/IssuerAndSerial.h"

#include "asn1/ASN1DecoderInterface.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"

#include <sstream>

bool IssuerAndSerial::parse(TraceContext* caller, const ASN1Object& source)
{
    CTX_LIGHT_SCOPE(caller, "IssuerAndSerial::parse");
    if (!isUniversal(source, SEQUENCE_OF_DESCR)) {
        ctxError(ctx, "IssuerAndSerial Object keine SEQUENCE.");
        return false;
    }
    const int count = source.childCount();
    // Must precede the indexing below: elements 0 and 1 then exist, and element 2 exactly when
    // count is 3.
    if (count < 2 || count > 3) {
        ctxError(ctx, "IssuerAndSerial hat falsche Anzahl von Childs.");
        return false;
    }
    // Checked ahead of the issuer, so a wrong serial type leaves the earlier issuer names
    // untouched.
    if (!isUniversal(*source[1], INTEGER_DESCR)) {
        ctxError(ctx, "SerialNumber kein INTEGER.");
        return false;
    }
    ctxPrintf(ctx, "parse issuer...");
    if (!issuer.tryInit(ctx, *source[0])) {
        reportFormlessErrorInsert(ctx, "GeneralNames konnten nicht geparst werden.");
        return false;
    }
    if (ctxIsTraced(ctx)) {
        std::ostringstream text;
        issuer.print(text);
        ctxPrintf(ctx, "Name   : %s", text.str().c_str());
    }

    serialNumber = serialNumberText(*source[1]);
    ctxPrintf(ctx, "Serial : %s", serialNumber.c_str());
    if (count == 3) {
        ASN1DecoderInterface decoder;
        std::string uid;
        decoder.derDecode(*source[2], uid);
        issuerUID = uid;
        hasIssuerUID = true;
        ctxPrintf(ctx, "UID    : %s", issuerUID.c_str());
    } else {
        // Without this, a reused record would keep the unique id of an earlier three-element
        // parse.
        issuerUID.clear();
        hasIssuerUID = false;
    }

    // Comes last, so a parse that returns false leaves node unchanged.
    ByteBuffer der;
    source.getData(der);
    node.parse(der);
    return true;
}

void IssuerAndSerial::getText(std::vector<std::wstring>& lines) const
{
    lines.push_back(getCertMsg(CE_IFC_ISSUERNAME_INFO));
    issuer.getText(lines);
    lines.push_back(getCertMsg(CE_CERT_SERIAL_NUMBER));
    lines.push_back(string2wstring(serialNumber));
}

void IssuerAndSerial::clear()
{
    issuer.names.clear();
    serialNumber.clear();
    issuerUID.clear();
    hasIssuerUID = false;
}
