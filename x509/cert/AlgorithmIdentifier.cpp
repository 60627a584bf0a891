/*
 * Turns an already decoded ASN.1 node into an algorithm OID plus one text per parameter, and
 * prints the result. init reads into locals and hands them to assign as its last step, so each
 * early return leaves the old values in place.
 */
#include "x509/cert/AlgorithmIdentifier.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Object.h"
#include "catalogs/ManageLanguage.h"
#include "x509/cert/CertParser.h"

#include <ostream>

bool AlgorithmIdentifier::init(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "AlgorithmIdentifier::init");
    if (!isUniversal(node, SEQUENCE_OF_DESCR)) {
        ctxError(ctx, "AlgorithmIdentifier Object ist keine SEQUENCE.");
        return false;
    }
    const int count = node.childCount();
    if (count < 1) {
        ctxError(ctx, "AlgorithmIdentifier Object hat falsche Anzahl von Childs (%d).", count);
        return false;
    }
    ObjectIdentifier oid;
    if (!oid.parse(ctx, *node[0], OidNameMap)) {
        ctxError(ctx, "ObjectIdentifier Object konnte nicht geparst werden.");
        return false;
    }
    std::vector<std::string> params;
    // Child 0 is the identifier, so the text of child i lands at index i - 1: three children give
    // two parameters. The result of asn1ValueText is not checked; an entry is added either way,
    // which keeps positions aligned.
    for (int i = 1; i < count; ++i) {
        std::string text;
        asn1ValueText(*node[i], true, text);
        params.push_back(text);
    }
    if (params.empty())
        params.emplace_back(NULL_DESCR);
    assign(oid, params);
    return true;
}

void AlgorithmIdentifier::reset()
{
    algorithm.clear();
    parameters.clear();
}

void AlgorithmIdentifier::assign(const ObjectIdentifier& oid, const std::vector<std::string>& params)
{
    algorithm = oid;
    parameters = params;
}

void AlgorithmIdentifier::print(std::ostream& os) const
{
    os << "Algorithm: ";
    printObjectIdentifier(os, algorithm);
    os << "\n" << std::flush;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        os << "Parameter[" << i << "]=" << parameters[i] << "\n" << std::flush;
}
