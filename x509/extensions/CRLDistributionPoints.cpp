/*
 * Decodes a CRL distribution points value into a list of records, working from the outside in.
 * CRLDistributionPoints::init reads the frame, setExtnValue opens the SEQUENCE, and each element
 * goes to DistributionPoint::init, which hands its tagged fields on to the readers for name,
 * reasons and issuer. Errors travel as exceptions: setExtnValue catches those of the points,
 * empties the list and throws one BaseException, so a caller gets the whole list or none. The
 * readers expect fresh records, because an absent optional field is left as it was.
 */
#include "x509/extensions/CRLDistributionPoints.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

#include <exception>
#include <iterator>
#include <sstream>

namespace {

void traceStructure(TraceContext* ctx, const ASN1Object& node)
{
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Struktur:\r\n%s", shortDump(node).c_str());
}

} // namespace

void DistributionPointName::init(const ASN1Object& node)
{
    CTX_SCOPE("DistributionPointName::init");
    traceStructure(ctx, node);
    // Cleared first, so a throw below leaves the name marked as not read. A relative name [1] ends
    // with `available` true and `fullName` untouched, which tells it apart from an absent name.
    available = false;
    if (node.childCount() != 1)
        throw BaseException("");
    // CHOICE { fullName [0] IMPLICIT GeneralNames, nameRelativeToCRLIssuer [1] IMPLICIT
    // RelativeDistinguishedName }: both constructed.
    const ASN1Object& name = *node[0];
    if (hasIdentifier(name, asn1tag::contextConstructed(0))) {
        ctxPrintf(ctx, "init fullName...");
        fullName.init(name);
        if (ctxIsTraced(ctx)) {
            std::ostringstream printed;
            fullName.print(printed);
            ctxPrintf(ctx, "Struktur:\r\n%s", printed.str().c_str());
        }
        ctxPrintf(ctx, "init fullName ok");
    } else if (!hasIdentifier(name, asn1tag::contextConstructed(1))) {
        // [1] is a name relative to the CRL issuer: accepted, not kept.
        throw BaseException("");
    }
    available = true;
}

void ReasonFlags::init(const ASN1Object& node)
{
    CTX_SCOPE("ReasonFlags::init");
    traceStructure(ctx, node);
    // The index in this array is the bit number in the BIT STRING. `lines` below is walked with
    // the same index, so both must keep the same order.
    bool* const flags[] = {&unspecified, &keyCompromise,        &cACompromise,   &affiliationChanged,
                           &superseded,  &cessationOfOperation, &certificateHold};
    available = false;
    for (bool* flag : flags)
        *flag = false;
    // The universal BIT STRING, and the implicitly tagged [1] of a distribution point.
    std::string bits;
    // An implicit tag replaces the universal one, so the node no longer tells its type and the
    // decoder has to be named here.
    if (isContextPrimitive(node, 1))
        decodeContentAs(BIT_STRING_DESCR, node, bits);
    else if (isUniversal(node, BIT_STRING_DESCR))
        decodedText(node, bits);
    else
        throw BaseException("");
    // `bits` holds one character per bit, bit 0 first. DER drops trailing zero bits, so the text
    // can be shorter than the array and the size is tested before the character: "01" sets
    // `keyCompromise` and leaves the other six flags false. Characters after the seventh are
    // ignored.
    for (std::size_t k = 0; k < std::size(flags); ++k)
        *flags[k] = k < bits.size() && bits[k] == '1';
    static const char* const lines[] = {"unuset = %s",    "keyCompromise = %s",        "cACompromise = %s",
                                        "affiliationChanged = %s", "superseded = %s", "cessationOfOperation = %s",
                                        "certificateHold = %s"};
    for (std::size_t k = 0; k < std::size(flags); ++k)
        ctxPrintf(ctx, lines[k], *flags[k] ? "true" : "false");
    available = true;
}

void DistributionPoint::init(const ASN1Object& node)
{
    CTX_SCOPE("DistributionPoint::init");
    traceStructure(ctx, node);
    if (!isUniversal(node, SEQUENCE_OF_DESCR))
        throw BaseException("");
    ctxPrintf(ctx, "sequence ok");
    // SEQUENCE { distributionPoint [0] DistributionPointName OPTIONAL (explicit: a CHOICE),
    // reasons [1] IMPLICIT ReasonFlags OPTIONAL (a BIT STRING), cRLIssuer [2] IMPLICIT
    // GeneralNames OPTIONAL }, in this order.
    Fields fields(node);
    if (const ASN1Object* name = fields.optional(asn1tag::contextConstructed(0))) {
        ctxPrintf(ctx, "init name...");
        distributionPoint.init(*name);
        ctxPrintf(ctx, "init name ok");
    }
    if (const ASN1Object* flags = fields.optional(asn1tag::context(1))) {
        ctxPrintf(ctx, "init reason...");
        reasons.init(*flags);
        ctxPrintf(ctx, "init reason ok");
    }
    if (const ASN1Object* issuer = fields.optional(asn1tag::contextConstructed(2))) {
        ctxPrintf(ctx, "init issuer...");
        cRLIssuer.init(*issuer);
        cRLIssuerValue = *issuer;
        ctxPrintf(ctx, "init issuer ok");
    }
    // Each field above is taken only at its place in the order. With [2] before [1], the reasons
    // are not found, the issuer is taken, and the [1] left over ends here as an error.
    if (!fields.atEnd()) {
        ctxPrintf(ctx, "unhandled id!!!");
        throw BaseException("");
    }
}

bool CRLDistributionPoints::init(const ASN1Object& entry)
{
    CTX_SCOPE("CRLDistributionPoints::init");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Struktur:\r\n%s", shortDump(entry).c_str());
    if (!extInit(entry, "cRLDistributionPoints", "2 5 29 31"))
        return false;
    distributionPoints.clear();
    return setExtnValue(extnValue);
}

bool CRLDistributionPoints::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("CRLDistributionPoints::setExtnValue");
    traceStructure(ctx, value);
    ASN1Object node;
    if (!parseValue(ctx, value, node, {asn1tag::SEQUENCE}, "ContentOct Struktur:\r\n%s"))
        throw BaseException("Content Octets sind nicht ASN1");
    const int count = node.childCount();
    try {
        for (int i = 0; i < count; ++i) {
            ctxPrintf(ctx, "init distributionPoint %i von %i...", i + 1, count);
            // A new record in each round keeps fields of one point from showing up in the next,
            // and it joins the list only after its init succeeded.
            DistributionPoint point;
            point.init(*node[i]);
            distributionPoints.push_back(point);
            ctxPrintf(ctx, "init ok");
        }
    } catch (const std::exception&) {
        distributionPoints.clear();
        throw BaseException("");
    }
    ctxPrintf(ctx, "CRLDP ********************************** FINISH");
    available = true;
    return true;
}
