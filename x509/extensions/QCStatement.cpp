/*
 * Walks a list of statements, keeps every identifier in order and decodes the extra information of
 * two of them, the limit value and the retention period. Statements with other identifiers are
 * kept by identifier alone. getText follows the same order and adds the decoded details beneath
 * the matching identifier, while hasQcComplience searches the list.
 */
#include "x509/extensions/QCStatement.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1ObjectFactory.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

#include <algorithm>

namespace {

// Compared as exact text with ObjectIdentifier::oid, so the numbers must be separated by blanks,
// not dots.
constexpr const char* QC_COMPLIANCE = "0 4 0 1862 1 1";
constexpr const char* QC_LIMIT_VALUE = "0 4 0 1862 1 2";
constexpr const char* QC_RETENTION_PERIOD = "0 4 0 1862 1 3";

} // namespace

bool QCStatement::init(const ASN1Object& entry)
{
    CTX_SCOPE("QCStatement::init");
    // setExtnValue appends to this list, and clearing before extInit leaves it empty for a refused
    // entry too.
    statementIds.clear();
    if (!extInit(entry, "QCStatement", "1 3 6 1 5 5 7 1 3"))
        return false;
    ctxPrintf(ctx, "super init finish");
    return setExtnValue(extnValue);
}

bool QCStatement::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("QCStatement::setExtnValue");
    retentionPeriod.clear();
    ASN1Object node;
    if (!parseValue(ctx, value, node, {asn1tag::SEQUENCE}, "QCStatement:\r\n%s"))
        throw BaseException("Keine Sequence für QCStatement");
    for (int i = 0; i < node.childCount(); ++i) {
        // QCStatement ::= SEQUENCE { statementId OBJECT IDENTIFIER, statementInfo ANY OPTIONAL }
        const ASN1Object& statement = *node[i];
        if (!isUniversal(statement, SEQUENCE_OF_DESCR) || statement.childCount() > 2)
            throw BaseException("Keine Sequence für QCStatement");
        ObjectIdentifier id;
        CertParser::parseObjectIdentifier(*statement[0], id);
        statementIds.push_back(id);
        if (id.oid == QC_LIMIT_VALUE) {
            ctxPrintf(ctx, "Parse MonetaryLimit");
            ByteBuffer encoding;
            // MonetaryLimit::setExtnValue expects an extension value, an OCTET STRING around the
            // encoding, so the statement's second element is encoded and wrapped in one first.
            statement[1]->getData(encoding);
            ASN1Object wrapped;
            ASN1ObjectFactory().createOctetString(&wrapped, nullptr, encoding);
            euLimitValue.setExtnValue(wrapped);
        } else if (id.oid == QC_RETENTION_PERIOD) {
            // QcEuRetentionPeriod ::= INTEGER
            std::string period;
            if (!isUniversal(*statement[1], INTEGER_DESCR) || !decodedText(*statement[1], period))
                throw BaseException("Keine Zahl für QcEuRetentionPeriod");
            // Assigned after the type check and decoding; if the statement occurs twice, the later
            // period replaces the earlier.
            retentionPeriod = period;
        }
    }
    available = true;
    ctxPrintf(ctx, "parse qcstatement finish");
    return true;
}

void QCStatement::getText(bool& ok, std::vector<std::wstring>& lines) const
{
    if (!beginText(ok))
        return;
    for (const ObjectIdentifier& id : statementIds) {
        // An identifier without a name is shown by its number text.
        lines.push_back(id.name.empty() ? string2wstring(id.oid) : id.name);
        if (id.oid == QC_LIMIT_VALUE) {
            // The nested limit reports into its own flag, so its outcome does not overwrite the
            // caller's ok.
            bool limitShown = false;
            euLimitValue.getText(limitShown, lines);
        } else if (id.oid == QC_RETENTION_PERIOD) {
            lines.push_back(retentionPeriod.wstr());
        }
    }
}

bool QCStatement::hasQcComplience() const
{
    CTX_SCOPE("QCStatement::hasQcComplience");
    // False for an empty list; one matching statement at any position is enough.
    return std::any_of(statementIds.begin(), statementIds.end(),
                       [](const ObjectIdentifier& id) { return id.oid == QC_COMPLIANCE; });
}
