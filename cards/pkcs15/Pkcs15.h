// Pkcs15::Pkcs15: the implementation of Pkcs15Ifc (createPkcs15Ifc makes one).
//
// The root (the card's applications) is created and read by the first operation that needs
// it, once: when that reading fails the root stays as far as it got, and later operations work
// with it (as a rule there is then no current application). The root, its applications and
// their directory entries all read through the FileReaderIfc this reader was created with.
#pragma once

#include "cards/pkcs15/FileReader.h"
#include "cards/pkcs15/Pkcs15Ifc.h"
#include "cards/pkcs15/Pkcs15Root.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

class FileReaderIfc;

namespace Pkcs15 {

class Pkcs15 : public Pkcs15Ifc, public FileReader {
public:
    explicit Pkcs15(FileReaderIfc* files) : FileReader(files) {}
    ~Pkcs15() override;

    bool getApplicationCount(int& count) override;
    bool selectApplication(int index) override;
    bool enumApplications(void* ignored) override;
    bool readTokenInfo(RP<TokenInfo>& out) override;
    bool enumPrivateKeys(RP<PrivateKeySet>& out) override;
    bool enumCertificates(const RP<Path>& path, RP<CertificateSet>& out) override;
    bool enumCertificates(RP<CertificateSet>& out) override;
    bool enumTrustedCertificates(RP<CertificateSet>& out) override;
    bool enumAuthObjects(RP<AuthObjectSet>& out) override;
    void dumpApplication(TraceContext* scope) override;

    // The root on demand: created and read once; the result of that reading, true after it.
    bool getPkcs15Root(TraceContext* caller);

    RP<Pkcs15Root> root;  // empty until the first operation that needs it

private:
    // The root on demand and its current application.
    bool currentApplication(TraceContext* ctx, RP<Application>& application);
};

}  // namespace Pkcs15
