// Pkcs15::Application: one PKCS#15 application of a card, as EF(DIR) lists it or as found by
// selecting the PKCS#15 AID.
//
//     ApplicationTemplate ::= [APPLICATION 1] SEQUENCE { aid [APPLICATION 15] OCTET STRING,
//         label [APPLICATION 16] UTF8String OPTIONAL, path [APPLICATION 17] OCTET STRING
//         OPTIONAL, ddo [APPLICATION 18] ... OPTIONAL, ... }
//
// The application reads its files through its own ApplicationFileReader, bound to the
// FileReaderIfc of the reader that found it: relative paths go below the application's path
// (kept without the MF's 3F 00), or, for an application selected by AID, into the DF that
// selecting the AID again makes current. Its ODF is read on the first enumeration and kept;
// its TokenInfo is read anew every time.
#pragma once

#include "cards/pkcs15/FileReader.h"
#include "cards/pkcs15/ObjectSets.h"
#include "cards/pkcs15/TokenInfo.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

class ASN1Object;
class FileReaderIfc;

namespace Pkcs15 {

class ODF;

// A discretionary-data element of EF(DIR); only its presence counts.
class DDO : public RPData {};

// The PKCS#15 application identifier A0 00 00 00 63 "PKCS-15".
const ByteBuffer& pkcs15ApplicationId();

class Application : public RPData {
public:
    explicit Application(FileReaderIfc* files);
    ~Application() override;
    // The file reader refers to `path`: an application is never copied.
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // One EF(DIR) record: [APPLICATION 1] with the AID, path and ddo elements.
    bool parse(TraceContext* caller, const ASN1Object& record);
    // The AID is the PKCS#15 AID, all twelve bytes and nothing more.
    bool isPkcs15() const;
    // The application found by selecting the PKCS#15 AID: its AID and the selection AID.
    void setPkcs15Aid();

    // The ODF, read on first need ("odf access by ddo not yet supported" with a ddo). An ODF
    // whose reading failed stays attached with the entries read before the failure.
    bool getODF(TraceContext* caller);
    // EF(TokenInfo) 50 32: `out` is a new TokenInfo as soon as the reading starts.
    bool readTokenInfo(TraceContext* caller, RP<TokenInfo>& out);
    bool enumPrivateKeys(TraceContext* caller, RP<PrivateKeySet>& out);
    bool enumCertificates(TraceContext* caller, RP<CertificateSet>& out);
    bool enumTrustedCertificates(TraceContext* caller, RP<CertificateSet>& out);
    bool enumAuthObjects(TraceContext* caller, RP<AuthObjectSet>& out);
    // Into the scope, when it is traced: "aid:" and the AID or "empty aid", "path:" and the
    // path or "empty path", and "no odf" while no ODF is attached.
    void dump(TraceContext* scope) const;

    ByteBuffer aid;
    ByteBuffer path;  // without the leading 3F 00; empty for an application selected by AID
    ApplicationFileReader fileReader;
    RP<ODF> odf;
    RP<DDO> ddo;
};

}  // namespace Pkcs15
