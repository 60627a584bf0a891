/*
 * Switches a key record between an RSA key and an elliptic-curve key, with keyType deciding which
 * members getKeySize reads.
 */
#include "x509/cert/SubjectPublicKeyInfo.h"

int SubjectPublicKeyInfo::getKeySize() const
{
    switch (keyType) {
    case RSA_KEY: return 8 * rsaKey.modulusOctets();
    case EC_KEY: return ecKeySize;
    default: return 0;
    }
}

// Code that reads the key members directly must check keyType first, since the other kind's
// members may hold an earlier key.
void SubjectPublicKeyInfo::setRSA(const AlgorithmIdentifier& newAlgorithm, const RSAPublicKey& key)
{
    keyType = RSA_KEY;
    algorithm = newAlgorithm;
    rsaKey = key;
}

int SubjectPublicKeyInfo::setEC(const AlgorithmIdentifier& newAlgorithm, const ECDSAPublicKey& key)
{
    keyType = EC_KEY;
    algorithm = newAlgorithm;
    ecCurve = key.curve;
    ecPublicKeyInfo = key.publicKeyInfo;
    ecKeySize = key.keySize;
    return ecKeySize;
}
