/*
 * Loads the object directory of the card application and then serves as the way to the sets it
 * names. read fetches the file and passes each record to addEntry, which creates an entry holding
 * only a path; no directory file is opened at that stage. The enum methods ask those entries for
 * their sets, so read has to run before them. The entries share the file reader given to the ODF,
 * which must outlive them.
 */
#include "cards/pkcs15/ODF.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/FileReader.h"
#include "cards/pkcs15/Path.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "cards/pkcs15/RecordIterator.h"
#include "foundation/core/ErrorInfo.h"

namespace Pkcs15 {

namespace {

constexpr BYTE odfFileId[] = {0x50, 0x31};

enum OdfTag { PRIVATE_KEYS = 0, CERTIFICATES = 4, TRUSTED_CERTIFICATES = 5, AUTH_OBJECTS = 8 };

// The entry's path from the record's first inner element.
template <class Entry>
bool parseEntry(TraceContext* ctx, Entry& entry, const ASN1Object& record)
{
    // The count guards record[0]; an empty choice fails here without an error text.
    return record.childCount() > 0 && entry.parse(ctx, *record[0]);
}

}  // namespace

bool ODF::read(TraceContext* caller)
{
    CTX_LIGHT_SCOPE(caller, "ODF::read");
    ByteBuffer odfCode;
    if (fileReader == nullptr || !fileReader->read(ctx, Path(ByteBuffer(odfFileId, sizeof odfFileId)), odfCode))
        return false;
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "odfCode(%d)=", odfCode.size());
        traceHexDump(ctx, odfCode);
    }

    RecordIterator records(odfCode, ByteBuffer(&directoryFileFiller, 1));
    return records.forEach(ctx, [&](const ASN1Object& record, int /*start*/, int length) {
        if (ctxIsTraced(ctx))
            ctxPrintf(ctx, "odfObj=%s", asn1OneLine(record).c_str());
        ctxPrintf(ctx, "odfCode.size()=%d, odfObj.length()=%d, tag=%d", odfCode.size(), length,
                  tagNumber(record));
        // addEntry looks at the tag number alone, so the class must be settled here: a universal
        // OCTET STRING also has number 4 and would pass for a certificates entry.
        if (!isContextSpecific(record)) {
            ctxError(ctx, "Context specific tag(2) expected, %d found", tagClass(record));
            return false;
        }
        return addEntry(ctx, record);
    });
}

bool ODF::addEntry(TraceContext* ctx, const ASN1Object& record)
{
    switch (tagNumber(record)) {
    case PRIVATE_KEYS:
        privateKeys = new PrivateKeys(fileReader);
        return parseEntry(ctx, *privateKeys, record);
    case CERTIFICATES: {
        RP<Certificates> entry = new Certificates(fileReader);
        // The list and the local share one entry, so the path parsed next is seen through the
        // list, and an entry whose path fails stays in it.
        certificates.push_back(entry);
        const bool parsed = parseEntry(ctx, *entry, record);
        ctxPrintf(ctx, "got certificates");
        return parsed;
    }
    case TRUSTED_CERTIFICATES: {
        trustedCertificates = new Certificates(fileReader);
        const bool parsed = parseEntry(ctx, *trustedCertificates, record);
        ctxPrintf(ctx, "got trustedCertificates");
        return parsed;
    }
    case AUTH_OBJECTS:
        authObjects = new AuthObjects(fileReader);
        return parseEntry(ctx, *authObjects, record);
    default:
        // Other kinds, such as public keys with tag 1, count as handled, so the walk goes on to
        // the next record.
        ctxPrintf(ctx, "tag=%d", tagNumber(record));
        return true;
    }
}

bool ODF::enumPrivateKeys(TraceContext* caller, RP<PrivateKeySet>& out)
{
    CTX_LIGHT_SCOPE(caller, "ODF::enumPrivateKeys");
    if (!privateKeys) {
        ctxError(ctx, "no private keys directory");
        return false;
    }
    return privateKeys->enumerate(ctx, out);
}

bool ODF::enumCertificates(TraceContext* caller, RP<CertificateSet>& out)
{
    CTX_LIGHT_SCOPE(caller, "ODF::enumCertificates");
    if (certificates.empty()) {
        ctxError(ctx, "no certificates directory");
        return false;
    }
    for (const RP<Certificates>& entry : certificates) {
        ctxPrintf(ctx, "call enumerate");
        RP<CertificateSet> set;
        if (!entry->enumerate(ctx, set))
            continue;
        // Merging into a separate set keeps the sets cached by the entries unchanged; only the
        // objects are shared. A set passed in by the caller is extended, so it should not be one
        // that an entry has cached.
        if (!out)
            out = new CertificateSet();
        out->objects.insert(out->objects.end(), set->objects.begin(), set->objects.end());
    }
    if (!out) {
        ctxError(ctx, "no valid certificateset");
        return false;
    }
    ctxPrintf(ctx, "found: %i certs", static_cast<int>(out->objects.size()));
    return true;
}

bool ODF::enumTrustedCertificates(TraceContext* caller, RP<CertificateSet>& out)
{
    CTX_LIGHT_SCOPE(caller, "ODF::enumCertificates");
    if (!trustedCertificates) {
        ctxError(ctx, "no truestedCertificates directory");
        return false;
    }
    ctxPrintf(ctx, "call enumerate");
    // Unlike enumCertificates, this replaces out with the entry's own cached set, so changes made
    // through it show up in later calls.
    return trustedCertificates->enumerate(ctx, out);
}

bool ODF::enumAuthObjects(TraceContext* caller, RP<AuthObjectSet>& out)
{
    CTX_LIGHT_SCOPE(caller, "ODF::enumAuthObjects");
    if (!authObjects) {
        ctxError(ctx, "no authenticated objects directory");
        return false;
    }
    ctxPrintf(ctx, "Enumerating AuthObjects");
    return authObjects->enumerate(ctx, out);
}

}  // namespace Pkcs15
