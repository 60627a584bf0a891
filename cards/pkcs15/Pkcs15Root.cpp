/*
 * Builds the list of PKCS#15 applications from the card's directory file, or from a selection by
 * AID when that file cannot be read. read must run first; selectApplication and getApplication
 * then work on the list and the current entry it left.
 */
#include "cards/pkcs15/Pkcs15Root.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "cards/pkcs15/RecordIterator.h"
#include "foundation/core/ErrorInfo.h"

namespace Pkcs15 {

namespace {

// Two file identifiers of two bytes each: the master file 3F 00, then EF(DIR) 2F 00 below it.
constexpr BYTE efDirPath[] = {0x3F, 0x00, 0x2F, 0x00};

}  // namespace

bool Pkcs15Root::read(TraceContext* caller)
{
    CTX_LIGHT_SCOPE(caller, "Pkcs15Root::read");
    ByteBuffer efDir;
    if (!readFromRoot(ByteBuffer(efDirPath, sizeof efDirPath), efDir)) {
        ctxPrintf(ctx, "EF(DIR) = 2f00 not found. Try selection by aid");
        if (!getDFPkcs15ByAid(ctx))
            return false;
        RP<Application> application = new Application(getFileReaderIfc());
        current = application;
        // There is no directory record to parse on this path, so the AID is set directly.
        application->setPkcs15Aid();
        applications.push_back(application);
        ctxPrintf(ctx, "Aid selection succeeded");
        return true;
    }

    RecordIterator records(efDir);
    const bool complete = records.forEach(ctx, [&](const ASN1Object& record, int, int) {
        if (ctxIsTraced(ctx)) {
            ctxPrintf(ctx, "%s", asn1OneLine(record).c_str());
            traceHexDump(ctx, efDir);
        }
        RP<Application> application = new Application(getFileReaderIfc());
        // Every record is parsed, whatever application it describes, because isPkcs15 is asked
        // only afterwards. One that fails to parse therefore ends the whole walk.
        if (!application->parse(ctx, record))
            return false;
        if (application->isPkcs15())
            applications.push_back(application);
        return true;
    });
    if (!complete)
        return false;
    // A directory without PKCS#15 records still counts as read: the result is true, current stays
    // empty, and the AID is not tried.
    if (!applications.empty())
        current = applications.front();
    return true;
}

bool Pkcs15Root::getApplicationCount(int& count) const
{
    count = static_cast<int>(applications.size());
    return true;
}

bool Pkcs15Root::selectApplication(TraceContext* caller, int index)
{
    CTX_LIGHT_SCOPE(caller, "Pkcs15Root::selectApplication");
    // The negative test comes first because the cast would turn -1 into a huge index. With two
    // applications, 0 and 1 are accepted.
    if (index < 0 || static_cast<std::size_t>(index) >= applications.size())
        return false;
    current = applications[static_cast<std::size_t>(index)];
    return true;
}

bool Pkcs15Root::getApplication(TraceContext* caller, RP<Application>& out)
{
    CTX_LIGHT_SCOPE(caller, "Pkcs15Root::getApplication");
    if (current) {
        out = current;
        return true;
    }
    // Reached with a filled list when the walk broke off after some applications had been added,
    // since read sets current only after a complete walk.
    const int count = static_cast<int>(applications.size());
    if (count == 0)
        ctxError(ctx, "Could not find pkcs#15 application on card");
    else if (count == 1)
        ctxError(ctx, "Assertion failure, nAppl=%d", count);
    else
        ctxError(ctx, "There are %d pkcs#15 applications.But there is no actual selection.", count);
    return false;
}

bool Pkcs15Root::getDFPkcs15ByAid(TraceContext* caller)
{
    CTX_LIGHT_SCOPE(caller, "Pkcs15Root::getDFPkcs15ByAid");
    return selectDirectoryByApplId(pkcs15ApplicationId());
}

}  // namespace Pkcs15
