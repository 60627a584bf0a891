/*
 * Answers the reader's operations by passing them on to the PKCS#15 applications found on the
 * card. The token and object calls share one path: currentApplication has getPkcs15Root create and
 * read the root if there is none yet, asks the root for the selected application, and that
 * application does the reading. Each step runs only when the one before it returned true. The
 * certificate directory at an explicit path, enumApplications and the dump do not create the root.
 */
#include "cards/pkcs15/Pkcs15.h"

#include "cards/pkcs15/FileReader.h"
#include "cards/pkcs15/PathOrObjects.h"
#include "foundation/core/ErrorInfo.h"

#include <cstdint>

namespace Pkcs15 {

Pkcs15::~Pkcs15()
{
    root = nullptr;
}

bool Pkcs15::getPkcs15Root(TraceContext* caller)
{
    CTX_LIGHT_SCOPE(caller, "Pkcs15::getPkcs15Root");
    // The root is stored before it is read, so this test answers true even after a failed reading.
    // It is then getApplication that reports the missing current application.
    if (root)
        return true;
    root = new Pkcs15Root(getFileReaderIfc());
    return root->read(ctx);
}

bool Pkcs15::currentApplication(TraceContext* ctx, RP<Application>& application)
{
    // The order matters: root is null until getPkcs15Root has made it.
    return getPkcs15Root(ctx) && root->getApplication(ctx, application);
}

bool Pkcs15::getApplicationCount(int& count)
{
    CTX_SCOPE("Pkcs15::getApplicationCount");
    return getPkcs15Root(ctx) && root->getApplicationCount(count);
}

bool Pkcs15::selectApplication(int index)
{
    CTX_SCOPE("Pkcs15::selectApplication");
    return getPkcs15Root(ctx) && root->selectApplication(ctx, index);
}

bool Pkcs15::enumApplications(void* /*ignored*/)
{
    CTX_SCOPE("enumApplications");
    return true;
}

bool Pkcs15::readTokenInfo(RP<TokenInfo>& out)
{
    CTX_SCOPE("Pkcs15::readTokenInfo");
    // Emptied before the root is touched, so no stale token information is left when there is no
    // current application.
    out = nullptr;
    RP<Application> application;
    return currentApplication(ctx, application) && application->readTokenInfo(ctx, out);
}

bool Pkcs15::enumPrivateKeys(RP<PrivateKeySet>& out)
{
    CTX_SCOPE("Pkcs15::enumPrivateKeys");
    RP<Application> application;
    return currentApplication(ctx, application) && application->enumPrivateKeys(ctx, out);
}

bool Pkcs15::enumCertificates(const RP<Path>& path, RP<CertificateSet>& out)
{
    CTX_SCOPE("Pkcs15::enumCertificates");
    // No application path and no AID: only absolute paths can be read.
    ApplicationFileReader fromMf(getFileReaderIfc());
    // The entry gets the address of a local reader, which is declared first and therefore
    // destroyed last.
    Certificates entry(&fromMf);
    entry.setPath(path);
    entry.tolerant = true;
    return entry.enumerate(ctx, out);
}

bool Pkcs15::enumCertificates(RP<CertificateSet>& out)
{
    CTX_SCOPE("Pkcs15::enumCertificates");
    RP<Application> application;
    return currentApplication(ctx, application) && application->enumCertificates(ctx, out);
}

bool Pkcs15::enumTrustedCertificates(RP<CertificateSet>& out)
{
    CTX_SCOPE("Pkcs15::enumCertificates");
    RP<Application> application;
    return currentApplication(ctx, application) && application->enumTrustedCertificates(ctx, out);
}

bool Pkcs15::enumAuthObjects(RP<AuthObjectSet>& out)
{
    CTX_SCOPE("Pkcs15::enumAuthObjects");
    RP<Application> application;
    return currentApplication(ctx, application) && application->enumAuthObjects(ctx, out);
}

void Pkcs15::dumpApplication(TraceContext* scope)
{
    if (!ctxIsTraced(scope))
        return;
    if (!root) {
        ctxPrintf(scope, "no pkcs15Root object");
        return;
    }
    int count = 0;
    root->getApplicationCount(count);
    // The current application as getApplication hands it out, without recording its failure:
    // a dump leaves the error chain alone.
    const RP<Application> application = root->current;
    if (!application) {
        ctxPrintf(scope, "pkcs15Root->getApplication () : failed");
        return;
    }
    // The format takes an unsigned, so a 64-bit address is cut to its low 32 bits:
    // 0x00007FF612345678 appears as 12345678.
    ctxPrintf(scope, "ApplicationCount: %i  Application: %.8X", count,
              static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(application.get())));
    application->dump(scope);
}

}  // namespace Pkcs15

RP<Pkcs15Ifc> createPkcs15Ifc(FileReaderIfc* files)
{
    return RP<Pkcs15Ifc>(new Pkcs15::Pkcs15(files));
}
