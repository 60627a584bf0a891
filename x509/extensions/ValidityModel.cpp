/*
 * Reads which validity model a certificate names and keeps it as one flag. init checks the frame,
 * then setExtnValue compares the first element's identifier with the two known ones.
 */
#include "x509/extensions/ValidityModel.h"

#include "asn1/ASN1DecoderInterface.h"
#include "x509/cert/CertParser.h"

namespace {

constexpr const char* CHAIN_MODEL = "1 3 6 1 4 1 8301 3 5 1";
constexpr const char* SHELL_MODEL = "1 3 6 1 4 1 8301 3 5 2";

} // namespace

bool ValidityModel::init(const ASN1Object& entry)
{
    if (!extInit(entry, "ValidityModel", "1 3 6 1 4 1 8301 3 5"))
        return false;
    return setExtnValue(extnValue);
}

// chainModel is false by default and also for the shell model, so it has a meaning only once
// `available` is true.
bool ValidityModel::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("ValidityModel::setExtnValue");
    ASN1Object node;
    // The count is tested before node[0] is touched; a second element is allowed but not read.
    if (!parseValue(ctx, value, node, {asn1tag::SEQUENCE}, "ValidityModel:\r\n%s") || node.childCount() < 1 ||
        node.childCount() > 2)
        return false;
    ObjectIdentifier model;
    CertParser::parseObjectIdentifier(*node[0], model);
    ctxPrintf(ctx, "Validity Model OID: %s", model.oid.c_str());
    if (model.oid == CHAIN_MODEL)
        chainModel = true;
    else if (model.oid == SHELL_MODEL)
        chainModel = false;
    else
        return false;
    ctxPrintf(ctx, "Validity Model    : %s", chainModel ? "kette" : "schale");
    available = true;
    ctxPrintf(ctx, "available");
    return true;
}
