// Tokens of the fake PKCS#11 module for the PKCS#11 card tests. The fake's "RSA" is the identity
// (sim/fakep11/README.md): a key object needs only a modulus length, and a signature is the
// PKCS#1 type-1 block of the data.
#pragma once

#include "support/P11Objects.h"
#include "support/pkcs11/FakeP11Module.h"

// The flags of a reader slot the handler takes with its filters on.
constexpr CK_FLAGS fakeReaderFlags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
// The fake token's PINs (its defaults).
constexpr const char* fakeUserPin = "123456";

struct FakeKeyPair {
    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
    CK_OBJECT_HANDLE certificate = 0;
};

// An RSA public key that may verify and encrypt, with this id and a modulus of that many bytes.
P11Object fakePublicKey(const P11Bytes& id, CK_ULONG modulusBytes = 128);
// The private key of the same id: private, may sign and decrypt.
P11Object fakePrivateKey(const P11Bytes& id, CK_ULONG modulusBytes = 128);

CK_OBJECT_HANDLE addFakeObject(FakeP11Module& fake, CK_SLOT_ID slot, const P11Object& object);
// Public key, private key and the fixture certificate "ee" under one id.
FakeKeyPair addFakeKeyPair(FakeP11Module& fake, CK_SLOT_ID slot, const P11Bytes& id);
