/*
 * Builds RSA key objects for the fake module and stores them in one of its slots. addFakeKeyPair
 * uses the other functions to put a public key, a private key and a certificate under one CKA_ID,
 * the value by which a card pairs them, and returns their handles. Tests that need another mix
 * call the single steps themselves.
 */
#include "support/FakeTokens.h"

#include "support/cards/CertFixtures.h"

P11Object fakePublicKey(const P11Bytes& id, CK_ULONG modulusBytes)
{
    P11Object object;
    object.addULong(CKA_CLASS, CKO_PUBLIC_KEY)
        .addULong(CKA_KEY_TYPE, CKK_RSA)
        .add(CKA_ID, id)
        .add(CKA_MODULUS, P11Bytes(modulusBytes, 0xC5))
        .addBool(CKA_VERIFY, true)
        .addBool(CKA_ENCRYPT, true);
    return object;
}

P11Object fakePrivateKey(const P11Bytes& id, CK_ULONG modulusBytes)
{
    P11Object object;
    object.addULong(CKA_CLASS, CKO_PRIVATE_KEY)
        .addULong(CKA_KEY_TYPE, CKK_RSA)
        .add(CKA_ID, id)
        .add(CKA_MODULUS, P11Bytes(modulusBytes, 0xC5))
        .addBool(CKA_PRIVATE, true)
        .addBool(CKA_SIGN, true)
        .addBool(CKA_DECRYPT, true);
    return object;
}

CK_OBJECT_HANDLE addFakeObject(FakeP11Module& fake, CK_SLOT_ID slot, const P11Object& object)
{
    // The vector needs a name so that the attribute array outlives the call that reads it.
    const std::vector<CK_ATTRIBUTE> attributes = object.attributes();
    return fake.addObject(slot, attributes.data(), static_cast<CK_ULONG>(attributes.size()));
}

FakeKeyPair addFakeKeyPair(FakeP11Module& fake, CK_SLOT_ID slot, const P11Bytes& id)
{
    FakeKeyPair pair;
    pair.publicKey = addFakeObject(fake, slot, fakePublicKey(id));
    pair.privateKey = addFakeObject(fake, slot, fakePrivateKey(id));
    pair.certificate = addFakeObject(fake, slot, certificateObject(fixtureCert("ee"), id));
    return pair;
}
