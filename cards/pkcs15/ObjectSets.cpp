#include "cards/pkcs15/ObjectSets.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"

namespace Pkcs15 {

namespace {

// One record into the set's list: records of other kinds are skipped with "tag=%d"; an
// object that parses is appended, `pushedText` (may be null) traced after it.
template <class Object>
bool parseRecord(TraceContext* ctx, const ASN1Object& record, std::vector<RP<Object>>& objects,
                 const char* gotText, const char* pushedText)
{
    if (isContextSpecific(record)) {
        ctxPrintf(ctx, "tag=%d", tagNumber(record));
        return true;
    }
    RP<Object> object = new Object();
    ctxPrintf(ctx, "%s", gotText);
    if (!object->parse(ctx, record))
        return false;
    objects.push_back(object);
    if (pushedText != nullptr)
        ctxPrintf(ctx, "%s", pushedText);
    return true;
}

}  // namespace

bool CertificateSet::parse(TraceContext* caller, const ASN1Object& record)
{
    CTX_LIGHT_SCOPE(caller, "CertificateSet::parse");
    return parseRecord(ctx, record, objects, "got X509Certificate", nullptr);
}

bool PrivateKeySet::parse(TraceContext* caller, const ASN1Object& record)
{
    CTX_LIGHT_SCOPE(caller, "PrivateKeySet::parse");
    traceTlvDump(ctx, record);
    return parseRecord(ctx, record, objects, "got PrivateRSAKey", nullptr);
}

bool AuthObjectSet::parse(TraceContext* caller, const ASN1Object& record)
{
    CTX_LIGHT_SCOPE(caller, "AuthObjectSet::parse");
    return parseRecord(ctx, record, objects, "got Pin", "pushed back Pin");
}

}  // namespace Pkcs15
