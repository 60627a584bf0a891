// The key record of a certificate body: the key's algorithm identifier and either an RSA key
// or a named-curve key. A plain record, copied deeply.
//
//     SubjectPublicKeyInfo info;            // keyType 0 with a key that was never initialised
//     info.setRSA(algorithm, rsaKey);       // or: int bits = info.setEC(algorithm, ecKey);
//     if (info.isRSA()) ... info.getKeySize() ...
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "x509/cert/AlgorithmIdentifier.h"
#include "x509/cert/ECDSAPublicKey.h"
#include "x509/cert/RSAPublicKey.h"

class SubjectPublicKeyInfo {
public:
    enum KeyType { RSA_KEY = 0, EC_KEY = 1 };

    bool isRSA() const { return keyType == RSA_KEY; }
    bool isEC() const { return keyType == EC_KEY; }
    // Bits: 8 × the modulus octets after the leading zero octets for RSA, ecKeySize for an
    // elliptic-curve key, 0 for any other key type.
    int getKeySize() const;

    // keyType RSA; copies the identifier and the key. The elliptic-curve members stay.
    void setRSA(const AlgorithmIdentifier& algorithm, const RSAPublicKey& key);
    // keyType EC; copies the identifier, the key's curve, octets and size. rsaKey stays.
    // Returns the key size.
    int setEC(const AlgorithmIdentifier& algorithm, const ECDSAPublicKey& key);

    AlgorithmIdentifier algorithm;
    RSAPublicKey rsaKey;
    int ecCurve = -1;
    ByteBuffer ecPublicKeyInfo;
    int ecKeySize = 0;
    int keyType = RSA_KEY;
};
