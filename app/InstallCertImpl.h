// The installation service behind the certificate viewer's install button. There is no system
// certificate store: the certificate's DER goes into a new ".cer" file in the private
// temporary folder, which is handed to the desktop's opener ("xdg-open FILE", through
// platform/Launcher.h); the user's handler for ".cer" decides what happens.
//
//     InstallCertImpl service;                 // made by UiGenInstanceImpl for each viewer
//     bool handedOver = service.installCert(cert);
//
// The opener returns at once and its handler may read the file later, so the files outlive
// the viewer: InstalledCertFiles keeps them and deletes them when the program ends
// (CleanUpSingleton::cleanUpAll). GUI thread only.
#pragma once

#include "foundation/core/CleanUpSingleton.h"
#include "foundation/files/TempFileManager.h"
#include "gui/MUIFixedInterfaces.h"

#include <atomic>
#include <memory>

class ByteBuffer;

class InstallCertImpl : public InstallCertInterface {
public:
    // True when the file was written and the opener started; false, with nothing launched,
    // when the file could not be made or written, and false when the opener did not start.
    bool installCert(const X509Certificate& certificate) override;
};

// The process-wide keeper of the installed certificates' temporary files.
class InstalledCertFiles : public CleanUpSingleton {
public:
    static InstalledCertFiles* getInstance();
    // Deletes the files and the instance.
    void release() override;

    // A new file, made exclusively (mode 0600) in the private temporary folder, holding the
    // bytes; its path, or empty when it could not be made or written (then it is gone again).
    UniString store(const ByteBuffer& bytes);
    const TempFileManager& getManager() const { return *manager; }

private:
    InstalledCertFiles();
    std::unique_ptr<TempFileManager> manager;
    static std::atomic<InstalledCertFiles*> instance;
};
