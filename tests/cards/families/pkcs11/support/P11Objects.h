// Token objects for the PKCS#11 card tests, as attribute templates with their own storage: RSA
// key objects of the certificate builder's keys and X.509 certificate objects. The same
// template goes to SoftHSM2 (SoftHsmToken::createObject) and to the fake module (addObject).
//
//     const simcerts::TestKey key = fixtureSubjectKey("ee");
//     hsm.createObject(label, pin, rsaPublicKey(key, {0x01}).attributes());
//     hsm.createObject(label, pin, rsaPrivateKey(key, {0x01}).attributes());
//     hsm.createObject(label, pin, certificateObject(fixtureCert("ee"), {0x01}).attributes());
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "readers/pkcs11/Cryptoki.h"
#include "sim/certs/TestKey.h"

#include <list>
#include <vector>

using P11Bytes = std::vector<CK_BYTE>;

class P11Object {
public:
    P11Object& add(CK_ATTRIBUTE_TYPE type, const P11Bytes& value);
    P11Object& addULong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
    P11Object& addBool(CK_ATTRIBUTE_TYPE type, bool value);
    // Replaces (or adds) one attribute.
    P11Object& set(CK_ATTRIBUTE_TYPE type, const P11Bytes& value);
    P11Object& setBool(CK_ATTRIBUTE_TYPE type, bool value);
    // The template, pointing into this object's storage.
    std::vector<CK_ATTRIBUTE> attributes() const;

private:
    struct Entry {
        CK_ATTRIBUTE_TYPE type;
        P11Bytes value;
    };
    std::list<Entry> entries;
};

// A token object with CKA_CLASS CKO_PUBLIC_KEY, CKK_RSA, the modulus and exponent, CKA_ID, and
// CKA_VERIFY / CKA_ENCRYPT as given.
P11Object rsaPublicKey(const simcerts::TestKey& key, const P11Bytes& id, bool verify = true, bool encrypt = true);
// A token object with CKA_CLASS CKO_PRIVATE_KEY, CKK_RSA, every CRT component, CKA_ID,
// CKA_SIGN / CKA_DECRYPT as given; private and sensitive unless said otherwise.
P11Object rsaPrivateKey(const simcerts::TestKey& key, const P11Bytes& id, bool sign = true, bool decrypt = true,
                        bool isPrivate = true);
// A public token object CKO_CERTIFICATE, CKC_X_509, with subject, issuer and serial number of the
// certificate, CKA_ID and the DER value.
P11Object certificateObject(const ByteBuffer& der, const P11Bytes& id);

// The PKCS#1 v1.5 type-2 encryption of data under the key (random padding).
ByteBuffer rsaEncryptPkcs1(const simcerts::TestKey& key, const ByteBuffer& data);
// Whether the signature opens under the certificate's key to the PKCS#1 type-1 block of data.
bool signatureOpensUnder(const ByteBuffer& cert, const ByteBuffer& data, const ByteBuffer& signature);
