/*
 * Writes a certificate's encoded bytes to a new temporary file and passes the path to xdg-open.
 * installCert gets the path from the process-wide InstalledCertFiles and launches nothing when it
 * is empty, which is how store reports failure.
 */
#include "app/InstallCertImpl.h"

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/files/File.h"
#include "platform/Launcher.h"
#include "platform/Locations.h"
#include "x509/cert/X509Certificate.h"

#include <cstdio>

std::atomic<InstalledCertFiles*> InstalledCertFiles::instance{nullptr};

InstalledCertFiles::InstalledCertFiles() : manager(std::make_unique<TempFileManager>(1)) {}

InstalledCertFiles* InstalledCertFiles::getInstance()
{
    // The constructor is private, so the object is made by a lambda inside this member.
    return instanceIn(instance, [] { return new InstalledCertFiles; });
}

void InstalledCertFiles::release()
{
    // The pointer is taken out before the delete, so a second release finds null and deletes
    // nothing.
    InstalledCertFiles* self = instance.exchange(nullptr);
    delete self;  // the manager removes its files
}

UniString InstalledCertFiles::store(const ByteBuffer& bytes)
{
    CTX_SCOPE("InstalledCertFiles::store");
    const std::string folder = platform::privateTempDir();
    if (folder.empty()) {
        ctxPrintf(ctx, "no private temporary folder");
        return UniString();
    }
    // The folder has to be set before the name is made, because the name is created in it.
    manager->setDirectory(UniString(folder));
    UniString name;
    // Named after the program and the process, numbered by the process-wide counter, in the
    // private folder itself (no subfolder).
    if (!manager->tfmCreateTempName(TFM_PROGRAM | TFM_PROCESS | TFM_COUNTER | TFM_NO_BLANKS | TFM_DEFAULT_DIR, name,
                                    UniString(), "cer"))
        return UniString();
    if (!writeFile(bytes, name.getAnsiString())) {
        // The file exists from the naming step on, so a failed write could leave an empty or
        // cut-off certificate behind.
        std::remove(name.getAnsiString().c_str());  // its entry is dropped at the end like the others
        return UniString();
    }
    return name;
}

bool InstallCertImpl::installCert(const X509Certificate& certificate)
{
    CTX_SCOPE("InstallCertImpl::installCert");
    const UniString file = InstalledCertFiles::getInstance()->store(certificate.encoded);
    if (file.isEmpty()) {
        ctxPrintf(ctx, "not written");
        return false;
    }
    const platform::LaunchResult launched = platform::launchProgram("xdg-open", {file.getAnsiString()});
    if (!launched.started)
        ctxPrintf(ctx, "xdg-open not started (%d)", launched.error);
    // True says only that the opener started, not that the certificate was installed.
    return launched.started;
}
