// Pkcs15Ifc: the PKCS#15 reader. It reads the PKCS#15 application of one card through the
// FileReaderIfc given to createPkcs15Ifc and hands out the token information, the
// certificate, private-key and PIN objects, and the sign triples built from them.
//
//     RP<Pkcs15Ifc> reader = createPkcs15Ifc(&files);    // files: the card's FileReaderIfc
//     int count = 0;
//     if (reader->getApplicationCount(count) && count > 0 && reader->selectApplication(0)) {
//         RP<Pkcs15::TokenInfo> tokenInfo;
//         reader->readTokenInfo(tokenInfo);
//         RP<Pkcs15::CertificateSet> certificates;
//         reader->enumCertificates(certificates);
//         ...
//     }
//     reader->signTripel.query(false);                    // keys with their certificate and PIN
//     reader->signTripel.getSignData();
//
// A reader is a parser, not a cache: create one per reading of a card and drop it afterwards.
// It reads only through its own FileReaderIfc, which it never owns: the caller keeps that
// alive as long as it uses the reader. Readers over different cards may live side by side.
// The reader has no lock; one thread at a time uses it. Failures are recorded in the calling
// thread's error chain (frame trace) and answered with false.
#pragma once

#include "cards/pkcs15/KeyAttributes.h"
#include "cards/pkcs15/ObjectSets.h"
#include "cards/pkcs15/Path.h"
#include "cards/pkcs15/Ref2BuiltIn.h"
#include "cards/pkcs15/TokenInfo.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

#include <string>
#include <vector>

class CwlInvocation;
class FileReaderIfc;

class Pkcs15Ifc : public RPData {
public:
    // One private key with the certificate of its identifier and the PIN of its
    // authentication identifier; `cert` and `pin` may be empty.
    struct Tripel {
        RP<Pkcs15::PrivateRSAKeyObject> key;
        RP<Pkcs15::X509CertificateObject> cert;
        RP<Pkcs15::PinObject> pin;
    };

    // A complete triple flattened into what a signature module is built from. The
    // references share the card's objects; copies share them too.
    struct SignData {
        std::string keyLabel;                        // ANSI code page; empty without a label
        ByteBuffer keyId;
        RP<Pkcs15::Reference> keyReference;          // may be empty
        RP<Pkcs15::KeyUsageFlags> keyUsage;
        RP<Pkcs15::Path> keyPath;                    // may be empty
        int keyModulusLength = 0;
        RP<Pkcs15::Path> signCert;                   // the path of the certificate's value
        std::string pinLabel;                        // empty without a label
        std::string pinType;                         // "bcd", "ascii-numeric", ... "undefined"
        RP<Pkcs15::PinFlags> pinFlags;
        RP<Pkcs15::Reference> pinReference;
        int pinMinLength = 0;
        RP<Pkcs15::Ref2BuiltIn<int>> pinMaxLength;   // may be empty
        int pinStoredLength = 0;
        RP<Pkcs15::X509CertificateObject> cert;
        RP<Pkcs15::PinObject> pin;
        RP<Pkcs15::PrivateRSAKeyObject> key;
    };

    // The sign triples of the reader's current application. Both lists only grow: run
    // query, then getSignData, once per reader.
    class SignTripel {
    public:
        using Tripel = Pkcs15Ifc::Tripel;
        using SignData = Pkcs15Ifc::SignData;

        explicit SignTripel(Pkcs15Ifc* reader) : reader(reader) {}
        SignTripel(const SignTripel&) = delete;
        SignTripel& operator=(const SignTripel&) = delete;

        // One triple per private key, in key order; each certificate goes to the first key of
        // its identifier, each PIN to the first key of its authentication identifier. With
        // the single-PIN rule a key without authentication identifier takes the PIN when the
        // application has exactly one. False when a set cannot be read.
        bool query(bool singlePinRule);
        // One record per complete triple; incomplete ones are skipped with a trace line. False
        // at the first certificate whose value is not a path; the records before it stay.
        bool getSignData();
        // The two counts and every record into the card trace, while it has a listener.
        void dump(CwlInvocation* scope) const;

        std::vector<Tripel> triples;
        std::vector<SignData> signData;

    private:
        Pkcs15Ifc* reader;  // the owner
    };

    Pkcs15Ifc() : signTripel(this) {}
    ~Pkcs15Ifc() override;
    Pkcs15Ifc(const Pkcs15Ifc&) = delete;
    Pkcs15Ifc& operator=(const Pkcs15Ifc&) = delete;

    // The number of PKCS#15 applications; false only when the card's applications could not
    // be read (the reading is not repeated: a second call gives the count found, often 0).
    virtual bool getApplicationCount(int& count) = 0;
    // Makes the application at `index` current; the first is current after reading.
    virtual bool selectApplication(int index) = 0;
    // Reads nothing; always true. The argument is ignored.
    virtual bool enumApplications(void* ignored) = 0;
    // EF(TokenInfo) of the current application, read anew; `out` is emptied first and holds
    // the new TokenInfo once its file was reached, even when the parse failed (valid false).
    virtual bool readTokenInfo(RP<Pkcs15::TokenInfo>& out) = 0;
    virtual bool enumPrivateKeys(RP<Pkcs15::PrivateKeySet>& out) = 0;
    // The certificate directory at an explicit path, without the application: only an
    // absolute path can be read.
    virtual bool enumCertificates(const RP<Pkcs15::Path>& path, RP<Pkcs15::CertificateSet>& out) = 0;
    // The objects of every certificate directory of the ODF.
    virtual bool enumCertificates(RP<Pkcs15::CertificateSet>& out) = 0;
    virtual bool enumTrustedCertificates(RP<Pkcs15::CertificateSet>& out) = 0;
    virtual bool enumAuthObjects(RP<Pkcs15::AuthObjectSet>& out) = 0;
    // The root and the current application into the scope, when it is traced.
    virtual void dumpApplication(TraceContext* scope) = 0;

    SignTripel signTripel;
};

// A new reader over the card that `files` reads (not owned; may be null, then every read
// fails).
RP<Pkcs15Ifc> createPkcs15Ifc(FileReaderIfc* files);
